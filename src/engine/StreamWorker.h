#pragma once
// One thread that runs, in order, the calls on one broadcast's stream output that can wait on the
// network or on the output's own threads: starting it (libobs first waits for the end of its last
// stop, whose sender may be stuck on a full socket), stopping it, and releasing it (which waits
// for its threads). The GUI thread only posts. Once finished, the thread ends after its last job.
//
// The thread is started, and joined once it has ended, by a Keeper's thread, never by the caller:
// making and joining a thread waits for process-wide locks (the C library's cache of thread
// stacks, the address space for the stack's mapping) that other threads hold, and on a loaded
// machine a holder may wait long for a core. Jobs posted before the thread runs wait in the queue.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class StreamWorker
{
public:
    // Starts and joins the threads of its workers on a thread of its own. Outlives them: its
    // destructor joins every thread it started, then its own.
    class Keeper
    {
    public:
        Keeper();
        ~Keeper();
        Keeper(const Keeper&) = delete;
        Keeper& operator=(const Keeper&) = delete;

    private:
        friend class StreamWorker;
        void start(StreamWorker* worker);
        void ended(StreamWorker* worker);
        void run();

        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::deque<StreamWorker*> m_toStart;
        std::deque<StreamWorker*> m_toJoin;
        int m_running = 0; // started and not joined yet
        bool m_stopping = false;
        std::thread m_thread;
    };

    explicit StreamWorker(Keeper& keeper);
    // Finishes, and waits until the queued jobs have run and the thread is joined.
    ~StreamWorker();
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;

    // False when the worker is finishing: the job does not run.
    bool post(std::function<void()> job);
    // No more jobs: the thread ends after running what is queued.
    void finish();
    // Finished, every job has run and the thread is joined (the worker can go at once).
    bool done() const { return m_done; }
    // Waits until done().
    void join();

private:
    void run();

    Keeper& m_keeper;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_finishing = false;
    std::condition_variable m_joined;
    std::atomic<bool> m_done{false};
    std::thread m_thread; // made and joined on the keeper's thread
};
