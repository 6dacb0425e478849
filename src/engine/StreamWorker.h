#pragma once
// Runs, in order, the calls on one broadcast's stream output that can wait on the network or on the
// output's own threads: starting it (libobs first waits for the end of its last stop, whose sender
// may be stuck on a full socket), stopping it, and releasing it (which waits for its threads). The
// GUI thread only posts. Once finished, the worker is done after its last job.
//
// A worker runs on a thread of its Keeper's pool, not on one of its own: the threads stay for the
// next broadcasts. Making and joining a thread waits for process-wide locks (the C library's cache
// of thread stacks, the address space for the stack's mapping) that other threads hold, and each new
// thread is given an allocator arena of its own: what a broadcast's start allocates on its worker
// (the encoders' buffers) would land in another arena each time and stay there, free, after the
// broadcast. A pooled thread allocates from the same arena broadcast after broadcast.
//
// No lock the GUI thread takes is held by a worker's thread while it allocates, frees or runs a job:
// a job queue is taken whole (one swap), and the pool links waiting workers into a list of their own.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class StreamWorker
{
public:
    // The threads the workers run on. Outlives its workers: its destructor ends and joins every
    // thread of the pool, then its own.
    class Keeper
    {
    public:
        Keeper();
        ~Keeper();
        Keeper(const Keeper&) = delete;
        Keeper& operator=(const Keeper&) = delete;

        // Threads of the pool (busy or idle), for tests.
        int threads() const { return m_threadCount.load(); }

    private:
        friend class StreamWorker;
        // A pool thread, made and joined on the keeper's thread.
        struct Pooled {
            std::thread thread;
            std::atomic<bool> ended{false};
        };
        void start(StreamWorker* worker);
        void run();
        void serve(Pooled* self);

        // Idle threads kept for the next workers; a thread idle beyond these ends.
        static constexpr int kIdleThreads = 3;
        std::mutex m_mutex;
        std::condition_variable m_wake;         // the keeper's thread
        std::condition_variable m_work;         // idle pool threads
        StreamWorker* m_firstWaiting = nullptr; // workers waiting for a thread, in order
        StreamWorker* m_lastWaiting = nullptr;
        int m_waiting = 0;
        int m_idle = 0;
        int m_making = 0;     // threads asked of the keeper's thread and not yet serving
        bool m_ended = false; // a pool thread has ended and waits to be joined
        bool m_stopping = false;
        std::atomic<int> m_threadCount{0};
        std::list<Pooled> m_pool; // the keeper's thread alone
        std::thread m_thread;
    };

    explicit StreamWorker(Keeper& keeper);
    // Finishes, and waits until the queued jobs have run.
    ~StreamWorker();
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;

    // False when the worker is finishing: the job does not run.
    bool post(std::function<void()> job);
    // No more jobs: the worker is done after running what is queued.
    void finish();
    // Finished and every job has run: its thread no longer touches it (the worker can go at once).
    bool done() const { return m_done; }
    // Waits until done().
    void join();

private:
    // On a pool thread: runs the jobs until the worker is finished and they are all done.
    void run();

    Keeper& m_keeper;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_finishing = false;
    std::condition_variable m_joined;
    std::atomic<bool> m_done{false};
    StreamWorker* m_nextWaiting = nullptr; // guarded by the keeper's mutex
};
