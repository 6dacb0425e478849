#include "engine/WindowMailbox.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

WindowMailbox::WindowMailbox() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wake < 0)
        return;
    m_watch = new QSocketNotifier(m_wake, QSocketNotifier::Read);
    QObject::connect(m_watch, &QSocketNotifier::activated, m_watch, [this] {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof(count)); // clears the counter
        deliver();
    });
}

WindowMailbox::~WindowMailbox()
{
    delete m_watch;
    for (Node* n = m_newest.exchange(nullptr); n;) {
        Node* next = n->next;
        delete n;
        n = next;
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

void WindowMailbox::post(std::function<void()> call)
{
    Node* node = new Node{std::move(call), nullptr};
    Node* newest = m_newest.load(std::memory_order_relaxed);
    do {
        node->next = newest;
    } while (
        !m_newest.compare_exchange_weak(newest, node, std::memory_order_release, std::memory_order_relaxed));
    if (!newest && m_wake >= 0) {
        // The box was empty: the window's thread may be idle. A box that was not has a wake-up on
        // its way, or is being emptied and takes this call with the rest.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(m_wake, &one, sizeof(one));
    }
}

WindowMailbox::Node* WindowMailbox::inPostingOrder(Node* newestFirst)
{
    Node* oldestFirst = nullptr;
    while (newestFirst) {
        Node* next = newestFirst->next;
        newestFirst->next = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    return oldestFirst;
}

void WindowMailbox::deliver()
{
    for (Node* n = inPostingOrder(m_newest.exchange(nullptr, std::memory_order_acquire)); n;) {
        Node* next = n->next;
        n->call();
        delete n;
        n = next;
    }
}
