// The run lock on Windows: LockFileEx() on a lock file. The system releases
// the lock when the handle is closed, also when the process is ended. The
// lock file stays (deleting it while another run has it open would leave a
// file pending deletion that nobody can open).

#include "system/file_lock.h"
#include "system/win_support.h"

namespace tessaro {

namespace {

// The locked byte: far beyond any note, so the note stays readable (a
// region locked with LockFileEx cannot be read through another handle).
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

FileLock FileLock::tryLock(const std::string& lockFile)
{
    FileLock lock;
    lock.m_path = lockFile;
    const std::wstring wide = win::toWide(lockFile);
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_SHARING_VIOLATION)
            lock.m_state = State::Busy;
        else
            lock.m_reason = win::systemMessage(err);
        return lock;
    }
    OVERLAPPED ov{};
    ov.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(h);
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
            lock.m_state = State::Busy;
        else
            lock.m_reason = win::systemMessage(err);
        return lock;
    }
    lock.m_state = State::Held;
    lock.m_handle = reinterpret_cast<std::intptr_t>(h);
    return lock;
}

void FileLock::release()
{
    if (m_state != State::Held)
        return;
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    OVERLAPPED ov{};
    ov.OffsetHigh = kLockOffsetHigh;
    (void)::UnlockFileEx(h, 0, 1, 0, &ov);
    ::CloseHandle(h);
    m_handle = -1;
    m_state = State::Unavailable;
}

bool FileLock::setNote(std::string_view text)
{
    if (m_state != State::Held)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))
        return false;
    DWORD written = 0;
    return ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
           && written == text.size();
}

std::string FileLock::readNote(const std::string& lockFile)
{
    const std::wstring wide = win::toWide(lockFile);
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    char buf[1024];
    DWORD n = 0;
    const BOOL ok = ::ReadFile(h, buf, sizeof buf, &n, nullptr);
    ::CloseHandle(h);
    return ok && n > 0 ? std::string(buf, n) : std::string();
}

}  // namespace tessaro
