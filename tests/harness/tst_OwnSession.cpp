// test-label: integration
// test-timeout: 900
// A test run that is stopped leaves nothing running. A small ctest run of two tests (this program
// again, in a mode that starts an RTMP server and a process that leaves its parent at once, then
// waits) is stopped as a run can be stopped: Ctrl+C on the terminal (SIGINT to ctest's process
// group), ctest ended by SIGTERM or killed outright, a test that aborts. Every process of the run
// carries a mark in its environment; once ctest has ended, none may be left.
#include "support/RtmpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr char kMarkVariable[] = "SOLVEK_STOPPED_RUN_MARK";

// The processes whose environment carries `mark`, and of them those named nginx and sleep.
struct Marked {
    int all = 0;
    int nginx = 0;
    int sleeps = 0;
    QStringList names;
};
Marked markedProcesses(const QByteArray& mark)
{
    Marked found;
    const QByteArray wanted = QByteArray(kMarkVariable) + '=' + mark;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(wanted))
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : "?";
        ++found.all;
        found.nginx += name == QLatin1String("nginx");
        found.sleeps += name == QLatin1String("sleep");
        found.names << QStringLiteral("%1 %2").arg(entry, name);
    }
    return found;
}

// The mode ctest runs: an RTMP server, a process that leaves its parent at once, then a wait (or
// an abort) while they run.
int serve(bool abortAfter)
{
    int argc = 1;
    char name[] = "serve";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RtmpServer rtmp;
    if (!rtmp.start())
        return 2;
    // Its parent (the shell) ends at once: the sleep is nobody's child of this test.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {"-c", "sleep 600 & exit 0"}))
        return 2;
    std::printf("SERVING\n");
    std::fflush(stdout);
    if (abortAfter) {
        QTest::qWait(3000); // the detached sleep has started
        std::abort();
    }
    for (;;)
        ::pause();
}

// ctest in a process group of its own, as a terminal's foreground job.
class JobProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

enum Stop { CtrlC, CtestTerminated, CtestKilled, TestAborts };
} // namespace

class tst_OwnSession : public QObject
{
    Q_OBJECT
private slots:
    void aStoppedRunLeavesNothingRunning_data()
    {
        QTest::addColumn<int>("stop");
        QTest::newRow("Ctrl+C on the run") << int(CtrlC);
        QTest::newRow("ctest ended by SIGTERM") << int(CtestTerminated);
        QTest::newRow("ctest killed") << int(CtestKilled);
        QTest::newRow("a test aborts") << int(TestAborts);
    }
    void aStoppedRunLeavesNothingRunning()
    {
        QFETCH(int, stop);
        const QString ctest = QStandardPaths::findExecutable(QStringLiteral("ctest"));
        QVERIFY2(!ctest.isEmpty(), "no ctest");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray mark = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        QFile file(dir.filePath(QStringLiteral("CTestTestfile.cmake")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray program = QCoreApplication::applicationFilePath().toUtf8();
        for (const char* test : {"serve_one", "serve_two"}) {
            file.write("add_test(" + QByteArray(test) + " \"" + program + "\" --serve" +
                       (stop == TestAborts ? " --abort" : "") + ")\n");
            file.write("set_tests_properties(" + QByteArray(test) +
                       " PROPERTIES ENVIRONMENT \"SOLVEK_TEST_LABEL=integration\" TIMEOUT 600)\n");
        }
        file.close();

        JobProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kMarkVariable), QString::fromLatin1(mark));
        env.remove(QStringLiteral("SOLVEK_TEST_LABEL")); // ctest sets it for its tests
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(dir.path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(ctest, {"-j", "2", "--output-on-failure"});
        QVERIFY(run.waitForStarted(60000));
        // Both tests have their servers and their detached sleeps running.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const Marked m = markedProcesses(mark);
                         return (m.nginx >= 2 && m.sleeps >= 2) || run.state() == QProcess::NotRunning;
                     },
                     300000),
                 qPrintable(markedProcesses(mark).names.join(", ")));
        const pid_t job = pid_t(run.processId());
        switch (Stop(stop)) {
        case CtrlC:
            QVERIFY(job > 0 && ::kill(-job, SIGINT) == 0);
            break;
        case CtestTerminated:
            QVERIFY(job > 0 && ::kill(job, SIGTERM) == 0);
            break;
        case CtestKilled:
            QVERIFY(job > 0 && ::kill(job, SIGKILL) == 0);
            break;
        case TestAborts:
            break; // the tests abort by themselves
        }
        QVERIFY(run.waitForFinished(300000));
        const QByteArray output = run.readAll();
        // What the run started ends with it: its keepers end it as they end.
        const bool nothingLeft = QTest::qWaitFor([&] { return markedProcesses(mark).all == 0; }, 60000);
        QVERIFY2(nothingLeft, qPrintable(QStringLiteral("left running: %1\nctest said:\n%2")
                                             .arg(markedProcesses(mark).names.join(", "),
                                                  QString::fromUtf8(output))));
        if (stop == TestAborts)
            QVERIFY2(output.contains("Subprocess aborted") || output.contains("Child aborted"),
                     output.constData()); // ctest saw the abort itself, not some other end
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argc > 2 && std::strcmp(argv[2], "--abort") == 0);
    QCoreApplication app(argc, argv);
    tst_OwnSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OwnSession.moc"
