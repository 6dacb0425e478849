/*
 * Relays TCP connections from a listening socket on the given address to an upstream port on the
 * loopback address, one thread per connection. Each connection is delayed before it reaches the
 * upstream, and its client's bytes can be held back afterwards. acceptLoop numbers each connection
 * and captures the hold time and release count at that moment. relay uses those captured values,
 * together with the live m_holdUpTo, to decide when to connect and when to forward. stop() joins
 * the acceptor first and then every relay.
 */
#include "support/HoldingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {
sockaddr_in loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

HoldingProxy::HoldingProxy(int upstreamPort, const char* address, int port)
    : m_upstreamPort(upstreamPort), m_address(address), m_port(port)
{
}

HoldingProxy::~HoldingProxy() { stop(); }

bool HoldingProxy::start()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0)
        return false;
    sockaddr_in a = loopback(m_port);
    if (::inet_pton(AF_INET, m_address.c_str(), &a.sin_addr) != 1)
        return false;
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    socklen_t len = sizeof(a);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(m_listen, 8) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    // With port 0, bind picks a free port; getsockname reads back the one chosen so m_port reports
    // it.
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void HoldingProxy::stop()
{
    // The exchange makes a second stop, such as the destructor's after an explicit call, return at
    // once.
    if (m_stopping.exchange(true))
        return;
    // The acceptor is joined before the relays are taken, so no relay can be added after the swap
    // and go unjoined.
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        relays.swap(m_relays);
    }
    for (std::thread& t : relays)
        t.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

void HoldingProxy::acceptLoop()
{
    while (!m_stopping) {
        pollfd p = {m_listen, POLLIN, 0};
        // A 100 ms timeout lets the loop notice m_stopping even when no client arrives.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        // Numbers start at 1 and are compared with m_holdUpTo. Later changes to the hold time do
        // not reach connections already accepted.
        const int number = ++m_connections;
        const int hold = m_holdMs;
        const int releases = m_releases;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_relays.emplace_back(
            [this, client, hold, releases, number] { relay(client, hold, releases, number); });
    }
}

namespace
{
bool sendAll(int to, const char* data, size_t size)
{
    for (size_t sent = 0; sent < size;) {
        const ssize_t w = ::send(to, data + sent, size - sent, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        sent += size_t(w);
    }
    return true;
}
} // namespace

void HoldingProxy::relay(int client, int holdMs, int releases, int number)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
    // The wait ends when holdMs has passed, when m_releases differs from its value at accept, or
    // when stopping begins.
    while (!m_stopping && m_releases == releases && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This counts even when the upstream connect below fails.
    ++m_passedOn;
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(m_upstreamPort);
    if (m_stopping || upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        if (upstream >= 0)
            ::close(upstream);
        ::close(client);
        return;
    }
    char buffer[65536];
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open = true;
    std::string held; // what the client sent while its sending is held
    // holding() reads m_holdUpTo on every call, so changing it affects connections already open.
    const auto holding = [this, number] { return number <= m_holdUpTo; };
    while (open && !m_stopping) {
        // Held bytes go out before anything newer is read, so the upstream sees the client's bytes
        // in their original order.
        if (!held.empty() && !holding()) {
            open = sendAll(upstream, held.data(), held.size());
            held.clear();
        }
        if (::poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                if (i == 0 && holding()) {
                    // Its close too: the upstream sees it once let go, after what it sent.
                    ++m_closesHeld;
                    while (!m_stopping && holding())
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    sendAll(upstream, held.data(), held.size());
                }
                open = false;
                break;
            }
            // Only the client's direction is held; the upstream's bytes always pass straight to
            // the client.
            if (i == 0 && holding())
                held.append(buffer, size_t(n));
            else
                open = sendAll(i == 0 ? upstream : client, buffer, size_t(n));
        }
    }
    ::close(upstream);
    ::close(client);
}
