#pragma once
// Calls handed to the window's thread from any thread without a lock: the poster makes its call
// (its allocation is its own), links it in with one atomic exchange and, when the box was empty,
// wakes the window's thread through an event counter (a system call, no lock of ours or of Qt's
// post queue, whose poster appends under a mutex the window's thread takes too). The window's
// thread runs what is queued, in posting order, from its event loop or when it asks (deliver).
// Calls still queued when the box goes are destroyed without running.

#include <atomic>
#include <functional>

class QSocketNotifier;

class WindowMailbox
{
public:
    // Made, and destroyed, on the window's thread.
    WindowMailbox();
    ~WindowMailbox();
    WindowMailbox(const WindowMailbox&) = delete;
    WindowMailbox& operator=(const WindowMailbox&) = delete;

    // Any thread.
    void post(std::function<void()> call);
    // The window's thread: runs what is queued now (calls posted meanwhile wait for the next turn).
    void deliver();

private:
    struct Node {
        std::function<void()> call;
        Node* next = nullptr;
    };
    static Node* inPostingOrder(Node* newestFirst);

    std::atomic<Node*> m_newest{nullptr};
    int m_wake = -1; // eventfd
    QSocketNotifier* m_watch = nullptr;
};
