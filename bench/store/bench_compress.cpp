// Throughput of the version-file helpers against the raw engines in memory.
//
//   bench_compress [MiB per data kind, default 256] [rounds, default 3] [folder]
//
// For compressible (text-like) and incompressible (random) data, made from a
// fixed seed, it measures with a key:
//   ShrinkFile + EncipherFile, WriteVersion        against raw deflate level 1
//   DecipherFile + ExpandFile, ReadVersion         against raw inflate
// of the engine the store uses (igzip where the build has ISA-L, else zlib);
// the other engines (zlib level 1, igzip levels 1 and 2, libdeflate level 1)
// get rows of their own with their compressed size, so the choice of engine
// and level can be read off one table. The raw rates are one
// deflate/inflate call over the whole data in memory,
// in the same run, on the same bytes, alternating with the helpers; each
// figure is the best of several rounds. Rates are source (uncompressed)
// bytes per second in MB (10^6 bytes). The helpers run alone first, so the
// peak memory after that round is theirs; the raw runs need the whole data
// in memory. The helpers sync store files (ShrinkFile, EncipherFile,
// WriteVersion) to the disk before renaming them, so their rates include
// that. The data lives in a fresh folder below the private temporary folder
// (or the given one) and is removed at the end.

#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/compression.h"

#ifdef TESSARO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#ifdef TESSARO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include "system/file_system.h"
#include "system/host.h"

using namespace tessaro;

namespace {

constexpr std::uint64_t kSeed = 0x7E55A20ULL;
const std::string kKey = "Schlüssel€";

struct Rng {
    std::uint64_t s;
    std::uint64_t next()
    {
        // xorshift64*
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1DULL;
    }
};

// Text-like bytes: words of a small vocabulary, blanks, line ends, numbers.
void fillText(Rng& rng, std::vector<char>& buf)
{
    static const char* words[] = {"Sicherung", "Datei",  "Ordner", "Version", "tessaro", "und",    "der",
                                  "die",       "das",    "Ziel",   "Backup",  "Quelle",  "Kopie",  "alle",
                                  "nicht",     "wird",   "mit",    "von",     "Liste",   "Zeit",   "heute",
                                  "Schlüssel", "Grüße",  "Größe",  "Protokoll", "Fehler", "Server", "Pfad"};
    constexpr std::size_t kWords = sizeof words / sizeof *words;
    std::size_t i = 0;
    while (i < buf.size()) {
        const std::uint64_t r = rng.next();
        std::string piece = words[r % kWords];
        if ((r >> 8) % 11 == 0)
            piece += " " + std::to_string((r >> 16) % 100000);
        piece += (r >> 32) % 13 == 0 ? "\r\n" : " ";
        for (char c : piece) {
            if (i == buf.size())
                break;
            buf[i++] = c;
        }
    }
}

void fillRandom(Rng& rng, std::vector<char>& buf)
{
    for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
        const std::uint64_t r = rng.next();
        std::memcpy(&buf[i], &r, 8);
    }
}

void generate(const std::string& path, std::uint64_t size, bool text)
{
    Rng rng{kSeed};
    std::vector<char> buf(1 << 20);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t done = 0; done < size; done += buf.size()) {
        text ? fillText(rng, buf) : fillRandom(rng, buf);
        out.write(buf.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(buf.size(), size - done)));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool sameFiles(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())))
            return false;
        if (fa.gcount() == 0)
            return true;
    }
}

double seconds(const std::function<void()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peakMiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;  // KiB on Linux
}

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

void check(const Status& s, const std::string& what)
{
    if (!s)
        throw std::runtime_error(what + ": " + s.error().describe());
}

struct Kind {
    std::string name;
    bool text;
    std::string source;
    std::uint64_t compressed = 0;
};

// Best (shortest) time of every measurement over the rounds: the machine is
// shared, and interference only ever makes a run slower.
struct Best {
    double seconds = 1e300;
    void add(double s) { seconds = std::min(seconds, s); }
};

struct Timings {
    Best rawDeflate, rawInflate, shrinkEncipher, writeVersion, decipherExpand, readVersion;
};

using Buffer = std::vector<unsigned char>;

// One raw engine: deflate `src` into `packed` (resized to the stream) and
// inflate it back into `back` (sized to the source).
struct Engine {
    std::string name;
    std::function<void(const Buffer& src, Buffer& packed)> deflate;
    std::function<void(const Buffer& packed, Buffer& back)> inflate;
    Best deflateTime, inflateTime;
    std::uint64_t packedSize = 0;
};

void zlibDeflate(const Buffer& src, Buffer& packed)
{
    packed.resize(compressBound(src.size()));
    z_stream d{};
    check(deflateInit2(&d, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
    d.next_in = const_cast<unsigned char*>(src.data());
    d.avail_in = static_cast<uInt>(src.size());
    d.next_out = packed.data();
    d.avail_out = static_cast<uInt>(packed.size());
    check(deflate(&d, Z_FINISH) == Z_STREAM_END, "deflate");
    packed.resize(d.total_out);
    deflateEnd(&d);
}

void zlibInflate(const Buffer& packed, Buffer& back)
{
    z_stream f{};
    check(inflateInit2(&f, 15) == Z_OK, "inflateInit2");
    f.next_in = const_cast<unsigned char*>(packed.data());
    f.avail_in = static_cast<uInt>(packed.size());
    f.next_out = back.data();
    f.avail_out = static_cast<uInt>(back.size());
    check(inflate(&f, Z_FINISH) == Z_STREAM_END, "inflate");
    inflateEnd(&f);
}

#ifdef TESSARO_HAVE_ISAL
std::function<void(const Buffer&, Buffer&)> isalDeflate(unsigned level)
{
    return [level](const Buffer& src, Buffer& packed) {
        static Buffer levelBuf(ISAL_DEF_LVL3_DEFAULT);
        packed.resize(src.size() + src.size() / 16 + 1024);
        isal_zstream s{};
        isal_deflate_init(&s);
        s.level = level;
        s.level_buf = levelBuf.data();
        s.level_buf_size = static_cast<std::uint32_t>(levelBuf.size());
        s.gzip_flag = IGZIP_ZLIB;
        s.end_of_stream = 1;
        s.next_in = const_cast<unsigned char*>(src.data());
        s.avail_in = static_cast<std::uint32_t>(src.size());
        s.next_out = packed.data();
        s.avail_out = static_cast<std::uint32_t>(packed.size());
        // Called until it ends: igzip may stop early and want another call.
        for (int calls = 0; s.internal_state.state != ZSTATE_END; ++calls) {
            const int rc = isal_deflate(&s);
            check(rc == COMP_OK && calls < 1000 && s.avail_out > 0,
                  "isal_deflate level " + std::to_string(level) + ": " + std::to_string(rc));
        }
        packed.resize(s.total_out);
    };
}

void isalInflate(const Buffer& packed, Buffer& back)
{
    static inflate_state st;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_ZLIB;
    st.next_in = const_cast<unsigned char*>(packed.data());
    st.avail_in = static_cast<std::uint32_t>(packed.size());
    st.next_out = back.data();
    st.avail_out = static_cast<std::uint32_t>(back.size());
    check(isal_inflate(&st) == ISAL_DECOMP_OK && st.block_state == ISAL_BLOCK_FINISH, "isal_inflate");
}
#endif

#ifdef TESSARO_HAVE_LIBDEFLATE
// Whole-buffer only: no streaming interface, so usable for version files
// only with the whole file in memory.
void libdeflateDeflate(const Buffer& src, Buffer& packed)
{
    static libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    packed.resize(libdeflate_zlib_compress_bound(c, src.size()));
    const std::size_t n = libdeflate_zlib_compress(c, src.data(), src.size(), packed.data(), packed.size());
    check(n > 0, "libdeflate_zlib_compress");
    packed.resize(n);
}

void libdeflateInflate(const Buffer& packed, Buffer& back)
{
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t got = 0;
    check(libdeflate_zlib_decompress(d, packed.data(), packed.size(), back.data(), back.size(), &got)
              == LIBDEFLATE_SUCCESS && got == back.size(),
          "libdeflate_zlib_decompress");
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    try {
        const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
        if (mib == 0 || mib > 4000 || rounds < 1) {
            std::fprintf(stderr, "usage: %s [MiB per data kind, 1..4000] [rounds, default 3] [folder]\n", argv[0]);
            return 2;
        }
        const std::uint64_t size = mib << 20;
        std::string base;
        if (argc > 3) {
            base = argv[3];
        } else {
            auto t = TempPath();
            check(t.has_value(), "no temporary folder");
            base = *t;
        }
        std::string dirTemplate = joinPath(base, "bench-compress-XXXXXX");
        check(mkdtemp(dirTemplate.data()) != nullptr, "cannot create a folder below " + base);
        const std::string dir = dirTemplate;
        struct Cleanup {
            std::string dir;
            ~Cleanup() { std::filesystem::remove_all(dir); }
        } cleanup{dir};

        std::vector<Kind> kinds = {{"text", true, joinPath(dir, "text.dat")},
                                   {"random", false, joinPath(dir, "random.dat")}};
        for (auto& k : kinds)
            generate(k.source, size, k.text);

        const double mb = static_cast<double>(size) / 1e6;
        RunContext ctx;
        int pumps = 0;
        ctx.pump = [&] { ++pumps; };
        std::vector<Timings> times(kinds.size());
        std::vector<std::vector<Engine>> engines(kinds.size());

        // The four helper measurements of one kind; files are removed after.
        const auto helpers = [&](Kind& k, Timings& t) {
            const std::string v1 = joinPath(dir, k.name + ".00001.bkz");
            const std::string v2 = joinPath(dir, k.name + ".00002.bkz");
            const std::string out1 = joinPath(dir, k.name + ".out1");
            const std::string out2 = joinPath(dir, k.name + ".out2");
            t.shrinkEncipher.add(seconds([&] {
                auto r = ShrinkFile(k.source, v1, -1);
                check(r.has_value() && *r == 0, "ShrinkFile");
                check(EncipherFile(v1, kKey, ctx), "EncipherFile");
            }));
            t.writeVersion.add(seconds([&] {
                check(theZip().WriteVersion(k.source, v2, kKey, {2020, 1, 2, 3, 4, 6}, ctx), "WriteVersion");
            }));
            check(sameFiles(v1, v2), "WriteVersion and ShrinkFile + EncipherFile differ");
            k.compressed = *fileSystem().fileSize(v1);
            t.decipherExpand.add(seconds([&] {
                check(DecipherFile(v1, kKey, ctx), "DecipherFile");
                check(ExpandFile(v1, out1, -1) == 0, "ExpandFile");
            }));
            t.readVersion.add(seconds([&] { check(theZip().ReadVersion(v2, out2, kKey, {}, ctx), "ReadVersion"); }));
            check(sameFiles(k.source, out1) && sameFiles(k.source, out2), "round trip differs");
            for (const auto& f : {v1, v2, out1, out2})
                std::filesystem::remove(f);
        };

        // Round 0: the helpers alone, before any whole-data buffer exists,
        // so the peak memory after it is theirs.
        for (std::size_t i = 0; i < kinds.size(); ++i)
            helpers(kinds[i], times[i]);
        const long helperPeak = peakMiB();

        // Then per kind: raw zlib over the whole data in memory (buffers
        // touched beforehand, so page faults do not count against zlib),
        // alternating with the helpers for the remaining rounds.
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            Kind& k = kinds[i];
            Timings& t = times[i];
            std::vector<unsigned char> src(size);
            {
                std::ifstream in(k.source, std::ios::binary);
                in.read(reinterpret_cast<char*>(src.data()), static_cast<std::streamsize>(size));
                check(static_cast<std::uint64_t>(in.gcount()) == size, "cannot read " + k.source);
            }
            Buffer back(size, 1);
            std::vector<Engine>& list = engines[i];
            list.push_back({"zlib level 1", zlibDeflate, zlibInflate, {}, {}, 0});
#ifdef TESSARO_HAVE_ISAL
            list.push_back({"igzip level 1", isalDeflate(1), isalInflate, {}, {}, 0});
            list.push_back({"igzip level 2", isalDeflate(2), isalInflate, {}, {}, 0});
#endif
#ifdef TESSARO_HAVE_LIBDEFLATE
            list.push_back({"libdeflate level 1", libdeflateDeflate, libdeflateInflate, {}, {}, 0});
#endif
            // The store's engine: its rates are the helpers' reference.
            Engine& store = list[CurrentBodyDeflater() == BodyDeflater::Fast && list.size() > 1 ? 1 : 0];
            for (int round = 0; round < rounds; ++round) {
                for (Engine& e : list) {
                    Buffer packed;
                    packed.reserve(size + size / 16 + 1024);
                    e.deflate(src, packed);  // untimed: buffers and tables warm
                    e.deflateTime.add(seconds([&] { e.deflate(src, packed); }));
                    e.packedSize = packed.size();
                    std::fill(back.begin(), back.end(), 1);
                    e.inflateTime.add(seconds([&] { e.inflate(packed, back); }));
                    check(back == src, e.name + ": inflate differs");
                }
                if (round + 1 < rounds)
                    helpers(k, t);
            }
            if (CurrentBodyDeflater() == BodyDeflater::Zlib)
                check(list[0].packedSize == k.compressed, "raw deflate size differs from the version file");
            t.rawDeflate = store.deflateTime;
            t.rawInflate = store.inflateTime;
        }
        const long rawPeak = peakMiB();

        std::printf("zlib %s, store deflater %s, inflater %s, %llu MiB per kind, best of %d rounds, key \"%s\", data in %s\n",
                    zlibVersion(), CurrentBodyDeflater() == BodyDeflater::Fast ? "igzip" : "zlib",
#ifdef TESSARO_HAVE_ISAL
                    "igzip",
#else
                    "zlib",
#endif
                    static_cast<unsigned long long>(mib), rounds, kKey.c_str(), dir.c_str());
        std::printf("MB/s = 10^6 source bytes per second; ratio = helper rate / raw rate of the store's engine on the\n"
                    "same data and direction (goal >= 0.90), for the raw rows: rate / that engine's rate;\n"
                    "peak = ru_maxrss after the helpers ran alone, resp. after the raw runs\n\n");
        std::printf("%-7s %-5s %-27s %9s %7s %9s\n", "data", "packed", "operation", "MB/s", "ratio", "peak MiB");
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const Kind& k = kinds[i];
            const Timings& t = times[i];
            const double packedPct = 100.0 * static_cast<double>(k.compressed) / static_cast<double>(size);
            const auto row = [&](const char* op, const Best& b, const Best& raw, long peak) {
                std::printf("%-7s %4.0f%% %-27s %9.1f %7.2f %9ld\n", k.name.c_str(), packedPct, op, mb / b.seconds,
                            raw.seconds / b.seconds, peak);
            };
            for (const Engine& e : engines[i]) {
                const double pct = 100.0 * static_cast<double>(e.packedSize) / static_cast<double>(size);
                std::printf("%-7s %4.1f%% %-27s %9.1f %7.2f %9ld\n", k.name.c_str(), pct,
                            ("raw deflate, " + e.name).c_str(), mb / e.deflateTime.seconds,
                            t.rawDeflate.seconds / e.deflateTime.seconds, rawPeak);
            }
            row("ShrinkFile + EncipherFile", t.shrinkEncipher, t.rawDeflate, helperPeak);
            row("WriteVersion", t.writeVersion, t.rawDeflate, helperPeak);
            for (const Engine& e : engines[i]) {
                if (e.name.find("level 2") != std::string::npos)
                    continue;  // the same inflater as level 1
                std::printf("%-7s %5s %-27s %9.1f %7.2f %9ld\n", k.name.c_str(), "",
                            ("raw inflate, " + e.name.substr(0, e.name.find(" level"))).c_str(),
                            mb / e.inflateTime.seconds, t.rawInflate.seconds / e.inflateTime.seconds, rawPeak);
            }
            row("DecipherFile + ExpandFile", t.decipherExpand, t.rawInflate, helperPeak);
            row("ReadVersion", t.readVersion, t.rawInflate, helperPeak);
        }
        std::printf("\n(%d event pumps during the helpers)\n", pumps);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_compress: %s\n", e.what());
        return 1;
    }
}
