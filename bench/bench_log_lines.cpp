// A burst of 100,000 log lines to a file through the log writer (SolVekLog, file logging off, as the
// program runs it: each line in one write() of its own when it is logged), beside the ways it could
// write instead, in the same run on the same file system:
//   - stdio:          the line printed into the stream's buffer, which goes out every 4 KB, cutting
//                     a line wherever the 4 KB end, and losing what it holds at a crash;
//   - gathered:       whole lines gathered in a buffer of 4 KB and written when it is full (the
//                     writer's earlier way): lines whole, but what waits is lost at a crash;
//   - one per line:   one write() per line and nothing more, the floor of the writer's way.
// Each line is formatted as the writer formats it (the same message, level, time and origin), under
// a lock as the writer's, so the ways differ only in how the bytes reach the file. Also with four
// threads logging at once. The counters give lines per second, write() calls per line (the kernel's
// count) and the file's size. Beside them, the writer on a pipe nobody reads: what a line costs the
// logging thread once the output has stopped (it waits in the writer's queue, then is dropped and
// counted), against the same burst into the file.
//
//     cmake -S . -B build -DBUILD_BENCHMARKS=ON && cmake --build build --target bench_log_lines
//     build/bench/bench_log_lines
//
// The file lies in the system's temporary folder (SOLVEK_BENCH_DIR to choose another).
#include "core/SolVekLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{

constexpr int kLines = 100000;
const QMessageLogContext kContext("src/shell/LiveMainWindow_Chat.cpp", 412, "void f()", "default");

QString message(int n)
{
    return QStringLiteral("chat message %1 from viewer 10086 in room 4747: ").arg(n) +
           QString((n * 37) % 120, 'x');
}

// A fresh file for each run of a benchmark, and the stream that writes it.
struct LogFile {
    QTemporaryDir dir{qEnvironmentVariableIsSet("SOLVEK_BENCH_DIR")
                          ? QDir(qEnvironmentVariable("SOLVEK_BENCH_DIR")).filePath("log-XXXXXX")
                          : QDir::temp().filePath("log-XXXXXX")};
    FILE* out = nullptr;

    LogFile()
    {
        out = std::fopen(QFile::encodeName(dir.filePath("solvek.log")).constData(), "w");
        // The stream's buffer as a file's gets it from the C library here (the disk's block).
        std::setvbuf(out, nullptr, _IOFBF, 4096);
    }
    ~LogFile()
    {
        if (out)
            std::fclose(out);
    }
    qint64 size() const { return QFileInfo(dir.filePath("solvek.log")).size(); }
};

// The process's write() calls so far (the kernel's count).
long writeCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLong();
    return 0;
}

void finish(benchmark::State& state, const LogFile& file, long writesBefore)
{
    const double lines = double(state.iterations()) * kLines * state.threads();
    state.SetItemsProcessed(int64_t(lines));
    state.counters["writes_per_line"] = double(writeCalls() - writesBefore) / lines;
    state.counters["MB"] = double(file.size()) / 1e6;
}

// The log writer itself.
void BM_LogWriter(benchmark::State& state)
{
    static std::unique_ptr<LogFile> file;
    static std::unique_ptr<SolVekLog> log;
    static long before = 0;
    if (state.thread_index() == 0) {
        file = std::make_unique<LogFile>();
        log = std::make_unique<SolVekLog>(file->out);
        before = writeCalls();
    }
    for (auto _ : state) {
        for (int n = 0; n < kLines; ++n)
            log->writeLog(QtDebugMsg, kContext, message(n));
    }
    if (state.thread_index() == 0) {
        log.reset();
        finish(state, *file, before);
        file.reset();
    }
}

// The log writer on a pipe nobody reads.
void BM_LogWriterStoppedPipe(benchmark::State& state)
{
    static int ends[2] = {-1, -1};
    static FILE* out = nullptr;
    static std::unique_ptr<SolVekLog> log;
    if (state.thread_index() == 0) {
        if (::pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        out = ::fdopen(ends[1], "w");
        log = std::make_unique<SolVekLog>(out);
    }
    for (auto _ : state) {
        for (int n = 0; n < kLines; ++n)
            log->writeLog(QtDebugMsg, kContext, message(n));
    }
    if (state.thread_index() == 0) {
        state.SetItemsProcessed(int64_t(double(state.iterations()) * kLines * state.threads()));
        log.reset();
        std::fclose(out);
        ::close(ends[0]);
    }
}

// One of the other ways: each line formatted as the writer does, under a lock as the writer's, and
// handed with its line break to `write`.
// `done` runs once the burst is over, under the same lock.
template <typename Write, typename Done> void runWay(benchmark::State& state, Write write, Done done)
{
    static std::unique_ptr<LogFile> file;
    static QRecursiveMutex lock;
    static long before = 0;
    if (state.thread_index() == 0) {
        file = std::make_unique<LogFile>();
        before = writeCalls();
    }
    for (auto _ : state) {
        for (int n = 0; n < kLines; ++n) {
            QMutexLocker locked(&lock);
            QByteArray line =
                SolVekLog::formatLine(QtDebugMsg, kContext, message(n), QDateTime::currentDateTime())
                    .toLocal8Bit();
            line += '\n';
            write(file->out, line);
        }
    }
    if (state.thread_index() == 0) {
        {
            QMutexLocker locked(&lock);
            done(file->out);
        }
        std::fflush(file->out);
        finish(state, *file, before);
        file.reset();
    }
}

void nothingMore(FILE*) {}

// The line printed into the stream's 4 KB buffer.
void BM_Stdio(benchmark::State& state)
{
    runWay(
        state, [](FILE* out, const QByteArray& line) { std::fputs(line.constData(), out); }, nothingMore);
}

// Whole lines gathered, written 4 KB at a time.
void BM_Gathered(benchmark::State& state)
{
    static QByteArray waiting;
    runWay(
        state,
        [](FILE* out, const QByteArray& line) {
            waiting += line;
            if (waiting.size() >= 4096) {
                writeWhole(::fileno(out), waiting.constData(), std::size_t(waiting.size()));
                waiting.resize(0);
            }
        },
        [](FILE* out) {
            writeWhole(::fileno(out), waiting.constData(), std::size_t(waiting.size()));
            waiting.resize(0);
        });
}

// One write() per line.
void BM_OneWritePerLine(benchmark::State& state)
{
    runWay(
        state,
        [](FILE* out, const QByteArray& line) {
            writeWhole(::fileno(out), line.constData(), std::size_t(line.size()));
        },
        nothingMore);
}

} // namespace

BENCHMARK(BM_Stdio)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(BM_Gathered)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(BM_LogWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(BM_OneWritePerLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(BM_LogWriterStoppedPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK_MAIN();
