/*
 * Turns a worker-count setting into a thread count, and runs that many threads. The threads take
 * posted tasks from one shared queue, guarded by m_mutex and signalled through m_wake, until the
 * pool is destroyed.
 */
#include "store/worker_pool.h"

#include <algorithm>

namespace tessaro {

int defaultWorkerCount()
{
    // hardware_concurrency may report 0, which the clamp turns into 1, while 32 cores give 16.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxWorkers);
}

int effectiveWorkerCount(int setting)
{
    if (setting <= 0)
        return defaultWorkerCount();
    return std::min(setting, kMaxWorkers);
}

WorkerPool::WorkerPool(int threads)
{
    threads = std::max(threads, 1);
    m_threads.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            // Wakes on stop or on new work, and the queue is checked before the stop flag, so a
            // stopping pool still runs every queued task before its threads return.
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

}  // namespace tessaro
