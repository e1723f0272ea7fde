// Version file bodies (zlib + key cipher), TZIP and the file helpers.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "store/compression.h"
#include "store/worker_pool.h"
#include "system/file_system.h"
#include "system/host.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_host.h"

using namespace tessaro;
using tessaro::test_support::FaultyFileSystem;
namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Builds an exact byte string from listed values, one byte per value, so zlib headers and cipher
// vectors can be spelled out in hex.
Bytes bytes(std::initializer_list<unsigned> values)
{
    Bytes b;
    for (unsigned v : values)
        b.push_back(static_cast<char>(v));
    return b;
}

// Reads the whole file in binary mode with no newline translation; a file that cannot be opened
// yields an empty string rather than an error.
Bytes readBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes exactly these bytes, so a test controls every byte a
// later read sees.
void writeBytes(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

Bytes fixture(const std::string& name)
{
    const Bytes b = readBytes(std::string(TESSARO_STORE_FIXTURES) + "/" + name);
    // A missing fixture reads as empty, so an empty result is reported as a non-fatal failure;
    // only "empty.z" is exempt from this check, by name, and the test then goes on with whatever
    // was read.
    EXPECT_FALSE(name != "empty.z" && b.empty()) << "missing fixture " << name;
    return b;
}

// The cipher written out plainly, as the oracle for the streaming one.
Bytes shiftByKey(Bytes data, const std::vector<std::uint8_t>& key, int sign)
{
    // Byte k moves by key[k % key.size()] times sign, wrapping modulo 256 through the unsigned
    // char cast; e.g. key "abc" over seven zero bytes gives "abcabca". The key must be non-empty
    // whenever data is, because of the modulo.
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<char>(static_cast<unsigned char>(data[k]) + sign * key[k % key.size()]);
    return data;
}

Bytes randomBytes(std::size_t n, std::uint32_t seed)
{
    // Deterministic xorshift32 noise: the same seed always gives the same bytes, and each output
    // byte is the top 8 bits of the state after one step. A seed of 0 would stay 0 and give only
    // zero bytes.
    Bytes b(n, '\0');
    std::uint32_t x = seed;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return b;
}

Bytes textBytes(std::size_t n)
{
    // Compressible pseudo-text from seven fixed words, including a CRLF and a two-byte UTF-8
    // umlaut. The generator always starts from 7, so a shorter result is always a prefix of a
    // longer one.
    static const char* words[] = {"Sicherung ", "Datei ", "Version ", "Ordner ", "\r\n", "Schlüssel ", "tessaro "};
    Bytes b;
    std::uint32_t x = 7;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        // Bits 16 and up of the linear congruential state pick the word, because the low bits of
        // such a generator repeat with short periods.
        b += words[(x >> 16) % 7];
    }
    // Cuts the last word, possibly inside the umlaut's two bytes, so the length is exact.
    b.resize(n);
    return b;
}

// One-call deflate of a whole buffer: the reference for the block-wise one.
Bytes deflateAtOnce(const Bytes& data)
{
    z_stream z{};
    // Level 1, a 32 KiB window (15 bits) and memLevel 8; level 1 makes the stream start 0x78 0x01,
    // the header later checked on every body.
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so one Z_FINISH call always ends the stream and
    // the result is then trimmed to total_out.
    Bytes out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Stock zlib's reading of a body: the content when the body is exactly one
// complete zlib stream (check value verified, nothing after its end).
std::optional<Bytes> stockInflate(const Bytes& body)
{
    // Inflates in 64 KiB pieces while zlib answers Z_OK; a stream that runs out of input before
    // its end stops the loop with Z_BUF_ERROR and yields nullopt.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    Bytes content;
    Bytes piece(64 * 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    int rc = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(piece.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Output of the last round is kept even when it ended in an error, but the result is then
        // dropped by the check below.
        content.append(piece.data(), piece.size() - z.avail_out);
    } while (rc == Z_OK);
    // Both conditions matter: Z_STREAM_END means the check value matched, and no unused input
    // means nothing follows it, so trailing bytes fail like truncation does.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        return std::nullopt;
    return content;
}

// The program-wide deflater for one test, put back to the default after it.
struct UseDeflater {
    // The setting is program-wide, so every body written while this object lives uses the chosen
    // deflater.
    explicit UseDeflater(BodyDeflater kind) { SetBodyDeflater(kind); }
    // Restores Fast, not the previous setting, so this guard must not be nested inside another
    // setting.
    ~UseDeflater() { SetBodyDeflater(BodyDeflater::Fast); }
};

// The tests run both deflaters in this order; nameOf labels each run in failure traces.
const BodyDeflater kBothDeflaters[] = {BodyDeflater::Fast, BodyDeflater::Zlib};

const char* nameOf(BodyDeflater kind)
{
    return kind == BodyDeflater::Fast ? "fast" : "zlib";
}

// What an operation shows: status texts, pumps, progress calls.
struct Observer : ProgressSink {
    // Status texts in the order they were reported.
    std::vector<std::string> statuses;
    // How often the operation yielded to the host; tests bound it from below, per block.
    int pumps = 0;
    // setBusy and setPosition calls in call order, busy as "busy"/"idle" and positions as decimal
    // text, so one vector checks their relative order.
    std::vector<std::string> progress;

    void setBusy(bool busy) override { progress.push_back(busy ? "busy" : "idle"); }
    void setPosition(int percent) override { progress.push_back(std::to_string(percent)); }

    // The callbacks capture this, so the Observer must outlive every context it hands out;
    // progress is attached only on request, which lets tests check that nothing is reported
    // without it.
    RunContext context(bool withProgress = false)
    {
        RunContext ctx;
        ctx.status = [this](std::string_view s) { statuses.emplace_back(s); };
        ctx.pump = [this] { ++pumps; };
        if (withProgress)
            ctx.progress = this;
        return ctx;
    }
};

// kOldDate is set on files that must stay untouched; seeing it afterwards proves the file was not
// rewritten.
const LocalDateTime kOldDate{2001, 2, 3, 4, 5, 6};
const LocalDateTime kVersionDate{2019, 3, 5, 7, 30, 4};
// The bytes a target holds before an operation; a failed or declined operation must leave exactly
// these.
const Bytes kOldBytes = "alte Bytes, die bleiben sollen";

class Compression : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test gets its own new folder under the host's temporary path, so files never leak
        // between tests; TearDown removes it whatever the outcome.
        auto base = TempPath();
        ASSERT_TRUE(base.has_value());
        m_dir = test::makeTempDir("store-test", *base);
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { fs::remove_all(test::fsPath(m_dir)); }

    std::string path(const std::string& name) const { return joinPath(m_dir, name); }

    // Temporary files an interrupted write left behind.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        // Walks the whole tree, subfolders included, and collects every name AtomicFile recognises
        // as one of its temporaries; tests expect none after success and after failure alike.
        for (const auto& e : fs::recursive_directory_iterator(m_dir))
            if (AtomicFile::isTempName(e.path().filename().string()))
                found.push_back(e.path().string());
        return found;
    }

    std::string m_dir;
};

// ---- key ----

TEST(CipherKey, LowByteOfEachUtf16Unit)
{
    // cipherKeyBytes reads UTF-8, converts to UTF-16 and keeps the low byte of each unit; e.g. "😀"
    // becomes D83D DE00 and so bytes 3D 00.
    struct Case {
        const char* key;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"", {}},
        {"aZ", {0x61, 0x5A}},
        {"Ü", {0xDC}},
        {"€", {0xAC}},        // U+20AC
        {"Āſ", {0x00, 0x7F}},  // U+0100, U+017F: low byte only
        {"😀", {0x3D, 0x00}},  // U+1F600 is two units, D83D DE00
    };
    for (const auto& c : cases)
        EXPECT_EQ(cipherKeyBytes(c.key), c.expected) << c.key;
}

// ---- cipher ----

// Keys whose low bytes are 0 ("\xC4\x80" is U+0100) add nothing at their
// positions: half of them or more make the key refused for writing.
TEST(CipherKey, KeysThatDoNotEncipherAreNamed)
{
    // Both two-byte sequences encode characters whose low UTF-16 byte is 0.
    const std::string a = "\xC4\x80";        // U+0100, low byte 0
    const std::string cyr = "\xD0\x80";      // U+0400, low byte 0
    const struct {
        std::string key;
        bool weak;
    } cases[] = {
        {"", false},
        {"geheim", false},
        {"Geheim \xC3\xBC\xE2\x82\xAC", false},  // umlaut and euro sign
        {a + a + a, true},
        {cyr, true},
        {a + "b", true},                  // half
        {"x" + a + "yz", false},          // a quarter
        {a + a + "xy" + a, true},         // mostly
    };
    // A key is weak when weakKeyReason returns any text; e.g. a+"b" has 1 of 2 zero units (weak),
    // "x"+a+"yz" 1 of 4 (not weak), a+a+"xy"+a 3 of 5 (weak). The empty key is not weak.
    for (const auto& c : cases)
        EXPECT_EQ(!weakKeyReason(c.key).empty(), c.weak) << c.key;
}

TEST_F(Compression, CipherVectors)
{
    // Each vector is checked both ways in place on one file: enciphering must give the listed
    // bytes and deciphering must give the plain bytes back.
    struct Case {
        const char* key;
        Bytes plain;
        Bytes enciphered;
    } cases[] = {
        // byte + 0xFF wraps past 255
        {"ÿ", bytes({0x01, 0x80, 0x00, 0xFF}), bytes({0x00, 0x7F, 0xFF, 0xFE})},
        // 7 bytes under a 3-unit key: the last block uses units 0 only
        {"abc", Bytes(7, '\0'), "abcabca"},
        // U+0100 adds 0x00, "b" adds 0x62
        {"Āb", bytes({0x10, 0x10, 0x10}), bytes({0x10, 0x72, 0x10})},
        // "€" acts as 0xAC
        {"€", bytes({0x54, 0x01}), bytes({0x00, 0xAD})},
        // a surrogate pair counts as two units
        {"😀x", Bytes(4, '\0'), bytes({0x3D, 0x00, 0x78, 0x3D})},
        // a 0-byte file stays 0 bytes
        {"geheim", "", ""},
    };
    // The same file is reused for every case; writeBytes truncates it first, so shorter cases do
    // not inherit bytes from longer ones.
    const std::string file = path("f.bkz");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        writeBytes(file, c.plain);
        ASSERT_TRUE(EncipherFile(file, c.key, RunContext{}));
        EXPECT_EQ(readBytes(file), c.enciphered);
        ASSERT_TRUE(DecipherFile(file, c.key, RunContext{}));
        EXPECT_EQ(readBytes(file), c.plain);
    }

    // Deciphering subtracts and wraps below 0.
    writeBytes(file, bytes({0x00, 0x10, 0x70}));
    // Key "d" is 0x64: 0x00-0x64 wraps to 0x9C, 0x10-0x64 to 0xAC, and 0x70-0x64 gives 0x0C.
    ASSERT_TRUE(DecipherFile(file, "d", RunContext{}));
    EXPECT_EQ(readBytes(file), bytes({0x9C, 0xAC, 0x0C}));
    EXPECT_TRUE(leftovers().empty());
}

// The key position must run on across every internal block boundary.
TEST_F(Compression, CipherOverManyBlocksEqualsBytewiseRule)
{
    // 2 MiB plus 12345 bytes, so the file ends partway through a block and the last block is
    // short.
    const Bytes data = randomBytes(2 * 1024 * 1024 + 12345, 1);
    Bytes longKey;
    // A 70001-character printable key (0x21 to 0x7E): a key position that restarted at a block
    // boundary would differ from the oracle there.
    for (unsigned char c : randomBytes(70001, 2))
        longKey.push_back(static_cast<char>(0x21 + c % 0x5E));
    const std::string file = path("big");
    for (const std::string& key : {std::string("Schlüssel€"), std::string("geheim7"), longKey}) {
        writeBytes(file, data);
        ASSERT_TRUE(EncipherFile(file, key, RunContext{}));
        // The plain loop in shiftByKey is the expected result; key.size() in the message tells
        // which of the three keys failed.
        EXPECT_TRUE(readBytes(file) == shiftByKey(data, cipherKeyBytes(key), +1)) << key.size();
        ASSERT_TRUE(DecipherFile(file, key, RunContext{}));
        EXPECT_TRUE(readBytes(file) == data);
    }
}

// With an empty key both ciphers must succeed as no-ops: same bytes, same date, no status, pump or
// progress, and no temporary file.
TEST_F(Compression, EmptyKeyLeavesFileUntouchedAndShowsNothing)
{
    const std::string file = path("f.bkz");
    writeBytes(file, kOldBytes);
    ASSERT_TRUE(fileSystem().setModTime(file, kOldDate));
    Observer seen;
    EXPECT_TRUE(EncipherFile(file, "", seen.context(true)));
    EXPECT_TRUE(DecipherFile(file, "", seen.context(true)));
    EXPECT_EQ(readBytes(file), kOldBytes);
    EXPECT_EQ(*fileSystem().modTime(file), kOldDate);
    EXPECT_TRUE(seen.statuses.empty());
    EXPECT_EQ(seen.pumps, 0);
    EXPECT_TRUE(seen.progress.empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Compression, CipherShowsStatusPumpsPerBlockAndBusyProgress)
{
    const std::string file = path("f.bkz");
    // Three MiB of noise, so the cipher passes through several blocks and pumps after each.
    writeBytes(file, randomBytes(3 * 1024 * 1024, 3));
    Observer enc;
    ASSERT_TRUE(EncipherFile(file, "k", enc.context(true)));
    EXPECT_EQ(enc.statuses, std::vector<std::string>{"verschlüsseln: " + file});
    EXPECT_GE(enc.pumps, 4);  // after the status and after each of three blocks
    // The exact sequence, in order, of progress calls while enciphering with progress attached.
    EXPECT_EQ(enc.progress, (std::vector<std::string>{"50", "busy", "0", "idle"}));

    Observer dec;
    // Without progress attached, deciphering shows only its status text.
    ASSERT_TRUE(DecipherFile(file, "k", dec.context()));
    EXPECT_EQ(dec.statuses, std::vector<std::string>{"entschlüsseln: " + file});
    EXPECT_TRUE(dec.progress.empty());
}

// ---- bodies against bytes made by Python's zlib ----

// The defaults file's zlib setting writes zlib's own bytes; reading takes
// them whatever the setting (stores of earlier versions).
TEST_F(Compression, ZlibSettingWritesTheBytesOfIndependentZlib)
{
    // All bodies written in this test use the zlib setting until the switch to Fast below.
    UseDeflater zlib(BodyDeflater::Zlib);
    const std::string src = path("mixed.bin"), empty = path("empty"), out = path("out");
    writeBytes(src, fixture("mixed.bin"));
    writeBytes(empty, "");

    // In turn, so that a stream that is not reset between files shows.
    for (int round = 0; round < 2; ++round) {
        // Each round writes the full file and then the empty one, and both must match their
        // fixtures byte for byte.
        ASSERT_TRUE(theZip().Shrink(src, out));
        EXPECT_TRUE(readBytes(out) == fixture("mixed.bin.z"));
        ASSERT_TRUE(theZip().Shrink(empty, out));
        EXPECT_EQ(readBytes(out), fixture("empty.z"));
    }

    // Shrink + cipher, as the two helpers and as one pass.
    const std::string key = "Schlüssel€";
    // Mode -1 writes without asking; the Result holds 0 on success.
    ASSERT_EQ(ShrinkFile(src, out, -1).value(), 0);
    ASSERT_TRUE(EncipherFile(out, key, RunContext{}));
    EXPECT_TRUE(readBytes(out) == fixture("mixed.bin.bkz"));
    const std::string version = path("mixed.bin.00001.bkz");
    // One pass must equal shrinking then enciphering, and the version file takes the given date.
    ASSERT_TRUE(theZip().WriteVersion(src, version, key, kVersionDate, RunContext{}));
    EXPECT_TRUE(readBytes(version) == fixture("mixed.bin.bkz"));
    EXPECT_EQ(*fileSystem().modTime(version), kVersionDate);

    // And back, read as every store is read.
    SetBodyDeflater(BodyDeflater::Fast);
    const std::string restored = path("restored");
    ASSERT_TRUE(theZip().ReadVersion(version, restored, key, kVersionDate, RunContext{}));
    EXPECT_TRUE(readBytes(restored) == fixture("mixed.bin"));
    EXPECT_EQ(*fileSystem().modTime(restored), kVersionDate);
    // Deciphers the version file in place, so ExpandFile then reads a plain body.
    ASSERT_TRUE(DecipherFile(version, key, RunContext{}));
    ASSERT_EQ(ExpandFile(version, restored, -1), 0);
    EXPECT_TRUE(readBytes(restored) == fixture("mixed.bin"));

    // The body of an empty file must expand to an empty file, not fail.
    writeBytes(src, fixture("empty.z"));
    ASSERT_EQ(ExpandFile(src, restored, -1), 0);
    EXPECT_EQ(readBytes(restored), "");
    EXPECT_TRUE(leftovers().empty());
}

// Several megabytes cross every internal buffer boundary: with the zlib
// setting the streamed body equals one deflate call over the whole file;
// the fast deflater's body is another stream of the same content.
TEST_F(Compression, LargeFilesStreamToOneStream)
{
    // Text, then noise, then text, with sizes that are not block multiples, so compressible and
    // incompressible parts meet inside blocks.
    const Bytes data = textBytes(2 * 1024 * 1024 + 333) + randomBytes(1536 * 1024 + 77, 5) + textBytes(4099);
    const Bytes zlibBody = deflateAtOnce(data);
    const std::string src = path("src"), plainBody = path("plain.z"), version = path("v.00001.bkz");
    writeBytes(src, data);

    for (const BodyDeflater kind : kBothDeflaters) {
        SCOPED_TRACE(nameOf(kind));
        UseDeflater use(kind);
        ASSERT_TRUE(theZip().Shrink(src, plainBody));
        const Bytes body = readBytes(plainBody);
        // Under the zlib setting the body must equal the one-call reference; under Fast it must
        // differ, which proves the switch takes effect, and both must inflate with stock zlib.
        if (CurrentBodyDeflater() == BodyDeflater::Zlib)
            EXPECT_TRUE(body == zlibBody);
        else
            EXPECT_FALSE(body == zlibBody);  // the setting really switches
        EXPECT_TRUE(stockInflate(body) == data);

        const std::string key = "geheim";
        Observer writing;
        ASSERT_TRUE(theZip().WriteVersion(src, version, key, {}, writing.context()));
        // The keyed version equals the plain body shifted by the key over its whole length, so the
        // cipher is applied to the compressed bytes with one running key position.
        EXPECT_TRUE(readBytes(version) == shiftByKey(body, cipherKeyBytes(key), +1));
        EXPECT_EQ(writing.statuses, std::vector<std::string>{"verschlüsseln: " + version});
        EXPECT_GE(writing.pumps, 4);

        Observer reading;
        const std::string back = path("back");
        ASSERT_TRUE(theZip().ReadVersion(version, back, key, {}, reading.context()));
        EXPECT_TRUE(readBytes(back) == data);
        EXPECT_EQ(reading.statuses, std::vector<std::string>{"entschlüsseln: " + version});
        // Reading yields to the host at least twice over these megabytes.
        EXPECT_GE(reading.pumps, 2);

        // Without a key: the plain body and no status text.
        Observer unkeyed;
        // An empty key writes the plain body and reports no status text.
        ASSERT_TRUE(theZip().WriteVersion(src, version, "", {}, unkeyed.context()));
        EXPECT_TRUE(readBytes(version) == body);
        EXPECT_TRUE(unkeyed.statuses.empty());
        ASSERT_TRUE(theZip().Expand(version, back));
        EXPECT_TRUE(readBytes(back) == data);
    }
}

// Every kind of body the default deflater writes is one zlib stream that
// stock zlib inflates to the source, ending exactly at the end of the file;
// enciphered ones once the cipher is taken off.
TEST_F(Compression, EveryKindOfBodyInflatesWithStockZlib)
{
    const std::size_t mib = 1024 * 1024;
    const struct {
        const char* name;
        Bytes data;
    } kinds[] = {
        {"empty", ""},
        {"one byte", "a"},
        {"tiny", "Hallo Welt\r\n"},
        {"text", textBytes(300 * 1024 + 3)},
        {"incompressible", randomBytes(700 * 1024 + 1, 11)},
        {"zeros", Bytes(2 * mib + 9, '\0')},
        {"large, in blocks", textBytes(2 * mib) + randomBytes(mib + 5, 12) + textBytes(2 * mib + 77)},
        {"large incompressible, in blocks", randomBytes(5 * mib + 3, 13)},
    };
    // Two helper threads for this local TZIP; reading goes through theZip(), so bodies made with
    // helpers must read without them.
    WorkerPool helpers(2);
    TZIP zip;
    zip.SetHelpers(&helpers);
    const std::string src = path("quelle"), version = path("q.00001.bkz");
    for (const auto& k : kinds) {
        for (const std::string key : {"", "Schlüssel€"}) {
            SCOPED_TRACE(std::string(k.name) + (key.empty() ? "" : ", enciphered"));
            writeBytes(src, k.data);
            ASSERT_TRUE(zip.WriteVersion(src, version, key, kVersionDate, RunContext{}));
            Bytes body = readBytes(version);
            // The cipher is removed with the oracle first, so stock zlib sees the plain body.
            if (!key.empty())
                body = shiftByKey(body, cipherKeyBytes(key), -1);
            const std::optional<Bytes> content = stockInflate(body);
            ASSERT_TRUE(content.has_value());
            EXPECT_TRUE(*content == k.data);
            // and our own reader
            ASSERT_TRUE(theZip().ReadVersion(version, path("zurueck"), key, {}, RunContext{}));
            EXPECT_TRUE(readBytes(path("zurueck")) == k.data);
        }
    }
}

// From 4 MiB on a body is made of 1 MiB blocks deflated separately (each
// primed with the 32 KiB before it): the same bytes with or without helper
// threads, and one zlib stream that stock zlib inflates to the source.
TEST_F(Compression, LargeSourcesAreBlocksThatStockZlibInflates)
{
    const std::size_t mib = 1024 * 1024;
    // Sizes around the 4 MiB threshold at which bodies switch to blocks, plus a mixed source of
    // over 9 MiB.
    const Bytes sizes[] = {
        textBytes(4 * mib),                                     // exactly four blocks: an empty last one
        textBytes(4 * mib + 1),
        textBytes(3 * mib + 5) + randomBytes(6 * mib + 12345, 9),
    };
    // Three helpers; the body written with them must match the one written by theZip() alone, byte
    // for byte.
    WorkerPool helpers(3);
    TZIP withHelpers;
    withHelpers.SetHelpers(&helpers);
    for (const BodyDeflater kind : kBothDeflaters)
    for (const Bytes& data : sizes) {
        SCOPED_TRACE(std::string(nameOf(kind)) + " " + std::to_string(data.size()));
        UseDeflater use(kind);
        const std::string src = path("gross"), alone = path("allein.bkz"), helped = path("geholfen.bkz");
        writeBytes(src, data);
        ASSERT_TRUE(theZip().WriteVersion(src, alone, "", {}, RunContext{}));
        ASSERT_TRUE(withHelpers.WriteVersion(src, helped, "", {}, RunContext{}));
        const Bytes body = readBytes(alone);
        EXPECT_TRUE(readBytes(helped) == body);
        ASSERT_GE(body.size(), 6u);
        // Both deflaters write the level-1 zlib header 0x78 0x01.
        EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x78);
        EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x01);

        // Stock zlib: one stream, ending exactly at the end of the body.
        z_stream z{};
        ASSERT_EQ(inflateInit(&z), Z_OK);
        // One spare byte of room: a stream that inflated to more than the source would show as a
        // size mismatch rather than run out of output room.
        Bytes out(data.size() + 1, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
        z.avail_in = static_cast<uInt>(body.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        // No input left means the stream ends exactly at the last byte of the body.
        EXPECT_EQ(z.avail_in, 0u);
        out.resize(z.total_out);
        inflateEnd(&z);
        EXPECT_TRUE(out == data);

        // With a key, and back through the reader.
        ASSERT_TRUE(withHelpers.WriteVersion(src, helped, "geheim", {}, RunContext{}));
        EXPECT_TRUE(readBytes(helped) == shiftByKey(body, cipherKeyBytes("geheim"), +1));
        ASSERT_TRUE(theZip().ReadVersion(helped, path("zurueck"), "geheim", {}, RunContext{}));
        EXPECT_TRUE(readBytes(path("zurueck")) == data);
    }
}

// ---- bodies that do not decompress ----

TEST_F(Compression, BadBodiesFailAndLeaveTheTargetAlone)
{
    const Bytes good = fixture("mixed.bin.z");
    const Bytes keyed = fixture("mixed.bin.bkz");
    const std::string key = "Schlüssel€";
    Bytes damaged = good;
    // Flips bit 0x20 of the middle byte, damaging the compressed data while length and header stay
    // intact.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
    // A body of the default deflater (its reader buffers bits ahead, so
    // bytes after the check value may hide there).
    writeBytes(path("quelle"), fixture("mixed.bin"));
    // No deflater is set here, so Shrink uses the default fast deflater.
    ASSERT_TRUE(theZip().Shrink(path("quelle"), path("fast.z")));
    const Bytes fast = readBytes(path("fast.z"));
    // A stored block that claims 65535 bytes where the file holds two.
    const Bytes claimsMore = bytes({0x78, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0x00, 'a', 'b'});
    // Header with a preset dictionary (FDICT) and one with a 64 KiB window.
    const Bytes presetDictionary = bytes({0x78, 0x20, 0x00, 0x00, 0x00, 0x01}) + good.substr(2);
    // 0x881C also passes the header check; its window field of 8 asks for 2^16 bytes, above zlib's
    // 32 KiB maximum.
    const Bytes wideWindow = bytes({0x88, 0x1C}) + good.substr(2);

    struct Case {
        const char* name;
        Bytes body;
        // An empty readKey also sends the case through ExpandFile, which takes no key.
        const char* readKey;  // for ReadVersion
    } cases[] = {
        {"damaged", damaged, ""},
        {"truncated in the middle", good.substr(0, good.size() / 2), ""},
        {"check value cut short", good.substr(0, good.size() - 1), ""},
        {"trailing byte", good + "X", ""},
        {"trailing zeros after a keyed body", keyed + Bytes(2, '\0'), key.c_str()},
        {"enciphered, not deciphered", keyed, ""},
        {"wrong key", keyed, "Schlüssel$"},
        {"not zlib at all", "Hallo Welt, ich bin kein Datenstrom.", ""},
        {"empty file", "", ""},
        {"fast body, one trailing byte", fast + "X", ""},
        {"fast body, two trailing bytes", fast + "XY", ""},
        {"fast body, nine trailing bytes", fast + Bytes(9, '\0'), ""},
        {"fast body cut in its deflate data", fast.substr(0, fast.size() * 2 / 3), ""},
        {"fast body without its last byte", fast.substr(0, fast.size() - 1), ""},
        {"stored block claiming more than the file", claimsMore, ""},
        {"asks for a preset dictionary", presetDictionary, ""},
        {"window above 32 KiB", wideWindow, ""},
    };
    const std::string src = path("body.bkz"), target = path("ziel.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(src, c.body);
        // The target holds the old bytes before each call, so any partial write would show.
        writeBytes(target, kOldBytes);

        if (*c.readKey == '\0') {
            Error why;
            // ExpandFile reports failure as -1 and the cause through the Error pointer.
            EXPECT_EQ(ExpandFile(src, target, -1, {}, &why), -1);
            EXPECT_EQ(why.code, ErrorCode::Corrupt);
            EXPECT_EQ(readBytes(target), kOldBytes);
        }
        // ReadVersion must fail with Corrupt too, including for a wrong key, and must leave the
        // target and no temporaries.
        const Status read = theZip().ReadVersion(src, target, c.readKey, kVersionDate, RunContext{});
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, ErrorCode::Corrupt);
        EXPECT_EQ(readBytes(target), kOldBytes);
        EXPECT_TRUE(leftovers().empty());

        // The shared stream recovers from the failure.
        writeBytes(src, good);
        ASSERT_TRUE(theZip().Expand(src, target));
        EXPECT_TRUE(readBytes(target) == fixture("mixed.bin"));
    }
}

// ---- target preparation and overwrite modes ----

TEST_F(Compression, HelpersMakeTargetsAbsoluteAndCreateFolders)
{
    writeBytes(path("src.txt"), "Inhalt");
    const fs::path cwd = fs::current_path();
    // Relative arguments below resolve against the process's current folder, here the test folder.
    fs::current_path(m_dir);
    const Result<int> shrunk = ShrinkFile("src.txt", "a/b/c/d/e/v.00001.bkz", -1);
    const int expanded = ExpandFile("a/b/c/d/e/v.00001.bkz", "x/y/z/zurueck.txt", -1);
    const int copied = RestoreCopy("src.txt", "p/q/r/kopie.txt", true, -1);
    // The previous folder is restored before any assertion, so a failing ASSERT cannot leave the
    // process in a folder that TearDown deletes.
    fs::current_path(cwd);

    ASSERT_TRUE(shrunk.has_value());
    EXPECT_EQ(*shrunk, 0);
    // Each helper created every missing folder of its target's path.
    EXPECT_TRUE(fs::is_regular_file(path("a/b/c/d/e/v.00001.bkz")));
    EXPECT_EQ(expanded, 0);
    EXPECT_EQ(readBytes(path("x/y/z/zurueck.txt")), "Inhalt");
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(readBytes(path("p/q/r/kopie.txt")), "Inhalt");
}

TEST_F(Compression, OverwriteModes)
{
    // Unset means no callback is passed at all.
    enum class Answer { Unset, Yes, No };
    struct Case {
        int mode;
        bool targetExists;
        Answer answer;
        int result;
        bool asked;
    } cases[] = {
        {1, true, Answer::Yes, -1, false},  {1, false, Answer::Unset, 0, false}, {2, true, Answer::Yes, 0, true},
        {2, true, Answer::No, -1, true},    {2, true, Answer::Unset, -1, false}, {2, false, Answer::No, 0, false},
        {0, true, Answer::No, 0, false},    {-1, true, Answer::Unset, 0, false},
    };
    const std::string src = path("src.txt"), packed = path("src.z"), target = path("ziel");
    writeBytes(src, "neuer Inhalt");
    ASSERT_TRUE(theZip().Shrink(src, packed));

    for (bool expand : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (expand ? "ExpandFile" : "ShrinkFile") << " mode " << c.mode
                                            << " exists " << c.targetExists << " answer " << int(c.answer));
            // Each case starts from a missing target and writes the old bytes only when the case
            // needs an existing one.
            fs::remove(target);
            if (c.targetExists)
                writeBytes(target, kOldBytes);
            std::vector<std::pair<std::string, std::string>> questions;
            OverwriteQuestion ask;
            if (c.answer != Answer::Unset)
                ask = [&](const std::string& text, const std::string& title) {
                    questions.emplace_back(text, title);
                    return c.answer == Answer::Yes;
                };
            // Both helpers take the same mode and callback; ShrinkFile's Result is unwrapped to
            // its int.
            const int result = expand ? ExpandFile(packed, target, c.mode, ask) : ShrinkFile(src, target, c.mode, ask).value();
            EXPECT_EQ(result, c.result);
            if (c.result == 0) {
                // On success the target holds the new content: the expanded text, or a shrunk body
                // equal to the one made earlier from the same source.
                EXPECT_EQ(readBytes(target), expand ? "neuer Inhalt" : readBytes(packed));
            } else {
                EXPECT_EQ(readBytes(target), kOldBytes);
            }
            const std::vector<std::pair<std::string, std::string>> expectedQuestions = {{target, "überschreiben?"}};
            // The question, when asked, names the target path as its text with a fixed title.
            EXPECT_EQ(questions, c.asked ? expectedQuestions : decltype(questions){});
        }
    }
}

// ---- RestoreCopy ----

TEST_F(Compression, RestoreCopyResultsAndTrailingUnderscore)
{
    writeBytes(path("plain.txt"), "Klartext");
    ASSERT_TRUE(fileSystem().setModTime(path("plain.txt"), kVersionDate));
    writeBytes(path("packed.txt_"), fixture("mixed.bin.z"));
    writeBytes(path("broken.txt_"), "kein zlib");

    const auto yes = [](const std::string&, const std::string&) { return true; };
    const auto no = [](const std::string&, const std::string&) { return false; };
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        bool plain;
        int mode;
        OverwriteQuestion ask;
        int result;
        const char* written;  // the file that must now hold the new bytes, or nullptr
        Bytes content;
    } cases[] = {
        {"plain copy", "plain.txt", "out.txt", false, -1, {}, 0, "out.txt", "Klartext"},
        {"missing source", "fehlt.txt", "out.txt", false, -1, {}, 2, nullptr, ""},
        {"missing underscore source", "fehlt.txt_", "out.txt_", false, -1, {}, 2, nullptr, ""},
        {"underscore expands, name less its _", "packed.txt_", "out.txt_", false, -1, {}, 0, "out.txt",
         fixture("mixed.bin")},
        {"plain flag copies the _ file as it is", "packed.txt_", "out.txt_", true, -1, {}, 0, "out.txt_",
         fixture("mixed.bin.z")},
        {"mode 1 checks the name less its _", "packed.txt_", "out.txt_", false, 1, {}, 0, nullptr, ""},
        {"mode 2, answer no", "plain.txt", "out.txt", false, 2, no, 0, nullptr, ""},
        {"mode 2, answer yes", "plain.txt", "out.txt", false, 2, yes, 0, "out.txt", "Klartext"},
        {"mode 0 replaces", "plain.txt", "out.txt", false, 0, no, 0, "out.txt", "Klartext"},
        {"source that does not expand", "broken.txt_", "out.txt_", false, -1, {}, 2, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no "out.txt_" and with "out.txt" holding the old bytes, so the
        // mode 1 case finds an existing target under the name less its "_".
        fs::remove(path("out.txt_"));
        writeBytes(path("out.txt"), kOldBytes);
        EXPECT_EQ(RestoreCopy(path(c.source), path(c.target), c.plain, c.mode, c.ask), c.result);
        if (c.written) {
            EXPECT_TRUE(readBytes(path(c.written)) == c.content);
        } else {
            // When nothing must be written, the old file is unchanged and no "_" copy appeared.
            EXPECT_EQ(readBytes(path("out.txt")), kOldBytes);
            EXPECT_FALSE(fs::exists(path("out.txt_")));
        }
    }

    // A plain copy keeps the source's date, as the system's copy does.
    ASSERT_EQ(RestoreCopy(path("plain.txt"), path("dated.txt"), true, -1), 0);
    EXPECT_EQ(*fileSystem().modTime(path("dated.txt")), kVersionDate);

    // A target that cannot be written gives 1 and keeps its bytes.
    FaultyFileSystem faulty;
    // Creation of "out.txt" fails, which covers both the plain copy and the expansion of
    // "out.txt_" into "out.txt".
    faulty.failOn(FaultyFileSystem::Op::Create, "out.txt");
    // The faulty file system stays installed until the end of the test.
    ScopedFileSystem use(faulty);
    EXPECT_EQ(RestoreCopy(path("plain.txt"), path("out.txt"), true, -1), 1);
    EXPECT_EQ(RestoreCopy(path("packed.txt_"), path("out.txt_"), false, -1), 1);
    EXPECT_EQ(readBytes(path("out.txt")), kOldBytes);
}

// ---- faults: every write is all or nothing ----

TEST_F(Compression, FaultsLeaveTheOldBytesAndNoLeftovers)
{
    const std::string key = "Schlüssel€";
    const Bytes data = randomBytes(1536 * 1024, 9);  // incompressible: two blocks in and out
    const std::string src = path("quelle.dat");
    writeBytes(src, data);
    const std::string bodyFile = path("body.z"), keyedFile = path("body.bkz");
    // Reference body and keyed version are made before any fault is armed, as the expected
    // results.
    ASSERT_TRUE(theZip().Shrink(src, bodyFile));
    ASSERT_TRUE(theZip().WriteVersion(src, keyedFile, key, {}, RunContext{}));
    const Bytes body = readBytes(bodyFile), keyed = readBytes(keyedFile);

    // Each operation writes `target` (which holds kOldBytes before) and
    // would leave `expected` there on success.
    const std::string target = path("ziel.00001.bkz");
    Observer observer;
    struct Operation {
        const char* name;
        Bytes input;  // written to `target` first for the in-place ciphers, else the source
        std::function<Status()> run;
        Bytes expected;
    };
    // CopyPlain answers with an int, so any nonzero result becomes a generic Io error.
    const auto asStatus = [](int rc) { return rc == 0 ? Status{} : Status(Error{ErrorCode::Io, "fehlgeschlagen"}); };
    // The two ciphers work in place on the target and start from their input; the others read a
    // separate source and write the target.
    const std::vector<Operation> ops = {
        {"EncipherFile", body, [&] { return EncipherFile(target, key, observer.context(true)); }, keyed},
        {"DecipherFile", keyed, [&] { return DecipherFile(target, key, observer.context(true)); }, body},
        {"WriteVersion", {}, [&] { return theZip().WriteVersion(src, target, key, kVersionDate, RunContext{}); },
         keyed},
        {"ReadVersion", {}, [&] { return theZip().ReadVersion(keyedFile, target, key, kVersionDate, RunContext{}); },
         data},
        {"Shrink", {}, [&] { return theZip().Shrink(src, target); }, body},
        {"Expand", {}, [&] { return theZip().Expand(bodyFile, target); }, data},
        {"CopyPlain", {}, [&] { return asStatus(CopyPlain(src, target)); }, data},
    };

    struct Fault {
        const char* name;
        std::function<void(FaultyFileSystem&)> arm;
        bool alwaysFails;  // some faults hit only operations that sync or date
    };
    // Sync and dating faults may pass through operations that never sync or set a date; for them
    // success is allowed, but then the target must hold the expected bytes.
    const std::vector<Fault> faults = {
        {"first write", [](FaultyFileSystem& f) { f.failWrite(1); }, true},
        {"second write, disk full", [](FaultyFileSystem& f) { f.failWrite(2, ENOSPC); }, true},
        {"disk full after 100 KB", [](FaultyFileSystem& f) { f.diskFullAfter(100 * 1024); }, true},
        {"second read", [](FaultyFileSystem& f) { f.failRead(2); }, true},
        {"temporary not creatable", [](FaultyFileSystem& f) { f.failOn(FaultyFileSystem::Op::Create, ".tessaro-part"); },
         true},
        {"rename", [](FaultyFileSystem& f) { f.failOn(FaultyFileSystem::Op::Rename, ""); }, true},
        {"sync", [](FaultyFileSystem& f) { f.failSync(); }, false},
        {"dating", [](FaultyFileSystem& f) { f.failOn(FaultyFileSystem::Op::SetModTime, ""); }, false},
    };

    for (const auto& op : ops) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(op.name) + ", " + fault.name);
            // An empty input means the target starts with the old bytes.
            writeBytes(target, op.input.empty() ? kOldBytes : op.input);
            const Bytes before = readBytes(target);
            // A fresh Observer per run, so progress from an earlier run cannot satisfy the idle
            // check.
            observer = Observer{};
            Status s;
            {
                // use is declared after faulty, so it is destroyed first and uninstalls the faulty
                // file system before that object goes away, and before the checks below run.
                FaultyFileSystem faulty;
                fault.arm(faulty);
                ScopedFileSystem use(faulty);
                s = op.run();
            }
            if (fault.alwaysFails) {
                EXPECT_FALSE(s);
            }
            if (s) {
                EXPECT_TRUE(readBytes(target) == op.expected);
            } else {
                // On failure the target holds exactly what it held before, whatever the fault.
                EXPECT_TRUE(readBytes(target) == before);
                // CopyPlain answers with -1 only; the others pass the cause on.
                if (std::string(fault.name).find("disk full") != std::string::npos
                    && std::string(op.name) != "CopyPlain") {
                    EXPECT_EQ(s.error().code, ErrorCode::NoSpace);
                }
            }
            EXPECT_TRUE(leftovers().empty());
            // Any operation that reported progress must end it with "idle", on failure too.
            if (!observer.progress.empty()) {
                EXPECT_EQ(observer.progress.back(), "idle");
            }
        }
    }
}

TEST(FileNameWithoutExt, Table)
{
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"D:\\Sets\\Buero.set", "Buero"}, {"/home/anna/sets/Buero.set", "Buero"}, {"archiv.tar.gz", "archiv.tar"},
        {"ohne_endung", "ohne_endung"},   {"/a.b/ohne", "ohne"},                   {".profile", ""},
        {"C:\\Ordner\\", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameWithoutExt(c.path), c.expected) << c.path;
}

}  // namespace
