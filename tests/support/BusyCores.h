#pragma once
// Threads that keep every core busy while they live: a loaded machine, where the threads of the
// engine and of libobs wait their turn and races open up.

#include <atomic>
#include <thread>
#include <vector>

class BusyCores
{
public:
    explicit BusyCores(unsigned threads = std::thread::hardware_concurrency())
    {
        for (unsigned i = 0; i < (threads ? threads : 2); ++i) {
            m_threads.emplace_back([this] {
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
