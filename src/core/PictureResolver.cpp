#include "core/PictureResolver.h"

#include <ares.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvek
{

namespace
{

using Clock = std::chrono::steady_clock;

// How long a channel takes new questions before the next is made (resolv.conf read anew).
constexpr std::chrono::seconds kChannelAge{60};
// The longest the thread sleeps when c-ares has no time-out of its own to wait for.
constexpr int kIdleWaitMs = 60000;
// The per-try time-out is not shortened below this: a server that answers at all does within it.
constexpr int kShortestTryMs = 1000;

// The tries' time-outs in all, as c-ares waits them: each round asks every server once, and the
// time-out doubles at each round.
long long totalMs(int servers, int timeoutMs, int tries)
{
    long long total = 0;
    for (int round = 0; round < tries; ++round)
        total += ((long long)std::max(1, servers) * timeoutMs) << std::min(round, 20);
    return total;
}

} // namespace

void PictureResolver::fitToBound(int servers, int boundMs, int* timeoutMs, int* tries)
{
    *tries = std::max(1, *tries);
    *timeoutMs = std::max(1, *timeoutMs);
    // Shorter tries first, as long as each stays long enough for a server's answer; then fewer.
    for (;;) {
        const long long fitted = boundMs / totalMs(servers, 1, *tries);
        if (*timeoutMs <= fitted)
            return;
        if (fitted >= std::min(kShortestTryMs, *timeoutMs) || *tries == 1) {
            *timeoutMs = int(std::max<long long>(1, fitted));
            return;
        }
        --*tries;
    }
}

void PictureResolver::readTimeoutAndTries(const QByteArray& resolvConf, const QByteArray& resOptions,
                                          int* timeoutMs, int* tries)
{
    const auto take = [timeoutMs, tries](const QByteArray& words) {
        for (const QByteArray& word : words.simplified().split(' ')) {
            bool ok = false;
            if (word.startsWith("timeout:")) {
                const int seconds = word.mid(8).toInt(&ok);
                if (ok && seconds >= 0)
                    *timeoutMs = std::clamp(seconds, 1, 30) * 1000;
            } else if (word.startsWith("attempts:")) {
                const int attempts = word.mid(9).toInt(&ok);
                if (ok && attempts >= 0)
                    *tries = std::clamp(attempts, 1, 5);
            }
        }
    };
    for (const QByteArray& line : resolvConf.split('\n')) {
        if (line.startsWith("options") && line.size() > 7 && (line.at(7) == ' ' || line.at(7) == '\t'))
            take(line.mid(8));
    }
    take(resOptions);
}

// The resolver's thread and what only it touches: the channels, their sockets, the questions in
// flight. Questions come in through a list under a lock, with an eventfd that wakes the thread.
class PictureResolver::Loop
{
public:
    static Loop* start()
    {
        auto loop = std::make_unique<Loop>();
        loop->m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (loop->m_wake < 0)
            return nullptr;
        try {
            std::thread([raw = loop.get()] { raw->run(); }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return loop.release(); // lives as long as the process: its thread never ends
    }

    void submit(const QByteArray& name, Done done)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_submitted.push_back({name, std::move(done)});
        }
        const uint64_t one = 1;
        const ssize_t written = ::write(m_wake, &one, sizeof one);
        static_cast<void>(written); // a counter at its maximum wakes the thread anyway
    }

    ~Loop()
    {
        if (m_wake >= 0)
            ::close(m_wake);
    }

private:
    struct Question {
        QByteArray name;
        Done done;
    };

    // One c-ares channel: its sockets (as c-ares reports them) and its questions in flight.
    struct Channel {
        ares_channel channel = nullptr;
        Clock::time_point made;
        int inFlight = 0;
        std::unordered_map<int, short> sockets; // descriptor -> poll events
    };

    struct Asked {
        Loop* loop;
        Channel* channel;
        Done done;
    };

    static void onSocketState(void* data, ares_socket_t fd, int readable, int writable)
    {
        auto* channel = static_cast<Channel*>(data);
        if (!readable && !writable)
            channel->sockets.erase(fd);
        else
            channel->sockets[fd] = short((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    }

    static void onAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result)
    {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(arg));
        --asked->channel->inFlight;
        QList<QHostAddress> addresses;
        if (status == ARES_SUCCESS && result) {
            for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
                const QHostAddress address(node->ai_addr);
                if (!address.isNull() && !addresses.contains(address))
                    addresses.append(address);
            }
        }
        if (result)
            ares_freeaddrinfo(result);
        NameAnswer answer = NameAnswer::NoAnswer;
        if (!addresses.isEmpty())
            answer = NameAnswer::Found;
        else if (status == ARES_SUCCESS || status == ARES_ENOTFOUND || status == ARES_ENODATA ||
                 status == ARES_EBADNAME)
            answer = NameAnswer::NoSuchName;
        if (asked->done)
            asked->done(answer, addresses);
    }

    // A channel as resolv.conf makes it, its time-out and tries fitted to the bound.
    std::unique_ptr<Channel> makeChannel()
    {
        auto channel = std::make_unique<Channel>();
        channel->made = Clock::now();
        ares_options options = {};
        options.sock_state_cb = onSocketState;
        options.sock_state_cb_data = channel.get();
        if (ares_init_options(&channel->channel, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS)
            return nullptr;
        ares_options read = {};
        int readMask = 0;
        int madeTimeoutMs = 0; // what the channel was made with
        int madeTries = 0;
        if (ares_save_options(channel->channel, &read, &readMask) == ARES_SUCCESS) {
            madeTimeoutMs = read.timeout;
            madeTries = read.tries;
            ares_destroy_options(&read);
        }
        int servers = 0;
        ares_addr_node* list = nullptr;
        if (ares_get_servers(channel->channel, &list) == ARES_SUCCESS) {
            for (const ares_addr_node* s = list; s; s = s->next)
                ++servers;
            ares_free_data(list);
        }
        int timeoutMs = madeTimeoutMs;
        int tries = madeTries;
        QFile conf(QStringLiteral("/etc/resolv.conf"));
        readTimeoutAndTries(conf.open(QIODevice::ReadOnly) ? conf.read(64 * 1024) : QByteArray(),
                            qgetenv("RES_OPTIONS"), &timeoutMs, &tries);
        fitToBound(servers, kPictureNameBoundMs, &timeoutMs, &tries);
        if (timeoutMs == madeTimeoutMs && tries == madeTries)
            return channel;
        ares_destroy(channel->channel);
        channel->channel = nullptr;
        options.timeout = timeoutMs;
        options.tries = tries;
        if (ares_init_options(&channel->channel, &options,
                              ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS)
            return nullptr;
        return channel;
    }

    // The channel that takes new questions (a new one once the newest is a minute old).
    Channel* current()
    {
        if (m_channels.empty() || Clock::now() - m_channels.back()->made >= kChannelAge) {
            if (auto made = makeChannel())
                m_channels.push_back(std::move(made));
        }
        return m_channels.empty() ? nullptr : m_channels.back().get();
    }

    // Channels that take no new questions end once their last question has.
    void retire()
    {
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            Channel* channel = it->get();
            if (channel != m_channels.back().get() && channel->inFlight == 0) {
                ares_destroy(channel->channel);
                it = m_channels.erase(it);
            } else {
                ++it;
            }
        }
    }

    void ask()
    {
        std::deque<Question> questions;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            questions.swap(m_submitted);
        }
        for (Question& question : questions) {
            Channel* channel = current();
            if (!channel) {
                question.done(NameAnswer::NoAnswer, {}); // no channel to be had now
                continue;
            }
            ++channel->inFlight;
            ares_addrinfo_hints hints = {};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            // May answer inside the call (/etc/hosts): onAnswer runs on this thread either way.
            ares_getaddrinfo(channel->channel, question.name.constData(), nullptr, &hints, onAnswer,
                             new Asked{this, channel, std::move(question.done)});
        }
    }

    void run()
    {
        ::pthread_setname_np(::pthread_self(), "picture names");
        for (;;) {
            ask();
            retire();
            std::vector<pollfd> ready{{m_wake, POLLIN, 0}};
            std::vector<Channel*> owners{nullptr};
            int waitMs = kIdleWaitMs;
            for (const auto& channel : m_channels) {
                for (const auto& socket : channel->sockets) {
                    ready.push_back({socket.first, socket.second, 0});
                    owners.push_back(channel.get());
                }
                timeval longest = {kIdleWaitMs / 1000, 0};
                timeval left = {};
                if (const timeval* next = ares_timeout(channel->channel, &longest, &left))
                    waitMs = std::min<long long>(waitMs, (long long)next->tv_sec * 1000 +
                                                             (next->tv_usec + 999) / 1000);
            }
            const int polled = ::poll(ready.data(), nfds_t(ready.size()), waitMs);
            if (polled < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // never a busy loop
            if (ready[0].revents & POLLIN) {
                uint64_t count = 0;
                const ssize_t got = ::read(m_wake, &count, sizeof count);
                static_cast<void>(got);
            }
            for (std::size_t i = 1; i < ready.size(); ++i) {
                const short events = ready[i].revents;
                if (!events)
                    continue;
                const bool in = events & (POLLIN | POLLERR | POLLHUP);
                const bool out = events & (POLLOUT | POLLERR | POLLHUP);
                ares_process_fd(owners[i]->channel, in ? ready[i].fd : ARES_SOCKET_BAD,
                                out ? ready[i].fd : ARES_SOCKET_BAD);
            }
            // The time-outs that are due, each channel's.
            for (const auto& channel : m_channels)
                ares_process_fd(channel->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
    }

    int m_wake = -1;
    std::mutex m_mutex;
    std::deque<Question> m_submitted;
    std::vector<std::unique_ptr<Channel>> m_channels; // the resolver thread's alone
};

PictureResolver& PictureResolver::instance()
{
    static PictureResolver* resolver = [] {
        ares_library_init(ARES_LIB_INIT_ALL);
        return new PictureResolver;
    }();
    return *resolver;
}

bool PictureResolver::resolve(const QByteArray& name, Done done)
{
    static std::once_flag started;
    std::call_once(started, [this] { m_loop = Loop::start(); });
    if (!m_loop)
        return false;
    m_loop->submit(name, std::move(done));
    return true;
}

} // namespace solvek
