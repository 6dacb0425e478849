#include "shell/QuitSignals.h"

#include "core/SolVekLog.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace solvek
{

namespace
{

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Touched by the handler: a lock-free atomic and plain values written before it is installed.
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
int g_pipe[2] = {-1, -1};
pid_t g_owner = 0;

void onQuitSignal(int signo)
{
    const int savedErrno = errno;
    if (::getpid() != g_owner) {
        // A child between fork and exec shares the pipe: its byte would end this process.
        ::signal(signo, SIG_DFL);
        ::raise(signo); // delivered, with its default action, when the handler returns
        errno = savedErrno;
        return;
    }
    int none = 0;
    if (!g_received.compare_exchange_strong(none, signo)) {
        // The second one: now, whatever the quit is waiting for, once the log's queue is out (within
        // the log's bounds for an end).
        if (finishLogAtQuitSignal(signo, 128 + signo))
            ::_exit(128 + signo);
        errno = savedErrno;
        return;
    }
    const char byte = char(signo);
    const ssize_t written = ::write(g_pipe[1], &byte, 1);
    static_cast<void>(written); // a full pipe already holds a byte that wakes the GUI thread
    errno = savedErrno;
}

bool installHandlers()
{
    static const bool installed = [] {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            qWarning() << "quit signals: no pipe, the signals keep their default action";
            return false;
        }
        g_owner = ::getpid();
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        for (const int signo : kQuitSignals)
            sigaddset(&action.sa_mask, signo); // one handler at a time; the next one sees the first
        action.sa_flags = SA_RESTART;
        for (const int signo : kQuitSignals) {
            struct sigaction previous = {};
            if (::sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;
            ::sigaction(signo, &action, nullptr);
        }
        return true;
    }();
    return installed;
}

void drainPipe()
{
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    if (!installHandlers())
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals() = default;

int QuitSignals::received()
{
    return g_received.load();
}

void QuitSignals::resetForTesting()
{
    if (g_pipe[0] >= 0)
        drainPipe();
    g_received = 0;
}

void QuitSignals::readPipe()
{
    drainPipe();
    const int signo = g_received.load();
    if (signo != 0 && m_onSignal)
        m_onSignal(signo);
}

} // namespace solvek
