// Verify of a store against raw inflate (igzip where the build has ISA-L, as
// the store check itself; else zlib) of the same bytes, both on the
// same number of threads, in the same run.
//
//   bench_verify STORE KEY [--threads N (default 2)] [--rounds R (default 3)]
//
// STORE is a store root (made by tessarocli backup; run_verify_bench.sh
// makes the 1 GiB bench store). The raw side first loads every version
// file into memory and deciphers it there (not timed); then N threads
// inflate those buffers with plain inflate calls (one stream per file, 1 MiB
// output blocks thrown away): the limit, with no file access at all. The
// verify side is VerifyStore on the store as the program runs it: listing,
// reading every file (from the page cache after the first round),
// deciphering, inflating to the exact end. Each figure is the best of R
// rounds, alternating. Rates are uncompressed bytes per second in MB
// (10^6 bytes); the ratio is raw time / verify time (goal >= 0.8).

#include <zlib.h>

#ifdef TESSARO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/compression.h"
#include "store/store_verify.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Loaded {
    std::vector<std::string> bodies;  // deciphered zlib streams
    std::uint64_t compressed = 0;
};

Loaded load(const std::string& store, const std::string& key)
{
    Loaded l;
    const std::vector<std::uint8_t> k = cipherKeyBytes(key);
    for (const auto& e : fs::recursive_directory_iterator(store)) {
        if (!e.is_regular_file() || e.path().extension() != ".bkz")
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), {});
        for (std::size_t i = 0; !k.empty() && i < body.size(); ++i)
            body[i] = static_cast<char>(static_cast<unsigned char>(body[i]) - k[i % k.size()]);
        l.compressed += body.size();
        l.bodies.push_back(std::move(body));
    }
    return l;
}

// Inflates every body on `threads` threads; returns the uncompressed bytes
// (0 when a body does not inflate).
std::uint64_t rawInflate(const Loaded& l, unsigned threads)
{
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> bad{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            const std::unique_ptr<unsigned char[]> out(new unsigned char[1 << 20]);
            std::uint64_t mine = 0;
#ifdef TESSARO_HAVE_ISAL
            // The store check's own inflater: igzip.
            const auto state = std::make_unique<inflate_state>();
            for (std::size_t i; (i = next.fetch_add(1)) < l.bodies.size();) {
                isal_inflate_init(state.get());
                state->crc_flag = ISAL_ZLIB;
                const std::string& b = l.bodies[i];
                state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(b.data()));
                state->avail_in = static_cast<std::uint32_t>(b.size());
                int rc;
                do {
                    state->next_out = out.get();
                    state->avail_out = 1 << 20;
                    rc = isal_inflate(state.get());
                    mine += (1 << 20) - state->avail_out;
                } while (rc == ISAL_DECOMP_OK && state->block_state != ISAL_BLOCK_FINISH && state->avail_out == 0);
                if (rc != ISAL_DECOMP_OK || state->block_state != ISAL_BLOCK_FINISH)
                    bad = true;
            }
#else
            z_stream z{};
            inflateInit2(&z, 15);
            for (std::size_t i; (i = next.fetch_add(1)) < l.bodies.size();) {
                inflateReset(&z);
                const std::string& b = l.bodies[i];
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data()));
                z.avail_in = static_cast<uInt>(b.size());
                int rc;
                do {
                    z.next_out = out.get();
                    z.avail_out = 1 << 20;
                    rc = inflate(&z, Z_NO_FLUSH);
                    mine += (1 << 20) - z.avail_out;
                } while (rc == Z_OK);
                if (rc != Z_STREAM_END)
                    bad = true;
            }
            inflateEnd(&z);
#endif
            total += mine;
        });
    }
    for (auto& w : workers)
        w.join();
    return bad ? 0 : total.load();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_verify STORE KEY [--threads N] [--rounds R]\n");
        return 2;
    }
    const std::string store = argv[1];
    const std::string key = argv[2];
    unsigned threads = 2;
    int rounds = 3;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--threads") == 0)
            threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }

    const Loaded l = load(store, key);
    std::printf("store %s: %zu version files, %.1f MiB compressed; %u threads, best of %d rounds\n", store.c_str(),
                l.bodies.size(), l.compressed / 1048576.0, threads, rounds);

    double bestRaw = 1e30, bestVerify = 1e30;
    std::uint64_t plain = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Steady::now();
        plain = rawInflate(l, threads);
        auto t1 = Steady::now();
        if (plain == 0) {
            std::fprintf(stderr, "raw inflate failed (wrong key?)\n");
            return 1;
        }
        bestRaw = std::min(bestRaw, seconds(t0, t1));

        VerifyRequest req = verifyRequestFor(store, {}, key, {}, false);
        req.threads = threads;
        t0 = Steady::now();
        auto s = VerifyStore(req, RunContext{}, {});
        t1 = Steady::now();
        if (!s || !s->clean()) {
            std::fprintf(stderr, "verify failed: %s\n", s ? verifySummaryLine(*s).c_str() : s.error().describe().c_str());
            return 1;
        }
        bestVerify = std::min(bestVerify, seconds(t0, t1));
    }
#ifdef TESSARO_HAVE_ISAL
    const char* rawName = "raw igzip inflate (in memory)";
#else
    const char* rawName = "raw zlib inflate (in memory)";
#endif
    std::printf("%s: %7.3f s  %8.1f MB/s\n", rawName, bestRaw, plain / bestRaw / 1e6);
    std::printf("VerifyStore (files)         : %7.3f s  %8.1f MB/s\n", bestVerify, plain / bestVerify / 1e6);
    const double ratio = bestRaw / bestVerify;
    std::printf("ratio verify / raw inflate: %.2f (goal >= 0.8: %s)\n", ratio, ratio >= 0.8 ? "met" : "not met");
    return 0;
}
