// Power control on POSIX hosts through systemd-logind over D-Bus (sd-bus,
// system/logind.h). No program is started for it.

#include "system/logind.h"
#include "system/power.h"

namespace tessaro {
namespace {

constexpr const char* kWhat = "shutdown:sleep";
constexpr const char* kMode = "block";

class LogindPowerControl : public PowerControl {
public:
    // logind decides about the whole machine; the Windows flags (shutdown,
    // force) have no counterpart and the call always switches off. With
    // interactive authorisation the desktop may ask for a password where
    // the user may not switch off on their own.
    bool ShutdownPC(unsigned /*flags*/) override { return static_cast<bool>(logind::PowerOff(true)); }

    Status SuspendPC() override { return logind::Suspend(true); }

    // The block reason of the end-of-session backup, a lock of its own.
    bool SetShutdownBlockReason(const std::string& text) override
    {
        return static_cast<bool>(m_blockReason.take(kInhibitWho, text));
    }

    bool ClearShutdownBlockReason() override
    {
        const bool was = m_blockReason.held();
        m_blockReason.release();
        return was;
    }

    bool HoldShutdownBlock(const std::string& why) override
    {
        if (m_dueBackup.take(kInhibitWho, why))
            return true;
        // Nothing may stay held that the caller believes released.
        m_dueBackup.release();
        return false;
    }

    void ReleaseShutdownBlock() override { m_dueBackup.release(); }

private:
    InhibitorLock m_blockReason{kWhat, kMode};
    InhibitorLock m_dueBackup{kWhat, kMode};
};

PowerControl* g_fake = nullptr;

}  // namespace

std::unique_ptr<PowerControl> makeHostPowerControl()
{
    return std::make_unique<LogindPowerControl>();
}

PowerControl& powerControl()
{
    static LogindPowerControl real;
    return g_fake ? *g_fake : real;
}

void setPowerControl(PowerControl* fake)
{
    g_fake = fake;
}

bool IsWindowsNT6()
{
    return false;
}

}  // namespace tessaro
