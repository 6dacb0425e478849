// test-label: integration
// The program itself against the simulator: which way start-up goes after the update check, and
// how a quit signal ends it before the main window exists.
#include "support/SimulatorProcess.h"
#include "support/WaitWhileMoving.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class tst_main : public QObject
{
    Q_OBJECT

    SimulatorProcess m_sim;

    // Starts the program in `home` on `platform`, by `launcher` (the program's path follows its
    // arguments): by default off screen, its standard output line-buffered.
    void start(QProcess& proc, const QTemporaryDir& home, const QString& platform = "offscreen",
               const QStringList& launcher = {"stdbuf", "-oL"})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SOLVEK_SERVICE_URL", m_sim.baseUrl());
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("QT_QPA_PLATFORM", platform);
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(home.path());
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(launcher.first(), launcher.mid(1) << SOLVEK_BINARY_DIR "/src/solvek");
    }

    // What the program has done so far: its output and its CPU time (a loaded machine slows its
    // start down; one that hangs stands still).
    static qint64 progressOf(const QProcess& proc, const QByteArray& out)
    {
        return out.size() + testsupport::processCpuTicks(proc.processId());
    }

    // Starts the program, waits for `line` as long as the program moves (at most `stillMs` without
    // output or CPU time), returns the output.
    QByteArray startAndWaitFor(const QByteArray& line, int stillMs, bool* stillRunning)
    {
        QTemporaryDir home;
        QProcess proc;
        start(proc, home);
        QByteArray out;
        testsupport::waitWhileMoving(
            [&] { return out.contains(line) || proc.state() == QProcess::NotRunning; },
            [&] { return progressOf(proc, out); }, stillMs,
            [&] {
                proc.waitForReadyRead(200);
                out += proc.readAll();
            });
        QTest::qWait(200);
        out += proc.readAll();
        *stillRunning = proc.state() == QProcess::Running;
        proc.kill();
        proc.waitForFinished(5000);
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(m_sim.start()); }
    void init() { QVERIFY(m_sim.reset()); }

    void noUpdateShowsTheLoginDialog()
    {
        bool running = false;
        const QByteArray out = startAndWaitFor("showing the login dialog", 30000, &running);
        QVERIFY2(out.contains("update check: no update, showing the login dialog"), out.constData());
        QVERIFY(running);
        const QJsonArray log = m_sim.requests("/Mobile/Tools/versionUpdate");
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value("query").toObject(),
                 (QJsonObject{{"current_version", "2.0.1"}, {"type", "11"}}));
    }

    void aSilentServerGivesUpAfterTheTimeOut()
    {
        QVERIFY(m_sim.script("/Mobile/Tools/versionUpdate", {QJsonObject{{"hang", true}}}));
        bool running = false;
        const QByteArray out = startAndWaitFor("showing the login dialog", 60000, &running);
        QVERIFY2(out.contains("update check: no answer within 10000 ms"), out.constData());
        QVERIFY2(out.contains("showing the login dialog"), out.constData());
        QVERIFY(running);
    }

    void aNewerVersionOpensTheUpdateDialog()
    {
        QVERIFY(m_sim.control("/_sim/update/config", {{"display_version", "2.0.2"}, {"is_force_update", 1}}).isObject());
        bool running = false;
        const QByteArray out = startAndWaitFor("offering version", 30000, &running);
        QVERIFY2(out.contains("update check: offering version \"2.0.2\" (forced)"), out.constData());
        QVERIFY(!out.contains("showing the login dialog"));
        QVERIFY(running); // waiting for the host in the update dialog
    }

    void quitSignalEndsTheProgram_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("updateHangs");
        QTest::newRow("SIGTERM at the login dialog") << int(SIGTERM) << false;
        QTest::newRow("SIGINT at the login dialog") << int(SIGINT) << false;
        QTest::newRow("SIGHUP at the login dialog") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM during the update check") << int(SIGTERM) << true;
    }
    void quitSignalEndsTheProgram()
    {
        QFETCH(int, signo);
        QFETCH(bool, updateHangs);
        if (updateHangs)
            QVERIFY(m_sim.script("/Mobile/Tools/versionUpdate", {QJsonObject{{"hang", true}}}));
        QTemporaryDir home;
        QProcess proc;
        start(proc, home);
        QByteArray out;
        // The signals are handled from before the update request on.
        const auto reached = [&] {
            out += proc.readAll();
            return proc.state() == QProcess::NotRunning ||
                   (updateHangs ? !m_sim.requests("/Mobile/Tools/versionUpdate").isEmpty()
                                : out.contains("showing the login dialog"));
        };
        QVERIFY2(testsupport::waitWhileMoving(
                     reached, [&] { return progressOf(proc, out); }, 30000),
                 out.constData());
        QCOMPARE(proc.state(), QProcess::Running);

        ::kill(pid_t(proc.processId()), signo);
        QVERIFY(testsupport::waitForFinished(proc));
        out += proc.readAll();
        QVERIFY2(proc.exitStatus() == QProcess::NormalExit, out.constData());
        QCOMPARE(proc.exitCode(), 0);
        QVERIFY2(out.contains("quit on signal " + QByteArray::number(signo)), out.constData());
        QVERIFY2(out.endsWith("]\n"), out.right(300).constData());
        if (updateHangs) {
            // Ended there: no login dialog, no wait for the check's time-out.
            QVERIFY2(!out.contains("showing the login dialog"), out.constData());
            QVERIFY2(!out.contains("no answer within"), out.constData());
        }
    }

    // Started with its standard output closed (as a launcher may start it), on the X server: the
    // connection to the X server must not take the number of standard output, or the log is
    // written into it. The program runs (its update check arrives) and ends on a quit signal.
    void runsWithItsStandardOutputClosed()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (DISPLAY)");
        QTemporaryDir home;
        QProcess proc;
        start(proc, home, "xcb", {"/bin/sh", "-c", "exec \"$0\" >&-"});
        const auto checked = [&] {
            return proc.state() == QProcess::NotRunning ||
                   !m_sim.requests("/Mobile/Tools/versionUpdate").isEmpty();
        };
        QVERIFY(testsupport::waitWhileMoving(
            checked, [&] { return testsupport::processCpuTicks(proc.processId()); }, 60000));
        QVERIFY2(proc.state() == QProcess::Running, proc.readAll().right(2000).constData());
        ::kill(pid_t(proc.processId()), SIGTERM);
        const bool ended = testsupport::waitForFinished(proc);
        if (!ended) {
            proc.kill();
            proc.waitForFinished(30000);
        }
        QVERIFY2(ended, "still running after SIGTERM, standing still");
        QVERIFY2(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0,
                 proc.readAll().right(2000).constData());
    }
};

QTEST_GUILESS_MAIN(tst_main)
#include "tst_main.moc"
