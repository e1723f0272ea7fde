// Host services on Windows.

#include <climits>
#include <string>
#include <string_view>

#include "system/host.h"
#include "system/win_support.h"

#include <objbase.h>
#include <shellapi.h>

namespace tessaro {

namespace {

// The value of an environment variable; empty when it is not set.
std::wstring environmentValue(const wchar_t* name)
{
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    if (got == 0 || got >= n)
        return {};
    value.resize(got);
    return value;
}

int shellExecute(const wchar_t* verb, const std::string& file, const std::string& parameters,
                 const std::string& workDir, int showCmd)
{
    if (file.empty())
        return kShellFileNotFound;
    // The handlers of some file types are shell extensions, which are COM
    // objects; ShellExecuteW wants COM on the calling thread. The window
    // program has it already (S_FALSE, or RPC_E_CHANGED_MODE when Qt chose
    // another apartment: then it stays as it is), tessarocli does not.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wFile = win::toWide(file);
    const std::wstring wParams = win::toWide(parameters);
    const std::wstring wDir = win::toWide(workDir);
    // The parameters go as one text: the started program splits them by
    // its own rules, as it would from any other caller.
    const HINSTANCE r = ShellExecuteW(nullptr, verb, wFile.c_str(), wParams.empty() ? nullptr : wParams.c_str(),
                                      wDir.empty() ? nullptr : wDir.c_str(), showCmd);
    if (SUCCEEDED(com))
        CoUninitialize();
    // Not a real instance handle: above 32 is success, at most 32 an
    // SE_ERR_ code (the same numbers as the kShell constants).
    const INT_PTR code = reinterpret_cast<INT_PTR>(r);
    if (code > INT_MAX)
        return kShellOk;
    return static_cast<int>(code);
}

}  // namespace

// %TEMP% of the user, which lies in the user's profile and is closed to
// other users by its ACL: the private folder that POSIX has to make itself.
Result<std::string> TempPath()
{
    std::wstring buf(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n > buf.size()) {
        buf.assign(n, L'\0');
        n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n == 0 || n > buf.size())
        return win::systemError("Temporärer Ordner kann nicht ermittelt werden", "", GetLastError());
    buf.resize(n);
    if (buf.back() != L'\\')
        buf.push_back(L'\\');
    // TEMP may name a folder that is not there (any more).
    const std::wstring dir = buf.substr(0, buf.size() - 1);
    if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(dir.c_str(), nullptr)) {
        const DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS)
            return win::systemError("Temporärer Ordner kann nicht angelegt werden", win::toUtf8(dir), err);
    }
    return win::toUtf8(buf);
}

namespace {

std::vector<std::string> splitWide(const wchar_t* commandLine, bool& ok)
{
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(commandLine, &n);
    ok = wide != nullptr;
    std::vector<std::string> out;
    if (!wide)
        return out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(win::toUtf8(wide[i]));
    LocalFree(wide);
    return out;
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    // An empty line would give this program's own path.
    if (commandLine.empty())
        return {std::string()};
    bool ok = false;
    return splitWide(win::toWide(commandLine).c_str(), ok);
}

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    bool ok = false;
    std::vector<std::string> out = splitWide(GetCommandLineW(), ok);
    if (!ok)
        return std::vector<std::string>(argv, argv + argc);
    return out;
}

std::string defaultsFilePath()
{
    if (const std::wstring p = environmentValue(L"TESSARO_INI"); !p.empty())
        return win::toUtf8(p);
    std::wstring dir(MAX_PATH + 1, L'\0');
    UINT n = GetWindowsDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (n > dir.size()) {
        dir.assign(n, L'\0');
        n = GetWindowsDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    }
    if (n == 0 || n > dir.size())
        dir = L"C:\\Windows";  // not expected to happen; the usual place
    else
        dir.resize(n);
    // Only a Windows directory at a drive root ends in a backslash.
    if (dir.back() != L'\\')
        dir.push_back(L'\\');
    return win::toUtf8(dir + L"tessaro.ini");
}

int ShellOpen(const std::string& file, const std::string& parameters, const std::string& workDir, int showCmd)
{
    return shellExecute(L"open", file, parameters, workDir, showCmd);
}

// "runas" brings up the elevation prompt; declining it comes back as a
// code of 32 or less like any other failure.
int ShellOpenAsAdmin(const std::string& file, const std::string& parameters, const std::string& workDir, int showCmd)
{
    return shellExecute(L"runas", file, parameters, workDir, showCmd);
}

}  // namespace tessaro
