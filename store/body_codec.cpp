// The deflate and inflate engines behind version bodies.

#include "store/body_codec.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>

#ifdef TESSARO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace tessaro {

namespace {

// zlib's parameters for version bodies; they fix zlib's bytes.
constexpr int kZlibLevel = 1;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

// Output pieces: large enough that the per-call overhead of the engines
// and of the file system stays small.
constexpr std::size_t kPiece = 1024 * 1024;

std::atomic<BodyDeflater> g_deflater{BodyDeflater::Fast};

Error engineFailure(const char* what, const std::string& path, const char* detail = nullptr)
{
    std::string text = what;
    if (detail)
        text += std::string(" (") + detail + ")";
    return Error{ErrorCode::Io, text, path};
}

#ifdef TESSARO_HAVE_ISAL
// igzip's level 1: its fastest level with a real match search. Level 0
// loses about a tenth of the compression, level 2 gains a little at half
// the speed (bench/store/bench_compress).
constexpr unsigned kIsalLevel = 1;
constexpr std::size_t kIsalLevelBuf = ISAL_DEF_LVL1_DEFAULT;

// Sets a (re)started igzip stream up for version bodies.
void prepareIsal(isal_zstream& s, std::uint8_t* levelBuf, std::uint16_t wrapper)
{
    s.level = kIsalLevel;
    s.level_buf = levelBuf;
    s.level_buf_size = static_cast<std::uint32_t>(kIsalLevelBuf);
    s.gzip_flag = wrapper;
    s.hist_bits = 0;  // the full 32 KiB window
    s.flush = NO_FLUSH;
    s.end_of_stream = 0;
}
#endif

BodyDeflater effective(BodyDeflater kind)
{
#ifdef TESSARO_HAVE_ISAL
    return kind;
#else
    (void)kind;
    return BodyDeflater::Zlib;
#endif
}

}  // namespace

void SetBodyDeflater(BodyDeflater kind)
{
    g_deflater.store(kind, std::memory_order_relaxed);
}

BodyDeflater CurrentBodyDeflater()
{
    return effective(g_deflater.load(std::memory_order_relaxed));
}

const char* BodyDeflaterName(BodyDeflater kind)
{
    return effective(kind) == BodyDeflater::Fast ? "ISA-L igzip level 1" : "zlib level 1";
}

const char* BodyInflaterName()
{
#ifdef TESSARO_HAVE_ISAL
    return "ISA-L igzip";
#else
    return "zlib";
#endif
}

// ---- deflate ----

struct BodyDeflateStream::Impl {
    BodyDeflater kind = BodyDeflater::Zlib;
    std::string path;  // for error texts
    z_stream z{};
    bool zReady = false;
#ifdef TESSARO_HAVE_ISAL
    isal_zstream isal{};
    std::unique_ptr<std::uint8_t[]> levelBuf;
    bool isalReady = false;
#endif
    std::unique_ptr<unsigned char[]> out;

    ~Impl()
    {
        if (zReady)
            deflateEnd(&z);
    }

    Status startZlib(const std::string& path)
    {
        if (zReady) {
            if (deflateReset(&z) == Z_OK)
                return {};
            deflateEnd(&z);
            zReady = false;
        }
        z = z_stream{};
        if (deflateInit2(&z, kZlibLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            return engineFailure("Komprimierung kann nicht beginnen", path, z.msg);
        zReady = true;
        return {};
    }

    Status deflateZlib(const unsigned char* in, std::size_t n, bool finish, const BodyOutput& sink,
                       const std::string& path)
    {
        const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = const_cast<unsigned char*>(in);
        z.avail_in = static_cast<uInt>(n);
        // Drain until deflate has taken the whole piece (or finished).
        do {
            z.next_out = out.get();
            z.avail_out = static_cast<uInt>(kPiece);
            if (::deflate(&z, flush) == Z_STREAM_ERROR)
                return engineFailure("Komprimierung fehlgeschlagen", path, z.msg);
            const std::size_t have = kPiece - z.avail_out;
            if (have > 0)
                if (auto s = sink(out.get(), have); !s)
                    return s;
        } while (z.avail_out == 0);
        return {};
    }

#ifdef TESSARO_HAVE_ISAL
    void startIsal()
    {
        if (!levelBuf)
            levelBuf.reset(new std::uint8_t[kIsalLevelBuf]);
        if (isalReady)
            isal_deflate_reset(&isal);
        else
            isal_deflate_init(&isal);
        isalReady = true;
        prepareIsal(isal, levelBuf.get(), IGZIP_ZLIB);
    }

    Status deflateIsal(const unsigned char* in, std::size_t n, bool finish, const BodyOutput& sink,
                       const std::string& path)
    {
        isal.next_in = const_cast<std::uint8_t*>(in);
        isal.avail_in = static_cast<std::uint32_t>(n);
        isal.end_of_stream = finish ? 1 : 0;
        for (;;) {
            const std::uint32_t inBefore = isal.avail_in;
            isal.next_out = out.get();
            isal.avail_out = static_cast<std::uint32_t>(kPiece);
            if (isal_deflate(&isal) != COMP_OK)
                return engineFailure("Komprimierung fehlgeschlagen", path);
            const std::size_t have = kPiece - isal.avail_out;
            if (have > 0)
                if (auto s = sink(out.get(), have); !s)
                    return s;
            if (finish ? isal.internal_state.state == ZSTATE_END : isal.avail_in == 0)
                return {};
            if (have == 0 && isal.avail_in == inBefore)
                return engineFailure("Komprimierung fehlgeschlagen", path, "kein Fortschritt");
        }
    }
#endif
};

BodyDeflateStream::BodyDeflateStream() : m_impl(std::make_unique<Impl>()) {}
BodyDeflateStream::~BodyDeflateStream() = default;

Status BodyDeflateStream::start(BodyDeflater kind, const std::string& path)
{
    Impl& d = *m_impl;
    if (!d.out)
        d.out.reset(new unsigned char[kPiece]);
    d.kind = effective(kind);
    d.path = path;
#ifdef TESSARO_HAVE_ISAL
    if (d.kind == BodyDeflater::Fast) {
        d.startIsal();
        return {};
    }
#endif
    return d.startZlib(path);
}

Status BodyDeflateStream::deflate(const unsigned char* in, std::size_t n, bool finish, const BodyOutput& out)
{
    Impl& d = *m_impl;
#ifdef TESSARO_HAVE_ISAL
    if (d.kind == BodyDeflater::Fast)
        return d.deflateIsal(in, n, finish, out, d.path);
#endif
    return d.deflateZlib(in, n, finish, out, d.path);
}

namespace {

// The raw streams of one thread for blocks of large sources.
struct BlockStreams {
    z_stream z{};
    bool zReady = false;
#ifdef TESSARO_HAVE_ISAL
    isal_zstream isal{};
    std::unique_ptr<std::uint8_t[]> levelBuf;
    bool isalReady = false;
#endif
    ~BlockStreams()
    {
        if (zReady)
            deflateEnd(&z);
    }
};

bool zlibBlock(BlockStreams& st, const std::vector<unsigned char>& input, const std::vector<unsigned char>& dictionary,
               bool last, std::vector<unsigned char>& output)
{
    z_stream& z = st.z;
    if (st.zReady) {
        if (deflateReset(&z) != Z_OK)
            return false;
    } else {
        if (deflateInit2(&z, kZlibLevel, Z_DEFLATED, -kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        st.zReady = true;
    }
    if (!dictionary.empty()
        && deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
        return false;
    output.resize(deflateBound(&z, static_cast<uLong>(input.size())) + 16);
    z.next_in = const_cast<unsigned char*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    // A sync flush ends the block's data on a byte boundary with an empty
    // stored block, so the next block's data can follow it directly.
    const int rc = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (rc == Z_STREAM_ERROR || z.avail_in != 0 || (last && rc != Z_STREAM_END))
        return false;
    output.resize(output.size() - z.avail_out);
    return true;
}

#ifdef TESSARO_HAVE_ISAL
bool isalBlock(BlockStreams& st, const std::vector<unsigned char>& input, const std::vector<unsigned char>& dictionary,
               bool last, std::vector<unsigned char>& output)
{
    isal_zstream& s = st.isal;
    if (!st.levelBuf)
        st.levelBuf.reset(new std::uint8_t[kIsalLevelBuf]);
    if (st.isalReady)
        isal_deflate_reset(&s);
    else
        isal_deflate_init(&s);
    st.isalReady = true;
    prepareIsal(s, st.levelBuf.get(), IGZIP_DEFLATE);
    if (!dictionary.empty()
        && isal_deflate_set_dict(&s, const_cast<std::uint8_t*>(dictionary.data()),
                                 static_cast<std::uint32_t>(dictionary.size()))
               != COMP_OK)
        return false;
    // As zlib's sync flush: the block's data ends on a byte boundary.
    s.flush = last ? NO_FLUSH : SYNC_FLUSH;
    s.end_of_stream = last ? 1 : 0;
    s.next_in = const_cast<std::uint8_t*>(input.data());
    s.avail_in = static_cast<std::uint32_t>(input.size());
    // Stored blocks bound the growth: 5 bytes per 64 KiB, plus the flush.
    output.resize(input.size() + input.size() / 1024 + 1024);
    std::size_t used = 0;
    for (;;) {
        s.next_out = output.data() + used;
        s.avail_out = static_cast<std::uint32_t>(output.size() - used);
        if (isal_deflate(&s) != COMP_OK)
            return false;
        used = output.size() - s.avail_out;
        const bool done = last ? s.internal_state.state == ZSTATE_END : (s.avail_in == 0 && s.avail_out > 0);
        if (done)
            break;
        if (s.avail_out > 0)
            return false;  // neither done nor out of room: no progress possible
        output.resize(output.size() * 2);
    }
    output.resize(used);
    return true;
}
#endif

}  // namespace

bool DeflateBodyBlock(BodyDeflater kind, const std::vector<unsigned char>& input,
                      const std::vector<unsigned char>& dictionary, bool last, std::vector<unsigned char>& output)
{
    static thread_local BlockStreams streams;
#ifdef TESSARO_HAVE_ISAL
    if (effective(kind) == BodyDeflater::Fast)
        return isalBlock(streams, input, dictionary, last, output);
#else
    (void)kind;
#endif
    return zlibBlock(streams, input, dictionary, last, output);
}

std::uint32_t BodyAdler32(std::uint32_t adler, const unsigned char* data, std::size_t n)
{
#ifdef TESSARO_HAVE_ISAL
    return isal_adler32(adler, data, n);
#else
    while (n > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
        adler = static_cast<std::uint32_t>(adler32(adler, data, piece));
        data += piece;
        n -= piece;
    }
    return adler;
#endif
}

// ---- inflate ----

struct BodyInflateStream::Impl {
#ifdef TESSARO_HAVE_ISAL
    std::unique_ptr<inflate_state> state;
    bool methodSeen = false;  // the header's first byte was looked at
#else
    z_stream z{};
    bool zReady = false;
#endif
    bool ended = false;
    std::unique_ptr<unsigned char[]> out;

    ~Impl()
    {
#ifndef TESSARO_HAVE_ISAL
        if (zReady)
            inflateEnd(&z);
#endif
    }
};

BodyInflateStream::BodyInflateStream() : m_impl(std::make_unique<Impl>()) {}
BodyInflateStream::~BodyInflateStream() = default;

bool BodyInflateStream::start()
{
    Impl& d = *m_impl;
    if (!d.out)
        d.out.reset(new unsigned char[kPiece]);
    d.ended = false;
#ifdef TESSARO_HAVE_ISAL
    if (!d.state) {
        d.state = std::make_unique<inflate_state>();
        isal_inflate_init(d.state.get());
    } else {
        isal_inflate_reset(d.state.get());
    }
    // Header checked (deflate, window at most 32 KiB, no preset
    // dictionary), Adler-32 verified at the end.
    d.state->crc_flag = ISAL_ZLIB;
    d.state->hist_bits = 0;
    d.methodSeen = false;
    return true;
#else
    if (d.zReady) {
        if (inflateReset(&d.z) == Z_OK)
            return true;
        inflateEnd(&d.z);
        d.zReady = false;
    }
    d.z = z_stream{};
    d.zReady = inflateInit2(&d.z, kWindowBits) == Z_OK;
    return d.zReady;
#endif
}

bool BodyInflateStream::ended() const
{
    return m_impl->ended;
}

BodyInflateStream::Step BodyInflateStream::inflate(const unsigned char* in, std::size_t n, const BodyOutput& sink,
                                                   Status* outError)
{
    Impl& d = *m_impl;
    if (d.ended)
        return n > 0 ? Step::Trailing : Step::Ended;
    const auto give = [&](std::size_t have) -> bool {
        if (have == 0)
            return true;
        Status s = sink(d.out.get(), have);
        if (!s && outError)
            *outError = std::move(s);
        return static_cast<bool>(s);
    };
#ifdef TESSARO_HAVE_ISAL
    inflate_state& st = *d.state;
    // igzip takes windows above 32 KiB (CINFO 8 and more), which RFC 1950
    // forbids and zlib refuses: a body zlib cannot read is damaged.
    if (!d.methodSeen && n > 0) {
        d.methodSeen = true;
        if ((in[0] & 0x0F) != 8 || (in[0] >> 4) > 7)
            return Step::Corrupt;
    }
    st.next_in = const_cast<std::uint8_t*>(in);
    st.avail_in = static_cast<std::uint32_t>(n);
    for (;;) {
        st.next_out = d.out.get();
        st.avail_out = static_cast<std::uint32_t>(kPiece);
        const int rc = isal_inflate(&st);
        // What was inflated before a fault is not given out: a damaged
        // body must not leave a partly written target behind anyway.
        if (rc < 0 || rc == ISAL_NEED_DICT)
            return Step::Corrupt;
        if (!give(kPiece - st.avail_out))
            return Step::OutputFailed;
        if (st.block_state == ISAL_BLOCK_FINISH) {
            d.ended = true;
            // igzip reads ahead into its bit buffer: bytes after the check
            // value may sit there as well as in the input.
            return (st.avail_in > 0 || st.read_in_length > 0) ? Step::Trailing : Step::Ended;
        }
        if (st.avail_out > 0)
            return Step::More;  // the input is used up (igzip stops only then or when the output is full)
    }
#else
    z_stream& z = d.z;
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
        z.next_out = d.out.get();
        z.avail_out = static_cast<uInt>(kPiece);
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        switch (rc) {
        case Z_OK:
        case Z_BUF_ERROR:  // no progress possible this round; more input follows
            break;
        case Z_STREAM_END:
            d.ended = true;
            break;
        case Z_MEM_ERROR:
            return Step::NoMemory;
        default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
            return Step::Corrupt;
        }
        if (!give(kPiece - z.avail_out))
            return Step::OutputFailed;
        if (d.ended)
            return z.avail_in > 0 ? Step::Trailing : Step::Ended;
        if (z.avail_out > 0)
            return Step::More;
    }
#endif
}

}  // namespace tessaro
