// test-label: unit
#include "core/LogOutput.h"
#include "core/PrivateFiles.h"
#include "core/SolVekLog.h"
#include "engine/ObsLiveCore.h"
#include "shell/QuitSignals.h"
#include "support/FileMode.h"
#include "support/Groups.h"
#include "support/WaitWhileMoving.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <memory>
#include <vector>

#include <util/base.h>

namespace
{

QString threadTag()
{
    return QStringLiteral("%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot open %1>").arg(path)};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// A writer on a private stream in a private working directory, with a clock the test moves.
struct Fixture {
    QTemporaryDir dir;
    QString console;
    FILE* out = nullptr;
    QDateTime now{QDate(2025, 6, 4), QTime(13, 45, 7, 123)};
    std::unique_ptr<SolVekLog> log;

    Fixture()
    {
        QDir::setCurrent(dir.path());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        console = dir.filePath(QStringLiteral("console.txt"));
        out = std::fopen(QFile::encodeName(console).constData(), "w+");
        log = std::make_unique<SolVekLog>(out);
        log->setClock([this] { return now; });
    }
    ~Fixture()
    {
        log.reset(); // writes what waits while its stream is open
        if (out)
            std::fclose(out);
        QDir::setCurrent(QDir::tempPath());
    }
    // Closes the stream (wherever it points now) so every file can be read.
    void finish()
    {
        log->flush();
        std::fclose(out);
        out = nullptr;
    }
};

const QMessageLogContext kContext("src/shell/LiveMainWindow.cpp", 321, "void f()", "default");

// The writers of one log file at once, as the program has them when its output and its errors go
// to the same file (">log 2>&1"): the log writer's lines on standard output, libobs' lines through
// the engine's log handler on standard error, and lines printed straight to standard output.
constexpr int kWriterThreads = 3;
constexpr int kLinesPerKind = 2000;
// Line lengths vary, so that lines end everywhere within a buffer.
QByteArray filler(char c, int n)
{
    return QByteArray((n * 37) % 301, c);
}

void writeMixedLines(int thread)
{
    for (int n = 0; n < kLinesPerKind; ++n) {
        qDebug("log t=%d n=%d %s", thread, n, filler('a', n).constData());
        blog(LOG_INFO, "obs t=%d n=%d %s", thread, n, filler('b', n).constData());
        std::printf("out t=%d n=%d %s\n", thread, n, filler('c', n).constData());
    }
}

int runMixedWriters(const char* file)
{
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0)
        return 2;
    ::close(fd);
    SolVekLog::getInstance()->setEnabled(false); // as the program starts it
    qInstallMessageHandler(logMessageHandler);
    base_set_log_handler(ObsLiveCore::obs_log_to_debugger, nullptr);
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriterThreads; ++t)
        writers.emplace_back(writeMixedLines, t);
    for (std::thread& w : writers)
        w.join();
    return 0; // what is still buffered goes out at exit
}

// The lines a child logs before it ends the way `how` names: as the program logs them (its
// writer on standard output, file logging off), debug, info and warning lines, then a crash, an
// abort or an exit that runs nothing more.
constexpr int kLinesBeforeTheEnd = 20;

int logThenEnd(const char* how)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // the crash is the test's, not worth a core file
    SolVekLog::getInstance()->setEnabled(false);
    qInstallMessageHandler(logMessageHandler);
    for (int n = 0; n < kLinesBeforeTheEnd; ++n) {
        if (n % 3 == 0)
            qDebug("last line %d", n);
        else if (n % 3 == 1)
            qInfo("last line %d", n);
        else
            qWarning("last line %d", n);
    }
    if (std::strcmp(how, "SIGSEGV") == 0)
        ::raise(SIGSEGV);
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    ::_exit(3);
}

// Starts this program with `arguments`, its standard output `out` (closed here), `other` closed
// in it; true when it started.
bool startSelf(const QStringList& arguments, int out, int other, pid_t* pid)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    QList<QByteArray> args{program};
    for (const QString& a : arguments)
        args << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (other >= 0)
        posix_spawn_file_actions_addclose(&actions, other);
    if (out != STDOUT_FILENO)
        posix_spawn_file_actions_addclose(&actions, out);
    const int spawned = ::posix_spawn(pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out);
    return spawned == 0;
}

// Runs this program with `arguments`, its standard output a terminal (the slave side of a new
// pseudo-terminal), and returns what the terminal showed once the child has ended.
QByteArray runOnATerminal(const QStringList& arguments, int* status)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return QByteArray("<no pseudo-terminal>");
    pid_t pid = -1;
    QByteArray shown;
    if (startSelf(arguments, slave, master, &pid)) {
        // Read until the terminal has no writer left (EIO once the child is gone).
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0)
                shown.append(buffer, int(got));
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        ::waitpid(pid, status, 0);
    }
    ::close(master);
    return shown.replace("\r\n", "\n");
}

// A fault of the thread's own: a write through a null pointer the compiler cannot see is one (it
// would make a known one a trap of another kind).
int* volatile g_nowhere = nullptr;
[[noreturn]] void faultHere()
{
    *g_nowhere = 1;
    std::abort(); // not reached
}

// The first thread runs out of stack.
volatile bool g_deeper = true;
__attribute__((noinline)) int deeper(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    return g_deeper ? deeper(depth + 1) + frame[0] : 0;
}

// A fault inside the log's end, once: at its start (the first call) or after the third piece of
// a queue it wrote.
std::atomic<bool> g_faulted{false};
void faultAtTheEndsStart(long long)
{
    if (!g_faulted.exchange(true))
        faultHere();
}
void faultMidQueue(long long piece)
{
    if (piece >= 3 && !g_faulted.exchange(true))
        faultHere();
}

// The end stands still at its start (its thread stopped, as a debugger or the scheduler may stop
// it) long past its bound, while another thread crashes.
std::atomic<bool> g_endBegun{false};
void standStillAtTheEndsStart(long long)
{
    if (!g_endBegun.exchange(true))
        std::this_thread::sleep_for(std::chrono::seconds(60));
}

// Says that the end began, then lets it go on a little later (a thread waiting for it runs first).
void signalTheEndBegun(long long)
{
    if (!g_endBegun.exchange(true))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Two quit signals (their handlers installed), and another thread's fault while the second one's
// end writes.
void faultDuringASecondQuitSignalsEnd()
{
    std::thread([] {
        while (!g_endBegun.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        faultHere();
    }).detach();
    LogOutput::setEndPieceHookForTesting(signalTheEndBegun);
    ::raise(SIGINT);
    ::raise(SIGINT);
}

// Two threads reach what ends them at the same moment.
void bothAtOnce(void (*first)(), void (*second)())
{
    static std::atomic<int> ready{0};
    std::thread other([second] {
        ++ready;
        while (ready.load() < 2) {
        }
        second();
    });
    ++ready;
    while (ready.load() < 2) {
    }
    first();
    other.join(); // not reached
}

// A burst of `lines` log lines on the main thread, as fast as the program logs them, then the end
// `how` names: a crash (SIGSEGV), an abort, a fatal message (qFatal), a normal end (the program
// returns from main), two threads crashing at once, an abort beside a crash, a fault inside the
// log's end (at its start, or in the middle of the queue), a fault inside the log's write, a
// crash while another thread logs, a stack overflow of the first thread, or a second quit signal.
// Before it ends, it says "ending" in `results`.
int burstThenEnd(int argc, char** argv)
{
    const int lines = std::atoi(argv[2]);
    const QByteArray how = argv[3];
    const char* results = argv[4];
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // the crash is the test's, not worth a core file
    SolVekLog::getInstance()->setEnabled(false);
    qInstallMessageHandler(logMessageHandler);
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<solvek::QuitSignals> quitSignals;
    if (how == "second SIGINT" || how == "SIGTERM then SIGINT" || how == "SIGSEGV during a second SIGINT's end") {
        app = std::make_unique<QCoreApplication>(argc, argv);
        quitSignals = std::make_unique<solvek::QuitSignals>([](int) {}); // a quit that never ends
    }
    for (int n = 0; n < lines; ++n)
        qDebug("burst %d", n);
    QFile said(QFile::decodeName(results));
    if (said.open(QIODevice::WriteOnly))
        said.write("ending\n");
    said.close();
    if (how == "SIGSEGV")
        ::raise(SIGSEGV);
    else if (how == "abort")
        std::abort();
    else if (how == "qFatal")
        qFatal("fatal end after %d lines", lines);
    else if (how == "two threads SIGSEGV")
        bothAtOnce(faultHere, faultHere);
    else if (how == "abort beside SIGSEGV")
        bothAtOnce(std::abort, faultHere);
    else if (how == "fault at the end's start" || how == "fault mid-queue") {
        LogOutput::setEndPieceHookForTesting(how == "fault mid-queue" ? faultMidQueue : faultAtTheEndsStart);
        faultHere();
    } else if (how == "fault inside the log's write") {
        SolVekLog::getInstance()->setClock([]() -> QDateTime { faultHere(); });
        qDebug("this line faults");
    } else if (how == "SIGSEGV beside a logging thread") {
        static std::atomic<bool> logging{false};
        std::thread([] {
            for (int n = 0;; ++n) {
                qDebug("beside %d", n);
                logging = true;
            }
        }).detach();
        while (!logging.load()) {
        }
        faultHere();
    } else if (how == "an end standing still, taken over") {
        LogOutput::setEndPieceHookForTesting(standStillAtTheEndsStart);
        std::thread([] {
            while (!g_endBegun.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            faultHere();
        }).detach();
        faultHere();
    } else if (how == "stack overflow") {
        return deeper(0);
    } else if (how == "second SIGINT") {
        ::raise(SIGINT); // taken: the quit begins (and waits)
        ::raise(SIGINT); // ends it
    } else if (how == "SIGTERM then SIGINT") {
        ::raise(SIGTERM);
        ::raise(SIGINT);
    } else if (how == "SIGSEGV during a second SIGINT's end") {
        // Another thread faults while the second quit signal's end writes the queue out.
        faultDuringASecondQuitSignalsEnd();
    }
    return 0;
}

// Crashes the way `how` says in the folder `dir`, with room for a core file: one thread or two at
// once, the program dumpable or made not dumpable first (as it may make itself, so that nothing
// it starts can read its memory).
int crashForACore(const char* dir, const QByteArray& how)
{
    if (::chdir(dir) != 0)
        return 2;
    const rlimit core{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &core);
    if (how.contains("not dumpable") && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return 3;
    SolVekLog::getInstance()->setEnabled(false);
    qInstallMessageHandler(logMessageHandler);
    qDebug("before the crash");
    if (how.contains("two threads"))
        bothAtOnce(faultHere, faultHere);
    if (how.contains("second quit signal")) {
        // Another thread faults while the second quit signal's end writes.
        static int argc = 1;
        static char name[] = "core-child";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        static solvek::QuitSignals quitSignals([](int) {});
        faultDuringASecondQuitSignalsEnd();
    }
    faultHere();
}

// How the test reads a child's standard output, a pipe: as fast as it comes, slowly (8 KB every
// 10 ms, about 800 KB/s, far slower than a burst is logged), not at all until the child ends (then
// all of it), or not at all until the child is ending and 50 ms more (then as fast as it comes).
enum class Reading { Fast, Slow, StoppedForGood, Stopped50Ms };

struct ChildOutput {
    QByteArray shown;
    int status = 0;
    bool ended = false;
    qint64 endingMs = -1; // from "ending" seen to the child gone (for the log)
};

ChildOutput runOnAPipe(const QStringList& arguments, Reading reading, const QString& results)
{
    ChildOutput out;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return out;
    pid_t pid = -1;
    if (!startSelf(arguments, ends[1], ends[0], &pid)) {
        ::close(ends[0]);
        return out;
    }
    const auto childEnded = [&] {
        if (!out.ended && ::waitpid(pid, &out.status, WNOHANG) == pid)
            out.ended = true;
        return out.ended;
    };
    const auto ending = [&] {
        QFile file(results);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("ending");
    };
    QElapsedTimer sinceEnding;
    if (reading == Reading::StoppedForGood || reading == Reading::Stopped50Ms) {
        testsupport::waitWhileMoving([&] { return ending() || childEnded(); },
                                     [&] { return testsupport::processCpuTicks(pid); });
        sinceEnding.start();
        if (reading == Reading::StoppedForGood)
            testsupport::waitWhileMoving(childEnded, [&] { return testsupport::processCpuTicks(pid); });
        else
            QThread::msleep(50);
    }
    char buffer[65536];
    for (;;) {
        const std::size_t want = reading == Reading::Slow ? 8192 : sizeof buffer;
        const ssize_t got = ::read(ends[0], buffer, want);
        if (got > 0)
            out.shown.append(buffer, int(got));
        else if (!(got < 0 && errno == EINTR))
            break;
        if (reading == Reading::Slow)
            QThread::msleep(10);
        if (!sinceEnding.isValid() && ending())
            sinceEnding.start();
    }
    ::close(ends[0]);
    if (!out.ended && ::waitpid(pid, &out.status, 0) == pid)
        out.ended = true;
    out.endingMs = sinceEnding.isValid() ? sinceEnding.elapsed() : -1;
    return out;
}

// Started with standard output closed: after the start-up step, the file opened next (as the
// program's connection to the X server would be) gets a number of its own, and the log does not
// go into it.
int closedOutputChild(const char* file)
{
    keepStandardDescriptorsOpen();
    const int connection = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    SolVekLog::getInstance()->setEnabled(false);
    qInstallMessageHandler(logMessageHandler);
    for (int n = 0; n < 10; ++n)
        qDebug("line %d", n);
    const QByteArray own = "connection " + QByteArray::number(connection) + "\n";
    return writeWhole(connection, own.constData(), std::size_t(own.size())) ? 0 : 1;
}

// An output that stops: the child logs a burst of lines of each kind the program writes (its log
// lines, libobs' lines on standard error, lines printed straight to standard output) on its main
// thread, far more than a pipe, a terminal or the log's queue holds, and says in `results` how
// long the burst took and the longest one line of each kind held it. Then it waits for a byte on
// standard input (the output moves again), logs a few lines more, starts a program of its own
// that says how it was started, and ends.
constexpr int kBurstLines = 5000;
constexpr int kLinesAfter = 10;

void report(const char* results, const QByteArray& line)
{
    QFile file(QFile::decodeName(results));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line + '\n');
}

int logIntoAStoppedOutput(int argc, char** argv)
{
    const char* results = argv[2];
    QCoreApplication app(argc, argv);
    SolVekLog::getInstance()->setEnabled(false); // as the program starts it
    qInstallMessageHandler(logMessageHandler);
    base_set_log_handler(ObsLiveCore::obs_log_to_debugger, nullptr);
    qint64 longest = 0;
    QElapsedTimer burst;
    burst.start();
    // The thread's waits (voluntary switches): a line that waited on the output is one that
    // waited; one the scheduler merely preempted on a busy machine is not.
    const auto waits = [] {
        rusage usage = {};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    for (int n = 0; n < kBurstLines; ++n) {
        const long waitsBefore = waits();
        QElapsedTimer line;
        line.start();
        qDebug("burst %d %s", n, filler('a', n).constData());
        blog(LOG_INFO, "obs burst %d %s", n, filler('b', n).constData());
        std::printf("print burst %d %s\n", n, filler('c', n).constData());
        const qint64 took = line.nsecsElapsed();
        if (waits() != waitsBefore)
            longest = qMax(longest, took);
    }
    report(results, "burst " + QByteArray::number(burst.nsecsElapsed()) + ' ' + QByteArray::number(longest));
    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1)
        return 4;
    for (int n = 0; n < kLinesAfter; ++n) {
        qDebug("after %d", n);
        blog(LOG_INFO, "obs after %d", n);
        std::printf("print after %d\n", n);
    }
    QProcess child;
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("grep SigIgn /proc/self/status")});
    child.waitForFinished(60000);
    report(results, "child " + child.readAllStandardOutput().simplified());
    return 0;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_SolVekLog : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("mark");
        QTest::newRow("debug") << int(QtDebugMsg) << "D  ";
        QTest::newRow("warning") << int(QtWarningMsg) << "W  ";
        QTest::newRow("critical") << int(QtCriticalMsg) << "E ";
        QTest::newRow("fatal") << int(QtFatalMsg) << "E ";
        QTest::newRow("info") << int(QtInfoMsg) << "I ";
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, mark);
        Fixture fx;
        fx.log->writeLog(QtMsgType(type), kContext, QStringLiteral("开播 100%1"));
        fx.finish();
        QCOMPARE(readLines(fx.console), QStringList{mark + "06-04 13::45:07.123 " + threadTag() +
                                                    " 开播 100%1 [src/shell/LiveMainWindow.cpp:321]"});
    }

    void originWithoutContext()
    {
        Fixture fx;
        fx.log->writeLog(QtWarningMsg, QMessageLogContext(), QStringLiteral("bare"));
        fx.finish();
        QCOMPARE(readLines(fx.console), QStringList{"W  06-04 13::45:07.123 " + threadTag() + " bare [:0]"});
    }

    void fileModeOffCreatesNothing()
    {
        Fixture fx;
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("x"));
        fx.log->creatFile(); // does nothing while off
        fx.finish();
        QVERIFY(!QDir(fx.dir.filePath("log")).exists());
        QVERIFY(!QDir(fx.dir.filePath("data")).exists());
        QCOMPARE(fx.log->fileName(), QString());
    }

    void fileModeNameAndDayRollOver()
    {
        Fixture fx;
        fx.now = QDateTime(QDate(2025, 6, 4), QTime(23, 59, 58, 500));
        fx.log->setEnabled(true);
        const QString first = QStringLiteral("./log//solvek-2025-06-04_23-59-58.log");
        QCOMPARE(fx.log->fileName(), first);
        QVERIFY(QDir(fx.dir.filePath("data/solvek/userdoc/log")).exists());
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("first"));
        fx.now = fx.now.addSecs(1); // same day: same file
        fx.log->writeLog(QtInfoMsg, kContext, QStringLiteral("still first"));

        fx.now = QDateTime(QDate(2025, 6, 5), QTime(0, 0, 1, 0));
        fx.log->writeLog(QtWarningMsg, kContext, QStringLiteral("second"));
        fx.log->writeLog(QtCriticalMsg, kContext, QString::fromUtf8("cut\0here", 8));
        const QString second = QStringLiteral("./log//solvek-2025-06-05_00-00-01.log");
        QCOMPARE(fx.log->fileName(), second);
        fx.finish();

        const QStringList console = readLines(fx.console);
        QCOMPARE(console.size(), 1);
        QVERIFY2(console[0].startsWith("D  06-04 23::59:58.500 ") &&
                     console[0].contains(" create log file : " + first + " ["),
                 qPrintable(console[0]));

        const QStringList day1 = readLines(fx.dir.filePath(first));
        QCOMPARE(day1.size(), 3);
        QVERIFY(day1[0].endsWith(" first [src/shell/LiveMainWindow.cpp:321]"));
        QVERIFY(day1[1].startsWith("I 06-04 23::59:59.500 "));
        QVERIFY2(day1[2].startsWith("D  06-05 00::00:01.000 ") &&
                     day1[2].contains(" create log file : " + second + " ["),
                 qPrintable(day1[2]));

        const QStringList day2 = readLines(fx.dir.filePath(second));
        QCOMPARE(day2,
                 (QStringList{
                     "W  06-05 00::00:01.000 " + threadTag() + " second [src/shell/LiveMainWindow.cpp:321]",
                     "E 06-05 00::00:01.000 " + threadTag() + " cut [src/shell/LiveMainWindow.cpp:321]"}));
        QCOMPARE(QDir(fx.dir.filePath("log")).entryList(QDir::Files).size(), 2);
    }

    // A file name only has seconds: making the "same" file again must not wipe what it holds.
    void aSecondFileOfTheSameNameKeepsEarlierLines()
    {
        Fixture fx;
        fx.log->setEnabled(true);
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("kept"));
        fx.log->setEnabled(true);
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("after"));
        const QString name = fx.log->fileName();
        fx.finish();
        const QStringList lines = readLines(fx.dir.filePath(name));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].contains(" kept ["), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(" create log file : " + name + " ["), qPrintable(lines[1]));
        QVERIFY2(lines[2].contains(" after ["), qPrintable(lines[2]));
    }

    // The working folder's log folder, or the day's file in it, is not the user's alone: the log
    // goes to the log folder under the user's own data folder, and its first file says why. What
    // stood in the working folder is left as it was: not written, not followed, not tightened.
    void anUnsafeLogPlaceIsNotUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a file in the way of the folder") << "file";
        QTest::newRow("the folder another account's, open to all") << "foreign folder";
        QTest::newRow("the folder a link") << "folder link";
        QTest::newRow("the working folder open to all") << "open working folder";
        QTest::newRow("the working folder writable by a group listing another account")
            << "group working folder";
        QTest::newRow("the folder stays writable by others (its file system keeps modes)") << "modes kept";
        QTest::newRow("the day's file a link to a file of the user's") << "file link";
        QTest::newRow("the day's file a dangling link") << "dangling link";
        QTest::newRow("the day's file a FIFO") << "fifo";
        QTest::newRow("the day's file another account's") << "foreign file";
    }
    void anUnsafeLogPlaceIsNotUsed()
    {
        QFETCH(QString, planted);
        if (planted.startsWith("foreign") && ::geteuid() != 0)
            QSKIP("giving a file to another account needs root");
        Fixture fx;
        const QString day = QStringLiteral("solvek-2025-06-04_13-45-07.log");
        const QString logDir = fx.dir.filePath("log");
        const QString dayFile = logDir + "/" + day;
        const QString precious = fx.dir.filePath("precious.txt"); // a file of the user's
        QVERIFY(writeFile(precious, "keep me\n"));
        if (planted == "file") {
            QVERIFY(writeFile(logDir, ""));
        } else if (planted == "foreign folder") {
            QVERIFY(QDir().mkdir(logDir));
            QVERIFY(::chown(QFile::encodeName(logDir).constData(), 65534, 65534) == 0);
            QVERIFY(setFileMode(logDir, 0777));
        } else if (planted == "folder link") {
            QVERIFY(QDir().mkdir(fx.dir.filePath("elsewhere")));
            QVERIFY(QFile::link(fx.dir.filePath("elsewhere"), logDir));
        } else if (planted == "open working folder") {
            QVERIFY(setFileMode(fx.dir.path(), 0777));
        } else if (planted == "group working folder") {
            GIVE_ROW_GROUP(int(testsupport::SharedGroup::ListsAnother), fx.dir.path());
            QVERIFY(setFileMode(fx.dir.path(), 0775));
        } else if (planted == "modes kept") {
            QVERIFY(QDir().mkdir(logDir) && setFileMode(logDir, 0777));
        } else {
            QVERIFY(QDir().mkdir(logDir) && setFileMode(logDir, 0700));
            if (planted == "file link")
                QVERIFY(QFile::link(precious, dayFile));
            else if (planted == "dangling link")
                QVERIFY(QFile::link(fx.dir.filePath("nothing-here"), dayFile));
            else if (planted == "fifo")
                QVERIFY(::mkfifo(QFile::encodeName(dayFile).constData(), 0666) == 0);
            else if (planted == "foreign file") {
                QVERIFY(writeFile(dayFile, "theirs\n") && setFileMode(dayFile, 0666));
                QVERIFY(::chown(QFile::encodeName(dayFile).constData(), 65534, 65534) == 0);
            }
        }
        const auto snapshot = [&] {
            return QStringList{fileEntry(logDir), fileEntry(dayFile), fileEntry(precious),
                               fileEntry(fx.dir.filePath("elsewhere")),
                               fileEntry(fx.dir.filePath("nothing-here"))};
        };
        const QStringList before = snapshot();
        PrivateFiles::ignoreModeChangesForTesting(planted == "modes kept");
        const auto restore = qScopeGuard([] { PrivateFiles::ignoreModeChangesForTesting(false); });

        fx.log->setEnabled(true);
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("first"));
        fx.log->creatFile(); // a second file the same second: the reason is not said again
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("second"));
        const QString own = fx.dir.filePath("data/solvek/userdoc/log") + "//" + day;
        QCOMPARE(fx.log->fileName(), own);
        fx.finish();

        QCOMPARE(snapshot(), before);
        QCOMPARE(fileMode(own), QStringLiteral("600"));
        const QStringList lines = readLines(own);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith("W  ") &&
                     lines[0].contains("the working folder's log folder is not used (") &&
                     lines[0].contains("the log goes to " + fx.dir.filePath("data/solvek/userdoc/log")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(" first [src/shell/LiveMainWindow.cpp:321]"), qPrintable(lines[1]));
        QVERIFY2(lines[2].contains(" create log file : " + own), qPrintable(lines[2]));
        QVERIFY2(lines[3].endsWith(" second [src/shell/LiveMainWindow.cpp:321]"), qPrintable(lines[3]));
        const QStringList console = readLines(fx.console);
        QCOMPARE(console.size(), 1);
        QVERIFY2(console[0].contains(" create log file : " + own), qPrintable(console[0]));
    }

    // The working folder's log folder is taken when it is the user's: in a working folder its
    // group may write to when the group is the user's private group (Debian, umask 002), and on a
    // file system that keeps modes, where the day's file stays readable by others: the file says
    // so once.
    void theUsersOwnLogPlaceIsUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("the working folder 0775, the user's private group") << "private group";
        QTest::newRow("the day's file stays readable by others (its file system keeps modes)")
            << "modes kept";
    }
    void theUsersOwnLogPlaceIsUsed()
    {
        QFETCH(QString, planted);
        Fixture fx;
        const QString day = QStringLiteral("solvek-2025-06-04_13-45-07.log");
        if (planted == "private group") {
            GIVE_ROW_GROUP(-1, fx.dir.path());
            QVERIFY(setFileMode(fx.dir.path(), 0775));
        } else {
            QVERIFY(QDir().mkdir(fx.dir.filePath("log")) && writeFile(fx.dir.filePath("log/") + day, ""));
            QVERIFY(setFileMode(fx.dir.filePath("log/") + day, 0644));
        }
        PrivateFiles::ignoreModeChangesForTesting(planted == "modes kept");
        const auto restore = qScopeGuard([] { PrivateFiles::ignoreModeChangesForTesting(false); });

        fx.log->setEnabled(true);
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("first"));
        fx.log->creatFile(); // the same file again: not named again
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("second"));
        const QString name = QStringLiteral("./log//") + day;
        QCOMPARE(fx.log->fileName(), name);
        fx.finish();

        QVERIFY(!QFileInfo::exists(fx.dir.filePath("data/solvek/userdoc/log/") + day));
        QStringList lines = readLines(fx.dir.filePath("log/") + day);
        if (planted == "modes kept") {
            QVERIFY(!lines.isEmpty());
            const QString first = lines.takeFirst();
            QVERIFY2(first.startsWith("W  ") && first.contains(" log file not private: " + name +
                                                               " stays readable by others (0644) ["),
                     qPrintable(first));
        }
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].endsWith(" first [src/shell/LiveMainWindow.cpp:321]"), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(" create log file : " + name), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(" second [src/shell/LiveMainWindow.cpp:321]"), qPrintable(lines[2]));
    }

    // Nowhere to log to (neither log folder can be made): lines keep reaching the console.
    void noLogFolderKeepsTheConsole()
    {
        Fixture fx;
        QVERIFY(writeFile(fx.dir.filePath("log"), ""));
        QVERIFY(writeFile(fx.dir.filePath("data"), ""));
        fx.log->setEnabled(true);
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("still here"));
        fx.finish();
        const QStringList console = readLines(fx.console);
        QCOMPARE(console.size(), 2);
        QVERIFY2(console[1].contains(" still here ["), qPrintable(console[1]));
    }

    void threadsCrossingMidnightMakeOneFile()
    {
        Fixture fx;
        fx.now = QDateTime(QDate(2025, 6, 4), QTime(23, 59, 59, 0));
        fx.log->setEnabled(true);
        const QString first = fx.log->fileName();
        fx.now = QDateTime(QDate(2025, 6, 5), QTime(0, 0, 0, 0)); // every thread sees the new day
        constexpr int kThreads = 6, kLines = 40;
        QList<QThread*> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads << QThread::create([&fx, t] {
                for (int i = 0; i < kLines; ++i)
                    fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("t%1 line %2").arg(t).arg(i));
            });
        }
        for (QThread* t : threads)
            t->start();
        for (QThread* t : threads) {
            QVERIFY(t->wait(30000));
            delete t;
        }
        const QString second = fx.log->fileName();
        fx.finish();
        const QStringList day1 = readLines(fx.dir.filePath(first));
        QCOMPARE(day1.size(), 1); // the one announcement
        QVERIFY(day1[0].contains("create log file : " + second));
        const QStringList day2 = readLines(fx.dir.filePath(second));
        QCOMPARE(day2.size(), kThreads * kLines);
        for (const QString& line : day2)
            QVERIFY2(line.startsWith("D  06-05 00::00:00.000 ") && line.endsWith(":321]"), qPrintable(line));
    }

    // A line of a program that then falls quiet is in the file as soon as it is logged, not only
    // once more lines have filled a buffer or at exit.
    void aLoneLineReachesTheFileAtOnce()
    {
        Fixture fx;
        fx.log->writeLog(QtDebugMsg, kContext, QStringLiteral("alone"));
        const QStringList lines = readLines(fx.console);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(" alone [src/shell/LiveMainWindow.cpp:321]"), qPrintable(lines[0]));
    }

    // The last lines before a crash, an abort or an exit that runs nothing more (the lines a bug
    // report needs) are all there, whether the output is a pipe or a terminal.
    void theLastLinesSurviveTheEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("terminal");
        for (const char* how : {"SIGSEGV", "abort", "_exit"}) {
            QTest::addRow("%s into a pipe", how) << how << false;
            QTest::addRow("%s on a terminal", how) << how << true;
        }
    }
    void theLastLinesSurviveTheEnd()
    {
        QFETCH(QString, how);
        QFETCH(bool, terminal);
        QByteArray out;
        bool crashed = false;
        if (terminal) {
            int status = 0;
            out = runOnATerminal({QStringLiteral("--end-child"), how}, &status);
            crashed = WIFSIGNALED(status);
        } else {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end-child"), how});
            QVERIFY(child.waitForFinished(60000));
            out = child.readAllStandardOutput();
            crashed = child.exitStatus() == QProcess::CrashExit;
        }
        QCOMPARE(crashed, how != "_exit");
        QStringList numbers;
        const QRegularExpression line("^[DWI]  ?\\d\\d-\\d\\d \\S+ \\d+-\\d+ last line (\\d+) \\[.*\\]$");
        const QRegularExpression signal("^E \\d\\d-\\d\\d \\S+ \\d+-\\d+ the program ends on signal (\\d+) "
                                        "\\((\\w+)\\) \\[.*\\]$");
        for (const QString& text : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(text);
            const QRegularExpressionMatch s = signal.match(text);
            numbers << (m.hasMatch()   ? m.captured(1)
                        : s.hasMatch() ? s.captured(2)
                                       : QStringLiteral("<%1>").arg(text));
        }
        QStringList wanted;
        for (int n = 0; n < kLinesBeforeTheEnd; ++n)
            wanted << QString::number(n);
        // A signal that ends the program says so, last.
        if (how != "_exit")
            wanted << (how == "abort" ? QStringLiteral("SIGABRT") : how);
        QCOMPARE(numbers, wanted);
    }

    // A burst of lines queued for an output slower than the program, then the program ends: at a
    // crash, an abort, a fatal message and a normal end, the queued lines go out first while the
    // output takes them, all of them, whole and in order, and the end's own line comes last
    // (the signal's, or the fatal message). An output that stops for a moment loses nothing; one
    // stopped for good still lets the program end, and the one line after what it took counts
    // what it did not, with its time.
    void theQueueGoesOutAtTheEnd_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("output");
        for (int lines : {200, 3000})
            for (const char* how : {"SIGSEGV", "abort", "qFatal"})
                for (const char* output : {"a terminal read as fast as it comes", "a pipe read slowly"})
                    QTest::addRow("%d lines, %s, %s", lines, how, output) << lines << how << output;
        QTest::newRow("3000 lines, a normal end, a pipe stopped 50 ms")
            << 3000 << "exit" << "a pipe stopped 50 ms";
        QTest::newRow("3000 lines, a normal end, a pipe stopped for good")
            << 3000 << "exit" << "a pipe stopped for good";
        QTest::newRow("3000 lines, SIGSEGV, a pipe stopped for good")
            << 3000 << "SIGSEGV" << "a pipe stopped for good";
        // Ends beside ends: a second entrant waits for the first; a fault inside the end goes on
        // from where the outputs are; a second quit signal ends the program after the queue.
        for (const char* how : {"two threads SIGSEGV", "abort beside SIGSEGV", "fault at the end's start",
                                "fault inside the log's write", "SIGSEGV beside a logging thread",
                                "stack overflow", "second SIGINT", "SIGTERM then SIGINT",
                                "SIGSEGV during a second SIGINT's end"})
            for (const char* output : {"a terminal read as fast as it comes", "a pipe read slowly"})
                QTest::addRow("3000 lines, %s, %s", how, output) << 3000 << how << output;
        QTest::newRow("3000 lines, an end standing still, taken over, a pipe read slowly")
            << 3000 << "an end standing still, taken over"
            << "a pipe read slowly";
        QTest::newRow("3000 lines, fault mid-queue, a pipe read slowly") << 3000 << "fault mid-queue"
                                                                         << "a pipe read slowly";
        QTest::newRow("3000 lines, two threads SIGSEGV, a pipe stopped for good")
            << 3000 << "two threads SIGSEGV"
            << "a pipe stopped for good";
        QTest::newRow("3000 lines, second SIGINT, a pipe stopped for good") << 3000 << "second SIGINT"
                                                                            << "a pipe stopped for good";
    }
    void theQueueGoesOutAtTheEnd()
    {
        QFETCH(int, lines);
        QFETCH(QString, how);
        QFETCH(QString, output);
        QTemporaryDir dir;
        const QString results = dir.filePath("results");
        const QStringList arguments{QStringLiteral("--burst-child"), QString::number(lines), how, results};
        const QDate before = QDate::currentDate();
        ChildOutput run;
        if (output.contains("terminal"))
            run.shown = runOnATerminal(arguments, &run.status);
        else
            run = runOnAPipe(arguments,
                             output.contains("slowly")     ? Reading::Slow
                             : output.contains("for good") ? Reading::StoppedForGood
                                                           : Reading::Stopped50Ms,
                             results);
        const QDate after = QDate::currentDate();
        // The signal that ends the program (or, for a second quit signal, the status it exits with).
        const bool quits = how == "second SIGINT" || how == "SIGTERM then SIGINT";
        QVERIFY2(quits ? WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + SIGINT
                       : WIFSIGNALED(run.status) == (how != "exit"),
                 qPrintable(QStringLiteral("the child ended with status %1").arg(run.status)));
        if (run.endingMs >= 0)
            qInfo("the end took %lld ms after the burst", run.endingMs);

        const QRegularExpression burstLine("^D  \\d\\d-\\d\\d \\S+ \\d+-\\d+ burst (\\d+) \\[.*\\]$");
        // Lines another thread logs meanwhile, wherever they fall.
        const QRegularExpression besideLine("^D  \\d\\d-\\d\\d \\S+ \\d+-\\d+ beside \\d+ \\[.*\\]$");
        const QRegularExpression countLine("^W  (\\d\\d-\\d\\d) \\d\\d::\\d\\d:\\d\\d\\.\\d{3} \\d+-\\d+ (\\d+) lines "
                                           "dropped: the output did not take them \\[.*\\]$");
        const QRegularExpression signalLine(
            "^E \\S+ \\S+ \\d+-\\d+ the program ends on signal (\\d+) \\((\\w+)\\) \\[.*\\]$");
        const QRegularExpression cutLine(
            "^E \\S+ \\S+ \\d+-\\d+ the log's end was cut short by signal 11 \\(SIGSEGV\\) \\[.*\\]$");
        const QRegularExpression fatalLine("^E \\S+ \\S+ \\d+-\\d+ fatal end after \\d+ lines \\[.*\\]$");
        const QRegularExpression quitLine(
            "^E \\S+ \\S+ \\d+-\\d+ the program quits at once on a second signal 2 \\(SIGINT\\) \\[.*\\]$");
        int next = 0;         // the next burst line wanted
        long long counted = -1;
        QString countDay;
        int signalSaid = 0;   // the signal the program said it ends on
        QStringList endLines; // what came after the burst's lines, in order
        QStringList broken;
        for (QString line : QString::fromUtf8(run.shown).split('\n', Qt::SkipEmptyParts)) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (besideLine.match(line).hasMatch())
                continue;
            if (const auto m = burstLine.match(line); m.hasMatch() && endLines.isEmpty()) {
                if (m.captured(1).toInt() != next)
                    broken << line;
                ++next;
            } else if (const auto c = countLine.match(line); c.hasMatch()) {
                counted = c.captured(2).toLongLong();
                countDay = c.captured(1);
                endLines << QStringLiteral("count");
            } else if (const auto e = signalLine.match(line); e.hasMatch()) {
                signalSaid = e.captured(1).toInt();
                endLines << QStringLiteral("own");
            } else if (cutLine.match(line).hasMatch()) {
                endLines << QStringLiteral("cut short");
            } else if (how == "qFatal" && fatalLine.match(line).hasMatch()) {
                endLines << QStringLiteral("own");
            } else if ((quits || how.contains("second SIGINT")) && quitLine.match(line).hasMatch()) {
                endLines << QStringLiteral("own");
            } else {
                broken << line.left(120);
            }
        }
        qInfo("%d of %d lines shown, %lld counted, end lines: %s", next, lines, counted,
              qPrintable(endLines.join(' ')));
        // The line names the signal that ended the program (either, where two came at once).
        if (WIFSIGNALED(run.status) && how != "qFatal")
            QVERIFY2(
                signalSaid == WTERMSIG(run.status),
                qPrintable(
                    QStringLiteral("said signal %1, ended by %2").arg(signalSaid).arg(WTERMSIG(run.status))));
        if (how == "abort")
            QCOMPARE(signalSaid, int(SIGABRT));
        else if (how != "abort beside SIGSEGV" && WIFSIGNALED(run.status) && how != "qFatal")
            QCOMPARE(signalSaid, int(SIGSEGV));
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("%1 lines broken or out of place: %2")
                                                  .arg(broken.size())
                                                  .arg(broken.mid(0, 3).join(" | "))));
        QStringList wanted;
        if (output.contains("for good")) {
            // What the output did not take, counted in one line with its time, after what it took.
            QVERIFY2(next < lines, "the stopped pipe took every line");
            QCOMPARE(counted, (long long)(lines - next));
            QVERIFY2(countDay == before.toString("MM-dd") || countDay == after.toString("MM-dd"),
                     qPrintable(countDay));
            wanted << QStringLiteral("count");
        } else {
            QCOMPARE(next, lines);
        }
        // Lines another thread logs after the end began are counted, not waited for.
        if (how.contains("beside a logging thread") && endLines.value(0) == QLatin1String("count"))
            wanted << QStringLiteral("count");
        if (how.startsWith("fault at") || how.startsWith("fault mid"))
            wanted << QStringLiteral("cut short");
        // A fault while a second quit signal's end writes: that end's line, then the fault's.
        if (how.startsWith("SIGSEGV during"))
            wanted << QStringLiteral("own");
        if (how != "exit")
            wanted << QStringLiteral("own");
        QCOMPARE(endLines, wanted);
    }

    // A crash still ends the program as the signal would have, with its core file: where the
    // program made itself not dumpable as well, and where two threads crash at once.
    void aCrashStillWritesItsCoreFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("one thread") << "one thread";
        QTest::newRow("one thread, not dumpable") << "one thread, not dumpable";
        QTest::newRow("two threads at once, not dumpable") << "two threads, not dumpable";
        QTest::newRow("a fault during a second quit signal's end, not dumpable")
            << "second quit signal, not dumpable";
    }
    void aCrashStillWritesItsCoreFile()
    {
        QFETCH(QString, how);
        QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
        QVERIFY(pattern.open(QIODevice::ReadOnly));
        const QByteArray where = pattern.readAll().trimmed();
        if (where.startsWith('|') || where.contains('/') || where.contains('%'))
            QSKIP(qPrintable("core files go elsewhere on this machine: " + QString::fromLatin1(where)));
        QTemporaryDir dir;
        const ChildOutput run = runOnAPipe({QStringLiteral("--core-child"), dir.path(), how}, Reading::Fast,
                                           dir.filePath("results"));
        QVERIFY2(run.ended && WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSEGV,
                 qPrintable(QStringLiteral("the child ended with status %1").arg(run.status)));
        // A core file: an ELF file of the core type. (The status alone cannot say: under the test
        // harness the child keeps a session of its own and ends as its crashed child did, without
        // a core of its own.)
        QStringList cores;
        for (const QString& name :
             QDir(dir.path()).entryList({QString::fromLatin1(where) + '*'}, QDir::Files)) {
            QFile core(dir.filePath(name));
            const QByteArray head = core.open(QIODevice::ReadOnly) ? core.read(18) : QByteArray();
            const bool elf = head.size() == 18 && head[0] == '\x7f' && head.mid(1, 3) == "ELF";
            if (elf && head[16] == 4 && head[17] == 0) // ET_CORE, little-endian
                cores << name;
            core.remove();
        }
        QVERIFY2(!cores.isEmpty(), qPrintable(QStringLiteral("no core file (status %1)").arg(run.status)));
        QVERIFY2(run.shown.contains("the program ends on signal 11 (SIGSEGV)"),
                 run.shown.right(400).constData());
    }

    // Several threads write log lines, libobs lines and printed lines to one file at once: every
    // line of the file is whole, of one kind, and none is lost.
    void linesStayWholeBesideOtherWriters()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("mixed.log");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--mixed-child"), file});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        const QRegularExpression logLine("^D  \\d\\d-\\d\\d \\d\\d::\\d\\d:\\d\\d\\.\\d{3} \\d+-\\d+ log "
                                         "t=(\\d) n=(\\d+) (a*) \\[.*:\\d+\\]$");
        const QRegularExpression otherLine("^(obs|out) t=(\\d) n=(\\d+) ([bc]*)$");
        QHash<QString, QSet<int>> seen; // kind and thread: the numbers seen
        QStringList broken;             // the first few
        int brokenLines = 0;
        int lines = 0;
        for (const QString& line : readLines(file)) {
            ++lines;
            QString kind;
            int thread = -1;
            int n = -1;
            QString fill;
            if (const auto m = logLine.match(line); m.hasMatch()) {
                kind = "log";
                thread = m.captured(1).toInt();
                n = m.captured(2).toInt();
                fill = m.captured(3);
            } else if (const auto o = otherLine.match(line); o.hasMatch()) {
                kind = o.captured(1);
                thread = o.captured(2).toInt();
                n = o.captured(3).toInt();
                fill = o.captured(4);
            }
            const char c = kind == "log" ? 'a' : kind == "obs" ? 'b' : 'c';
            const QString writer = kind + QString::number(thread);
            if (kind.isEmpty() || fill.toLatin1() != filler(c, n) || seen[writer].contains(n)) {
                if (++brokenLines <= 3)
                    broken << line.left(160);
                continue;
            }
            seen[writer].insert(n);
        }
        int whole = 0;
        for (const QSet<int>& numbers : seen)
            whole += numbers.size();
        QVERIFY2(brokenLines == 0 && whole == 3 * kWriterThreads * kLinesPerKind,
                 qPrintable(QString("%1 whole lines of %2 wanted, %3 lines in the file, %4 broken: %5")
                                .arg(whole)
                                .arg(3 * kWriterThreads * kLinesPerKind)
                                .arg(lines)
                                .arg(brokenLines)
                                .arg(broken.join(" | "))));
    }

    // A program started with its standard output closed: the log never lands in a file or
    // connection it opens later, and the program ends as it should.
    void aClosedStandardOutputTakesNoFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("connection");
        QProcess child;
        child.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --closed-out-child \"$1\" >&-"),
                     QCoreApplication::applicationFilePath(), file});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QFile connection(file);
        QVERIFY(connection.open(QIODevice::ReadOnly));
        const QByteArray held = connection.readAll();
        QVERIFY2(held.startsWith("connection ") && held.count('\n') == 1, held.left(300).constData());
        QVERIFY2(held.mid(11).trimmed().toInt() > STDERR_FILENO, held.constData());
    }

    // The output stops (a pipe nobody reads, a terminal stopped with Ctrl+S or nobody reads, a
    // pipe whose reader is gone, a pipe its parent made non-blocking): the logging thread goes on
    // while the output stands still, no line holds it for long, and the program lives. Once the
    // output moves again, the lines the output took and queued reach it whole and in order, then
    // how many were dropped, then the lines logged after. The programs it starts still get the
    // default action of SIGPIPE.
    void aStoppedOutputHoldsNoThread_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("a pipe nobody reads") << "pipe";
        QTest::newRow("a pipe nobody reads, made non-blocking by its parent") << "non-blocking pipe";
        QTest::newRow("a terminal nobody reads") << "terminal";
        QTest::newRow("a terminal stopped (Ctrl+S)") << "stopped terminal";
        QTest::newRow("a pipe whose reader is gone") << "gone";
    }
    void aStoppedOutputHoldsNoThread()
    {
        QFETCH(QString, output);
        QTemporaryDir dir;
        const QString results = dir.filePath("results");
        int out[2] = {-1, -1}; // what the child writes to, and what the test reads
        int terminal = -1;     // the terminal's side the child writes to, kept to stop and start it
        if (output.contains("terminal")) {
            QVERIFY(::openpty(&out[0], &out[1], nullptr, nullptr, nullptr) == 0);
            terminal = ::dup(out[1]);
            if (output == "stopped terminal")
                QVERIFY(::tcflow(terminal, TCOOFF) == 0);
        } else {
            QVERIFY(::pipe(out) == 0);
            if (output == "non-blocking pipe")
                QVERIFY(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK) == 0);
            if (output == "gone") {
                ::close(out[0]);
                out[0] = -1;
            }
        }
        int control[2] = {-1, -1};
        QVERIFY(::pipe(control) == 0);
        const auto closeAll = qScopeGuard([&] {
            for (int fd : {out[0], out[1], terminal, control[0], control[1]})
                if (fd >= 0)
                    ::close(fd);
        });

        const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
        QByteArray mode("--stopped-output-child");
        QByteArray resultsArg = QFile::encodeName(results);
        char* argv[] = {const_cast<char*>(program.constData()), mode.data(), resultsArg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, control[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], terminal, control[0], control[1]})
            if (fd > STDERR_FILENO)
                posix_spawn_file_actions_addclose(&actions, fd);
        pid_t pid = -1;
        QElapsedTimer still; // how long the output stands still
        still.start();
        const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        QCOMPARE(spawned, 0);
        ::close(out[1]);
        ::close(control[0]);
        out[1] = control[0] = -1;
        int status = 0;
        bool ended = false;
        const auto reap = qScopeGuard([&] {
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        });
        const auto childEnded = [&] {
            if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            return ended;
        };
        const auto said = [&] {
            QFile file(results);
            return file.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                       : QStringList();
        };

        // The burst, while the output stands still (at least a second, and until the burst is done).
        QVERIFY2(testsupport::waitWhileMoving(
                     [&] { return (!said().isEmpty() && still.elapsed() > 1000) || childEnded(); },
                     [&] { return testsupport::processCpuTicks(pid); }),
                 "the child stood still while the output did");
        QVERIFY2(!childEnded(), qPrintable(QStringLiteral("the child ended: status %1").arg(status)));
        const QStringList burst = said().value(0).split(' ');
        QCOMPARE(burst.value(0), QStringLiteral("burst"));
        const double stillMs = double(still.elapsed());
        const double burstMs = burst.value(1).toLongLong() / 1e6;
        const double longestMs = burst.value(2).toLongLong() / 1e6;
        qInfo("%s: %d lines of each kind in %.1f ms, the longest that waited held the thread %.2f ms, the "
              "output stood "
              "still %.0f ms",
              qPrintable(output), kBurstLines, burstMs, longestMs, stillMs);
        QVERIFY2(longestMs * 4 < stillMs,
                 qPrintable(QStringLiteral("a line held the logging thread %1 ms").arg(longestMs)));

        // The output moves again.
        if (terminal >= 0) {
            if (output == "stopped terminal")
                QVERIFY(::tcflow(terminal, TCOON) == 0);
            ::close(terminal);
            terminal = -1;
        }
        QByteArray shown;
        bool outputEnded = out[0] < 0;
        const auto readOutput = [&] {
            pollfd p{out[0], POLLIN, 0};
            while (!outputEnded && ::poll(&p, 1, 0) > 0) {
                char buffer[65536];
                const ssize_t got = ::read(out[0], buffer, sizeof buffer);
                if (got > 0)
                    shown.append(buffer, int(got));
                else if (!(got < 0 && errno == EINTR))
                    outputEnded = true; // the end, or EIO once the terminal has no writer left
            }
        };
        const QRegularExpression dropped("lines dropped: the output did not take them");
        if (!outputEnded) {
            // Until the count is out: what was queued has gone.
            QVERIFY2(testsupport::waitWhileMoving(
                         [&] {
                             readOutput();
                             return QString::fromUtf8(shown).contains(dropped);
                         },
                         [&] { return qint64(shown.size()); }, testsupport::kStillMs,
                         [] { QThread::msleep(20); }),
                     "the queued lines and the count did not come");
        }
        QVERIFY(::write(control[1], "g", 1) == 1);
        QVERIFY2(testsupport::waitWhileMoving(
                     [&] {
                         readOutput();
                         return childEnded() && outputEnded;
                     },
                     [&] { return qint64(shown.size()) + testsupport::processCpuTicks(pid); },
                     testsupport::kStillMs, [] { QThread::msleep(20); }),
                 "the child did not end");
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QStringLiteral("the child ended with status %1").arg(status)));
        const QString child = said().value(1);
        QVERIFY2(child.startsWith("child SigIgn:"), qPrintable(child));
        const qulonglong ignored = child.mid(13).trimmed().toULongLong(nullptr, 16);
        QVERIFY2(!(ignored & (1ULL << (SIGPIPE - 1))),
                 qPrintable("a program started ignores SIGPIPE: " + child));
        if (output == "gone")
            return;

        // Every line whole; the burst's first lines of each kind in order, how many were dropped,
        // then the lines after; every line of the burst either shown or counted.
        const QRegularExpression logLine(
            "^D  \\d\\d-\\d\\d \\S+ \\d+-\\d+ (burst|after) (\\d+) ?(a*) \\[.*\\]$");
        const QRegularExpression otherLine("^(obs|print) (burst|after) (\\d+) ?([bc]*)$");
        const QRegularExpression notice(
            "^(W  \\d\\d-\\d\\d \\S+ \\d+-\\d+ )?(\\d+) lines dropped: the output did not "
            "take them( \\[.*\\])?$");
        QStringList order;          // "burst", "dropped", "after", as they came
        QHash<char, int> nextBurst; // each kind's next burst line
        int burstShown = 0;
        int droppedCounted = 0;
        QStringList broken;
        for (QString line : QString::fromUtf8(shown).split('\n', Qt::SkipEmptyParts)) {
            if (line.endsWith('\r'))
                line.chop(1);
            QString stage;
            char kind = 0;
            int n = -1;
            QString fill;
            if (const auto m = logLine.match(line); m.hasMatch()) {
                stage = m.captured(1);
                kind = 'a';
                n = m.captured(2).toInt();
                fill = m.captured(3);
            } else if (const auto o = otherLine.match(line); o.hasMatch()) {
                stage = o.captured(2);
                kind = o.captured(1) == "obs" ? 'b' : 'c';
                n = o.captured(3).toInt();
                fill = o.captured(4);
            } else if (const auto d = notice.match(line); d.hasMatch()) {
                order << "dropped";
                droppedCounted += d.captured(2).toInt();
                continue;
            }
            if (stage == "burst" && fill.toLatin1() == filler(kind, n) && n == nextBurst[kind]) {
                ++nextBurst[kind];
                ++burstShown;
            } else if (stage != "after") {
                broken << line.left(120);
                continue;
            }
            order << stage;
        }
        qInfo("%d burst lines shown, %d dropped and counted", burstShown, droppedCounted);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("%1 lines broken or out of order: %2")
                                                  .arg(broken.size())
                                                  .arg(broken.mid(0, 3).join(" | "))));
        QVERIFY(droppedCounted > 0);
        QCOMPARE(burstShown + droppedCounted, 3 * kBurstLines);
        QCOMPARE(order.count("after"), 3 * kLinesAfter);
        QVERIFY2(order.lastIndexOf("burst") < order.indexOf("dropped") &&
                     order.lastIndexOf("dropped") < order.indexOf("after"),
                 "the count not between the burst's lines and the lines after");
    }

    // A critical or fatal line must survive the abort that follows, even into a pipe.
    void criticalAndFatalLinesAreFlushed()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fatal-child")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("D  ") && lines[0].contains(" before "), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("E ") && lines[1].contains(" trouble "), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith("E ") && lines[2].contains(" boom "), qPrintable(lines[2]));
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--mixed-child") == 0)
        return runMixedWriters(argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--closed-out-child") == 0)
        return closedOutputChild(argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--end-child") == 0)
        return logThenEnd(argv[2]);
    if (argc > 4 && std::strcmp(argv[1], "--burst-child") == 0)
        return burstThenEnd(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--core-child") == 0)
        return crashForACore(argv[2], argv[3]);
    if (argc > 2 && std::strcmp(argv[1], "--stopped-output-child") == 0)
        return logIntoAStoppedOutput(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--fatal-child") == 0) {
        // Output goes to a pipe (fully buffered); the process aborts inside qFatal.
        qInstallMessageHandler(logMessageHandler);
        qDebug("before");
        qCritical("trouble");
        qFatal("boom");
    }
    QCoreApplication app(argc, argv);
    tst_SolVekLog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SolVekLog.moc"
