#include "forwardingdialog.h"
#include "projectforwarding.h"
#include "secretstore.h"
#include "webhookreceiver.h"
#include "windowfit.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

ForwardingSettings bothOn()
{
    ForwardingSettings s;
    s.mqtt.enabled = true;
    s.mqtt.host = QStringLiteral("broker.site.example");
    s.mqtt.port = 8883;
    s.mqtt.tls = true;
    s.mqtt.user = QStringLiteral("site-7");
    s.mqtt.topicPrefix = QStringLiteral("coldstores/site-7");
    s.influx.enabled = true;
    // Nothing listens on port 9 of the loopback: the target fails at once, and never slowly.
    s.influx.url = QStringLiteral("http://127.0.0.1:9");
    s.influx.database = QStringLiteral("sites");
    s.influx.user = QStringLiteral("writer");
    // A login over http: the user has chosen to send its password so.
    s.influx.cleartext = CleartextPassword::Allowed;
    return s;
}

// A secret service on the bus that takes every call and never answers, as one waiting for the
// user to unlock it.
class SilentService : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        message.setDelayedReply(true);
        return true;
    }
    QString introspect(const QString&) const override { return QString(); }
};

const QString ServiceConnection = QStringLiteral("silent-secret-service");

} // namespace

// The Forwarding dialog and the project's forwarding behind it: settings into the project file,
// passwords only into the user's secret store, the targets' state shown.
class TestForwardingDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void problems_data();
    void problems();
    void savesSettingsAndKeepsPasswordsOutOfTheFile();
    void offMakesNoForwarder();
    void passwordHeldBack_data();
    void passwordHeldBack();
    void statusShowsFailureAndBacklog_data();
    void statusShowsFailureAndBacklog();
    void serverTextIsShownAsPlainText();
    void topicsShown_data();
    void topicsShown();
    void cleanupTestCase();

private:
    // A session bus of the test's own with a secret service that never answers.
    void startLockedService();

    QProcess m_bus;
    SilentService m_silent;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestForwardingDialog::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TestForwardingDialog::cleanupTestCase()
{
    if (m_bus.state() == QProcess::NotRunning)
        return;
    QDBusConnection::disconnectFromBus(ServiceConnection);
    m_bus.terminate();
    m_bus.waitForFinished();
}

void TestForwardingDialog::startLockedService()
{
    if (m_bus.state() == QProcess::NotRunning) {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
        const QString address = QString::fromUtf8(m_bus.readLine().trimmed());
        QDBusConnection bus = QDBusConnection::connectToBus(address, ServiceConnection);
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/modules/kwalletd5"), &m_silent,
                                          QDBusConnection::SubPath));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.kwalletd5")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
}

void TestForwardingDialog::init()
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QDir(QFileInfo(SecretStore::filePath()).path()).removeRecursively();
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(QStringLiteral("site.tpc"));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nProjectName=site\n");
}

void TestForwardingDialog::problems_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");
    QTest::newRow("both fine") << QString() << QString() << QString();
    QTest::newRow("no broker host") << "host"
                                    << ""
                                    << "The MQTT broker needs a host.";
    QTest::newRow("wildcard in prefix") << "prefix"
                                        << "sites/+"
                                        << "Topic prefix:";
    QTest::newRow("control character in prefix") << "prefix" << QStringLiteral("sites/\x01")
                                                 << "Topic prefix: The topic prefix must not "
                                                    "contain control characters";
    QTest::newRow("no scheme") << "url"
                               << "influx.example:8086"
                               << "The InfluxDB URL must be http:// or https:// with a host.";
    QTest::newRow("ftp") << "url"
                         << "ftp://influx.example"
                         << "The InfluxDB URL must be http:// or https:// with a host.";
    QTest::newRow("no database") << "database"
                                 << ""
                                 << "InfluxDB needs a database name.";
    // The URL is saved in the project file, which is shared and copied.
    QTest::newRow("user:pass@ in the URL") << "url"
                                           << "http://writer:s3cret@127.0.0.1:9"
                                           << "The InfluxDB URL must not hold a user or password";
    QTest::newRow("user@ in the URL") << "url"
                                      << "https://writer@influx.example"
                                      << "The InfluxDB URL must not hold a user or password";
    // A project from before the choice: the user must decide before saving.
    QTest::newRow("broker without TLS, undecided")
        << "mqtt cleartext"
        << "unset"
        << "The broker has no TLS: choose whether to send";
    QTest::newRow("broker without TLS, refused") << "mqtt cleartext"
                                                 << "refused" << QString();
    QTest::newRow("broker without TLS, allowed") << "mqtt cleartext"
                                                 << "allowed" << QString();
    QTest::newRow("http login, undecided") << "influx cleartext"
                                           << "unset"
                                           << "The URL is http: choose whether to send";
}

// Catches: a form saved that no target could use (and that would only show as failing later).
void TestForwardingDialog::problems()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    ForwardingSettings s = bothOn();
    if (field == QLatin1String("host"))
        s.mqtt.host = value;
    else if (field == QLatin1String("prefix"))
        s.mqtt.topicPrefix = value;
    else if (field == QLatin1String("url"))
        s.influx.url = value;
    else if (field == QLatin1String("database"))
        s.influx.database = value;
    const CleartextPassword choice = value == QLatin1String("unset") ? CleartextPassword::Unset
                                     : value == QLatin1String("refused")
                                         ? CleartextPassword::Refused
                                         : CleartextPassword::Allowed;
    if (field == QLatin1String("mqtt cleartext")) {
        s.mqtt.tls = false;
        s.mqtt.cleartext = choice;
    } else if (field == QLatin1String("influx cleartext")) {
        s.influx.cleartext = choice;
    }
    ForwardingDialog dialog(m_path, nullptr);
    dialog.setSettings(s);
    QCOMPARE(dialog.settings(), s);
    if (problem.isEmpty()) {
        QCOMPARE(dialog.problem(), QString());
        return;
    }
    QVERIFY2(dialog.problem().startsWith(problem), qPrintable(dialog.problem()));
    // Never saved as it stands.
    dialog.save();
    QFile project(m_path);
    QVERIFY(project.open(QIODevice::ReadOnly));
    QCOMPARE(project.readAll(), QByteArray("[General]\nProjectName=site\n"));
}

// Catches: settings lost on the way to the file, or a password written into the project file
// (which is shared and copied) instead of the user's own store.
void TestForwardingDialog::savesSettingsAndKeepsPasswordsOutOfTheFile()
{
    ForwardingSettings off;
    off.save(m_path);
    ProjectForwarding forwarding(m_path, nullptr, {});
    forwarding.secrets()->setBackend(SecretStore::Backend::File);
    forwarding.start();
    ForwardingDialog dialog(m_path, &forwarding);
    dialog.show();
    dialog.setSettings(bothOn());
    QList<QLineEdit*> passwords;
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>())
        if (e->echoMode() == QLineEdit::Password)
            passwords << e;
    QCOMPARE(passwords.size(), 2);
    passwords.at(0)->setText(QStringLiteral("mqtt-Geheim-1"));
    passwords.at(1)->setText(QStringLiteral("influx-Geheim-2"));
    QSignalSpy written(forwarding.secrets(), &SecretStore::written);
    dialog.save();
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 2, 10000);

    QCOMPARE(ForwardingSettings::load(m_path), bothOn());
    QFile project(m_path);
    QVERIFY(project.open(QIODevice::ReadOnly));
    const QByteArray text = project.readAll();
    QVERIFY(!text.contains("Geheim"));
    QFile secrets(SecretStore::filePath());
    QVERIFY(secrets.open(QIODevice::ReadOnly));
    const QByteArray kept = secrets.readAll();
    QVERIFY(kept.contains("mqtt-Geheim-1"));
    QVERIFY(kept.contains("influx-Geheim-2"));
    // Saving made the forwarder anew, with the passwords it needed read back.
    QTRY_VERIFY_WITH_TIMEOUT(forwarding.forwarder() != nullptr, 10000);
    QCOMPARE(forwarding.states().size(), 2);
    QVERIFY(passwords.at(0)->text().isEmpty());

    // Whatever the targets say, the dialog stays within a small screen.
    QVERIFY2(WindowFit::outside(&dialog).isEmpty(),
             qPrintable(WindowFit::outside(&dialog).join(QLatin1Char('\n'))));
    const QSize smallest = WindowFit::smallest(&dialog);
    QVERIFY(smallest.width() <= WindowFit::SmallScreen.width());
    QVERIFY2(smallest.height() <= WindowFit::SmallScreen.height(),
             qPrintable(QString::number(smallest.height())));
    QTRY_VERIFY_WITH_TIMEOUT(
        forwarding.states().at(1).status.state == ForwardStatus::State::Failing, 10000);
    WindowFit::saveShot(&dialog, QStringLiteral("forwarding-dialog"));
}

void TestForwardingDialog::passwordHeldBack_data()
{
    QTest::addColumn<QString>("storedFor");
    QTest::addColumn<int>("cleartext");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("error");
    const QString here = QStringLiteral("here");
    // Nothing listens on port 9 of the loopback: a target that logs in fails at once with this.
    const QString tried = QStringLiteral("Connection refused");
    // The secret service gives no password (waits for its unlock prompt, or fails): no login
    // with an empty password, the status says why.
    QTest::newRow("secret service locked") << "locked" << int(CleartextPassword::Allowed)
                                           << "MQTT: Secret service locked: password not available"
                                           << "Secret service locked: password not available";
    // A shared project file edited to name another broker: the password stays home.
    QTest::newRow("host changed") << "mqtt://site-7@broker.evil.example:1883"
                                  << int(CleartextPassword::Allowed)
                                  << "MQTT: Password kept for another server"
                                  << "Password kept for another server";
    QTest::newRow("same broker, ticked")
        << here << int(CleartextPassword::Allowed) << QString() << tried;
    // Stored before binding, sending without TLS before the choice: it goes on, with a warning,
    // and the password is bound to this broker from now on.
    QTest::newRow("legacy project")
        << QString() << int(CleartextPassword::Unset)
        << "MQTT password sent unencrypted: choose in Forwarding" << tried;
    QTest::newRow("refused") << here << int(CleartextPassword::Refused) << QString()
                             << "The password is not sent unencrypted";
    QTest::newRow("nothing stored")
        << "none" << int(CleartextPassword::Allowed) << "MQTT: No password is stored"
        << "No password is stored";
}

// Catches a stored password handed to another broker, a login with an empty password, or a
// password sent unencrypted without a word in the status bar.
void TestForwardingDialog::passwordHeldBack()
{
    QFETCH(QString, storedFor);
    QFETCH(int, cleartext);
    QFETCH(QString, note);
    QFETCH(QString, error);
    ForwardingSettings s;
    s.mqtt.enabled = true;
    s.mqtt.host = QStringLiteral("127.0.0.1");
    s.mqtt.port = 9;
    s.mqtt.user = QStringLiteral("site-7");
    s.mqtt.cleartext = CleartextPassword(cleartext);
    s.save(m_path);
    const bool locked = storedFor == QLatin1String("locked");
    if (!locked && storedFor != QLatin1String("none")) {
        SecretStore store(QFileInfo(m_path).canonicalFilePath());
        store.setBackend(SecretStore::Backend::File);
        QSignalSpy written(&store, &SecretStore::written);
        store.write(ProjectForwarding::mqttSecretName(), QStringLiteral("pw"),
                    storedFor == QLatin1String("here") ? s.mqtt.secretTarget() : storedFor);
        QVERIFY(written.wait(10000));
    }

    if (locked) {
        startLockedService();
        // Silent, or failing at once where QtKeychain already gave up on the bus in this
        // process (the silent case alone is in tst_secretstore).
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "secret service (gave no answer within 300 ms|unusable)")));
    }
    ProjectForwarding forwarding(m_path, nullptr, {});
    forwarding.secrets()->setServiceTimeout(300);
    forwarding.secrets()->setBackend(locked ? SecretStore::Backend::SecretService
                                            : SecretStore::Backend::File);
    forwarding.start();
    QTRY_VERIFY_WITH_TIMEOUT(forwarding.forwarder() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        forwarding.states().value(0).status.state == ForwardStatus::State::Failing, 10000);
    QVERIFY2(forwarding.states().at(0).status.lastError.contains(error),
             qPrintable(forwarding.states().at(0).status.lastError));
    const QString notes = forwarding.passwordNotes().join(QLatin1Char('|'));
    if (note.isEmpty())
        QCOMPARE(notes, QString());
    else
        QVERIFY2(notes.startsWith(note), qPrintable(notes));
    if (storedFor.isEmpty()) {
        // Bound at its first use: another broker named later does not get it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                QFile secrets(SecretStore::filePath());
                return secrets.open(QIODevice::ReadOnly) && secrets.readAll().contains("127.0.0.1");
            }(),
            10000);
    }
}

// Catches: a project with forwarding off that still makes a forwarder, a connection or a status
// bar text.
void TestForwardingDialog::offMakesNoForwarder()
{
    ForwardingSettings off = bothOn();
    off.mqtt.enabled = false;
    off.influx.enabled = false;
    off.save(m_path);
    ProjectForwarding forwarding(m_path, nullptr, {});
    forwarding.start();
    QCOMPARE(forwarding.forwarder(), nullptr);
    QVERIFY(forwarding.states().isEmpty());
    QCOMPARE(ProjectForwarding::summaryText(forwarding.states()), QString());
}

void TestForwardingDialog::statusShowsFailureAndBacklog_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("history");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("refused");
    QTest::newRow("connected, nothing waiting") << int(ForwardStatus::State::Connected) << 0ll
                                                << 0ll << -1 << "Forwarding: InfluxDB connected"
                                                << "InfluxDB" << 0ll;
    QTest::newRow("failing for minutes")
        << int(ForwardStatus::State::Failing) << 12345ll << 754ll << -1
        << "Forwarding: InfluxDB failing (12,345 samples waiting, oldest 12 min old)"
        << "InfluxDB" << 0ll;
    QTest::newRow("seconds")
        << int(ForwardStatus::State::Connected) << 32ll << 3ll << -1
        << "Forwarding: InfluxDB connected (32 samples waiting, oldest 3 s old)"
        << "InfluxDB" << 0ll;
    QTest::newRow("hours") << int(ForwardStatus::State::Connecting) << 57600ll << 3 * 3600ll + 300
                           << -1
                           << "Forwarding: InfluxDB connecting (57,600 samples waiting, oldest "
                              "3 h 5 min old)"
                           << "InfluxDB" << 0ll;
    QTest::newRow("days, history")
        << int(ForwardStatus::State::Connected) << 2000000ll << 3 * 86400ll + 7200 << 40
        << "Forwarding: InfluxDB connected (2,000,000 samples waiting, "
           "oldest 3 d 2 h old), history 40%"
        << "InfluxDB" << 0ll;
    // Faults: records a target skipped for good (a line InfluxDB cannot store, a message the
    // MQTT library refuses) counted but shown nowhere.
    QTest::newRow("InfluxDB refused records")
        << int(ForwardStatus::State::Connected) << 0ll << 0ll << -1
        << "Forwarding: InfluxDB connected, InfluxDB refused 3 records"
        << "InfluxDB" << 3ll;
    QTest::newRow("MQTT refused records, backlog")
        << int(ForwardStatus::State::Connected) << 40ll << 5ll << -1
        << "Forwarding: MQTT connected (40 samples waiting, oldest 5 s old), MQTT refused 1 records"
        << "MQTT" << 1ll;
}

// Catches: a status bar that hides a failing target or how far behind it is.
void TestForwardingDialog::statusShowsFailureAndBacklog()
{
    QFETCH(int, state);
    QFETCH(qint64, samples);
    QFETCH(qint64, seconds);
    QFETCH(int, history);
    QFETCH(QString, summary);
    QFETCH(QString, name);
    QFETCH(qint64, refused);
    ForwarderTargetState s{name.toLower(), name, {}, 0, samples, seconds, history};
    s.status.state = ForwardStatus::State(state);
    s.status.refused = refused;
    QCOMPARE(ProjectForwarding::summaryText({s}), summary);
}

// What a label shows of its text: rich text as rendered, plain text as it is.
QString shownText(const QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Catches: a server's answer with markup (an HTTP status line with <b>) shown as rich text in
// the dialog, where it can dress itself up as the recorder's own words.
void TestForwardingDialog::serverTextIsShownAsPlainText()
{
    WebhookReceiver server;
    QVERIFY(server.listen());
    const QByteArray page = "<html><body><b>Bad gateway</b> <a href=\"x\">here</a></body></html>";
    server.setAnswer(502, "Bad Gateway", page);
    ForwardingSettings s;
    s.influx.enabled = true;
    s.influx.url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    s.influx.database = QStringLiteral("sites");
    s.save(m_path);
    ProjectForwarding forwarding(m_path, nullptr, {});
    forwarding.start();
    ForwardingDialog dialog(m_path, &forwarding);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(!forwarding.states().isEmpty() &&
                                 !forwarding.states().first().status.lastError.isEmpty(),
                             10000);
    QVERIFY2(forwarding.states().first().status.lastError.contains(QLatin1String("<b>")),
             qPrintable(forwarding.states().first().status.lastError));
    const QLabel* status = nullptr;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text().contains(QLatin1String("Last error")))
            status = label;
    QVERIFY(status);
    QVERIFY2(shownText(status).contains(QLatin1String("<b>Bad gateway</b>")),
             qPrintable(shownText(status)));
}

void TestForwardingDialog::topicsShown_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("line");
    // Faults: a topic shown that is not the one used, a node missing from the list.
    QTest::newRow("plain") << "coldstores/site-7"
                           << "TQ100-0001"
                           << "coldstores/site-7/TQ100-0001/<1|2|alarm>  Cold store";
    QTest::newRow("slash and control character")
        << "coldstores/site-7/" << QStringLiteral("a/b\x01")
        << "coldstores/site-7/a%2Fb%01/<1|2|alarm>  Cold store";
    QTest::newRow("no prefix") << ""
                               << "$N"
                               << "%24N/<1|2|alarm>  Cold store";
}

void TestForwardingDialog::topicsShown()
{
    QFETCH(QString, prefix);
    QFETCH(QString, serial);
    QFETCH(QString, line);
    ForwardingDialog dialog(m_path, nullptr);
    dialog.show();
    ForwardingSettings s = bothOn();
    s.mqtt.topicPrefix = QStringLiteral("elsewhere");
    dialog.setSettings(s);
    dialog.setNodes(
        {{serial, QStringLiteral("Cold store")}, {QStringLiteral("N2"), QStringLiteral("Other")}});
    auto* topics = dialog.findChild<QPlainTextEdit*>(QStringLiteral("mqttTopics"));
    QVERIFY(topics && topics->isVisible());
    // As the prefix is typed.
    QLineEdit* prefixEdit = nullptr;
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>())
        if (e->text() == QLatin1String("elsewhere"))
            prefixEdit = e;
    QVERIFY(prefixEdit);
    prefixEdit->clear();
    QTest::keyClicks(prefixEdit, prefix);
    const QStringList lines = topics->toPlainText().split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.size(), 2);
    // A picture of the dialog, on request, to look at.
    const QString shots = qEnvironmentVariable("QUILLMAR_GRAB_DIR");
    if (!shots.isEmpty())
        QVERIFY(dialog.grab().save(shots + QStringLiteral("/forwarding-topics-") +
                                   QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')) +
                                   QStringLiteral(".png")));
}

QTEST_MAIN(TestForwardingDialog)
#include "tst_forwardingdialog.moc"
