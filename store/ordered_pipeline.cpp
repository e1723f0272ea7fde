#include "store/ordered_pipeline.h"

#include <chrono>

namespace tessaro {

namespace {
// How often a waiting owner pumps: about as often as a single-threaded copy
// does after each block.
constexpr auto kIdleEvery = std::chrono::milliseconds(10);
}  // namespace

OrderedPipeline::OrderedPipeline(int workers, std::size_t maxInFlight, Idle idle)
    : m_idle(std::move(idle)), m_maxInFlight(maxInFlight < 1 ? 1 : maxInFlight), m_pool(workers)
{
}

OrderedPipeline::~OrderedPipeline()
{
    // Jobs still out end at their next block; the pool then joins them.
    m_abort.store(true);
}

void OrderedPipeline::submit(std::function<void(const std::atomic<bool>& abort)> job, std::function<void()> finish)
{
    takeReady();
    while (m_inFlight >= m_maxInFlight)
        waitForFront();
    auto done = std::make_shared<Done>();
    m_slots.push_back({done, std::move(finish)});
    ++m_inFlight;
    m_pool.post([this, done, job = std::move(job)] {
        job(m_abort);
        {
            std::lock_guard lock(m_mutex);
            done->value = true;
        }
        m_changed.notify_all();
    });
}

void OrderedPipeline::addNote(std::function<void()> note)
{
    if (!deferring()) {
        note();
        return;
    }
    m_slots.push_back({nullptr, std::move(note)});
}

bool OrderedPipeline::frontReady()
{
    const Slot& front = m_slots.front();
    if (!front.done)
        return true;
    std::lock_guard lock(m_mutex);
    return front.done->value;
}

void OrderedPipeline::runFront()
{
    Slot slot = std::move(m_slots.front());
    m_slots.pop_front();
    if (slot.done)
        --m_inFlight;
    const bool outer = m_running;
    m_running = true;
    if (slot.finish)
        slot.finish();
    m_running = outer;
}

void OrderedPipeline::takeReady()
{
    if (m_running)
        return;  // a finish that submits: the rest follows after it
    while (!m_slots.empty() && frontReady())
        runFront();
}

void OrderedPipeline::waitForFront()
{
    // Notes at the front run at once; then wait for the first job.
    while (!m_slots.empty() && !m_slots.front().done)
        runFront();
    if (m_slots.empty())
        return;
    const std::shared_ptr<Done> done = m_slots.front().done;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, kIdleEvery, [&] { return done->value; }))
                break;
        }
        if (m_idle)
            m_idle();
    }
    runFront();
    takeReady();
}

void OrderedPipeline::finishAll()
{
    while (!m_slots.empty())
        waitForFront();
}

}  // namespace tessaro
