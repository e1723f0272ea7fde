// The backup walk with several workers: the store, the log, the counters and
// the errors handed to the host must be those of the walk on one thread,
// and an abort must leave nothing half-written. Also run under
// ThreadSanitizer (scripts/test.sh).

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>

#include "store/store_paths.h"
#include "store_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace tessaro::store_test {
namespace {

using test_support::FaultyFileSystem;
using Op = FaultyFileSystem::Op;

const LocalDateTime kMarch{2026, 3, 1, 10, 0, 0};
const LocalDateTime kApril{2026, 4, 2, 9, 30, 0};
const std::string kKey = "Schl\xC3\xBC" "ssel";

// Text that deflate shrinks, mixed with noise it cannot.
std::string mixedBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    static const char* words[] = {"Rechnung ", "Kunde;", "Betrag ", "2026-03-01 ", "\n", "Lager "};
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        if (gen() % 4 == 0) {
            for (int i = 0; i < 64 && s.size() < n; ++i)
                s.push_back(static_cast<char>(gen()));
        } else {
            s += words[gen() % 6];
        }
    }
    s.resize(n);
    return s;
}

// A large file: a mixed piece repeated, cheap to make (also under
// ThreadSanitizer), with a seed-dependent head.
std::string largeBytes(std::size_t n, unsigned seed)
{
    static const std::string piece = mixedBytes(200 * 1024 + 7, 77);
    std::string s = mixedBytes(4096, seed);
    while (s.size() < n)
        s += piece;
    s.resize(n);
    return s;
}

// What a store holds: every file's relative name, bytes and date.
struct StoreImage {
    std::vector<std::string> names;
    std::vector<std::string> bodies;
    std::vector<LocalDateTime> dates;
    bool operator==(const StoreImage&) const = default;
};

class ParallelBackupTest : public StoreFixture {
protected:
    struct Outcome {
        std::vector<std::string> log;
        std::vector<std::string> fileErrors;
        long copyCounter = 0;
        std::uint64_t written = 0, failed = 0, vanished = 0, foldersFailed = 0;
        bool operator==(const Outcome&) const = default;
    };

    // One run of the entries into `store` with `workers`.
    Outcome backup(const std::vector<std::string>& entries, const std::string& store, int workers,
                   const std::vector<std::string>& exclusions = {})
    {
        MemoryLog runLog;
        StoreRun r;
        r.ctx.log = &runLog;
        r.key = kKey;
        r.exclusions = exclusions;
        r.workers = workers;
        Outcome out;
        r.ctx.fileError = [&](const std::string& path, const std::string& reason) {
            out.fileErrors.push_back(path + " | " + reason);
        };
        int pumps = 0;
        r.ctx.pump = [&] { ++pumps; };
        for (const std::string& e : entries)
            BackupEntry(r, e, store);
        EXPECT_GT(pumps, 0);
        out.log = runLog.lines;
        out.copyCounter = r.copyCounter;
        out.written = r.filesWritten;
        out.failed = r.filesFailed;
        out.vanished = r.filesVanished;
        out.foldersFailed = r.foldersFailed;
        return out;
    }

    static StoreImage imageOf(const std::string& store)
    {
        StoreImage img;
        for (const std::string& name : filesBelow(store)) {
            img.names.push_back(name);
            img.bodies.push_back(readFile(store + "/" + name));
            img.dates.push_back(dateOf(store + "/" + name));
        }
        return img;
    }

    // Many small files in nested folders, a few large ones, blanks in
    // names, a linked folder, a dangling link, a FIFO and an excluded
    // folder.
    void makeTree()
    {
        for (int d = 0; d < 6; ++d)
            for (int f = 0; f < 40; ++f)
                writeFile(m_src + "/Ordner " + std::to_string(d) + "/Unter/datei " + std::to_string(f) + ".txt",
                          mixedBytes(static_cast<std::size_t>(f * 97 + d * 13), static_cast<unsigned>(d * 100 + f)),
                          kMarch);
        writeFile(m_src + "/gross/a.bin", largeBytes(3 * 1024 * 1024 + 17, 1), kMarch);
        writeFile(m_src + "/gross/b.bin", largeBytes(5 * 1024 * 1024 + 5, 2), kMarch);
        writeFile(m_src + "/gross/leer.bin", "", kMarch);
        writeFile(m_src + "/Temp/x.tmp", "x", kMarch);
        writeFile(m_src + "/kaputt/nicht lesbar.txt", "y", kMarch);
        writeFile(m_src + "/kaputt/gut.txt", "z", kMarch);
#ifndef _WIN32
        // Links and FIFOs need POSIX (on Windows links need rights a user
        // seldom has).
        std::filesystem::create_directory_symlink(m_src + "/gross", m_src + "/Ordner 2/link");
        std::filesystem::create_symlink(m_src + "/nirgends", m_src + "/Ordner 3/tot");
        ASSERT_EQ(::mkfifo((m_src + "/Ordner 4/fifo").c_str(), 0600), 0);
#endif
        writeFile(m_dir + "/Einzeln/neu.txt", "neu", kMarch);
        writeFile(m_dir + "/Original/o.txt", mixedBytes(5000, 9), kMarch);
    }

    std::vector<std::string> entries() const
    {
        return {m_src, "*" + m_dir + "/Einzeln", ":" + m_dir + "/Original", "*:" + m_dir + "/Original",
                m_dir + "/Einzeln/neu.txt", m_dir + "/fehlt"};
    }
};

// The same store, byte for byte and date for date, and the same log from
// one worker and from several, over a first run, a run without changes and
// a run after changes; a file that cannot be written in a worker gets its
// error line in its place and the run goes on.
TEST_F(ParallelBackupTest, SeveralWorkersGiveTheStoreAndLogOfOne)
{
    makeTree();
    FaultyFileSystem faulty;
    faulty.failOn(Op::Create, "nicht" + EncodeSpaces(std::string(" ")) + "lesbar");
    faulty.failOn(Op::ListDir, "/Ordner 5/Unter");
    ScopedFileSystem use(faulty);
    const std::vector<std::string> excl = {"/temp/"};

    const std::string one = m_store + "/eins";
    const std::string several = m_store + "/mehrere";
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            writeFile(m_src + "/Ordner 1/Unter/datei 7.txt", "neu", kApril);
            writeFile(m_src + "/gross/b.bin", largeBytes(5 * 1024 * 1024, 3), kApril);
            writeFile(m_dir + "/Einzeln/neu.txt", "neuer", kApril);
            writeFile(m_src + "/Ordner 0/dazu.txt", "dazu", kApril);
        }
        const Outcome a = backup(entries(), one, 1, excl);
        const Outcome b = backup(entries(), several, 3, excl);
        EXPECT_EQ(a, b) << "round " << round;
        EXPECT_EQ(imageOf(one), imageOf(several)) << "round " << round;
        if (round == 0) {
            EXPECT_EQ(a.failed, 1u);
            EXPECT_EQ(a.foldersFailed, 2u);  // the unlistable folder, the missing entry
            EXPECT_EQ(a.written, 206u);
            ASSERT_FALSE(a.log.empty());
            EXPECT_NE(std::find(a.log.begin(), a.log.end(), "FEHLER bei: " + m_src + "/kaputt/nicht lesbar.txt"),
                      a.log.end());
        }
        if (round == 1) {
            EXPECT_EQ(a.written, 0u);
        }
        if (round == 2) {
            EXPECT_EQ(a.written, 4u);
        }
    }
    // The bodies are what they should be, not only equal.
    const std::string big = StoreFolderFor(several, m_src) + "/gross/b.bin.00002.bkz";
    EXPECT_EQ(inflate(big, kKey), largeBytes(5 * 1024 * 1024, 3));
}

// An abort while the workers write leaves no partial or temporary file and
// no version that is not its source's; the next run completes the store.
TEST_F(ParallelBackupTest, AbortLeavesNoPartialVersionAndTheNextRunCompletes)
{
    makeTree();
    const std::string store = m_store + "/ziel";
    MemoryLog runLog;
    StoreRun r;
    r.ctx.log = &runLog;
    r.key = kKey;
    r.workers = 2;
    int pumps = 0;
    r.ctx.pump = [&] { ++pumps; };
    r.ctx.abortRequested = [&] { return pumps > 60; };
    BackupEntry(r, m_src, store);
    EXPECT_GT(r.copyCounter, 0);
    EXPECT_LT(r.filesWritten, 240u);

    // Every version in the store is complete and its source's; every file
    // logged as saved is in the store.
    const std::string folder = StoreFolderFor(store, m_src);
    const auto inStore = filesBelow(folder);
    for (const std::string& name : inStore) {
        ASSERT_TRUE(name.ends_with(".00001.bkz")) << name;
        const std::string source = m_src + "/" + DecodeSpaces(name.substr(0, name.size() - 10));
        EXPECT_EQ(inflate(folder + "/" + name, kKey), readFile(source)) << name;
    }
    std::size_t saved = 0;
    for (const std::string& line : runLog.lines)
        saved += line.starts_with(m_src + "/") ? 1 : 0;
    EXPECT_EQ(saved, r.filesWritten);
    EXPECT_EQ(inStore.size(), r.filesWritten);

    StoreRun again;
    again.key = kKey;
    again.workers = 2;
    BackupEntry(again, m_src, store);
    EXPECT_EQ(again.filesFailed, 0u);
    const std::string reference = m_store + "/ref";
    StoreRun whole;
    whole.key = kKey;
    BackupEntry(whole, m_src, reference);
    EXPECT_EQ(imageOf(store), imageOf(reference));
}

}  // namespace
}  // namespace tessaro::store_test
