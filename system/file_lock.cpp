/*
 * Move and destroy operations for FileLock. A moved-from lock is left Unavailable with handle -1,
 * so its release() does nothing, and move assignment first releases any lock the target held.
 */
#include "system/file_lock.h"

#include <utility>

namespace tessaro {

FileLock::FileLock(FileLock&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_state(std::exchange(other.m_state, State::Unavailable)),
      m_reason(std::move(other.m_reason)),
      m_handle(std::exchange(other.m_handle, -1))
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_state = std::exchange(other.m_state, State::Unavailable);
        m_reason = std::move(other.m_reason);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    release();
}

}  // namespace tessaro
