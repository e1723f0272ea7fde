#pragma once
// Switching the computer off or to standby, the block reason shown while a
// due backup holds up the end of the session, and the lock that keeps the
// computer on while a daily backup is due. One interface so that tests
// install a recording fake (setPowerControl) and never reach the real thing.
//
// POSIX: systemd-logind over D-Bus (system/logind.h): PowerOff and Suspend
// with interactive authorisation; the block reason and the due-backup lock
// are logind *block* inhibitors for shutdown and sleep with who "tessaro"
// and the reason as why, each held through its own descriptor. Windows:
// ExitWindowsEx with the shutdown privilege, SetSuspendState, the window's
// ShutdownBlockReasonCreate/Destroy; there the due-backup lock does not
// exist (the end-of-session query does that job).

#include <memory>
#include <string>
#include <vector>

#include "system/result.h"

namespace tessaro {

// Flags as the Windows call takes them; the program passes both.
inline constexpr unsigned EWX_SHUTDOWN_ = 0x1;
inline constexpr unsigned EWX_FORCE_ = 0x4;

class PowerControl {
public:
    virtual ~PowerControl() = default;
    // Switches the computer off; false when the system refused (silent).
    virtual bool ShutdownPC(unsigned flags) = 0;
    // Standby; a refusal comes back with the system's message.
    virtual Status SuspendPC() = 0;
    // Registers (replacing) / removes the reason shown while the end of the
    // session waits for a backup. false when the host has no means or fails.
    virtual bool SetShutdownBlockReason(const std::string& text) = 0;
    virtual bool ClearShutdownBlockReason() = 0;
    // Holds (replacing) / lets go of the lock that keeps the computer from
    // being switched off or sent to standby while a daily backup is due,
    // with `why` shown to whoever tries. false when the host has no such
    // lock or refuses it; nothing is held then.
    virtual bool HoldShutdownBlock(const std::string& why) = 0;
    virtual void ReleaseShutdownBlock() = 0;
};

// Who the locks name.
inline constexpr const char* kInhibitWho = "tessaro";

// A fresh instance of the host's real implementation, for tests that point
// it at a stand-in (a private D-Bus with a fake logind); the program itself
// uses powerControl().
std::unique_ptr<PowerControl> makeHostPowerControl();

// True when the platform is Windows NT and reports the major version 6
// exactly (the program declares no later version in its manifest, so every
// Windows from Vista on reports 6). Always false on other hosts.
bool IsWindowsNT6();

// The instance in use: the host's real one unless a fake was installed.
PowerControl& powerControl();
// Installs a fake (nullptr restores the real one). Not owned.
void setPowerControl(PowerControl* fake);

// The window the real block reason belongs to: Windows shows the reason
// beside that window, which must be a top-level window of the thread that
// calls SetShutdownBlockReason (the main window; pass its native handle,
// QWidget::winId()). Until one is set, SetShutdownBlockReason returns
// false there. Not owned; set nullptr before the window goes. Other hosts
// need no window and ignore it.
#ifdef _WIN32
void setShutdownBlockWindow(void* hwnd);
#else
inline void setShutdownBlockWindow(void* /*hwnd*/) {}
#endif

// Records every call; refuses standby when told to.
class RecordingPowerControl : public PowerControl {
public:
    bool ShutdownPC(unsigned flags) override
    {
        calls.push_back("ShutdownPC " + std::to_string(flags));
        return true;
    }
    Status SuspendPC() override
    {
        calls.push_back("SuspendPC");
        if (refuseSuspend)
            return Error{ErrorCode::Io, "Standby abgelehnt"};
        return {};
    }
    bool SetShutdownBlockReason(const std::string& text) override
    {
        calls.push_back("SetShutdownBlockReason " + text);
        return true;
    }
    bool ClearShutdownBlockReason() override
    {
        calls.push_back("ClearShutdownBlockReason");
        return true;
    }
    bool HoldShutdownBlock(const std::string& why) override
    {
        calls.push_back("HoldShutdownBlock " + why);
        blockHeld = !refuseBlock;
        return blockHeld;
    }
    void ReleaseShutdownBlock() override
    {
        calls.push_back("ReleaseShutdownBlock");
        blockHeld = false;
    }
    std::vector<std::string> calls;
    bool refuseSuspend = false;
    bool refuseBlock = false;  // HoldShutdownBlock fails
    bool blockHeld = false;
};

}  // namespace tessaro
