// systemd-logind over D-Bus with sd-bus (libsystemd).

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "system/logind.h"

namespace tessaro {

// The self-move check keeps the descriptor open; otherwise the current one is closed before taking
// over the other's, which is left at -1.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void UniqueFd::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace logind {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// Owns one bus connection, a method call, its reply and its error.
class Call {
public:
    // Released in reverse order of creation; the sd-bus unref and free functions accept null, so
    // this also works after an open or send that failed partway. The connection is flushed before
    // it is closed.
    ~Call()
    {
        sd_bus_error_free(&m_error);
        sd_bus_message_unref(m_reply);
        sd_bus_message_unref(m_call);
        sd_bus_flush_close_unref(m_bus);
    }

    // Opens the bus and prepares `method`; false with an error text on failure.
    bool open(const char* method)
    {
        // sd-bus functions report failure as a negative errno value, which fail turns positive.
        int r = sd_bus_open_system(&m_bus);
        if (r < 0)
            return fail(r, "Keine Verbindung zum Systembus");
        // Lets logind ask the user (polkit) where the call needs it.
        sd_bus_set_allow_interactive_authorization(m_bus, 1);
        r = sd_bus_message_new_method_call(m_bus, &m_call, kService, kPath, kManager, method);
        if (r < 0)
            return fail(r, "D-Bus-Aufruf kann nicht angelegt werden");
        return true;
    }

    sd_bus_message* message() { return m_call; }

    bool send()
    {
        // The timeout is in microseconds: 90 s become 90000000, computed in 64 bits.
        const int r = sd_bus_call(m_bus, m_call, std::uint64_t(kCallTimeoutSeconds) * 1000000u, &m_error, &m_reply);
        if (r < 0) {
            // A D-Bus error reply, such as a refusal by logind or polkit, gives "message (name)";
            // other failures get the errno text.
            if (sd_bus_error_is_set(&m_error)) {
                m_text = std::string(m_error.message ? m_error.message : "") + " (" +
                         (m_error.name ? m_error.name : "") + ")";
                m_errno = -r;
                return false;
            }
            return fail(r, "D-Bus-Aufruf fehlgeschlagen");
        }
        return true;
    }

    sd_bus_message* reply() { return m_reply; }

    bool fail(int r, const char* what)
    {
        m_errno = -r;
        m_text = std::string(what) + ": " + std::strerror(-r);
        return false;
    }

    // Every failure is reported as ErrorCode::Io, with the caller's prefix before the stored text.
    Error error(const std::string& prefix) const
    {
        return Error{ErrorCode::Io, prefix + m_text, "", m_errno};
    }

private:
    sd_bus* m_bus = nullptr;
    sd_bus_message* m_call = nullptr;
    sd_bus_message* m_reply = nullptr;
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
    std::string m_text;
    int m_errno = 0;
};

// Steps run in order open, append the single boolean, send; the first one that fails ends the call
// with its error, and the reply itself is not read.
Status callWithBool(const char* method, bool value, const std::string& prefix)
{
    Call call;
    if (!call.open(method))
        return call.error(prefix);
    if (const int r = sd_bus_message_append(call.message(), "b", value ? 1 : 0); r < 0) {
        call.fail(r, "D-Bus-Aufruf kann nicht angelegt werden");
        return call.error(prefix);
    }
    if (!call.send())
        return call.error(prefix);
    return {};
}

}  // namespace

Status PowerOff(bool interactive)
{
    return callWithBool("PowerOff", interactive, "Das Ausschalten wurde vom System abgelehnt: ");
}

Status Suspend(bool interactive)
{
    return callWithBool("Suspend", interactive, "Der Energiesparmodus wurde vom System abgelehnt: ");
}

Result<UniqueFd> Inhibit(const std::string& what, const std::string& who, const std::string& why,
                         const std::string& mode)
{
    const std::string prefix = "Sperre gegen Ausschalten nicht erhalten: ";
    Call call;
    if (!call.open("Inhibit"))
        return call.error(prefix);
    if (const int r = sd_bus_message_append(call.message(), "ssss", what.c_str(), who.c_str(), why.c_str(),
                                            mode.c_str());
        r < 0) {
        call.fail(r, "D-Bus-Aufruf kann nicht angelegt werden");
        return call.error(prefix);
    }
    if (!call.send())
        return call.error(prefix);
    int fd = -1;
    // The reply carries one Unix file descriptor, type "h".
    if (const int r = sd_bus_message_read(call.reply(), "h", &fd); r < 0) {
        call.fail(r, "Antwort unlesbar");
        return call.error(prefix);
    }
    // The reply owns `fd` and closes it with the message: keep a copy of our
    // own, closed on exec so that no started program holds the lock.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return errnoError(prefix + "Deskriptor nicht kopierbar", "", errno);
    return UniqueFd(own);
}

}  // namespace logind

// m_fd is only assigned after the new lock is in hand; the move assignment then closes the old
// descriptor, so the two locks overlap briefly and a failure leaves the old one held.
Status InhibitorLock::take(const std::string& who, const std::string& why)
{
    Result<UniqueFd> fd = logind::Inhibit(m_what, who, why, m_mode);
    if (!fd)
        return fd.error();
    m_fd = std::move(*fd);
    return {};
}

}  // namespace tessaro
