// test-label: e2e
// test-timeout: 1500
// A quit of the program (as main() starts it; the tour signs in, chooses the room and starts the
// broadcast) while libobs' connection looks the room's ingest name up, the name answered from
// inside the process by a module that takes a minute (support/SlowNameModule.h: as nscd's client
// or the system resolver service's module may): a quit signal while it connects, or the host
// stopping it and then closing the window or logging out. The program ends as its own quit does,
// without waiting for the lookup: well within half the lookup's time, by itself (not by the
// signal), libobs ended in order, its log written out to the end of the quit, its settings saved,
// and a logout still starts the program again. And a quit signal while a web request looks the
// service's name up (Qt's lookup threads, which Qt waits for as the application goes).
#include "support/RtmpServer.h"
#include "support/SimulatorProcess.h"
#include "support/SlowNameModule.h"
#include "support/WaitWhileMoving.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace
{
constexpr char kNameSpaceVariable[] = "SOLVEK_TEST_QUIT_DURING_LOOKUP";
constexpr int kHangSeconds = 60;
const QString kIngestName = QStringLiteral("ingest.hang.slow");
constexpr int kTourStillMs = 60000;

// The service's own name, for a web request's lookup (Qt's lookup threads).
const QString kServiceName = QStringLiteral("api.hang.slow");

int linesOf(const QString& what, const QString& name = kIngestName)
{
    return int(testsupport::slowNamesAsked().count(what + QLatin1Char(' ') + name));
}
int asks()
{
    return linesOf(QStringLiteral("ASK"));
}
} // namespace

class tst_QuitDuringLookup : public QObject
{
    Q_OBJECT

    RtmpServer m_rtmp;
    SimulatorProcess m_sim;
    QTemporaryDir m_home;
    QProcess m_tour;

    QString logFile() const { return m_home.filePath("out/solvek.log"); }
    QByteArray log() const
    {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool tourRunning() const { return m_tour.state() == QProcess::Running; }
    // The program's quit signals are taken (its handler in place, not the default action).
    bool takesSigterm() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_tour.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
        return false;
    }
    void startTour(const QStringList& mode, const QString& serviceUrl = QString())
    {
        QFile::remove(logFile());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!serviceUrl.isEmpty())
            env.insert("SOLVEK_SERVICE_URL", serviceUrl);
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        m_tour.setProcessEnvironment(env);
        m_tour.setWorkingDirectory(m_home.path());
        m_tour.setProcessChannelMode(QProcess::MergedChannels);
        m_tour.start(SOLVEK_BINARY_DIR "/tools/demo-tour/solvek-demo-tour",
                     QStringList{"--out", m_home.filePath("out")} + mode);
    }
    // Waits while the tour works until libobs' connection has asked the module for the ingest's
    // name once more than `asked` times.
    bool waitForTheLookup(int asked)
    {
        return testsupport::waitWhileMoving([&] { return !tourRunning() || asks() > asked; },
                                            [this] { return testsupport::processCpuTicks(m_tour.processId()); },
                                            kTourStillMs) &&
               tourRunning();
    }
    // The program's log: the end of the quit (the main window gone), written out whole, nothing
    // left unsaved.
    void checkTheLog(const QByteArray& mustHave)
    {
        const QByteArray programLog = log();
        QVERIFY2(programLog.contains(mustHave), programLog.right(2000).constData());
        QVERIFY(programLog.endsWith('\n'));
        QVERIFY2(programLog.contains(" LiveMainWindow::~LiveMainWindow() ["), programLog.right(600).constData());
        QVERIFY2(!programLog.contains("not saved:"), programLog.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen" && !qEnvironmentVariableIsEmpty("DISPLAY"),
                 "needs an X display");
        QVERIFY(m_home.isValid());
        QVERIFY(m_rtmp.start());
        QVERIFY(m_sim.start({"--rtmp", QStringLiteral("rtmp://%1:%2/live").arg(kIngestName).arg(m_rtmp.port())}));
    }
    void cleanup()
    {
        if (tourRunning()) {
            m_tour.kill();
            m_tour.waitForFinished(10000);
        }
    }

    void aQuitSignalDuringTheLookup_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aQuitSignalDuringTheLookup()
    {
        QFETCH(int, signo);
        const int asked = asks();
        const int answered = linesOf(QStringLiteral("ANSWER"));
        startTour({"--hold-live", "3600"});
        QVERIFY(testsupport::waitForStarted(m_tour));
        // The broadcast started: libobs' connection asks the module for the ingest's name.
        QVERIFY2(waitForTheLookup(asked), qPrintable(QString::fromUtf8(m_tour.readAll())));

        QElapsedTimer quit;
        quit.start();
        ::kill(pid_t(m_tour.processId()), signo);
        QVERIFY(m_tour.waitForFinished(kHangSeconds * 1000 + 30000));
        const qint64 quitMs = quit.elapsed();
        qInfo("%s during a %d s lookup: the program ended after %lld ms", QTest::currentDataTag(), kHangSeconds,
              quitMs);
        const QString output = QString::fromUtf8(m_tour.readAll());
        QVERIFY2(m_tour.exitStatus() == QProcess::NormalExit, qPrintable("ended by the signal itself\n" + output));
        QVERIFY2(quitMs * 2 < kHangSeconds * 1000, qPrintable(output));
        QVERIFY2(linesOf(QStringLiteral("ANSWER")) == answered,
                 "the lookup should still have been under way when the program ended");

        checkTheLog(QByteArray("quit on signal ") + QByteArray::number(signo));
        QVERIFY(!output.contains(QStringLiteral("the program would start again")));
    }

    // A web request looks its host's name up when the quit comes, the service reached by a name
    // that takes a minute: the update check's at start-up (its own wait still running), or the
    // login dialog's (the update check has given up waiting). Qt would wait for its lookup thread
    // as the application goes.
    void aQuitSignalDuringAWebRequestsLookup_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("duringUpdateCheck");
        QTest::newRow("update check, SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("update check, SIGINT") << int(SIGINT) << true;
        QTest::newRow("login, SIGTERM") << int(SIGTERM) << false;
    }
    void aQuitSignalDuringAWebRequestsLookup()
    {
        QFETCH(int, signo);
        QFETCH(bool, duringUpdateCheck);
        const QByteArray updateCheckOver("update check: no answer within");
        const int asked = linesOf(QStringLiteral("ASK"), kServiceName);
        const int answered = linesOf(QStringLiteral("ANSWER"), kServiceName);
        QUrl service(m_sim.baseUrl());
        service.setHost(kServiceName);
        startTour({"--hold-live", "3600"}, service.toString());
        QVERIFY(testsupport::waitForStarted(m_tour));
        QVERIFY2(testsupport::waitWhileMoving(
                     [&] {
                         return !tourRunning() ||
                                (linesOf(QStringLiteral("ASK"), kServiceName) > asked && takesSigterm() &&
                                 (duringUpdateCheck || log().contains(updateCheckOver)));
                     },
                     [this] { return testsupport::processCpuTicks(m_tour.processId()); }, kTourStillMs) &&
                     tourRunning(),
                 qPrintable(QString::fromUtf8(m_tour.readAll())));

        QElapsedTimer quit;
        quit.start();
        ::kill(pid_t(m_tour.processId()), signo);
        QVERIFY(m_tour.waitForFinished(kHangSeconds * 1000 + 30000));
        const qint64 quitMs = quit.elapsed();
        qInfo("%s during a web request's %d s lookup: the program ended after %lld ms", QTest::currentDataTag(),
              kHangSeconds, quitMs);
        const QString output = QString::fromUtf8(m_tour.readAll());
        QVERIFY2(m_tour.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("ended by signal %1\n").arg(m_tour.exitCode()) + output + log().right(3000)));
        QVERIFY2(quitMs * 2 < kHangSeconds * 1000, qPrintable(output));
        QVERIFY2(linesOf(QStringLiteral("ANSWER"), kServiceName) == answered,
                 "the lookup should still have been under way when the program ended");
        const QByteArray programLog = log();
        QVERIFY2(programLog.contains("quit on signal " + QByteArray::number(signo)), programLog.right(2000).constData());
        QVERIFY2(programLog.contains(updateCheckOver) != duringUpdateCheck, programLog.right(2000).constData());
        QVERIFY(programLog.endsWith('\n'));
        QVERIFY2(!programLog.contains("not saved:"), programLog.constData());
    }

    // The host stops the broadcast while it still connects and leaves: closing the window (and
    // ticking "don't ask again", a setting the quit must save) or logging out (the program starts
    // again). From the lookup's start, the whole of that ends well within half the lookup.
    void theHostLeavesDuringTheLookup_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close") << QStringLiteral("close");
        QTest::newRow("logout") << QStringLiteral("logout");
    }
    void theHostLeavesDuringTheLookup()
    {
        QFETCH(QString, how);
        const QString config = m_home.filePath("config.ini");
        QFile::remove(config);
        const int asked = asks();
        const int answered = linesOf(QStringLiteral("ANSWER"));
        startTour({"--quit-while-connecting", how});
        QVERIFY(testsupport::waitForStarted(m_tour));
        QVERIFY2(waitForTheLookup(asked), qPrintable(QString::fromUtf8(m_tour.readAll())));
        QElapsedTimer sinceLookup;
        sinceLookup.start();
        QVERIFY(m_tour.waitForFinished(kHangSeconds * 1000 + 60000));
        const qint64 endMs = sinceLookup.elapsed();
        const QString output = QString::fromUtf8(m_tour.readAll());
        qInfo("%s during a %d s lookup: the program ended %lld ms after the lookup began", qPrintable(how),
              kHangSeconds, endMs);
        QVERIFY2(m_tour.exitStatus() == QProcess::NormalExit && m_tour.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("libobs_allocs_at_exit=0")), qPrintable(output));
        QVERIFY2(endMs * 2 < kHangSeconds * 1000, qPrintable(output));
        QVERIFY2(linesOf(QStringLiteral("ANSWER")) == answered,
                 "the lookup should still have been under way when the program ended");
        checkTheLog(how == QLatin1String("logout") ? QByteArray("启动自己") : QByteArray());
        QCOMPARE(output.contains(QStringLiteral("the program would start again")), how == QLatin1String("logout"));
        if (how == QLatin1String("close")) {
            QSettings settings(config, QSettings::IniFormat);
            QVERIFY2(settings.value(QStringLiteral("setting/noTitleTipcheck")).toString() == QLatin1String("true"),
                     qPrintable(settings.allKeys().join(", ")));
        }
    }
};

int main(int argc, char** argv)
{
    if (!testsupport::inOwnNameSpace(kNameSpaceVariable))
        return testsupport::runWithSlowNames(argc, argv, kNameSpaceVariable,
                                             QStringLiteral("hang.slow=%1").arg(kHangSeconds));
    QCoreApplication app(argc, argv);
    tst_QuitDuringLookup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitDuringLookup.moc"
