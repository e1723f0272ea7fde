#pragma once
// The deflate and inflate engines behind version bodies (internal to store/).
//
// A body is one zlib stream (RFC 1950: two header bytes 78 01, deflate data
// with a 32 KiB window, the Adler-32 of the content). Two deflaters write it:
// ISA-L's igzip at level 1 (BodyDeflater::Fast, where the build has ISA-L)
// and zlib at level 1, window 15 bits, memory level 8, default strategy
// (BodyDeflater::Zlib, the bytes every earlier version of the program wrote).
// Their bytes differ; any inflate reads both. Reading takes ISA-L's inflate
// where the build has it, else zlib's; both check the same things.
//
// The objects here keep their engine's state and buffers for their whole
// life and reset them per stream (setting an engine up costs more than a
// small file's deflate). None is shared between threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/compression.h"
#include "system/result.h"

namespace tessaro {

// Receives output pieces; an error ends the operation with it.
using BodyOutput = std::function<Status(unsigned char* data, std::size_t n)>;

// One zlib stream, fed in pieces.
class BodyDeflateStream {
public:
    BodyDeflateStream();
    ~BodyDeflateStream();
    BodyDeflateStream(const BodyDeflateStream&) = delete;
    BodyDeflateStream& operator=(const BodyDeflateStream&) = delete;

    // Begins a new stream with `kind` (Fast falls back to Zlib in a build
    // without ISA-L). `path` names the file in error texts.
    Status start(BodyDeflater kind, const std::string& path);
    // Deflates n bytes; `finish` marks the last piece (which may be empty)
    // and ends the stream with its check value. Output goes to `out` in
    // pieces of at most a block, in order; the piece's bytes may be changed
    // in place by `out` (the cipher does).
    Status deflate(const unsigned char* in, std::size_t n, bool finish, const BodyOutput& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Raw deflate data (no zlib header or check value) of one block of a large
// source, primed with `dictionary` (the up to 32 KiB before the block). A
// block that is not the last ends on a byte boundary (an empty stored block
// after it), so the next block's data can follow directly; the last one
// ends the deflate data. Uses a stream kept per thread and kind. False on
// an engine failure.
bool DeflateBodyBlock(BodyDeflater kind, const std::vector<unsigned char>& input,
                      const std::vector<unsigned char>& dictionary, bool last, std::vector<unsigned char>& output);

// Adler-32 (RFC 1950) of `n` more bytes, starting from `adler` (1 for none).
std::uint32_t BodyAdler32(std::uint32_t adler, const unsigned char* data, std::size_t n);

// Reads one zlib stream that must fill the input exactly.
class BodyInflateStream {
public:
    enum class Step {
        More,      // all input taken, the stream goes on
        Ended,     // the stream ended exactly at the end of this input
        Trailing,  // bytes after the end of the stream
        Corrupt,   // not a zlib stream, damaged data, check value wrong,
                   // a preset dictionary asked for
        NoMemory,
        OutputFailed,  // `out` returned an error (in *outError)
    };

    BodyInflateStream();
    ~BodyInflateStream();
    BodyInflateStream(const BodyInflateStream&) = delete;
    BodyInflateStream& operator=(const BodyInflateStream&) = delete;

    // Begins a new stream; false when the engine cannot be set up.
    bool start();
    // Inflates n bytes of input; the content goes to `out` in pieces of at
    // most a block, in order. After Ended any further input is Trailing.
    // The stream is not to be fed again after anything but More.
    Step inflate(const unsigned char* in, std::size_t n, const BodyOutput& out, Status* outError);
    // Whether the stream has ended (a reader at the end of its file that
    // sees false has a truncated body).
    bool ended() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The engines this build uses, for texts and benches ("ISA-L igzip",
// "zlib").
const char* BodyDeflaterName(BodyDeflater kind);
const char* BodyInflaterName();

}  // namespace tessaro
