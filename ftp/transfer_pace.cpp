/*
 * Implements the time-limit arithmetic: every function takes the current time as an argument, so
 * it can be tested without a clock. TransferPace walks fixed windows forward from the transfer's
 * start, counts the bytes in the open window and remembers when bytes last moved. check() judges
 * that state and latches the first failure. StepDeadline starts from a base and adds each file's
 * time at the floor rate. The text helpers format the error reasons.
 */
#include "ftp/transfer_pace.h"

#include <algorithm>

namespace tessaro {

namespace {

// Rounds up to whole seconds, so 1001 ms gives "2 s" and 0 ms gives "0 s".
std::string seconds(std::chrono::milliseconds ms)
{
    return std::to_string((ms.count() + 999) / 1000) + " s";
}

}  // namespace

DeadlinePoint deadlineAfter(DeadlinePoint now, std::chrono::milliseconds span)
{
    if (span.count() < 0)
        return now;
    // Comparing against the remaining gap avoids overflowing the time_point. An unset deadline
    // stays unset.
    if (now == kNoDeadline || span >= std::chrono::duration_cast<std::chrono::milliseconds>(kNoDeadline - now))
        return kNoDeadline;
    return now + span;
}

TransferPace::TransferPace(std::uint64_t minRate, std::chrono::milliseconds window,
                           std::chrono::milliseconds stallLimit, DeadlinePoint start)
    : m_window(window.count() > 0 ? window : std::chrono::milliseconds(1)), m_stallLimit(stallLimit),
      m_windowStart(start), m_lastMoved(start)
{
    // Example: 1000 B/s over a 30000 ms window needs 30000 bytes. A product under 1000 truncates
    // to 0, which leaves no floor.
    if (minRate > 0 && window.count() > 0)
        m_need = minRate * static_cast<std::uint64_t>(window.count()) / 1000;
}

void TransferPace::moved(std::uint64_t bytes, DeadlinePoint now)
{
    if (bytes == 0)
        return;
    // Windows that ended are closed first, so the new bytes land in the window open at `now`.
    check(now);
    m_inWindow += bytes;
    m_lastMoved = now;
}

TransferPace::Verdict TransferPace::check(DeadlinePoint now)
{
    if (m_verdict != Verdict::Fine)
        return m_verdict;
    // A window that ended short says more than the last gap.
    while (m_need > 0 && now - m_windowStart >= m_window) {
        if (m_inWindow < m_need)
            return m_verdict = Verdict::TooSlow;
        m_windowStart += m_window;
        m_inWindow = 0;
    }
    if (m_stallLimit.count() > 0 && now - m_lastMoved >= m_stallLimit)
        return m_verdict = Verdict::Stalled;
    return m_verdict;
}

DeadlinePoint TransferPace::nextCheck() const
{
    // A stall limit of zero or less contributes no deadline.
    DeadlinePoint next = m_stallLimit.count() > 0 ? deadlineAfter(m_lastMoved, m_stallLimit) : kNoDeadline;
    if (m_need > 0) {
        // A window that has its bytes already cannot fail; the one after it can.
        const DeadlinePoint windowEnd = m_windowStart + m_window;
        const DeadlinePoint due = m_inWindow < m_need ? windowEnd : windowEnd + m_window;
        if (due < next)
            next = due;
    }
    return next;
}

void StepDeadline::start(DeadlinePoint now, std::chrono::milliseconds base, std::uint64_t minRate)
{
    // Either a zero base or a zero floor leaves the deadline inactive.
    m_active = base.count() > 0 && minRate > 0;
    m_minRate = minRate;
    m_start = now;
    m_deadline = m_active ? deadlineAfter(now, base) : kNoDeadline;
}

void StepDeadline::addFile(std::uint64_t bytes)
{
    if (!m_active)
        return;
    const std::uint64_t total = bytes + kPerFileBytes;
    // Whole milliseconds at the floor rate, rounded up.
    const std::uint64_t ms = total / m_minRate * 1000 + (total % m_minRate * 1000 + m_minRate - 1) / m_minRate;
    // Caps the added span at about a century.
    constexpr std::uint64_t kMaxMs = 100ull * 365 * 24 * 3600 * 1000;
    m_deadline = deadlineAfter(m_deadline, std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, kMaxMs))));
}

std::int64_t StepDeadline::allowedSeconds() const
{
    if (!m_active || m_deadline == kNoDeadline)
        return 0;
    // The cast truncates to whole seconds.
    return std::chrono::duration_cast<std::chrono::seconds>(m_deadline - m_start).count();
}

std::string replyTimeoutText(std::chrono::milliseconds timeout)
{
    return "Zeitüberschreitung: keine vollständige Antwort des Servers in " + seconds(timeout);
}

std::string stalledText(std::chrono::milliseconds timeout)
{
    return "Zeitüberschreitung: " + seconds(timeout) + " lang keine Daten übertragen";
}

std::string tooSlowText(std::uint64_t minRate, std::chrono::milliseconds window)
{
    return "Übertragung zu langsam: weniger als " + std::to_string(minRate) + " Bytes/s über " + seconds(window);
}

std::string stepDeadlineText(std::int64_t secs)
{
    return "Frist für die FTP-Übertragung abgelaufen (" + std::to_string(secs) + " s)";
}

}  // namespace tessaro
