#include "core/LogOutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Notice = std::function<QByteArray(long long)>;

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
// took none (a stopped terminal may say so).
constexpr std::chrono::milliseconds kRetry{20};
// Queued lines written at one hold of the lock, so that a logging thread never waits long for it.
constexpr int kLinesAtOnce = 64;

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
class LogOutput::Sink
{
public:
    // The sink for what `fd` names now, shared with every output of the process that names the same
    // pipe, terminal or socket.
    static std::shared_ptr<Sink> forDescriptor(int fd, const Notice& notice);

    Sink(int fd, const struct stat* st, Notice notice);
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void write(const char* data, std::size_t size);
    void drain(int stillMs);
    long long dropped() const;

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
    Outcome writeNow(const char* data, std::size_t size, std::size_t* done);
    Outcome writeFront();
    void queue(const char* data, std::size_t size);
    void push(QByteArray chunk);
    void takeFront(std::size_t bytes);
    void goneLocked();
    void sayDroppedIfEmpty();
    Outcome writeFrontOutsideLock(std::unique_lock<std::mutex>& lock);
    void run();

    const int m_fd; // a duplicate of the output's descriptor, the sink's own
    const Notice m_notice;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_wakePipe[2] = {-1, -1}; // ends the thread's wait for the output
    Mode m_mode = Mode::Direct;
    int m_ownFd = -1;
    std::deque<QByteArray> m_queue; // whole lines, the first perhaps the rest of one
    std::size_t m_queuedBytes = 0;
    long long m_unsaid = 0;  // dropped lines not said yet
    long long m_dropped = 0; // every line dropped
    bool m_writing = false;  // the thread writes the queue's head outside the lock
    bool m_stop = false;
    std::thread m_thread;
};

namespace
{

struct Registry {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<LogOutput::Sink>> sinks;
};

Registry& registry()
{
    static Registry* sinks = new Registry; // never destroyed: outputs may write while the process ends
    return *sinks;
}

} // namespace

std::shared_ptr<LogOutput::Sink> LogOutput::Sink::forDescriptor(int fd, const Notice& notice)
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

LogOutput::Sink::Sink(int fd, const struct stat* st, Notice notice) : m_fd(fd), m_notice(std::move(notice))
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
    while (!m_queue.empty() && m_mode != Mode::Deferred && m_mode != Mode::Gone) {
        if (writeFront() == Outcome::WouldBlock)
            break;
    }
    for (int fd : {m_ownFd, m_fd, m_wakePipe[0], m_wakePipe[1]})
        if (fd >= 0)
            ::close(fd);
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

LogOutput::Sink::Outcome LogOutput::Sink::writeNow(const char* data, std::size_t size, std::size_t* done)
{
    const int fd = m_mode == Mode::Own ? m_ownFd : m_fd;
    *done = 0;
    while (*done < size) {
        const ssize_t n = m_mode == Mode::Socket
                              ? ::send(fd, data + *done, size - *done, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(fd, data + *done, size - *done);
        if (n > 0) {
            *done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : EAGAIN;
        if (wouldBlock(error))
            return Outcome::WouldBlock;
        return readerGone(error) ? Outcome::Gone : Outcome::Lost;
    }
    return Outcome::Whole;
}

// Writes the queue's head as far as the output takes it now.
LogOutput::Sink::Outcome LogOutput::Sink::writeFront()
{
    const QByteArray& front = m_queue.front();
    std::size_t done = 0;
    const Outcome outcome = writeNow(front.constData(), std::size_t(front.size()), &done);
    if (outcome == Outcome::Gone)
        goneLocked();
    else
        takeFront(outcome == Outcome::WouldBlock ? done : std::size_t(front.size()));
    return outcome;
}

void LogOutput::Sink::write(const char* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mode == Mode::Gone) {
        ++m_dropped;
        return;
    }
    if (!m_queue.empty() || m_writing || m_mode == Mode::Deferred) {
        queue(data, size);
        return;
    }
    std::size_t done = 0;
    switch (writeNow(data, size, &done)) {
    case Outcome::Whole:
    case Outcome::Lost: // a full disk, say: the line is lost, as any write's
        return;
    case Outcome::Gone:
        goneLocked();
        ++m_dropped;
        return;
    case Outcome::WouldBlock:
        push(QByteArray(data + done, int(size - done))); // the line's rest, whatever the bound
        return;
    }
}

void LogOutput::Sink::queue(const char* data, std::size_t size)
{
    // Once dropping, drop until the output has taken half of the queue: what is said to be dropped
    // then is one stretch.
    if ((m_unsaid > 0 && m_queuedBytes > kQueueBytes / 2) || m_queuedBytes + size > kQueueBytes) {
        ++m_unsaid;
        ++m_dropped;
        return;
    }
    if (m_unsaid > 0) {
        push(m_notice(m_unsaid));
        m_unsaid = 0;
    }
    push(QByteArray(data, int(size)));
}

void LogOutput::Sink::push(QByteArray chunk)
{
    m_queuedBytes += std::size_t(chunk.size());
    m_queue.push_back(std::move(chunk));
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&Sink::run, this);
        } catch (const std::system_error&) {
            // No thread: what is queued goes out behind the next line the output takes.
        }
    }
    m_wake.notify_one();
}

void LogOutput::Sink::takeFront(std::size_t bytes)
{
    QByteArray& front = m_queue.front();
    m_queuedBytes -= std::min(m_queuedBytes, bytes);
    if (bytes >= std::size_t(front.size()))
        m_queue.pop_front();
    else
        front.remove(0, int(bytes));
}

void LogOutput::Sink::goneLocked()
{
    m_mode = Mode::Gone;
    m_dropped += (long long)m_queue.size();
    m_queue.clear();
    m_queuedBytes = 0;
    m_unsaid = 0;
}

void LogOutput::Sink::sayDroppedIfEmpty()
{
    if (m_queue.empty() && m_unsaid > 0 && m_mode != Mode::Gone) {
        push(m_notice(m_unsaid));
        m_unsaid = 0;
    }
}

void LogOutput::Sink::drain(int stillMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t last = m_queuedBytes;
    auto moved = std::chrono::steady_clock::now();
    while (!m_queue.empty() && m_mode != Mode::Gone && m_thread.joinable()) {
        const auto now = std::chrono::steady_clock::now();
        if (m_queuedBytes != last) {
            last = m_queuedBytes;
            moved = now;
        } else if (now - moved > std::chrono::milliseconds(stillMs)) {
            return;
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
}

long long LogOutput::Sink::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

// Writes the queue's head outside the lock, so that a logging thread never waits for the write (nor
// for this thread, were it preempted inside it): meanwhile lines queue behind it.
LogOutput::Sink::Outcome LogOutput::Sink::writeFrontOutsideLock(std::unique_lock<std::mutex>& lock)
{
    const QByteArray chunk = m_queue.front();
    m_writing = true;
    lock.unlock();
    // Without a description of its own, the write waits on the output: this thread's wait alone.
    std::size_t done = 0;
    const Outcome outcome = writeNow(chunk.constData(), std::size_t(chunk.size()), &done);
    lock.lock();
    m_writing = false;
    if (outcome == Outcome::Gone)
        goneLocked();
    else
        takeFront(outcome == Outcome::WouldBlock ? done : std::size_t(chunk.size()));
    return outcome;
}

void LogOutput::Sink::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        const bool waits = m_mode == Mode::Deferred;
        pollfd ready[2] = {{m_mode == Mode::Own ? m_ownFd : m_fd, POLLOUT, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (!waits) {
            lock.unlock();
            ::poll(ready, m_wakePipe[0] >= 0 ? 2 : 1, 1000);
            lock.lock();
            if (m_stop)
                return;
        }
        const std::size_t before = m_queuedBytes;
        for (int n = 0; n < kLinesAtOnce && !m_queue.empty() && m_mode != Mode::Gone; ++n) {
            if (writeFrontOutsideLock(lock) == Outcome::WouldBlock)
                break;
        }
        if (!waits && m_queuedBytes == before && !m_queue.empty() && (ready[0].revents & POLLOUT))
            m_wake.wait_for(lock, kRetry, [this] { return m_stop; });
        sayDroppedIfEmpty();
    }
}

LogOutput::LogOutput(int fd, Notice notice) : m_fd(fd), m_notice(std::move(notice))
{
    ignoreBrokenPipes();
    m_sink = Sink::forDescriptor(m_fd, m_notice);
}

LogOutput::~LogOutput() = default;

std::shared_ptr<LogOutput::Sink> LogOutput::sink() const
{
    return std::atomic_load(&m_sink);
}

void LogOutput::write(const char* data, std::size_t size)
{
    sink()->write(data, size);
}

void LogOutput::retarget()
{
    std::atomic_store(&m_sink, Sink::forDescriptor(m_fd, m_notice));
}

void LogOutput::drain(int stillMs)
{
    sink()->drain(stillMs);
}

long long LogOutput::droppedLines() const
{
    return sink()->dropped();
}
