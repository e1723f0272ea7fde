#pragma once
// A small pool of threads for the part of a run's work that does not touch
// the host: reading sources, deflate, cipher, writing and dating temporary
// files. Whoever runs the walk stays on its own thread, decides in order
// what is to be done, and takes the results back in that order (the backup
// walk: store/versioned_copy.cpp; the restore walk: restore/restore_engine.cpp).
//
// Tasks run in the order they were posted, each on whichever thread is free.
// A task must not call back into the host (status, log, pump, abort flag):
// those belong to the thread that owns the run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaro {

// The number of workers when the setting asks for the default: the number
// of cores, at least 1 and at most kMaxWorkers.
int defaultWorkerCount();
inline constexpr int kMaxWorkers = 16;
// A setting's value made usable: 0 or below gives defaultWorkerCount(),
// more than kMaxWorkers gives kMaxWorkers.
int effectiveWorkerCount(int setting);

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    // Lets the tasks posted so far finish, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);
    int size() const { return static_cast<int>(m_threads.size()); }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace tessaro
