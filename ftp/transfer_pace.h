#pragma once
// How fast a transfer must go, and how long a wait may last: the decisions
// behind the FTP client's time limits, as pure functions of the clock.
//
// - One deadline per reply: a server reply (a greeting of many lines, a
//   command's reply, a TLS handshake) must be complete within the reply
//   time-out counted from when it is awaited, however it trickles; bytes
//   that arrive do not start the time anew.
// - A floor for transfers (TransferPace): a transfer is cut when a whole
//   window (normally as long as the reply time-out) passes with fewer bytes
//   moved than floor x window, and when nothing at all moved for the reply
//   time-out. Windows follow each other from the start of the transfer, so
//   a fast start earns no credit for a later crawl.
// - A deadline for a whole step (StepDeadline): a base plus the time the
//   bytes sent take at the floor rate, added as each file begins, so a step
//   whose every transfer keeps to the floor is never cut by it.

#include <chrono>
#include <cstdint>
#include <string>

namespace tessaro {

using DeadlineClock = std::chrono::steady_clock;
using DeadlinePoint = DeadlineClock::time_point;

// No deadline.
inline constexpr DeadlinePoint kNoDeadline = DeadlinePoint::max();

// `now` + `span`, or kNoDeadline when that would not fit.
DeadlinePoint deadlineAfter(DeadlinePoint now, std::chrono::milliseconds span);

class TransferPace {
public:
    // `minRate` bytes per second (0: no floor) over windows of `window`;
    // nothing may stall longer than `stallLimit`.
    TransferPace(std::uint64_t minRate, std::chrono::milliseconds window, std::chrono::milliseconds stallLimit,
                 DeadlinePoint start);

    enum class Verdict { Fine, TooSlow, Stalled };

    // Records `bytes` more moved at `now` (bytes count for the window that
    // is open at `now`).
    void moved(std::uint64_t bytes, DeadlinePoint now);
    // Judges the windows that ended by `now`; once not Fine it stays so.
    Verdict check(DeadlinePoint now);
    // The next moment check() might find the transfer too slow or stalled
    // if no further byte moves: what a watchdog waits for.
    DeadlinePoint nextCheck() const;

    // The bytes a window needs (0: no floor).
    std::uint64_t windowNeed() const { return m_need; }

private:
    std::chrono::milliseconds m_window;
    std::chrono::milliseconds m_stallLimit;
    std::uint64_t m_need = 0;
    DeadlinePoint m_windowStart;
    DeadlinePoint m_lastMoved;
    std::uint64_t m_inWindow = 0;
    Verdict m_verdict = Verdict::Fine;
};

// The deadline of a whole step. Inactive (never passes) unless started
// with a base above zero and a floor above zero.
class StepDeadline {
public:
    // Every file counts this many bytes on top of its size: the commands
    // around it (folder, rename, reply) take time too.
    static constexpr std::uint64_t kPerFileBytes = 4096;

    void start(DeadlinePoint now, std::chrono::milliseconds base, std::uint64_t minRate);
    void stop() { m_active = false; }
    bool active() const { return m_active; }
    // A file of `bytes` begins: its time at the floor rate is added.
    void addFile(std::uint64_t bytes);
    // kNoDeadline when inactive.
    DeadlinePoint deadline() const { return m_active ? m_deadline : kNoDeadline; }
    bool passed(DeadlinePoint now) const { return m_active && now >= m_deadline; }
    // Seconds allowed in all so far (for the error text).
    std::int64_t allowedSeconds() const;

private:
    bool m_active = false;
    std::uint64_t m_minRate = 0;
    DeadlinePoint m_start;
    DeadlinePoint m_deadline = kNoDeadline;
};

// The texts of the time limits (the error lines' reasons).
std::string replyTimeoutText(std::chrono::milliseconds timeout);
std::string stalledText(std::chrono::milliseconds timeout);
std::string tooSlowText(std::uint64_t minRate, std::chrono::milliseconds window);
std::string stepDeadlineText(std::int64_t seconds);

}  // namespace tessaro
