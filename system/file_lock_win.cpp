// The run lock on Windows: LockFileEx() on a lock file. The system releases
// the lock when the handle is closed, also when the process is ended. The
// lock file stays (deleting it while another run has it open would leave a
// file pending deletion that nobody can open).

#include "system/file_lock.h"
#include "system/win_support.h"

namespace tessaro {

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
    (void)::UnlockFileEx(h, 0, 1, 0, &ov);
    ::CloseHandle(h);
    m_handle = -1;
    m_state = State::Unavailable;
}

}  // namespace tessaro
