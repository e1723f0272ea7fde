// TShortcutLink on Windows: shell links through IShellLinkW and
// IPersistFile, special folders from the shell.

#include <string>

#include "system/shortcut_link.h"
#include "system/win_support.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace tessaro {
namespace {

// Asks the shell for the folder's item list, turns it into a path and frees the list. A failed
// look-up or conversion gives an empty string, and owner may be null.
std::string specialFolder(void* owner, int csidl)
{
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(static_cast<HWND>(owner), csidl, &pidl)) || !pidl)
        return {};
    wchar_t path[MAX_PATH + 1] = {};
    const BOOL ok = SHGetPathFromIDListW(pidl, path);
    CoTaskMemFree(pidl);
    return ok ? win::toUtf8(path) : std::string();
}

// COM for the calling thread while it lives; a thread already initialised
// (Qt's does it for OLE) is left as it is.
class ComScope {
public:
    // S_FALSE (already initialised in the same mode) still counts as success and needs its own
    // CoUninitialize. A thread in the other apartment mode fails here and keeps COM as it was.
    ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    HRESULT m_hr;
};

template <typename T>
class ComPtr {
public:
    // Releases the interface once at scope end, so every return path of Write drops what it
    // obtained.
    ~ComPtr()
    {
        if (p)
            p->Release();
    }
    T* p = nullptr;
};

}  // namespace

const char* TShortcutLink::linkExtension()
{
    return ".lnk";
}

std::string TShortcutLink::DesktopFolder() const
{
    return specialFolder(m_owner, CSIDL_DESKTOPDIRECTORY);
}

std::string TShortcutLink::ProgramsFolder() const
{
    return specialFolder(m_owner, CSIDL_PROGRAMS);
}

std::string TShortcutLink::StartFolder() const
{
    return specialFolder(m_owner, CSIDL_STARTMENU);
}

std::string TShortcutLink::StartupFolder() const
{
    return specialFolder(m_owner, CSIDL_STARTUP);
}

Status TShortcutLink::Write() const
{
    // Declared before the interface holders, so they are destroyed, and release, before COM is
    // uninitialised.
    ComScope com;
    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link.p));
    if (FAILED(hr))
        return Error{ErrorCode::Io, kShortcutWriteError + std::string(" (") + win::systemMessage(DWORD(hr)) + ")",
                     fShortcutFile, static_cast<int>(hr)};
    // As the shell takes them; results are not examined.
    link.p->SetPath(win::toWide(fTarget).c_str());
    link.p->SetWorkingDirectory(win::toWide(fWorkingDir).c_str());
    link.p->SetArguments(win::toWide(fArguments).c_str());
    link.p->SetDescription(win::toWide(fDescription).c_str());
    link.p->SetShowCmd(fShowCmd);
    // The high byte holds the modifier flags (0x02 Ctrl, 0x04 Alt) and the low byte the stored
    // character code as the virtual key, so a stored 0x54 gives 0x0654.
    link.p->SetHotkey(static_cast<WORD>(fHotKey | 0x0600));  // with Ctrl and Alt
    link.p->SetIconLocation(win::toWide(fIconLocation).c_str(), fIconNumber);

    ComPtr<IPersistFile> file;
    hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    if (SUCCEEDED(hr))
        hr = file.p->Save(win::toWide(fShortcutFile).c_str(), TRUE);
    // Any result but S_OK, a failed QueryInterface included, is reported with the HRESULT as the
    // system error.
    if (hr != S_OK)
        return Error{ErrorCode::Io, kShortcutWriteError, fShortcutFile, static_cast<int>(hr)};
    return {};
}

}  // namespace tessaro
