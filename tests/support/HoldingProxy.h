#pragma once
// A loopback TCP relay that holds each new connection for a while before it reaches the upstream
// port: a slow ingest whose handshake takes that long. Runs on threads of its own, so it keeps
// relaying while the test's GUI thread is busy (or blocked).
//
//   HoldingProxy proxy(rtmp.port());
//   QVERIFY(proxy.start());
//   proxy.setHoldMs(3000);   // connections accepted from now on wait 3 s
//   proxy.releaseHeld();     // those waiting go upstream now
//   proxy.holdSending();     // what the clients of open connections send, their close too,
//   proxy.releaseSending();  // reaches the upstream only from here on
//   ... push to QString("rtmp://127.0.0.1:%1/live").arg(proxy.port()) ...

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HoldingProxy
{
public:
    // Listens on `address` (a loopback one), at `port` (0: a free one).
    explicit HoldingProxy(int upstreamPort, const char* address = "127.0.0.1", int port = 0);
    ~HoldingProxy();
    HoldingProxy(const HoldingProxy&) = delete;
    HoldingProxy& operator=(const HoldingProxy&) = delete;

    bool start();
    void stop();
    int port() const { return m_port; }
    void setHoldMs(int ms) { m_holdMs = ms; }
    // Connections held so far go upstream at once (later ones wait as set).
    void releaseHeld() { ++m_releases; }
    int connections() const { return m_connections; }
    // Held connections that have gone upstream (released or waited out).
    int passedOn() const { return m_passedOn; }
    // A relay running behind: what the clients of the connections open now send from now on, and
    // their close, is kept from the upstream (which sees them idle) until releaseSending();
    // closesHeld() counts the closes kept so far.
    void holdSending() { m_holdUpTo = m_connections.load(); }
    void releaseSending() { m_holdUpTo = 0; }
    int closesHeld() const { return m_closesHeld; }

private:
    void acceptLoop();
    void relay(int client, int holdMs, int releases, int number);

    int m_upstreamPort;
    std::string m_address;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_holdMs{0};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_releases{0};
    std::atomic<int> m_passedOn{0};
    std::atomic<int> m_holdUpTo{0}; // connections numbered up to this one have their sending held
    std::atomic<int> m_closesHeld{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};
