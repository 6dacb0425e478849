// The broadcast engine drill: a seeded random sequence of operations on the real engine, issued
// back to back, while load threads keep every core busy: start, pause, resume, stop, a start to a
// refused address, a video reset to another frame rate or size, a frame held in the raw callback,
// a handshake held by a relay, the RTMP server killed and started again, the host pausing as the
// server dies. Every few operations a
// checkpoint waits for the engine: once the outputs of earlier broadcasts are gone, a start to a
// refused address must report its failure, and a broadcast to the server must arrive and grow.
// While the host's last call on a broadcast is a pause or a stop, the server receives nothing more
// of it once the engine has ended the outputs it had (no output runs or starts): a paused
// broadcast goes back on air only by a resume, a stopped one never.
// Each engine call on the window's thread is timed and its wall time split, from the thread's
// schedstat, into CPU time, run-queue wait (ready, but the machine's cores were busy) and blocked
// time (the rest: waiting for a lock, a thread, I/O or a page). A loaded machine's run-queue wait
// is not the program's; blocked time is.
// Prints the seed first (replay with --seed), then one line of figures:
//   soak engine ops=.. seed=.. starts=.. resets=.. checkpoints=.. reached=.. event_mismatches=..
//   missing_events=.. longest_gui_stall_ms=.. longest_blocked_ms=.. longest_reset_ms=..
//   longest_settle_ms=.. threads_most=.. arenas=.. rss_mib_start=.. rss_mib_end=..
//   heap_free_mib_end=.. encoder_pairs=.. libobs_allocs_at_exit=.. off_air_checks=..
//   off_air_breaches=..
// with one line on the call of the longest stall and of the longest blocked time each ("wall ..
// cpu .. runq .. blocked .. in <call>"), and exits non-zero when a broadcast that should have
// reached the server did not, an event did not match the operations, a paused or stopped broadcast
// reached the server again, the engine did not settle at
// a checkpoint, the window's thread was blocked more than 100 ms in one call outside a video reset
// that libobs carried out (which rebuilds the video on that thread, on purpose), or libobs kept
// allocations at exit. A crash ends it too.
//
//   soak_engine [--ops N] [--seed S] [--load THREADS] [--checkpoint-every N] [--encoder obs_x264]
//
// --encoder obs_x264 broadcasts through libobs' own x264 encoder (the engine's before), to set a run
// beside one with the engine's own.
//
// Needs an X display (bench/soak/engine.sh starts one).
#include "../obs_x264.h"
#include "support/EngineStream.h"
#include "support/HoldingProxy.h"

#include <obs.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sys/syscall.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kBlockedLimitMs = 100;

// The calling thread's CPU time and run-queue wait so far, in nanoseconds (/proc schedstat), and
// its page faults (/proc stat): a fault on fresh memory takes the process's memory map lock, which
// a thread mapping or unmapping memory holds meanwhile.
struct ThreadClock
{
    qint64 cpuNs = 0;
    qint64 runQueueNs = 0;
    qint64 faults = 0;

    static ThreadClock now()
    {
        ThreadClock c;
        char text[512] = {};
        int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t got = ::read(fd, text, sizeof(text) - 1);
            ::close(fd);
            long long cpu = 0, wait = 0;
            if (got > 0 && std::sscanf(text, "%lld %lld", &cpu, &wait) == 2) {
                c.cpuNs = cpu;
                c.runQueueNs = wait;
            }
        }
        fd = ::open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t got = ::read(fd, text, sizeof(text) - 1);
            ::close(fd);
            text[got > 0 ? got : 0] = '\0';
            // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt.
            const char* after = std::strrchr(text, ')');
            long long minor = 0, major = 0;
            if (after && std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %lld %*u %lld", &minor, &major) == 2)
                c.faults = minor + major;
        }
        return c;
    }
};

// Reads a small /proc file of the thread `tid` of this process ("" when it cannot).
std::string readTaskFile(pid_t tid, const char* name, size_t limit = 511)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/%s", int(tid), name);
    std::string text(limit, '\0');
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    size_t got = 0;
    for (ssize_t n; got < limit && (n = ::read(fd, &text[got], limit - got)) > 0;)
        got += size_t(n);
    ::close(fd);
    text.resize(got);
    return text;
}

// The window's thread's own stack, taken when it has slept long in one call: the sampler sends it
// a signal, and the handler records the return addresses (backtrace is safe in a handler once
// it has run once: the first call loads the unwinder).
constexpr int kStackDepth = 40;
void* g_stack[kStackDepth];
std::atomic<int> g_stackDepth{0};
std::atomic<bool> g_stackWanted{false};

void takeStack(int)
{
    const int saved = errno;
    if (g_stackWanted.exchange(false))
        g_stackDepth = backtrace(g_stack, kStackDepth);
    errno = saved;
}

void installStackSignal()
{
    void* warmUp[2];
    backtrace(warmUp, 2);
    struct sigaction action = {};
    action.sa_handler = takeStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
}

// The stack taken last, in our frames' names (the handler's own frames and the C library's left
// out), then forgotten.
QString takenStack()
{
    const int depth = g_stackDepth.exchange(0);
    if (depth <= 0)
        return {};
    QStringList frames;
    for (int i = 0; i < depth && frames.size() < 14; ++i) {
        Dl_info info = {};
        if (!dladdr(g_stack[i], &info) || !info.dli_sname)
            continue;
        int status = 0;
        char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        QString name = QString::fromLatin1(status == 0 && plain ? plain : info.dli_sname);
        std::free(plain);
        if (name.startsWith(QLatin1String("takeStack")) || name == QLatin1String("backtrace"))
            continue;
        name = name.left(name.indexOf(QLatin1Char('(')) > 0 ? name.indexOf(QLatin1Char('(')) : name.size());
        if (frames.isEmpty() || frames.last() != name)
            frames << name;
    }
    return frames.join(QStringLiteral(" < "));
}

// Where the window's thread waits while a timed call runs: every 2 ms a thread of its own reads
// the window's thread's state and, when it sleeps, the system call it is in (/proc syscall: a
// futex is a lock or a condition, a write a log line to a full pipe; none: a page fault) and the
// kernel's innermost frame (/proc stack, readable by root).
class WaitSampler
{
public:
    explicit WaitSampler(pid_t tid) : m_tid(tid), m_thread([this] { run(); }) {}
    ~WaitSampler()
    {
        m_stop = true;
        m_thread.join();
    }
    void begin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counts.clear();
        m_asleepSamples = 0;
        m_stackAsked = false;
        m_active = true;
    }
    QString end()
    {
        m_active = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<int, std::string>> byCount;
        for (const auto& c : m_counts)
            byCount.emplace_back(c.second, c.first);
        std::sort(byCount.rbegin(), byCount.rend());
        QStringList parts;
        for (size_t i = 0; i < byCount.size() && i < 4; ++i)
            parts << QStringLiteral("%1 x%2").arg(QString::fromStdString(byCount[i].second)).arg(byCount[i].first);
        return parts.join(QStringLiteral(", "));
    }

    // The most threads the process had at once (counted every 100 ms): past eight a core, new
    // threads share the allocator's arenas, the window's thread's own (the main arena) among them.
    int mostThreads() const { return m_mostThreads; }

private:
    void run()
    {
        for (int tick = 0; !m_stop; ++tick) {
            if (m_active)
                sample();
            if (tick % 50 == 0) {
                const int threads = QDir(QStringLiteral("/proc/self/task"))
                                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                        .size();
                m_mostThreads = std::max(m_mostThreads.load(), threads);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void sample()
    {
        const std::string stat = readTaskFile(m_tid, "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'R')
            return;
        // Asleep for about 30 ms of this call: take the thread's own stack once.
        bool takeStack = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            takeStack = m_active && ++m_asleepSamples >= 15 && !m_stackAsked;
            m_stackAsked = m_stackAsked || takeStack;
        }
        if (takeStack) {
            g_stackWanted = true;
            ::syscall(SYS_tgkill, ::getpid(), m_tid, SIGUSR2);
        }
        std::string where;
        const std::string call = readTaskFile(m_tid, "syscall");
        const long number = call.empty() ? -2 : std::strtol(call.c_str(), nullptr, 10);
        switch (number) {
        case SYS_futex: where = "futex " + futexOwner(call); break;
        case SYS_write: where = "write"; break;
        case SYS_read: where = "read"; break;
        case SYS_poll: where = "poll"; break;
        case SYS_mmap: where = "mmap"; break;
        case SYS_munmap: where = "munmap"; break;
        case SYS_mprotect: where = "mprotect"; break;
        case SYS_madvise: where = "madvise"; break;
        case SYS_clone: where = "clone"; break;
        case SYS_clone3: where = "clone3"; break;
        case -1: where = "no call"; break;
        default: where = "call " + std::to_string(number);
        }
        const std::string stack = readTaskFile(m_tid, "stack");
        const size_t from = stack.find("] ");
        if (from != std::string::npos) {
            const size_t to = stack.find_first_of("+\n", from + 2);
            where += " / " + stack.substr(from + 2, to == std::string::npos ? std::string::npos : to - from - 2);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_active)
            ++m_counts[where];
    }

    // Whose lock a futex wait is on, from the futex word's address: the standard error stream's
    // (a log line), an arena of the allocator other than the main one, or the mapping it lies in
    // (the C library's own data: the main arena; the heap or an anonymous mapping: a lock of an
    // object; a library: its globals).
    static std::string futexOwner(const std::string& call)
    {
        const char* args = std::strchr(call.c_str(), ' ');
        if (!args)
            return "?";
        const unsigned long address = std::strtoul(args + 1, nullptr, 16);
        if (address == reinterpret_cast<unsigned long>(stderr->_lock))
            return "(stderr's lock)";
        if (address == reinterpret_cast<unsigned long>(stdout->_lock))
            return "(stdout's lock)";
        const std::string maps = readTaskFile(pid_t(::getpid()), "maps", 1 << 20);
        size_t at = 0;
        while (at < maps.size()) {
            const size_t eol = maps.find('\n', at);
            const std::string line = maps.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
            at = eol == std::string::npos ? maps.size() : eol + 1;
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || address < from || address >= to)
                continue;
            const size_t slash = line.find_last_of('/');
            const size_t bracket = line.find('[');
            // In the C library's own data and not a standard stream's: the lock of the main
            // malloc arena, which the window's thread allocates from (another thread freeing a
            // block of it, or malloc_trim walking it, holds it meanwhile).
            if (slash != std::string::npos && line.find("/libc.so") != std::string::npos)
                return "(libc.so.6: the main malloc arena, most likely)";
            if (slash != std::string::npos)
                return "(" + line.substr(slash + 1) + ")";
            if (bracket != std::string::npos)
                return "(" + line.substr(bracket) + ")";
            // The allocator's other arenas sit at the start of 64 MiB aligned mappings.
            if (from % (64ul << 20) == 0 && address - from < 4096)
                return "(malloc arena)";
            return "(anonymous, " + std::to_string((to - from) >> 10) + " KiB)";
        }
        return "(unmapped)";
    }

    const pid_t m_tid;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_active{false};
    std::mutex m_mutex;
    std::map<std::string, int> m_counts;
    int m_asleepSamples = 0; // guarded by m_mutex, as m_counts
    bool m_stackAsked = false;
    std::atomic<int> m_mostThreads{0};
    std::thread m_thread;
};

// The resident size of the process, in MiB.
qint64 residentMib()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    long long size = 0, resident = -1;
    if (statm) {
        if (std::fscanf(statm, "%lld %lld", &size, &resident) != 2)
            resident = -1;
        std::fclose(statm);
    }
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE) >> 20;
}

// The allocator's arenas (its own report names each heap).
int allocatorArenas()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    if (!report)
        return -1;
    malloc_info(0, report);
    std::fclose(report);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at)
        ++arenas;
    std::free(text);
    return arenas;
}

// One timed call: its wall time and how it was spent.
struct CallTime
{
    QString what;
    qint64 wallMs = 0;
    qint64 cpuMs = 0;
    qint64 runQueueMs = 0;
    qint64 faults = 0;
    QString waits; // where the thread slept, from the sampler
    QString stack; // the thread's stack once it had slept about 30 ms in the call
    qint64 blockedMs() const { return std::max<qint64>(0, wallMs - cpuMs - runQueueMs); }
    QString text() const
    {
        return QStringLiteral("wall %1 ms cpu %2 ms runq %3 ms blocked %4 ms faults %5 in %6")
            .arg(wallMs)
            .arg(cpuMs)
            .arg(runQueueMs)
            .arg(blockedMs())
            .arg(faults)
            .arg(what.isEmpty() ? QStringLiteral("-") : what) +
               (waits.isEmpty() ? QString() : QStringLiteral(" (asleep in: %1)").arg(waits)) +
               (stack.isEmpty() ? QString() : QStringLiteral(" [stack: %1]").arg(stack));
    }
};

// The frame held in the raw callback: once per registration, until its time is up or the drill,
// as a consumer does before it unregisters, lets it go (an unregistration waits for a frame in
// progress of its own callback).
std::atomic<int> g_holdFrameMs{0};
std::mutex g_holdMutex;
std::condition_variable g_holdWake;
bool g_holdRelease = false;

void holdingFrameCallback(void*, video_data*)
{
    if (const int ms = g_holdFrameMs.exchange(0)) {
        std::unique_lock<std::mutex> lock(g_holdMutex);
        g_holdWake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_holdRelease; });
    }
}

void releaseHeldFrame()
{
    {
        std::lock_guard<std::mutex> lock(g_holdMutex);
        g_holdRelease = true;
    }
    g_holdWake.notify_all();
}

enum class Target { Server, Held, Refused };

struct Broadcast
{
    int id = 0;
    Target target = Target::Server;
    QString key;
    bool serverDown = false; // the server was down at some moment of this broadcast
    bool stopReported = false;
    // The host's last call on it was a pause; what the server had of it once the engine had
    // ended its outputs after that pause (-1 until then).
    bool paused = false;
    qint64 pausedBytes = -1;
};

class EngineDrill
{
public:
    EngineDrill(int ops, quint32 seed, int checkpointEvery)
        : m_ops(ops), m_seed(seed), m_checkpointEvery(checkpointEvery), m_random(seed)
    {
    }

    // `obsX264`: the broadcasts go through libobs' own x264 encoder (the engine's before).
    bool setUp(bool obsX264)
    {
        m_store = std::make_shared<CDataCenter>(m_dir.filePath("config.ini"));
        if (obsX264) {
            ObsLiveCore::setVideoEncoderType("obs_x264");
            if (!m_core.core_startup(nullptr, nullptr, nullptr) || !bench::loadObsX264())
                return fail("libobs' x264 encoder did not load");
        }
        if (!testsupport::startEngineWithPicture(m_core, m_store, QDir(m_dir.path()), Qt::darkGreen))
            return fail("engine start-up failed");
        // libobs unloads its modules (and the graphics driver they brought) at shut-down; kept
        // mapped, a leak report at exit names the module an allocation came from, and what the
        // unloaded module's globals still pointed to is not taken for a leak.
        // Named during the walk, pinned after it: the walk holds the loader's lock, which a dlopen
        // (and a thread checker's own lock taken in it) must not meet.
        std::vector<std::string> loaded;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* names) {
                if (info->dlpi_name && info->dlpi_name[0])
                    static_cast<std::vector<std::string>*>(names)->emplace_back(info->dlpi_name);
                return 0;
            },
            &loaded);
        for (const std::string& name : loaded)
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        m_core.setReconnectSettings(2, 1);
        m_rssMibStart = residentMib();
        m_core.core_set_stream_event_handler([this](LiveStreamEvent e, int code) { onEvent(e, code); });
        if (!m_rtmp.start())
            return fail("nginx-rtmp did not start");
        m_proxy = std::make_unique<HoldingProxy>(m_rtmp.port());
        if (!m_proxy->start())
            return fail("relay did not start");
        if (m_refused.port() == 0)
            return fail("no port to refuse connections");
        return true;
    }

    void run()
    {
        for (int op = 1; op <= m_ops; ++op) {
            randomOperation();
            pump(int(m_random() % 25));
            if (op % m_checkpointEvery == 0 || op == m_ops)
                checkpoint();
        }
        tearDown();
    }

    bool clean() const { return m_failures.isEmpty(); }
    const QStringList& failures() const { return m_failures; }

    QString figures() const
    {
        QString faults;
        for (const auto& f : m_faultsPerCall)
            faults += QStringLiteral(" %1: %2/%3").arg(f.first).arg(double(f.second.total) / f.second.calls, 0, 'f', 1).arg(f.second.most);
        return QStringLiteral("longest stall: %1\nlongest blocked: %2\npage faults per call (mean/most):%3\n")
                   .arg(m_longestStall.text(), m_longestBlocked.text(), faults) +
               QStringLiteral(
                   "soak engine ops=%1 seed=%2 starts=%3 resets=%4 checkpoints=%5 reached=%6 "
                   "event_mismatches=%7 missing_events=%8 longest_gui_stall_ms=%9 longest_blocked_ms=%10 "
                   "longest_reset_ms=%11 longest_settle_ms=%12 threads_most=%13 arenas=%14 "
                   "rss_mib_start=%15 rss_mib_end=%16 heap_free_mib_end=%17 encoder_pairs=%18 "
                   "libobs_allocs_at_exit=%19 off_air_checks=%20 off_air_breaches=%21")
                   .arg(m_ops)
                   .arg(m_seed)
                   .arg(m_starts)
                   .arg(m_resets)
                   .arg(m_checkpoints)
                   .arg(m_reached)
                   .arg(m_eventMismatches)
                   .arg(m_missingEvents)
                   .arg(m_longestStall.wallMs)
                   .arg(m_longestBlocked.blockedMs())
                   .arg(m_longestResetMs)
                   .arg(m_longestSettleMs)
                   .arg(m_sampler.mostThreads())
                   .arg(m_arenas)
                   .arg(m_rssMibStart)
                   .arg(m_rssMibEnd)
                   .arg(m_heapFreeMibEnd)
                   .arg(m_encoderPairs)
                   .arg(m_allocsAtExit)
                   .arg(m_offAirChecks)
                   .arg(m_offAirBreaches);
    }

private:
    bool fail(const QString& why)
    {
        m_failures << why;
        return false;
    }

    // Runs an engine call on this (the window's) thread and books how long it held the thread and
    // how: a call during which libobs' video was rebuilt (on this thread, on purpose) counts as a
    // reset, any other as a stall, split into CPU, run-queue and blocked time.
    template <class F> void timed(const char* what, F&& call)
    {
        const int before = m_core.videoResetsDone();
        m_sampler.begin();
        const ThreadClock start = ThreadClock::now();
        QElapsedTimer t;
        t.start();
        call();
        const qint64 wallNs = t.nsecsElapsed();
        const ThreadClock end = ThreadClock::now();
        const QString waits = m_sampler.end();
        const QString stack = takenStack();
        CallTime c;
        c.what = QString::fromLatin1(what);
        c.wallMs = wallNs / 1000000;
        c.cpuMs = (end.cpuNs - start.cpuNs) / 1000000;
        c.runQueueMs = (end.runQueueNs - start.runQueueNs) / 1000000;
        c.faults = end.faults - start.faults;
        c.waits = waits;
        c.stack = stack;
        Faults& f = m_faultsPerCall[c.what];
        f.calls += 1;
        f.total += c.faults;
        f.most = std::max(f.most, c.faults);
        if (m_core.videoResetsDone() != before) {
            m_longestResetMs = qMax(m_longestResetMs, c.wallMs);
            return;
        }
        if (c.wallMs > m_longestStall.wallMs)
            m_longestStall = c;
        if (c.blockedMs() > m_longestBlocked.blockedMs())
            m_longestBlocked = c;
    }

    // Lets queued reports, retries and put-off resets run for about `ms`.
    void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            timed("queued calls", [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
            noteOffAir();
        } while (t.elapsed() < ms);
    }

    // Once no output of any set runs or can still begin (the video gate is open), what the server
    // has of a paused or stopped broadcast is all it may ever have (until a resume of the paused
    // one).
    void noteOffAir()
    {
        const bool pausedUnnoted = m_current && m_current->paused && m_current->pausedBytes < 0;
        if ((!pausedUnnoted && m_offAirPending.isEmpty()) || !m_core.videoGate().isOpen())
            return;
        if (pausedUnnoted)
            m_current->pausedBytes = bytesOf(m_current->key);
        for (const QString& key : qAsConst(m_offAirPending))
            m_offAir[key] = bytesOf(key);
        m_offAirPending.clear();
    }

    // The host's pause of the current broadcast held until now.
    void checkPauseHeld()
    {
        if (!m_current || !m_current->paused || m_current->pausedBytes < 0)
            return;
        ++m_offAirChecks;
        const qint64 now = bytesOf(m_current->key);
        if (now != m_current->pausedBytes) {
            ++m_offAirBreaches;
            fail(QStringLiteral(
                     "broadcast %1 went on air while paused: %2 bytes at the server after the pause "
                     "had ended its output, %3 now")
                     .arg(m_current->id)
                     .arg(m_current->pausedBytes)
                     .arg(now));
        }
    }

    // Broadcasts stopped (or replaced by a new start) stay off the server.
    void checkStoppedStayOff()
    {
        for (auto it = m_offAir.begin(); it != m_offAir.end(); ++it) {
            ++m_offAirChecks;
            const qint64 now = bytesOf(it.key());
            if (now != it.value()) {
                ++m_offAirBreaches;
                fail(QStringLiteral("stopped broadcast %1 reached the server again: %2 bytes, %3 now")
                         .arg(it.key())
                         .arg(it.value())
                         .arg(now));
                it.value() = now;
            }
        }
    }

    // The current broadcast ends as far as the host is concerned (a stop or a new start).
    void leaveCurrent()
    {
        if (!m_current)
            return;
        checkPauseHeld();
        m_offAirPending << m_current->key;
        m_current.reset();
    }

    void waitUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done() && !deadline.hasExpired()) {
            pump(5);
            QThread::msleep(5);
        }
    }

    // Waits until `done` holds, pumping, for as long as `progress` keeps changing.
    void waitWhileMoving(const std::function<bool()>& done, const std::function<qint64()>& progress)
    {
        testsupport::waitWhileMoving(done, progress, testsupport::kStillMs, [this] {
            pump(5);
            QThread::msleep(5);
        });
    }

    void onEvent(LiveStreamEvent e, int code)
    {
        Broadcast* b = m_current.get();
        QString why;
        if (!b) {
            why = "with no broadcast on";
        } else if (b->paused) {
            why = "while the host's last call was a pause";
        } else if (e == LiveStreamEvent::Stopped) {
            if (b->target != Target::Refused && !b->serverDown)
                why = "stop of a broadcast whose server was up";
            else
                b->stopReported = true;
        } else if (!b->serverDown) {
            why = "reconnect of a broadcast whose server was up";
        }
        if (!why.isEmpty()) {
            ++m_eventMismatches;
            fail(QStringLiteral("event %1 (code %2) %3 (broadcast %4)").arg(int(e)).arg(code).arg(why).arg(b ? b->id : 0));
        }
    }

    int resetTo(int fps, int outWidth, int outHeight)
    {
        int result = 0;
        timed("video reset", [&] {
            result = m_core.core_reset_video(m_store->screenWidth, m_store->screenHeight, outWidth, outHeight, fps);
        });
        return result;
    }

    // The live control's start: a reset to the push settings, then a fresh set and the stream.
    void start(Target target)
    {
        leaveCurrent();
        auto b = std::make_unique<Broadcast>();
        b->id = ++m_starts;
        b->target = target;
        b->key = QStringLiteral("E%1").arg(b->id);
        b->serverDown = !m_rtmp.isRunning();
        QString server = m_rtmp.url();
        if (target == Target::Held) {
            m_proxy->setHoldMs(300 + int(m_random() % 2700));
            server = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_proxy->port());
        } else if (target == Target::Refused) {
            server = m_refused.rtmpUrl();
        }
        m_current = std::move(b);
        m_store->pushServer = server;
        m_store->pushKey = m_current->key;
        const QByteArray s = server.toUtf8(), k = m_current->key.toUtf8();
        resetTo(m_fps, m_outWidth, m_outHeight);
        // Each call on its own, so that a stall names the one that held the thread.
        bool ok = false;
        timed("start: core_init_stream", [&] { ok = m_core.core_init_stream(); });
        if (ok)
            timed("start: set_stream_parameters",
                  [&] { ok = m_core.set_stream_parameters(s.constData(), k.constData(), 2500, 160); });
        if (ok)
            timed("start: start_stream", [&] { ok = m_core.start_stream(); });
        if (!ok)
            fail(QStringLiteral("start %1 refused by the engine").arg(m_current->id));
    }

    void stop()
    {
        timed("stop", [&] { m_core.stop_stream(); });
        leaveCurrent();
    }

    void randomOperation()
    {
        const int pick = int(m_random() % 100);
        if (pick < 14) {
            start(Target::Server);
        } else if (pick < 22) {
            start(Target::Held);
        } else if (pick < 28) {
            start(Target::Refused);
        } else if (pick < 38) {
            if (m_current) {
                timed("pause", [&] { m_core.pause_stream(true); });
                m_current->paused = true;
            }
        } else if (pick < 48) {
            if (m_current) {
                checkPauseHeld();
                timed("resume", [&] { m_core.pause_stream(false); });
                m_current->paused = false;
                m_current->pausedBytes = -1;
            }
        } else if (pick < 58) {
            stop();
        } else if (pick < 72) {
            static const int rates[] = {20, 25, 30};
            m_fps = rates[m_random() % 3];
            const bool half = m_random() % 2;
            m_outWidth = half ? (m_store->screenWidth / 2) & ~1 : m_store->screenWidth;
            m_outHeight = half ? (m_store->screenHeight / 2) & ~1 : m_store->screenHeight;
            resetTo(m_fps, m_outWidth, m_outHeight);
            ++m_resets;
        } else if (pick < 84) {
            if (m_rawRegistered) {
                rawCallbackOff();
            } else {
                {
                    std::lock_guard<std::mutex> lock(g_holdMutex);
                    g_holdRelease = false;
                }
                g_holdFrameMs = 200 + int(m_random() % 1300);
                timed("raw callback on", [] { RegisterRecvOBSVideoStreamCallback(holdingFrameCallback); });
                m_rawRegistered = true;
            }
        } else if (pick < 92) {
            if (m_rtmp.isRunning()) {
                m_rtmp.kill();
                if (m_current)
                    m_current->serverDown = true;
            } else {
                serverBack();
            }
        } else if (pick < 97 || !m_current || !m_rtmp.isRunning()) {
            if (!m_rtmp.isRunning())
                serverBack();
        } else {
            serverDiesAsTheHostPauses();
        }
    }

    // The host pauses at the moment the server dies; the server is back at once, and the pause
    // lasts past the engine's retry delay: a retry taken from the lost connection's report would
    // reach the server while the broadcast is paused.
    void serverDiesAsTheHostPauses()
    {
        m_rtmp.kill();
        m_current->serverDown = true;
        // The output may notice the loss meanwhile; its report waits for the window's thread.
        QThread::msleep(m_random() % 150);
        timed("pause", [&] { m_core.pause_stream(true); });
        m_current->paused = true;
        serverBack();
        pump(2500);
    }

    void rawCallbackOff()
    {
        releaseHeldFrame();
        timed("raw callback off", [] { UnRegisterRecvOBSVideoStreamCallback(); });
        m_rawRegistered = false;
    }

    void serverBack()
    {
        // The same port, so the relay and later starts find it; a port still held is tried again.
        for (int i = 0; i < 50 && !m_rtmp.start(m_rtmp.port()); ++i)
            QThread::msleep(100);
        if (!m_rtmp.isRunning())
            fail("the RTMP server did not come back");
    }

    qint64 bytesOf(const QString& key) const { return testsupport::recordedBytes(m_rtmp, key); }

    // The engine, given time: a refused start reports its failure once, and a broadcast to the
    // server arrives and grows, on the video the drill asked for last.
    void checkpoint()
    {
        ++m_checkpoints;
        if (!m_rtmp.isRunning())
            serverBack();
        if (m_rawRegistered)
            rawCallbackOff();
        // The engine settles first: an output of an earlier broadcast may still be in its
        // handshake (librtmp gives up on a silent ingest after 30 s), and the video reset that the
        // next start asks for rightly waits for it. The refused start below then has its 30 s to
        // itself; an engine that never settles is a failure of its own.
        stop();
        QElapsedTimer settle;
        settle.start();
        waitUntil([&] { return !m_core.videoResetPending() && m_core.videoGate().isOpen(); }, 90000);
        m_longestSettleMs = qMax(m_longestSettleMs, settle.elapsed());
        noteOffAir();
        checkStoppedStayOff();
        if (m_core.videoResetPending() || !m_core.videoGate().isOpen())
            fail(QStringLiteral("checkpoint %1: the engine did not settle in 90 s (video reset put off: %2, video "
                                "gate holders: %3)")
                     .arg(m_checkpoints)
                     .arg(m_core.videoResetPending() ? "yes" : "no")
                     .arg(m_core.videoGate().holders()));
        start(Target::Refused);
        const int refusedId = m_current->id;
        waitUntil([&] { return m_current->stopReported; }, 30000);
        if (!m_current->stopReported) {
            ++m_missingEvents;
            fail(QStringLiteral("checkpoint %1: the refused start %2 reported nothing (video reset put off: %3, "
                                "video gate holders: %4)")
                     .arg(m_checkpoints)
                     .arg(refusedId)
                     .arg(m_core.videoResetPending() ? "yes" : "no")
                     .arg(m_core.videoGate().holders()));
        }
        start(Target::Server);
        const QString key = m_current->key;
        // As long as the broadcast moves: the busy threads starve its renderer and encoder, and
        // only a broken broadcast stops.
        const auto progress =
            testsupport::arrivalProgress(m_rtmp, key, [this] { return m_core.streamOutput(); });
        waitWhileMoving([&] { return bytesOf(key) > 20000; }, progress);
        const qint64 first = bytesOf(key);
        waitWhileMoving([&] { return bytesOf(key) > first + 20000; }, progress);
        if (bytesOf(key) > first + 20000 && first > 20000) {
            ++m_reached;
        } else {
            fail(QStringLiteral("checkpoint %1: broadcast %2 did not grow at the server (%3 bytes)")
                     .arg(m_checkpoints)
                     .arg(m_current->id)
                     .arg(bytesOf(key)));
        }
        obs_video_info ovi = {};
        obs_output_t* output = m_core.streamOutput();
        obs_encoder_t* encoder = output ? obs_output_get_video_encoder(output) : nullptr;
        if (!obs_get_video_info(&ovi) || int(ovi.fps_num / ovi.fps_den) != m_fps || int(ovi.output_width) != m_outWidth ||
            !encoder || obs_encoder_video(encoder) != obs_get_video())
            fail(QStringLiteral("checkpoint %1: the broadcast is not on the video asked for").arg(m_checkpoints));
        std::printf("checkpoint %d after %d starts: %d fps, %dx%d, %lld bytes arrived\n", m_checkpoints, m_starts,
                    m_fps, m_outWidth, m_outHeight, static_cast<long long>(bytesOf(key)));
        std::fflush(stdout);
    }

    void tearDown()
    {
        stop();
        if (m_rawRegistered)
            rawCallbackOff();
        waitUntil([&] { return !m_core.videoResetPending() && m_core.videoGate().isOpen(); }, 60000);
        noteOffAir();
        QThread::msleep(3000); // a retry of the drill's engine is due 1 s after a report
        pump(100);
        checkStoppedStayOff();
        if (m_core.videoResetPending())
            fail("a video reset still put off at the end");
        m_arenas = allocatorArenas();
        m_encoderPairs = m_core.encoderPairsMade();
        m_rssMibEnd = residentMib();
        m_heapFreeMibEnd = qint64(mallinfo2().fordblks >> 20);
        m_core.core_shutdown();
        m_allocsAtExit = bnum_allocs();
        if (m_allocsAtExit != 0)
            fail(QStringLiteral("libobs kept %1 allocations").arg(m_allocsAtExit));
        if (m_longestBlocked.blockedMs() > kBlockedLimitMs)
            fail(QStringLiteral("the window's thread was blocked %1 ms in one call (%2)")
                     .arg(m_longestBlocked.blockedMs())
                     .arg(m_longestBlocked.text()));
        LiveCore::set_instance(nullptr);
        CDataCenter::setInstanceForTesting(nullptr);
    }

    const int m_ops;
    const quint32 m_seed;
    const int m_checkpointEvery;
    std::mt19937 m_random;
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    ObsLiveCore m_core;
    RtmpServer m_rtmp;
    std::unique_ptr<HoldingProxy> m_proxy;
    RefusedPort m_refused; // the address of every start that must fail
    std::unique_ptr<Broadcast> m_current;
    bool m_rawRegistered = false;
    int m_fps = 25;
    int m_outWidth = 0;
    int m_outHeight = 0;
    int m_starts = 0;
    int m_resets = 0;
    int m_checkpoints = 0;
    int m_reached = 0;
    int m_eventMismatches = 0;
    int m_missingEvents = 0;
    // Keys of broadcasts the host stopped: what the server had once their outputs had ended
    // (pending until the engine gets there).
    QMap<QString, qint64> m_offAir;
    QStringList m_offAirPending;
    int m_offAirChecks = 0;
    int m_offAirBreaches = 0;
    WaitSampler m_sampler{pid_t(::syscall(SYS_gettid))};
    CallTime m_longestStall;
    CallTime m_longestBlocked;
    struct Faults
    {
        qint64 calls = 0;
        qint64 total = 0;
        qint64 most = 0;
    };
    std::map<QString, Faults> m_faultsPerCall;
    qint64 m_longestResetMs = 0;
    qint64 m_longestSettleMs = 0;
    long m_allocsAtExit = 0;
    int m_arenas = 0;
    // Resident memory once the engine has started and at the end, and what the allocator holds
    // free then.
    qint64 m_rssMibStart = 0;
    qint64 m_rssMibEnd = 0;
    qint64 m_heapFreeMibEnd = 0;
    int m_encoderPairs = 0; // made over the run
    QStringList m_failures;

public:
    void setInitialVideo()
    {
        m_outWidth = m_store->screenWidth;
        m_outHeight = m_store->screenHeight;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Random operations on the broadcast engine under load."));
    parser.addHelpOption();
    const QCommandLineOption ops("ops", "Operations to issue.", "count", "2000");
    const QCommandLineOption seed("seed", "Seed of the sequence (default: from the clock).", "number");
    const QCommandLineOption load("load", "Busy threads beside the drill (default: one per core).", "count",
                                  QString::number(std::max(1u, std::thread::hardware_concurrency())));
    const QCommandLineOption every("checkpoint-every", "Operations between two checkpoints.", "count", "100");
    const QCommandLineOption encoder("encoder", "The video encoder: the engine's (solvek_x264) or libobs' (obs_x264).",
                                     "id", LiveVideoEncoder::kId);
    parser.addOptions({ops, seed, load, every, encoder});
    parser.process(app);

    const quint32 s = parser.isSet(seed) ? parser.value(seed).toUInt()
                                         : quint32(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff);
    const int count = std::max(1, parser.value(ops).toInt());
    std::printf("engine drill: seed=%u ops=%d load_threads=%d\n", s, count, parser.value(load).toInt());
    std::fflush(stdout);

    installStackSignal();
    std::atomic<bool> stopLoad{false};
    std::vector<std::thread> loadThreads;
    for (int i = 0; i < parser.value(load).toInt(); ++i) {
        loadThreads.emplace_back([&stopLoad] {
            volatile unsigned long spin = 0;
            while (!stopLoad.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    }

    int status = 0;
    {
        EngineDrill drill(count, s, std::max(10, parser.value(every).toInt()));
        if (drill.setUp(parser.value(encoder) == QLatin1String("obs_x264"))) {
            drill.setInitialVideo();
            drill.run();
        }
        for (const QString& f : drill.failures())
            std::printf("FAIL %s\n", qPrintable(f));
        std::printf("%s\n", qPrintable(drill.figures()));
        std::fflush(stdout);
        status = drill.clean() ? 0 : 1;
    }
    stopLoad = true;
    for (std::thread& t : loadThreads)
        t.join();
    return status;
}
