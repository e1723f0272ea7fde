#pragma once
// Block-wise writing into an AtomicFile (internal to store/).

#include <cstddef>
#include <cstdint>

#include "system/file_system.h"

namespace tessaro {

// Writes blocks into `out`. For a file that will be synced at the end
// (`durable`), it asks the system every few megabytes to start writing back
// what it has, so the disk works while the next blocks are compressed and
// the final sync has little left to wait for.
class BlockSink {
public:
    BlockSink(AtomicFile& out, bool durable) : m_out(out), m_durable(durable) {}

    Status write(const void* data, std::size_t n)
    {
        if (auto s = m_out.write(data, n); !s)
            return s;
        m_written += n;
        if (m_durable) {
            m_pending += n;
            if (m_pending >= kWritebackEvery) {
                m_out.startWriteback();
                m_pending = 0;
            }
        }
        return {};
    }

    Status commit(const LocalDateTime& modTime = {}, AtomicFile::DateFault onDateFault = AtomicFile::DateFault::Discard)
    {
        return m_out.commit(m_durable, modTime, onDateFault);
    }
    std::uint64_t written() const { return m_written; }

private:
    static constexpr std::uint64_t kWritebackEvery = 8 * 1024 * 1024;
    AtomicFile& m_out;
    bool m_durable;
    std::uint64_t m_pending = 0;
    std::uint64_t m_written = 0;
};

}  // namespace tessaro
