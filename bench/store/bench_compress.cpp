// Throughput of the version-file helpers against raw zlib in memory.
//
//   bench_compress [MiB per data kind, default 256] [rounds, default 3] [folder]
//
// For compressible (text-like) and incompressible (random) data, made from a
// fixed seed, it measures with a key:
//   ShrinkFile + EncipherFile, WriteVersion        against raw deflate level 1
//   DecipherFile + ExpandFile, ReadVersion         against raw inflate
// The raw rates are one deflate/inflate call over the whole data in memory,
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
            std::vector<unsigned char> packed(compressBound(size), 1);
            std::vector<unsigned char> back(size, 1);
            z_stream d{};
            z_stream f{};
            check(deflateInit2(&d, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
            check(inflateInit2(&f, 15) == Z_OK, "inflateInit2");
            for (int round = 0; round < rounds; ++round) {
                deflateReset(&d);
                t.rawDeflate.add(seconds([&] {
                    d.next_in = src.data();
                    d.avail_in = static_cast<uInt>(size);
                    d.next_out = packed.data();
                    d.avail_out = static_cast<uInt>(packed.size());
                    check(deflate(&d, Z_FINISH) == Z_STREAM_END, "deflate");
                }));
                check(d.total_out == k.compressed, "raw deflate size differs from the version file");
                inflateReset(&f);
                t.rawInflate.add(seconds([&] {
                    f.next_in = packed.data();
                    f.avail_in = static_cast<uInt>(d.total_out);
                    f.next_out = back.data();
                    f.avail_out = static_cast<uInt>(back.size());
                    check(inflate(&f, Z_FINISH) == Z_STREAM_END, "inflate");
                }));
                check(back == src, "raw inflate differs");
                if (round + 1 < rounds)
                    helpers(k, t);
            }
            deflateEnd(&d);
            inflateEnd(&f);
        }
        const long rawPeak = peakMiB();

        std::printf("zlib %s, %llu MiB per kind, best of %d rounds, key \"%s\", data in %s\n", zlibVersion(),
                    static_cast<unsigned long long>(mib), rounds, kKey.c_str(), dir.c_str());
        std::printf("MB/s = 10^6 source bytes per second; ratio = helper rate / raw zlib rate of the same data and\n"
                    "direction (goal >= 0.90); peak = ru_maxrss after the helpers ran alone, resp. after the raw runs\n\n");
        std::printf("%-7s %-5s %-27s %9s %7s %9s\n", "data", "packed", "operation", "MB/s", "ratio", "peak MiB");
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const Kind& k = kinds[i];
            const Timings& t = times[i];
            const double packedPct = 100.0 * static_cast<double>(k.compressed) / static_cast<double>(size);
            const auto row = [&](const char* op, const Best& b, const Best& raw, long peak) {
                std::printf("%-7s %4.0f%% %-27s %9.1f %7.2f %9ld\n", k.name.c_str(), packedPct, op, mb / b.seconds,
                            raw.seconds / b.seconds, peak);
            };
            row("raw deflate level 1, memory", t.rawDeflate, t.rawDeflate, rawPeak);
            row("ShrinkFile + EncipherFile", t.shrinkEncipher, t.rawDeflate, helperPeak);
            row("WriteVersion", t.writeVersion, t.rawDeflate, helperPeak);
            row("raw inflate, memory", t.rawInflate, t.rawInflate, rawPeak);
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
