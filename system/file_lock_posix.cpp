// The run lock on POSIX: flock() on a lock file. flock locks belong to the
// open file description, so the kernel drops them when the process ends,
// however it ends.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/file_lock.h"

namespace tessaro {

FileLock FileLock::tryLock(const std::string& lockFile)
{
    FileLock lock;
    lock.m_path = lockFile;
    // A holder removes the file when it lets go; whoever opened the old file
    // just before that holds a lock on a file nobody else will find, so the
    // name is checked after locking and opened again when it changed.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Read and write where allowed (NFS emulates flock with fcntl locks,
        // which need a writable descriptor); read-only for a lock file of
        // another user on a shared store. Never through a symbolic link.
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EACCES)
            fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            lock.m_reason = std::strerror(errno);
            return lock;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) {
                lock.m_state = State::Busy;
            } else {
                lock.m_reason = std::strerror(err);
            }
            return lock;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(lockFile.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            lock.m_state = State::Held;
            lock.m_handle = fd;
            return lock;
        }
        ::close(fd);
    }
    lock.m_reason = "Sperrdatei wechselt ständig";
    return lock;
}

bool FileLock::setNote(std::string_view text)
{
    if (m_state != State::Held)
        return false;
    const int fd = static_cast<int>(m_handle);
    if (::ftruncate(fd, 0) != 0)
        return false;
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::string FileLock::readNote(const std::string& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    char buf[1024];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void FileLock::release()
{
    if (m_state != State::Held)
        return;
    // Removed while still locked, so that nobody can lock this file after
    // us and think it is the one the name stands for.
    (void)::unlink(m_path.c_str());
    ::close(static_cast<int>(m_handle));
    m_handle = -1;
    m_state = State::Unavailable;
}

}  // namespace tessaro
