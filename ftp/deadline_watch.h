#pragma once
// A watchdog for blocking network calls: armed with a deadline before a
// call that may block (a reply, a TLS handshake, a transfer), it runs its
// expiry function on its own thread when the deadline passes before it is
// disarmed. The FTP client's expiry function shuts the sockets down, which
// ends the blocked call at once (with an error the client then reports as
// the time-out), however the call reads: byte by byte, line by line, or
// inside the TLS library.
//
// The expiry function runs with the watch's lock held, so once disarm()
// has returned it is neither running nor going to run for that arming.
// One thread per watch, started at the first arm() and ended with the
// object.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ftp/transfer_pace.h"

namespace tessaro {

class DeadlineWatch {
public:
    explicit DeadlineWatch(std::function<void()> onExpiry);
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    // Arms (or moves the deadline of an armed watch). An expired watch stays
    // expired until disarmed.
    void arm(DeadlinePoint deadline);
    // Disarms; true when the deadline passed while armed (the expiry
    // function ran).
    bool disarm();
    bool expired() const;

private:
    void loop();

    std::function<void()> m_onExpiry;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    DeadlinePoint m_deadline = kNoDeadline;
    bool m_armed = false;
    bool m_expired = false;
    bool m_quit = false;
};

}  // namespace tessaro
