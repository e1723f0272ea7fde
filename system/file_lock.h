#pragma once
// An exclusive advisory lock on a lock file, held while the FileLock lives:
// flock() on POSIX, LockFileEx() on Windows. A backup run holds one on its
// set file and one on its store for its whole length, so a second run of the
// same set, or onto the same store, refuses at once instead of corrupting
// version dates.
//
// The lock belongs to the open file, not to the file on disk: when the
// process ends in any way (killed included) the kernel releases it, so a
// lock file left behind never blocks. Only programs that ask for the lock
// are kept out; nothing stops other access to the files. The holder may
// write a short note into the lock file (the step a run is in), which a
// request that finds the lock busy reads: on Windows the locked byte lies
// far beyond the note, so that reading it is not refused.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

// The lock file of a set: the set file's name with this suffix, beside it
// (the set file itself is replaced by rename, which would leave a lock on
// the old file).
inline constexpr std::string_view kLockFileSuffix = ".tessaro-lock";
// The lock file of a store, directly in the store root, while a run works
// on it. It is no version file (pruning leaves it alone); the FTP upload and
// whatever else lists the store root pass it over by this name.
inline constexpr std::string_view kStoreLockName = ".tessaro-lock";

class FileLock {
public:
    enum class State {
        Held,         // this object holds the lock
        Busy,         // another open file (process) holds it
        Unavailable,  // the lock file cannot be opened or locked (see reason())
    };

    // Opens (creating if needed) `lockFile` and tries once to lock it
    // exclusively; never waits. On POSIX the lock file is removed again when
    // the lock is released (a lock file that was removed or replaced between
    // opening and locking is opened again); on Windows it stays.
    static FileLock tryLock(const std::string& lockFile);

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    // Why the lock was Unavailable (system text).
    const std::string& reason() const { return m_reason; }
    const std::string& path() const { return m_path; }

    // Gives the lock up (and on POSIX removes the lock file); nothing when
    // not held.
    void release();

    // Writes `text` into the held lock file, replacing what was there: what
    // the holder is doing, for a request that finds the lock busy
    // (readNote). Fails when not held or not writable; the lock stays.
    bool setNote(std::string_view text);
    // The note in `lockFile` (at most 1 KiB), empty when there is none or
    // it cannot be read. Never waits and never locks.
    static std::string readNote(const std::string& lockFile);

private:
    std::string m_path;
    State m_state = State::Unavailable;
    std::string m_reason;
    std::intptr_t m_handle = -1;  // file descriptor or HANDLE
};

}  // namespace tessaro
