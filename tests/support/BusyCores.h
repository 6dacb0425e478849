#pragma once
// Threads that keep every core busy while they live: a loaded machine, where the threads of the
// engine and of libobs wait their turn and races open up. Idle ones spin in the idle scheduling
// class, a document conversion's: busy with work of the conversion's own priority, not ahead of it.

#include <atomic>
#include <thread>
#include <vector>

#include <sched.h>

class BusyCores
{
public:
    enum Priority { Ordinary, Idle };

    explicit BusyCores(unsigned threads = std::thread::hardware_concurrency(), Priority priority = Ordinary)
    {
        for (unsigned i = 0; i < (threads ? threads : 2); ++i) {
            m_threads.emplace_back([this, priority] {
                if (priority == Idle) {
                    const sched_param none{};
                    ::sched_setscheduler(0, SCHED_IDLE, &none); // this thread's alone
                }
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
