#pragma once
// Work done on a WorkerPool and taken back in the order it was handed over.
//
// The owner's thread (the one that talks to the host) submits jobs and adds
// notes; each job runs on a worker, and its `finish` then runs on the
// owner's thread. Finishes and notes run strictly in the order they were
// submitted, whatever order the workers end in, so whatever they report
// (log lines, status, counters) comes out as if one thread had done all.
// While a finish or note runs, deferring() is false: what it reports goes
// out at once, in its place.
//
// At most maxInFlight jobs are submitted and not yet finished (submit waits
// for the oldest one), so memory stays flat however long the walk.
//
// Waiting happens on the owner's thread and calls `idle` every few
// milliseconds: the place to pump the host's events and to pass its abort
// flag on to the jobs (abortFlag(), read by the jobs between blocks).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "store/worker_pool.h"

namespace tessaro {

class OrderedPipeline {
public:
    using Idle = std::function<void()>;

    OrderedPipeline(int workers, std::size_t maxInFlight, Idle idle);
    // Waits for the jobs still running; their finishes are not run.
    ~OrderedPipeline();
    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // `job` runs on a worker and is given the abort flag; `finish` runs on
    // the owner's thread in order. Runs whatever is ready first, and waits
    // while maxInFlight jobs are out.
    void submit(std::function<void(const std::atomic<bool>& abort)> job, std::function<void()> finish);
    // Runs `note` in order: at once when nothing waits before it.
    void addNote(std::function<void()> note);
    // Whether something reported now must wait (jobs or notes are queued
    // and none of their finishes is running).
    bool deferring() const { return !m_running && !m_slots.empty(); }
    // Runs the finishes and notes at the front whose jobs are done.
    void takeReady();
    // Waits for every job and runs every finish and note.
    void finishAll();
    // Tells the jobs to stop (they end with an error between blocks).
    void abort() { m_abort.store(true); }
    bool aborting() const { return m_abort.load(); }
    std::size_t inFlight() const { return m_inFlight; }

private:
    struct Done {
        bool value = false;  // guarded by m_mutex
    };
    struct Slot {
        std::shared_ptr<Done> done;  // null for a note
        std::function<void()> finish;
    };
    bool frontReady();
    void runFront();
    void waitForFront();

    Idle m_idle;
    std::size_t m_maxInFlight;
    std::size_t m_inFlight = 0;
    bool m_running = false;
    std::deque<Slot> m_slots;
    std::atomic<bool> m_abort{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    WorkerPool m_pool;  // last: its threads end before the rest goes
};

}  // namespace tessaro
