// Power control on Windows through the Win32 calls: ExitWindowsEx,
// SetSuspendState (powrprof) and the shutdown block reason of user32.

#include <string>
#include <string_view>

#include "system/power.h"
#include "system/win_support.h"

#include <powrprof.h>

namespace tessaro {

static_assert(EWX_SHUTDOWN_ == EWX_SHUTDOWN && EWX_FORCE_ == EWX_FORCE, "flags go to ExitWindowsEx unchanged");

namespace {

HWND g_blockWindow = nullptr;

// Switching off and standby need SeShutdownPrivilege, which ordinary users
// hold but have disabled. Returns 0 when it is enabled, else the error.
DWORD enableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return GetLastError();
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD err = 0;
    if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &tp.Privileges[0].Luid))
        err = GetLastError();
    else if (!AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr))
        err = GetLastError();
    else
        err = GetLastError();  // ERROR_NOT_ALL_ASSIGNED when the user does not hold it
    CloseHandle(token);
    return err;
}

// The block reason calls are looked up at each use rather than linked, so
// the program still starts where user32 lacks them.
template <typename Fn>
Fn user32Function(const char* name)
{
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return nullptr;
    const FARPROC proc = GetProcAddress(user32, name);
    if (!proc)
        return nullptr;
    // Through void(*)(), which converts to any function pointer type without
    // a -Wcast-function-type warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

using BlockReasonCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
using BlockReasonDestroy = BOOL(WINAPI*)(HWND);

class Win32PowerControl : public PowerControl {
public:
    bool ShutdownPC(unsigned flags) override
    {
        if (enableShutdownPrivilege() != 0)
            return false;
        return ExitWindowsEx(flags, 0) != 0;
    }

    Status SuspendPC() override
    {
        DWORD err = enableShutdownPrivilege();
        if (err == 0) {
            // Not hibernate, not forced, wake-up events stay enabled.
            if (SetSuspendState(FALSE, FALSE, FALSE))
                return {};
            err = GetLastError();
        }
        return Error{ErrorCode::Io, "Der Energiesparmodus wurde vom System abgelehnt (" + win::systemMessage(err) + ")",
                     "", static_cast<int>(err)};
    }

    // ShutdownBlockReasonCreate replaces a reason the window already has.
    bool SetShutdownBlockReason(const std::string& text) override
    {
        if (!g_blockWindow)
            return false;
        const auto create = user32Function<BlockReasonCreate>("ShutdownBlockReasonCreate");
        if (!create)
            return false;
        const std::wstring wText = win::toWide(text);
        return create(g_blockWindow, wText.c_str()) != 0;
    }

    bool ClearShutdownBlockReason() override
    {
        if (!g_blockWindow)
            return false;
        const auto destroy = user32Function<BlockReasonDestroy>("ShutdownBlockReasonDestroy");
        if (!destroy)
            return false;
        return destroy(g_blockWindow) != 0;
    }
    // No clean-up at exit: the reason goes with its window.

    // Windows asks every program before the session ends
    // (WM_QUERYENDSESSION), and the program answers by running the due
    // backup then; there is no lock to hold beforehand.
    bool HoldShutdownBlock(const std::string& /*why*/) override { return false; }
    void ReleaseShutdownBlock() override {}
};

PowerControl* g_fake = nullptr;

}  // namespace

std::unique_ptr<PowerControl> makeHostPowerControl()
{
    return std::make_unique<Win32PowerControl>();
}

PowerControl& powerControl()
{
    static Win32PowerControl real;
    return g_fake ? *g_fake : real;
}

void setPowerControl(PowerControl* fake)
{
    g_fake = fake;
}

bool IsWindowsNT6()
{
    // GetVersionExW reports what the manifest declares: without a
    // compatibility entry for later versions, 6 on every Windows since Vista.
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    const BOOL ok = GetVersionExW(&info);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return ok && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 6;
}

void setShutdownBlockWindow(void* hwnd)
{
    g_blockWindow = static_cast<HWND>(hwnd);
}

}  // namespace tessaro
