#pragma once
// Switching the computer off or to standby, and the block reason shown while
// a due backup holds up the end of the session. One interface so that tests
// install a recording fake (setPowerControl) and never reach the real thing.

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
};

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
    std::vector<std::string> calls;
    bool refuseSuspend = false;
};

}  // namespace tessaro
