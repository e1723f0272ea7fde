// Power control on POSIX hosts through systemd-logind. The calls go to
// logind's D-Bus interface with busctl (started directly, never through a
// shell); the block reason is a logind delay inhibitor held by a
// systemd-inhibit child process for as long as it is registered.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system/power.h"

namespace tessaro {
namespace {

// Runs a program and waits for it; returns its exit code or -1.
int runAndWait(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* kLogind[] = {"busctl", "call", "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager"};

std::vector<std::string> logindCall(const std::string& method)
{
    std::vector<std::string> argv(std::begin(kLogind), std::end(kLogind));
    argv.push_back(method);
    argv.push_back("b");
    argv.push_back("false");  // not interactive
    return argv;
}

class LogindPowerControl : public PowerControl {
public:
    ~LogindPowerControl() override { ClearShutdownBlockReason(); }

    bool ShutdownPC(unsigned /*flags*/) override { return runAndWait(logindCall("PowerOff")) == 0; }

    Status SuspendPC() override
    {
        const int rc = runAndWait(logindCall("Suspend"));
        if (rc != 0)
            return Error{ErrorCode::Io, "Der Energiesparmodus wurde vom System abgelehnt (Code " + std::to_string(rc) + ")"};
        return {};
    }

    bool SetShutdownBlockReason(const std::string& text) override
    {
        ClearShutdownBlockReason();
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            const std::string why = "--why=" + text;
            ::execlp("systemd-inhibit", "systemd-inhibit", "--what=shutdown:sleep", "--mode=delay", "--who=tessaro",
                     why.c_str(), "sleep", "infinity", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_inhibitor = pid;
        return true;
    }

    bool ClearShutdownBlockReason() override
    {
        if (m_inhibitor <= 0)
            return false;
        ::kill(m_inhibitor, SIGTERM);
        while (::waitpid(m_inhibitor, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_inhibitor = -1;
        return true;
    }

private:
    pid_t m_inhibitor = -1;
};

PowerControl* g_fake = nullptr;

}  // namespace

PowerControl& powerControl()
{
    static LogindPowerControl real;
    return g_fake ? *g_fake : real;
}

void setPowerControl(PowerControl* fake)
{
    g_fake = fake;
}

}  // namespace tessaro
