/*
 * One background thread, started by the first arm, waits on a condition variable until the armed
 * deadline passes, then sets the expired flag and calls the callback. All state sits under one
 * mutex. The callback runs with that mutex held, so it must not call arm, disarm or expired.
 */
#include "ftp/deadline_watch.h"

namespace tessaro {

DeadlineWatch::DeadlineWatch(std::function<void()> onExpiry) : m_onExpiry(std::move(onExpiry)) {}

DeadlineWatch::~DeadlineWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void DeadlineWatch::arm(DeadlinePoint deadline)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        // Re-arming while still armed keeps an expiry that was already recorded.
        if (!m_armed)
            m_expired = false;
        m_armed = true;
        m_deadline = deadline;
    }
    m_changed.notify_all();
}

bool DeadlineWatch::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool expired = m_expired;
    m_armed = false;
    m_expired = false;
    return expired;
}

bool DeadlineWatch::expired() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_expired;
}

void DeadlineWatch::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        // Once expired, the loop sleeps until the next change, so the callback fires once per arm.
        if (!m_armed || m_expired) {
            m_changed.wait(lock);
            continue;
        }
        if (m_deadline == kNoDeadline) {
            m_changed.wait(lock);
            continue;
        }
        if (DeadlineClock::now() < m_deadline) {
            // The loop checks again after waking because the deadline may have moved.
            m_changed.wait_until(lock, m_deadline);
            continue;
        }
        m_expired = true;
        if (m_onExpiry)
            m_onExpiry();
    }
}

}  // namespace tessaro
