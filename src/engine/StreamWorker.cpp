#include "engine/StreamWorker.h"

StreamWorker::Keeper::Keeper() : m_thread([this] { run(); }) {}

StreamWorker::Keeper::~Keeper()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_work.notify_all();
    m_thread.join();
}

void StreamWorker::Keeper::start(StreamWorker* worker)
{
    bool idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lastWaiting)
            m_lastWaiting->m_nextWaiting = worker;
        else
            m_firstWaiting = worker;
        m_lastWaiting = worker;
        ++m_waiting;
        idle = m_idle > 0;
    }
    if (idle)
        m_work.notify_one();
    else
        m_wake.notify_one(); // the keeper's thread makes one
}

void StreamWorker::Keeper::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_ended || m_waiting > m_idle + m_making; });
        if (m_ended) {
            m_ended = false;
            lock.unlock();
            for (auto it = m_pool.begin(); it != m_pool.end();) {
                if (it->ended) {
                    it->thread.join(); // it has left its loop: about to end, not blocked
                    it = m_pool.erase(it);
                } else {
                    ++it;
                }
            }
            lock.lock();
        } else if (m_waiting > m_idle + m_making) {
            ++m_making;
            lock.unlock();
            m_pool.emplace_back();
            Pooled* pooled = &m_pool.back();
            ++m_threadCount;
            pooled->thread = std::thread([this, pooled] { serve(pooled); });
            lock.lock();
        } else {
            lock.unlock();
            m_work.notify_all();
            for (Pooled& pooled : m_pool)
                pooled.thread.join(); // stopping: every worker is gone, so every thread ends
            m_pool.clear();
            return;
        }
    }
}

void StreamWorker::Keeper::serve(Pooled* self)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_making;
    ++m_idle;
    for (;;) {
        m_work.wait(lock, [this] { return m_firstWaiting || m_stopping; });
        if (!m_firstWaiting) {
            --m_idle; // stopping
            break;
        }
        StreamWorker* worker = m_firstWaiting;
        m_firstWaiting = worker->m_nextWaiting;
        if (!m_firstWaiting)
            m_lastWaiting = nullptr;
        worker->m_nextWaiting = nullptr;
        --m_waiting;
        --m_idle;
        lock.unlock();
        worker->run(); // done when it returns: the worker may be gone
        lock.lock();
        if (m_idle >= kIdleThreads && !m_firstWaiting)
            break;
        ++m_idle;
    }
    --m_threadCount;
    self->ended = true;
    m_ended = true;
    lock.unlock();
    m_wake.notify_one();
}

StreamWorker::StreamWorker(Keeper& keeper) : m_keeper(keeper)
{
    m_keeper.start(this);
}

StreamWorker::~StreamWorker()
{
    finish();
    join();
}

bool StreamWorker::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finishing)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void StreamWorker::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
}

void StreamWorker::join()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_joined.wait(lock, [this] { return m_done.load(); });
}

void StreamWorker::run()
{
    for (;;) {
        // Made (and freed) outside the lock: the queue is taken whole, by a swap that neither
        // allocates nor frees.
        std::deque<std::function<void()>> jobs;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_finishing || !m_jobs.empty(); });
            jobs.swap(m_jobs);
            if (jobs.empty()) {
                // Finishing, and nothing left. Told under the lock: once it is let go the worker
                // may be deleted (its owner sees done() and destroys it, which takes this lock first).
                m_done = true;
                m_joined.notify_all();
                return;
            }
        }
        for (std::function<void()>& job : jobs) {
            job();
            job = nullptr; // what it held goes now, not with the batch
        }
    }
}
