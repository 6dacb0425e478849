#include "core/LogOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{

using Notice = LogOutput::Notice;

void onBrokenPipe(int) {}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The output will take nothing more: its reader closed the pipe or socket, or the terminal hung up.
bool readerGone(int error)
{
    return error == EPIPE || error == EIO || error == ECONNRESET || error == ENOTCONN || error == EBADF ||
           error == ENXIO;
}

// How long the output's thread waits before it asks again an output that says it takes bytes but
// took none (a stopped terminal may say so, and a pipe down to its reserve).
constexpr std::chrono::milliseconds kRetry{10};
// Pieces of the queue written at one wake of the output's thread.
constexpr int kPiecesAtOnce = 64;

// The monotonic clock in ms, and a sleep: what a signal handler may call.
long long nowMs()
{
    timespec t = {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

std::atomic<void (*)(long long)> g_endPieceHook{nullptr};

void sleepMs(long long ms)
{
    if (ms <= 0)
        return;
    timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current = {};
        if (::sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            return; // ignored or handled already: whoever did it meant it
        struct sigaction action = {};
        action.sa_handler = onBrokenPipe;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

// What one file takes: its queue, its thread, the descriptors it writes through.
//
// The queue is a ring of bytes whose two ends only grow: lines are copied in under the lock and then
// published by moving the tail; one writer at a time (the thread, or an end) writes from the head and
// moves it. So an end at a crash reads whole lines without the lock a crashed thread may hold.
class LogOutput::Sink
{
public:
    // The sink for what `fd` names now, shared with every output of the process that names the same
    // pipe, terminal or socket.
    static std::shared_ptr<Sink> forDescriptor(int fd, Notice notice);

    Sink(int fd, const struct stat* st, Notice notice);
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void write(const char* data, std::size_t size);
    void drain(int stillMs);
    long long dropped() const { return m_dropped.load(); }
    // See LogOutput::finishAll: the queue until `drainUntil`, the count and `last` until `deadline`.
    void finish(const char* last, std::size_t size, long long stillMs, long long drainUntil,
                long long deadline, bool resume);

private:
    enum class Mode {
        Direct,   // a file or another device, or a description that is non-blocking already
        Own,      // a description of its own, non-blocking
        Socket,   // send() with MSG_DONTWAIT
        Deferred, // the sink's thread writes, waiting on the output (no description of its own)
        Gone,     // the reader is gone: nothing more goes out
    };
    enum class Outcome { Whole, WouldBlock, Lost, Gone };

    void judge(const struct stat* st);
    int target() const { return m_mode.load() == Mode::Own ? m_ownFd : m_fd; }
    Outcome send(iovec* pieces, int count, std::size_t* done);
    bool pipeTakes(std::size_t bytes);
    std::size_t queued() const { return std::size_t(m_tail.load() - m_head.load()); }
    char at(unsigned long long position) const { return m_ring.load()[position % kQueueBytes]; }
    std::size_t pieceLength(unsigned long long head, std::size_t queued) const;
    long long linesIn(unsigned long long from, unsigned long long to) const;
    Outcome writeQueued(bool keepReserve, std::size_t* done);
    bool writeOut(const char* data, std::size_t size, long long stillMs, long long deadline);
    void queueLocked(const char* data, std::size_t size);
    void pushLocked(const char* data, std::size_t size);
    void gone();
    void sayDroppedIfEmptyLocked();
    void run();

    const int m_fd; // a duplicate of the output's descriptor, the sink's own
    const Notice m_notice;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_wakePipe[2] = {-1, -1}; // ends the thread's wait for the output
    std::atomic<Mode> m_mode{Mode::Direct};
    int m_ownFd = -1;
    long m_pipeSize = 0;             // a pipe's capacity, 0 for anything else
    long m_reserve = 0;              // what of it the queue leaves free
    std::atomic<long> m_pipeRoom{0}; // what the pipe takes before it is asked again
    std::atomic<char*> m_ring{nullptr};
    std::atomic<unsigned long long> m_head{0}; // bytes written out (or dropped) so far
    std::atomic<unsigned long long> m_tail{0}; // bytes queued so far
    std::atomic<long long> m_unsaid{0};        // dropped lines not said yet
    std::atomic<long long> m_dropped{0};       // every line dropped
    std::atomic<bool> m_midLine{false};        // the output took part of a line, not its end
    std::atomic<bool> m_ending{false};         // an end writes now or wrote: the thread writes no more
    std::atomic<bool> m_threadWriting{false};
    std::atomic<int> m_finishing{0};
    std::atomic<int> m_restoreFlags{-1}; // the shared description's flags an end made non-blocking
    bool m_stop = false;
    std::thread m_thread;
};

namespace
{

struct Registry {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<LogOutput::Sink>> sinks;
    std::vector<std::shared_ptr<LogOutput::Sink>> kept; // never destroyed: finishAll may read them
};

Registry& registry()
{
    static Registry* sinks = new Registry; // never destroyed: outputs may write while the process ends
    return *sinks;
}

// The sinks finishAll writes out, read without a lock.
constexpr int kKeptSinks = 32;
std::atomic<LogOutput::Sink*> g_kept[kKeptSinks];
static_assert(std::atomic<LogOutput::Sink*>::is_always_lock_free &&
                  std::atomic<unsigned long long>::is_always_lock_free && std::atomic<long>::is_always_lock_free,
              "the end at a crash reads the queues without a lock");

void keep(const std::shared_ptr<LogOutput::Sink>& sink)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& kept : r.kept)
        if (kept == sink)
            return;
    r.kept.push_back(sink);
    // A slot of a sink no output writes to any more is taken again (the sink itself stays).
    for (auto& slot : g_kept) {
        LogOutput::Sink* held = slot.load();
        const bool unused = held && std::any_of(r.kept.begin(), r.kept.end(), [held](const auto& k) {
                                return k.get() == held && k.use_count() == 1;
                            });
        if (!held || unused) {
            slot.store(sink.get());
            return;
        }
    }
}

} // namespace

std::shared_ptr<LogOutput::Sink> LogOutput::Sink::forDescriptor(int fd, Notice notice)
{
    struct stat st = {};
    const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
    const bool shared =
        known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd)));
    // A duplicate of the same description: the descriptor may be pointed elsewhere later (dup2),
    // while another output still writes to this file.
    const auto make = [&] {
        return std::make_shared<Sink>(known ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1, known ? &st : nullptr,
                                      notice);
    };
    if (!shared)
        return make(); // a file: each descriptor its own, as its offset is
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::weak_ptr<Sink>& entry = r.sinks[{st.st_dev, st.st_ino}];
    std::shared_ptr<Sink> sink = entry.lock();
    if (!sink) {
        sink = make();
        entry = sink;
    }
    return sink;
}

LogOutput::Sink::Sink(int fd, const struct stat* st, Notice notice) : m_fd(fd), m_notice(notice)
{
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    judge(st);
}

LogOutput::Sink::~Sink()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_wakePipe[1] >= 0) {
        const ssize_t woke = ::write(m_wakePipe[1], "", 1);
        static_cast<void>(woke);
    }
    if (m_thread.joinable())
        m_thread.join();
    const Mode mode = m_mode.load();
    while (queued() > 0 && mode != Mode::Deferred && mode != Mode::Gone) {
        std::size_t done = 0;
        if (writeQueued(false, &done) != Outcome::Whole)
            break;
    }
    for (int fd : {m_ownFd, m_fd, m_wakePipe[0], m_wakePipe[1]})
        if (fd >= 0)
            ::close(fd);
    delete[] m_ring.load();
}

void LogOutput::Sink::judge(const struct stat* st)
{
    m_mode = Mode::Direct;
    if (m_fd < 0 || !st)
        return; // what is written fails, and is lost
    if (S_ISSOCK(st->st_mode)) {
        m_mode = Mode::Socket;
        return;
    }
    if (S_ISFIFO(st->st_mode)) {
        m_pipeSize = ::fcntl(m_fd, F_GETPIPE_SZ);
        m_reserve = std::min(long(kPipeReserve), std::max(0L, m_pipeSize) / 4);
    }
    const bool waitsOnAReader = S_ISFIFO(st->st_mode) || (S_ISCHR(st->st_mode) && ::isatty(m_fd));
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (!waitsOnAReader || (flags >= 0 && (flags & O_NONBLOCK)))
        return;
    // The same pipe or terminal through a description of its own: O_NONBLOCK on the shared one
    // would change the terminal for the shell too, or the parent's pipe.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", m_fd);
    m_ownFd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_ownFd < 0 && errno == ENXIO && S_ISFIFO(st->st_mode)) {
        m_mode = Mode::Gone; // a pipe without a reader
        return;
    }
    struct stat own = {};
    if (m_ownFd >= 0 && ::fstat(m_ownFd, &own) == 0 && own.st_dev == st->st_dev && own.st_ino == st->st_ino &&
        own.st_rdev == st->st_rdev) {
        m_mode = Mode::Own;
        return;
    }
    if (m_ownFd >= 0)
        ::close(m_ownFd);
    m_ownFd = -1;
    m_mode = Mode::Deferred;
}

// Writes the pieces as far as the output takes them now (all of them where it waits: Deferred).
LogOutput::Sink::Outcome LogOutput::Sink::send(iovec* pieces, int count, std::size_t* done)
{
    const bool socket = m_mode.load() == Mode::Socket;
    const int fd = target();
    *done = 0;
    while (count > 0) {
        ssize_t n = -1;
        if (socket) {
            msghdr message = {};
            message.msg_iov = pieces;
            message.msg_iovlen = std::size_t(count);
            n = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            n = ::writev(fd, pieces, count);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EAGAIN;
            if (wouldBlock(error))
                return Outcome::WouldBlock;
            return readerGone(error) ? Outcome::Gone : Outcome::Lost;
        }
        *done += std::size_t(n);
        for (std::size_t left = std::size_t(n); count > 0 && left > 0;) {
            const std::size_t taken = std::min(left, pieces->iov_len);
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + taken;
            pieces->iov_len -= taken;
            left -= taken;
            if (pieces->iov_len == 0) {
                ++pieces;
                --count;
            }
        }
    }
    return Outcome::Whole;
}

// Whether a pipe takes `bytes` more and keeps its reserve. The kernel is asked what the pipe holds
// only when what was written since it was last asked may have reached the reserve.
bool LogOutput::Sink::pipeTakes(std::size_t bytes)
{
    if (m_pipeSize <= 0)
        return true;
    if (long(bytes) <= m_pipeRoom.fetch_sub(long(bytes)))
        return true;
    int held = 0;
    if (::ioctl(target(), FIONREAD, &held) != 0)
        return true;
    const long room = m_pipeSize - m_reserve - held;
    m_pipeRoom.store(room - long(bytes));
    return long(bytes) <= room;
}

// The bytes from `head` that the next write takes: whole lines up to what a pipe writes at once, or
// the first line whole when it is longer (or all there is when no line ends).
std::size_t LogOutput::Sink::pieceLength(unsigned long long head, std::size_t queued) const
{
    const std::size_t limit = std::min<std::size_t>(queued, PIPE_BUF);
    for (std::size_t i = limit; i > 0; --i)
        if (at(head + i - 1) == '\n')
            return i;
    for (std::size_t i = limit; i < queued; ++i)
        if (at(head + i) == '\n')
            return i + 1;
    return queued;
}

long long LogOutput::Sink::linesIn(unsigned long long from, unsigned long long to) const
{
    long long lines = 0;
    for (unsigned long long i = from; i < to; ++i)
        lines += at(i) == '\n' ? 1 : 0;
    return lines + (to > from && at(to - 1) != '\n' ? 1 : 0);
}

// Writes the queue's next piece as far as the output takes it (the caller is its one writer).
LogOutput::Sink::Outcome LogOutput::Sink::writeQueued(bool keepReserve, std::size_t* done)
{
    *done = 0;
    const unsigned long long head = m_head.load();
    const std::size_t waiting = std::size_t(m_tail.load() - head);
    if (waiting == 0)
        return Outcome::Whole;
    const std::size_t length = pieceLength(head, waiting);
    if (keepReserve && !pipeTakes(length))
        return Outcome::WouldBlock;
    char* ring = m_ring.load();
    const std::size_t start = std::size_t(head % kQueueBytes);
    const std::size_t first = std::min(length, kQueueBytes - start);
    iovec pieces[2] = {{ring + start, first}, {ring, length - first}};
    Outcome outcome = send(pieces, first < length ? 2 : 1, done);
    if (outcome == Outcome::Lost)
        *done = length; // a full disk, say: lost, as any write's
    if (outcome == Outcome::Gone)
        return outcome;
    if (*done > 0) {
        m_midLine = at(head + *done - 1) != '\n';
        m_head.store(head + *done);
    }
    return *done < length && outcome == Outcome::Whole ? Outcome::WouldBlock : outcome;
}

void LogOutput::Sink::write(const char* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Mode mode = m_mode.load();
    if (mode == Mode::Gone) {
        ++m_dropped;
        return;
    }
    // Behind what waits, and behind an end writing now.
    if (queued() > 0 || mode == Mode::Deferred || m_finishing.load() > 0) {
        queueLocked(data, size);
        return;
    }
    if (!pipeTakes(size)) {
        queueLocked(data, size);
        return;
    }
    iovec line = {const_cast<char*>(data), size};
    std::size_t done = 0;
    switch (send(&line, 1, &done)) {
    case Outcome::Whole:
    case Outcome::Lost: // a full disk, say: the line is lost, as any write's
        return;
    case Outcome::Gone:
        gone();
        ++m_dropped;
        return;
    case Outcome::WouldBlock:
        if (done > 0)
            m_midLine = true;
        // The line's rest, whatever the bound (as much as the queue holds).
        pushLocked(data + done, std::min(size - done, kQueueBytes));
        return;
    }
}

void LogOutput::Sink::queueLocked(const char* data, std::size_t size)
{
    // Once dropping, drop until the output has taken half of the queue: what is said to be dropped
    // then is one stretch.
    const std::size_t waiting = queued();
    if ((m_unsaid.load() > 0 && waiting > kQueueBytes / 2) || waiting + size > kQueueBytes) {
        ++m_unsaid;
        ++m_dropped;
        return;
    }
    if (m_unsaid.load() > 0) {
        char notice[kNoticeBytes];
        const std::size_t length = m_notice(notice, sizeof notice, m_unsaid.load());
        if (waiting + length + size > kQueueBytes) {
            ++m_unsaid;
            ++m_dropped;
            return;
        }
        pushLocked(notice, length);
        m_unsaid = 0;
    }
    pushLocked(data, size);
}

void LogOutput::Sink::pushLocked(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    if (!m_ring.load()) {
        // Made once, at the first line that waits, and kept: an end at a crash reads it.
        char* ring = new (std::nothrow) char[kQueueBytes];
        if (!ring) {
            ++m_dropped;
            return;
        }
        m_ring.store(ring);
    }
    char* ring = m_ring.load();
    const unsigned long long tail = m_tail.load();
    const std::size_t start = std::size_t(tail % kQueueBytes);
    const std::size_t first = std::min(size, kQueueBytes - start);
    std::memcpy(ring + start, data, first);
    std::memcpy(ring, data + first, size - first);
    m_tail.store(tail + size);
    if (!m_thread.joinable() && !m_stop) {
        try {
            m_thread = std::thread(&Sink::run, this);
        } catch (const std::system_error&) {
            // No thread: what is queued goes out at the end, or behind the next line the output takes.
        }
    }
    m_wake.notify_one();
}

// The reader is gone: what waits is dropped, and nothing more goes out.
void LogOutput::Sink::gone()
{
    m_mode = Mode::Gone;
    const unsigned long long tail = m_tail.load();
    m_dropped += linesIn(m_head.load(), tail);
    m_head.store(tail);
    m_unsaid = 0;
}

void LogOutput::Sink::sayDroppedIfEmptyLocked()
{
    if (queued() == 0 && m_unsaid.load() > 0 && m_mode.load() != Mode::Gone && !m_ending.load()) {
        char notice[kNoticeBytes];
        const std::size_t length = m_notice(notice, sizeof notice, m_unsaid.load());
        m_unsaid = 0;
        pushLocked(notice, length);
    }
}

void LogOutput::Sink::drain(int stillMs)
{
    std::size_t last = queued();
    long long moved = nowMs();
    while (queued() > 0 && m_mode.load() != Mode::Gone && m_thread.joinable() && !m_ending.load()) {
        const long long now = nowMs();
        if (queued() != last) {
            last = queued();
            moved = now;
        } else if (now - moved > stillMs) {
            return;
        }
        sleepMs(2);
    }
}

void LogOutput::Sink::run()
{
    // The quit signals go to another thread: a second one writes the queue out at once, which this
    // thread, stopped in the middle of a write, could not.
    sigset_t quit;
    sigemptyset(&quit);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&quit, signo);
    ::pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || (queued() > 0 && !m_ending.load()); });
        if (m_stop)
            return;
        const bool waits = m_mode.load() == Mode::Deferred;
        pollfd ready[2] = {{target(), POLLOUT, 0}, {m_wakePipe[0], POLLIN, 0}};
        lock.unlock();
        if (!waits)
            ::poll(ready, m_wakePipe[0] >= 0 ? 2 : 1, 1000);
        // Outside the lock, so that a logging thread never waits for the write (nor for this
        // thread, were it preempted inside it): meanwhile lines queue behind.
        std::size_t moved = 0;
        Outcome outcome = Outcome::Whole;
        for (int n = 0; n < kPiecesAtOnce && queued() > 0; ++n) {
            m_threadWriting = true;
            if (m_ending.load()) {
                m_threadWriting = false;
                break;
            }
            std::size_t done = 0;
            outcome = writeQueued(true, &done);
            m_threadWriting = false;
            moved += done;
            if (outcome != Outcome::Whole)
                break;
        }
        lock.lock();
        if (m_stop)
            return;
        if (outcome == Outcome::Gone && !m_ending.load())
            gone();
        if (moved == 0 && queued() > 0 && !waits)
            m_wake.wait_for(lock, kRetry, [this] { return m_stop; });
        sayDroppedIfEmptyLocked();
    }
}

// Writes `data` whole while the output moves, until `deadline`: true when all of it went.
bool LogOutput::Sink::writeOut(const char* data, std::size_t size, long long stillMs, long long deadline)
{
    long long moved = nowMs();
    while (size > 0 && m_mode.load() != Mode::Gone) {
        iovec piece = {const_cast<char*>(data), size};
        std::size_t done = 0;
        const Outcome outcome = send(&piece, 1, &done);
        if (done > 0) {
            m_midLine = data[done - 1] != '\n';
            data += done;
            size -= done;
            moved = nowMs();
        }
        if (outcome == Outcome::Gone || outcome == Outcome::Lost)
            return false;
        const long long now = nowMs();
        const long long wait = std::min(moved + stillMs, deadline) - now;
        if (size == 0 || wait <= 0)
            break;
        pollfd ready = {target(), POLLOUT, 0};
        if (::poll(&ready, 1, int(wait)) > 0)
            sleepMs(std::min(2LL, wait)); // a stopped terminal says it takes bytes, and takes none
    }
    return size == 0;
}

void LogOutput::Sink::finish(const char* last, std::size_t size, long long stillMs, long long drainUntil,
                             long long deadline, bool resume)
{
    if (resume) {
        m_finishing = 1; // the end cut short never comes back to lower it
    } else if (m_finishing.fetch_add(1) > 0) {
        // An end inside an end (a crash while the program ends): its own lines, and no more.
        writeOut(last, size, stillMs, deadline);
        --m_finishing;
        return;
    }
    m_ending = true;
    // The thread's write under way ends first, so no byte goes out twice.
    const long long waitUntil = std::min(nowMs() + stillMs, drainUntil);
    while (m_threadWriting.load() && nowMs() < waitUntil)
        sleepMs(1);
    if (m_mode.load() == Mode::Deferred) {
        // Kept in the sink: an end cut short leaves it to the one that goes on (which finds the
        // description non-blocking already).
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0)
            m_restoreFlags = flags;
    }
    // What was queued when the end began: lines other threads log meanwhile queue behind and are
    // counted, so that a thread that goes on logging never holds the end to its bound.
    const unsigned long long until = m_tail.load();
    long long moved = nowMs();
    long long pieces = 0;
    if (const auto hook = g_endPieceHook.load())
        hook(0);
    while (m_head.load() < until && m_mode.load() != Mode::Gone) {
        const long long now = nowMs();
        const long long wait = std::min(moved + stillMs, drainUntil) - now;
        if (wait <= 0)
            break;
        std::size_t done = 0;
        const Outcome outcome = writeQueued(true, &done);
        if (outcome == Outcome::Gone) {
            gone();
            break;
        }
        if (done > 0) {
            moved = nowMs();
            if (const auto hook = g_endPieceHook.load())
                hook(++pieces);
            continue;
        }
        if (outcome == Outcome::WouldBlock) {
            pollfd ready = {target(), POLLOUT, 0};
            if (::poll(&ready, 1, int(wait)) > 0)
                sleepMs(std::min(2LL, wait)); // a stopped terminal, or a pipe down to its reserve
        }
    }
    if (m_mode.load() != Mode::Gone) {
        const unsigned long long tail = m_tail.load();
        const long long left = linesIn(m_head.load(), tail);
        const long long lost = m_unsaid.exchange(0) + left;
        m_dropped += left;
        m_head.store(tail);
        if (lost > 0) {
            char notice[kNoticeBytes + 1];
            std::size_t length = 0;
            if (m_midLine.load())
                notice[length++] = '\n'; // the line the output took part of ends here
            length += m_notice(notice + length, sizeof notice - length, lost);
            writeOut(notice, length, stillMs, deadline);
        }
        if (size > 0 && m_midLine.load())
            writeOut("\n", 1, stillMs, deadline);
        writeOut(last, size, stillMs, deadline);
    }
    const int restore = m_restoreFlags.exchange(-1);
    if (restore >= 0)
        ::fcntl(m_fd, F_SETFL, restore);
    --m_finishing;
}

LogOutput::LogOutput(int fd, Notice notice) : m_fd(fd), m_notice(notice)
{
    ignoreBrokenPipes();
    setSink(Sink::forDescriptor(m_fd, m_notice));
}

LogOutput::~LogOutput() = default;

std::shared_ptr<LogOutput::Sink> LogOutput::sink() const
{
    return std::atomic_load(&m_sink);
}

void LogOutput::setSink(std::shared_ptr<Sink> sink)
{
    if (m_kept.load())
        keep(sink);
    m_raw = sink.get();
    std::atomic_store(&m_sink, std::move(sink));
}

void LogOutput::write(const char* data, std::size_t size)
{
    sink()->write(data, size);
}

void LogOutput::retarget()
{
    setSink(Sink::forDescriptor(m_fd, m_notice));
}

void LogOutput::drain(int stillMs)
{
    sink()->drain(stillMs);
}

long long LogOutput::droppedLines() const
{
    return sink()->dropped();
}

void LogOutput::keepToTheEnd()
{
    m_kept = true;
    keep(sink());
}

void LogOutput::finishAll(const LogOutput* last, const char* lines, std::size_t size, int stillMs, int boundMs)
{
    finishAll(last, lines, size, stillMs, boundMs, nowMs(), false);
}

void LogOutput::finishAll(const LogOutput* last, const char* lines, std::size_t size, int stillMs,
                          int boundMs, long long startMs, bool resume)
{
    const long long deadline = startMs + boundMs;
    // The queues may take all but the time the count and the last lines need.
    const long long drainUntil = deadline - std::min<long long>(stillMs, boundMs / 4);
    Sink* lastSink = last ? last->m_raw.load() : nullptr;
    for (auto& slot : g_kept) {
        Sink* sink = slot.load();
        if (sink && sink != lastSink)
            sink->finish(nullptr, 0, stillMs, drainUntil, deadline, resume);
    }
    if (lastSink)
        lastSink->finish(lines, size, stillMs, drainUntil, deadline, resume);
}

long long LogOutput::monotonicMs()
{
    return nowMs();
}

void LogOutput::setEndPieceHookForTesting(void (*hook)(long long piece))
{
    g_endPieceHook = hook;
}
