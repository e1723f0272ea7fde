#pragma once
// systemd-logind over D-Bus (sd-bus), POSIX hosts only: switching off,
// standby and inhibitor locks.
//
// Every call opens its own connection to the system bus, makes one method
// call on org.freedesktop.login1.Manager and closes the connection again;
// nothing is cached, so a forked child never shares a connection. The bus
// is the one sd_bus_open_system finds: DBUS_SYSTEM_BUS_ADDRESS when set (the
// tests point it at a private dbus-daemon with a stand-in logind), else the
// standard system socket. Calls block the calling thread until logind
// answers or the call times out (kCallTimeoutSeconds; interactive calls may
// wait for the user to authorise them).

#include <string>

#include "system/result.h"

namespace tessaro {

// A file descriptor that is closed when its owner goes. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd = -1;
};

namespace logind {

inline constexpr int kCallTimeoutSeconds = 90;

// PowerOff(b interactive) / Suspend(b interactive). An error carries
// logind's (or the bus's) message.
Status PowerOff(bool interactive);
Status Suspend(bool interactive);

// Inhibit(s what, s who, s why, s mode) -> h. The lock lasts as long as the
// returned descriptor (close-on-exec, so programs started later do not
// keep it) stays open.
Result<UniqueFd> Inhibit(const std::string& what, const std::string& who, const std::string& why,
                         const std::string& mode);

}  // namespace logind

// One inhibitor lock of this process, held from take() until release(),
// another take() or the owner's end. A lock held by a process ends with the
// process in any case (logind watches the descriptor).
class InhibitorLock {
public:
    InhibitorLock(std::string what, std::string mode) : m_what(std::move(what)), m_mode(std::move(mode)) {}

    // Takes a fresh lock with `who` and `why` (replacing one already held,
    // the new one taken first so that there is no gap). On failure the old
    // lock, if any, is kept.
    Status take(const std::string& who, const std::string& why);
    void release() { m_fd.reset(); }
    bool held() const { return m_fd.valid(); }

private:
    std::string m_what;
    std::string m_mode;
    UniqueFd m_fd;
};

}  // namespace tessaro
