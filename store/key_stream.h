#pragma once
// The additive key cipher as a stream transform (internal to store/).
//
// Byte k of a file (k counted from 0) becomes (byte + key[k mod L]) mod 256
// when enciphering and (byte - key[k mod L]) mod 256 when deciphering. The
// stream remembers its key position, so a file may be fed in blocks of any
// length and gives the same bytes as one pass over the whole file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "system/run_context.h"

namespace tessaro {

enum class CipherDirection { Encipher, Decipher };

class KeyStream {
public:
    // `key` must not be empty (an empty key means: no cipher at all).
    KeyStream(const std::vector<std::uint8_t>& key, CipherDirection direction);

    // Transforms n bytes in place and moves on by n key positions.
    void apply(unsigned char* data, std::size_t n);

private:
    // The key repeated over kSpan + L bytes, already negated for deciphering,
    // so that any block of up to kSpan bytes starting at any key position is
    // one plain byte-wise addition of two arrays (which the compiler turns
    // into vector instructions) with no modulo per byte.
    // The pattern depends only on key and direction; it is built once and
    // shared by the streams of every file with the same key on one thread
    // (each worker thread keeps its own).
    static constexpr std::size_t kSpan = 64 * 1024;
    static const std::vector<unsigned char>& patternFor(const std::vector<std::uint8_t>& key,
                                                        CipherDirection direction);
    const unsigned char* m_pattern;
    std::size_t m_length;
    std::size_t m_pos = 0;  // key position of the next byte, < m_length
};

// Shows the progress display busy (position 50) while a cipher runs and puts
// it back (position 0, not busy) on every way out. No display, no calls.
class CipherProgress {
public:
    explicit CipherProgress(ProgressSink* sink) : m_sink(sink)
    {
        if (m_sink) {
            m_sink->setPosition(50);
            m_sink->setBusy(true);
        }
    }
    ~CipherProgress()
    {
        if (m_sink) {
            m_sink->setPosition(0);
            m_sink->setBusy(false);
        }
    }
    CipherProgress(const CipherProgress&) = delete;
    CipherProgress& operator=(const CipherProgress&) = delete;

private:
    ProgressSink* m_sink;
};

}  // namespace tessaro
