// The compute limit of a version-file body: raw zlib in memory, one core.
//
//   bench_zlib FOLDER
//
// Reads every regular file below FOLDER (symbolic links are not followed)
// into memory, then compresses each file as one zlib stream with the
// settings of the store (level 1, window 15 bits, memory level 8, default
// strategy; one stream per file, reset between files as the store does),
// and then inflates every stream again. Only the deflate and the inflate
// calls are timed; the output buffers are allocated and touched before the
// clock starts, so neither page faults nor the disk are in the figures.
//
// With ISA-L in the build it then does the same with igzip at level 1 (the
// store's deflater), once on one core and once with the files shared out
// over two threads (wall time), and inflates igzip's streams with igzip.
//
// Prints one line of key=value pairs:
//   files bytes compressed read_s deflate_s inflate_s
//   [isal_compressed isal_deflate_s isal_deflate2_s isal_inflate_s]
// Exit code 0; 1 when a file cannot be read or a stream does not round-trip.

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef TESSARO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench_zlib: %s\n", what.c_str());
    std::exit(1);
}

// Touches every page so that the timed loop does not pay for faulting them in.
void touch(std::vector<unsigned char>& buffer)
{
    std::memset(buffer.data(), 0, buffer.size());
}

#ifdef TESSARO_HAVE_ISAL
// One igzip level-1 zlib stream per file, reset between files, as the
// store's writer keeps its stream; `every` and `first` pick the files of
// one thread. Returns the deflate seconds and the compressed bytes.
struct IsalPass {
    double seconds = 0;
    std::uint64_t compressed = 0;
    std::vector<std::vector<unsigned char>> streams;
};

IsalPass isalDeflate(const std::vector<std::vector<unsigned char>>& files, std::size_t largest, std::size_t first,
                     std::size_t every, bool keep)
{
    IsalPass pass;
    isal_zstream s{};
    isal_deflate_init(&s);
    std::vector<unsigned char> levelBuf(ISAL_DEF_LVL1_DEFAULT);
    std::vector<unsigned char> out(largest + largest / 16 + 1024);
    touch(out);
    for (std::size_t i = first; i < files.size(); i += every) {
        isal_deflate_reset(&s);
        s.level = 1;
        s.level_buf = levelBuf.data();
        s.level_buf_size = static_cast<std::uint32_t>(levelBuf.size());
        s.gzip_flag = IGZIP_ZLIB;
        s.end_of_stream = 1;
        s.next_in = const_cast<unsigned char*>(files[i].data());
        s.avail_in = static_cast<std::uint32_t>(files[i].size());
        s.next_out = out.data();
        s.avail_out = static_cast<std::uint32_t>(out.size());
        const auto start = Clock::now();
        const int rc = isal_deflate(&s);
        pass.seconds += secondsSince(start);
        if (rc != COMP_OK || s.internal_state.state != ZSTATE_END)
            fail("isal_deflate did not finish");
        pass.compressed += s.total_out;
        if (keep)
            pass.streams.emplace_back(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(s.total_out));
    }
    return pass;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: bench_zlib FOLDER\n", stderr);
        return 2;
    }

    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(argv[1], ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            paths.push_back(it->path());
    }
    if (ec)
        fail(std::string("cannot list ") + argv[1] + ": " + ec.message());
    std::sort(paths.begin(), paths.end());

    const auto readStart = Clock::now();
    std::vector<std::vector<unsigned char>> files;
    files.reserve(paths.size());
    std::uint64_t bytes = 0;
    std::size_t largest = 0;
    for (const fs::path& p : paths) {
        std::ifstream in(p, std::ios::binary);
        std::vector<unsigned char> data(fs::file_size(p, ec));
        if (ec || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
            fail("cannot read " + p.string());
        bytes += data.size();
        largest = std::max(largest, data.size());
        files.push_back(std::move(data));
    }
    const double readSeconds = secondsSince(readStart);

    // Deflate: one stream, reset per file, as the store's writer keeps it.
    z_stream def{};
    if (deflateInit2(&def, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2 failed");
    std::vector<unsigned char> out(deflateBound(&def, static_cast<uLong>(largest)) + 64);
    touch(out);
    std::vector<std::vector<unsigned char>> streams;
    streams.reserve(files.size());
    double deflateSeconds = 0;
    std::uint64_t compressed = 0;
    for (const auto& data : files) {
        deflateReset(&def);
        def.next_in = const_cast<unsigned char*>(data.data());
        def.avail_in = static_cast<uInt>(data.size());
        def.next_out = out.data();
        def.avail_out = static_cast<uInt>(out.size());
        const auto start = Clock::now();
        const int rc = deflate(&def, Z_FINISH);
        deflateSeconds += secondsSince(start);
        if (rc != Z_STREAM_END)
            fail("deflate did not finish");
        streams.emplace_back(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(def.total_out));
        compressed += def.total_out;
    }
    deflateEnd(&def);

    // Inflate into one buffer of the largest file's size.
    z_stream inf{};
    if (inflateInit(&inf) != Z_OK)
        fail("inflateInit failed");
    std::vector<unsigned char> back(largest + 1);
    touch(back);
    double inflateSeconds = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        inflateReset(&inf);
        inf.next_in = streams[i].data();
        inf.avail_in = static_cast<uInt>(streams[i].size());
        inf.next_out = back.data();
        inf.avail_out = static_cast<uInt>(back.size());
        const auto start = Clock::now();
        const int rc = inflate(&inf, Z_FINISH);
        inflateSeconds += secondsSince(start);
        if (rc != Z_STREAM_END || inf.total_out != files[i].size() ||
            std::memcmp(back.data(), files[i].data(), files[i].size()) != 0)
            fail("stream does not round-trip: " + paths[i].string());
    }
    inflateEnd(&inf);

    std::printf("files=%zu bytes=%llu compressed=%llu read_s=%.3f deflate_s=%.3f inflate_s=%.3f", files.size(),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(compressed), readSeconds,
                deflateSeconds, inflateSeconds);
#ifdef TESSARO_HAVE_ISAL
    IsalPass one = isalDeflate(files, largest, 0, 1, true);
    // Two threads, each with its own stream, files dealt out in turn; the
    // figure is the wall time of both.
    const auto twoStart = Clock::now();
    IsalPass halves[2];
    {
        std::thread other([&] { halves[1] = isalDeflate(files, largest, 1, 2, false); });
        halves[0] = isalDeflate(files, largest, 0, 2, false);
        other.join();
    }
    const double twoSeconds = secondsSince(twoStart);
    inflate_state st{};
    double isalInflateSeconds = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        isal_inflate_init(&st);
        st.crc_flag = ISAL_ZLIB;
        st.next_in = one.streams[i].data();
        st.avail_in = static_cast<std::uint32_t>(one.streams[i].size());
        st.next_out = back.data();
        st.avail_out = static_cast<std::uint32_t>(back.size());
        const auto start = Clock::now();
        const int rc = isal_inflate(&st);
        isalInflateSeconds += secondsSince(start);
        if (rc != ISAL_DECOMP_OK || st.block_state != ISAL_BLOCK_FINISH || st.total_out != files[i].size()
            || std::memcmp(back.data(), files[i].data(), files[i].size()) != 0)
            fail("igzip stream does not round-trip: " + paths[i].string());
    }
    std::printf(" isal_compressed=%llu isal_deflate_s=%.3f isal_deflate2_s=%.3f isal_inflate_s=%.3f",
                static_cast<unsigned long long>(one.compressed), one.seconds, twoSeconds, isalInflateSeconds);
#endif
    std::printf("\n");
    return 0;
}
