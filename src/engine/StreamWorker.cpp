#include "engine/StreamWorker.h"

StreamWorker::Keeper::Keeper() : m_thread([this] { run(); }) {}

StreamWorker::Keeper::~Keeper()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StreamWorker::Keeper::start(StreamWorker* worker)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_toStart.push_back(worker);
    }
    m_wake.notify_one();
}

void StreamWorker::Keeper::ended(StreamWorker* worker)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_toJoin.push_back(worker);
    }
    m_wake.notify_one();
}

void StreamWorker::Keeper::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return (m_stopping && m_running == 0) || !m_toStart.empty() || !m_toJoin.empty(); });
        if (!m_toStart.empty()) {
            StreamWorker* worker = m_toStart.front();
            m_toStart.pop_front();
            lock.unlock();
            worker->m_thread = std::thread([worker] { worker->run(); });
            lock.lock();
            ++m_running;
        } else if (!m_toJoin.empty()) {
            StreamWorker* worker = m_toJoin.front();
            m_toJoin.pop_front();
            lock.unlock();
            // Posted at the very end of its run: the thread is about to end, not blocked.
            worker->m_thread.join();
            {
                // Notified under the worker's lock: once it is let go the worker may be deleted
                // (its owner sees done() and destroys it, which takes this lock first).
                std::lock_guard<std::mutex> workerLock(worker->m_mutex);
                worker->m_done = true;
                worker->m_joined.notify_all();
            }
            lock.lock();
            --m_running;
        } else {
            return; // stopping, and every worker started has been joined
        }
    }
}

StreamWorker::StreamWorker(Keeper& keeper) : m_keeper(keeper) { m_keeper.start(this); }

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
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_finishing || !m_jobs.empty(); });
            if (m_jobs.empty())
                break; // finishing, and nothing left
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
    m_keeper.ended(this);
}
