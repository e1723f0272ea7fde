// Verifying a store: what is found, what is read, and the comparison with
// the sources.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <map>
#include <mutex>

#include "store/store_paths.h"
#include "store/store_verify.h"
#include "system/file_lock.h"
#include "store_fixture.h"

namespace tessaro::store_test {
namespace {

namespace fs = std::filesystem;

// Versions are dated kDate; a source written with kLater looks changed since its version, so the
// comparison leaves it out.
const LocalDateTime kDate{2024, 3, 1, 10, 0, 0};
const LocalDateTime kLater{2024, 3, 2, 10, 0, 0};
// Key used by version() and verify(); a version written with any other key is expected to fail as
// wrongly keyed.
const std::string kKey = "geheim";

// Passes everything to the real file system and counts, per path, how often
// it was opened for reading and how many bytes were read. Locked: the
// verifier reads from two threads.
class CountingFileSystem : public FileSystem {
public:
    // Per path: opens counts successful openRead calls, bytes sums the byte counts that read()
    // returned for that path.
    struct Reads {
        int opens = 0;
        std::uint64_t bytes = 0;
    };
    // Returns a copy taken under the lock, so the test can inspect the counts without racing the
    // verifier's worker threads.
    std::map<std::string, Reads> reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

    // A failed open is passed through uncounted. Counts are keyed by the path string exactly as
    // the verifier passed it, so a lookup has to use the same spelling.
    Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override
    {
        auto in = realFileSystem().openRead(path);
        if (!in)
            return in.error();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_reads[path].opens;
        }
        return std::unique_ptr<InputFile>(new Counted(*this, std::move(*in), path));
    }
    // Verifying must not change the store: each writing call records a test failure but still
    // forwards, so the run goes on and later checks still report.
    Result<std::unique_ptr<OutputFile>> createFile(const std::string& path, CreateMode mode) override
    {
        ADD_FAILURE() << "verify wrote " << path;
        return realFileSystem().createFile(path, mode);
    }
    // Listing and the metadata queries only forward and are not counted.
    Result<std::vector<DirEntry>> listDir(const std::string& dir, bool details) override
    {
        return realFileSystem().listDir(dir, details);
    }
    FileKind kind(const std::string& path) override { return realFileSystem().kind(path); }
    Result<LocalDateTime> modTime(const std::string& path) override { return realFileSystem().modTime(path); }
    Result<std::uint64_t> fileSize(const std::string& path) override { return realFileSystem().fileSize(path); }
    Status setModTime(const std::string& path, const LocalDateTime& t) override
    {
        ADD_FAILURE() << "verify dated " << path;
        return realFileSystem().setModTime(path, t);
    }
    Status createDirs(const std::string& path) override
    {
        ADD_FAILURE() << "verify made " << path;
        return realFileSystem().createDirs(path);
    }
    Status removeFile(const std::string& path) override
    {
        ADD_FAILURE() << "verify removed " << path;
        return realFileSystem().removeFile(path);
    }
    Status removeDir(const std::string& path) override
    {
        ADD_FAILURE() << "verify removed " << path;
        return realFileSystem().removeDir(path);
    }
    Status rename(const std::string& from, const std::string& to) override
    {
        ADD_FAILURE() << "verify renamed " << from;
        return realFileSystem().rename(from, to);
    }
    // makeWritable is forwarded without a failure.
    Status makeWritable(const std::string& path) override { return realFileSystem().makeWritable(path); }

private:
    // Wraps a real input file and adds each successful read's length to its owner's map, under the
    // owner's mutex, because two verifier threads may read at once.
    class Counted : public InputFile {
    public:
        Counted(CountingFileSystem& owner, std::unique_ptr<InputFile> in, std::string path)
            : m_owner(owner), m_in(std::move(in)), m_path(std::move(path))
        {
        }
        // Only a successful read is counted; a read that returns zero adds nothing.
        Result<std::size_t> read(void* buf, std::size_t n) override
        {
            auto got = m_in->read(buf, n);
            if (got) {
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_reads[m_path].bytes += *got;
            }
            return got;
        }
        std::uint64_t size() const override { return m_in->size(); }
        Result<FileState> state() override { return m_in->state(); }

    private:
        CountingFileSystem& m_owner;
        std::unique_ptr<InputFile> m_in;
        std::string m_path;
    };

    // mutable so the const reads() can still lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, Reads> m_reads;
};

class StoreVerifyTest : public StoreFixture {
protected:
    // The store folder of the source folder (POSIX store: below "$").
    std::string storeDir() const { return StoreFolderFor(m_store, m_src); }

    // A version of `name` holding `body`, dated kDate, enciphered with `key`.
    std::string version(const std::string& name, int number, const std::string& body,
                        const std::string& key = kKey)
    {
        // The body goes through a temporary file dated kDate, so the version carries that date;
        // the file is removed again so it never looks like a source or store file.
        const std::string tmp = m_dir + "/body";
        writeFile(tmp, body, kDate);
        // VersionName gives the numbered store name; version 1 of "a.txt" is the file the tests
        // elsewhere call "a.txt.00001.bkz".
        const std::string target = joinPath(storeDir(), VersionName(name, number));
        EXPECT_TRUE(theZip().WriteVersion(tmp, target, key, kDate, RunContext{}));
        fs::remove(tmp);
        return target;
    }

    // Items are kept in callback order. item() returns the first item with exactly that path, or
    // nullptr, which some tests dereference unchecked where the item has to exist.
    struct Found {
        std::vector<VerifyItem> items;
        VerifySummary summary;
        const VerifyItem* item(const std::string& path) const
        {
            for (const auto& i : items)
                if (i.path == path)
                    return &i;
            return nullptr;
        }
    };

    // An empty folder is passed on to verifyRequestFor as is. threads defaults to 2, so the
    // locking in CountingFileSystem is exercised. On failure the summary stays default-constructed
    // and the EXPECT reports it.
    Found verify(bool compare = false, const std::string& folder = {}, unsigned threads = 2)
    {
        VerifyRequest r = verifyRequestFor(m_store, folder, kKey, {}, compare);
        r.threads = threads;
        Found f;
        auto s = VerifyStore(r, RunContext{}, [&](const VerifyItem& i) { f.items.push_back(i); });
        EXPECT_TRUE(s);
        if (s)
            f.summary = *s;
        return f;
    }

    // Deterministic text of letters with a newline after every 70th character. The result holds n
    // or n+1 characters: for n = 70 the 70th letter triggers a newline, giving 71.
    static std::string big(std::size_t n)
    {
        std::string s;
        s.reserve(n);
        std::uint32_t x = 12345;
        while (s.size() < n) {
            // A linear congruential step mod 2^32; the letter comes from the bits above bit 15,
            // taken mod 26.
            x = x * 1103515245u + 12345u;
            s += static_cast<char>('a' + (x >> 16) % 26);
            if (s.size() % 70 == 0)
                s += '\n';
        }
        return s;
    }
};

// Seven files are expected: two versions of a.txt, leer.txt, gross.txt, the two zlib versions and
// plain.txt; the lock file is not one of them.
TEST_F(StoreVerifyTest, CleanStorePassesAndCountsEveryFileOnce)
{
    version("a.txt", 1, "erste Fassung");
    version("a.txt", 2, "zweite Fassung");
    version("leer.txt", 1, "");
    version("gross.txt", 1, big(3 * 1024 * 1024 + 17));  // several blocks
    {
        // Versions as earlier programs (and the zlib setting) write them:
        // zlib's bytes, a large one in deflate blocks.
        struct Zlib {
            // Switches new bodies to zlib for the two versions in this block and back to Fast when
            // the block ends.
            Zlib() { SetBodyDeflater(BodyDeflater::Zlib); }
            ~Zlib() { SetBodyDeflater(BodyDeflater::Fast); }
        } zlib;
        version("alt.txt", 1, "von zlib geschrieben");
        version("alt-gross.txt", 1, big(4 * 1024 * 1024 + 5));
    }
    writeFile(joinPath(storeDir(), "plain.txt"), "Originalfassung", kDate);  // ":" copy
    // A lock file in the store's root is expected not to be reported as an item.
    writeFile(joinPath(m_store, ".tessaro-lock"), "", kDate);

    const Found f = verify();
    EXPECT_TRUE(f.summary.clean()) << verifySummaryLine(f.summary);
    EXPECT_EQ(f.summary.files, 7u);
    EXPECT_EQ(f.summary.errors, 0u);
    EXPECT_EQ(f.items.size(), 7u);
    EXPECT_EQ(f.item(joinPath(m_store, ".tessaro-lock")), nullptr);
    std::uint64_t bytes = 0;
    for (const auto& i : f.items) {
        EXPECT_TRUE(i.ok) << i.path << ": " << i.problem;
        // summary.bytes is checked against the files' sizes on disk, not against their inflated
        // bodies.
        bytes += fs::file_size(i.path);
    }
    EXPECT_EQ(f.summary.bytes, bytes);
}

// The store of the issue: one damaged, one truncated and one wrongly keyed
// version, a leftover and an orphaned series, next to sound files.
TEST_F(StoreVerifyTest, FindsEveryKindOfDamage)
{
    const std::string good = version("gut.txt", 1, "in Ordnung");
    const std::string damaged = version("kaputt.txt", 1, big(200000));
    const std::string truncated = version("kurz.txt", 1, big(200000));
    const std::string wrongKey = version("fremd.txt", 1, "anderer Schlüssel", "anders");
    const std::string trailing = version("anhang.txt", 1, "Inhalt");
    // Versions 2 and 3 without a version 1: the series is reported under its plain name as an
    // orphan, while each of its versions still checks on its own.
    version("waise.txt", 2, "ohne erste Version");
    version("waise.txt", 3, "ohne erste Version, neuer");
    const std::string leftover = joinPath(storeDir(), "neu.txt.00001.bkz.tessaro-part");
    writeFile(leftover, "halb", kDate);

    {
        std::string body = readFile(damaged);
        // XOR with 0x5A always changes the byte in the middle of the stored version.
        body[body.size() / 2] ^= 0x5A;
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << body;
    }
    // Halving the file's size leaves an incomplete version.
    fs::resize_file(truncated, fs::file_size(truncated) / 2);
    // One byte after the version's end gives the trailing-data case.
    std::ofstream(trailing, std::ios::binary | std::ios::app) << "X";

    const Found f = verify();
    const std::string orphan = joinPath(storeDir(), "waise.txt");
    struct Case {
        std::string path;
        VerifyKind kind;
        std::string problemPart;
    };
    const Case cases[] = {
        {damaged, VerifyKind::Version, "nicht entpacken"},
        {truncated, VerifyKind::Version, "unvollständig"},
        {wrongKey, VerifyKind::Version, "falscher Schlüssel"},
        {trailing, VerifyKind::Version, "nach dem Ende"},
        {leftover, VerifyKind::Leftover, "tessaro-part"},
        {orphan, VerifyKind::OrphanSeries, "ohne Version 00001"},
    };
    for (const Case& c : cases) {
        const VerifyItem* i = f.item(c.path);
        ASSERT_NE(i, nullptr) << c.path;
        EXPECT_FALSE(i->ok) << c.path;
        EXPECT_EQ(i->kind, c.kind) << c.path;
        EXPECT_NE(i->problem.find(c.problemPart), std::string::npos) << c.path << ": " << i->problem;
    }
    ASSERT_NE(f.item(good), nullptr);
    EXPECT_TRUE(f.item(good)->ok);
    // The orphan's own versions are sound bodies.
    EXPECT_TRUE(f.item(joinPath(storeDir(), "waise.txt.00002.bkz"))->ok);
    // Six errors, one for each case; the good file and the orphan's versions add none.
    EXPECT_EQ(f.summary.errors, 6u);
    EXPECT_FALSE(f.summary.clean());
}

// tessaro writes versions as regular files: a folder, a link or a FIFO under
// a version file's name stands where a version should be, and is named.
TEST_F(StoreVerifyTest, NonFilesNamedLikeVersionsAreErrors)
{
    version("gut.txt", 1, "in Ordnung");
    const std::string folder = joinPath(storeDir(), "ordner.txt.00001.bkz");
    fs::create_directories(test::fsPath(folder));
    // The version is written inside the folder that carries a version's name, so the walk has to
    // enter that folder to find it.
    const std::string inside = version("ordner.txt.00001.bkz/drin.txt", 1, "im Ordner");
    struct Case {
        std::string path;
        std::string problemPart;
    };
    std::vector<Case> cases = {{folder, "Ordner"}};
#ifndef _WIN32
    const std::string link = joinPath(storeDir(), "link.txt.00001.bkz");
    // The link points at a sound version, yet it is expected to be named as a link and not
    // followed.
    fs::create_symlink(joinPath(storeDir(), "gut.txt.00001.bkz"), link);
    const std::string fifo = joinPath(storeDir(), "fifo.txt.00001.bkz");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({link, "Verknüpfung"});
    cases.push_back({fifo, "FIFO"});
#endif

    const Found f = verify();
    for (const Case& c : cases) {
        const VerifyItem* i = f.item(c.path);
        ASSERT_NE(i, nullptr) << c.path;
        EXPECT_FALSE(i->ok);
        EXPECT_EQ(i->kind, VerifyKind::NotAFile);
        EXPECT_NE(i->problem.find(c.problemPart), std::string::npos) << i->problem;
    }
    // One case on Windows, three elsewhere.
    EXPECT_EQ(f.summary.errors, cases.size());
    // The folder is still walked; what is in it is checked.
    ASSERT_NE(f.item(inside), nullptr);
    EXPECT_TRUE(f.item(inside)->ok);
    // Two files, gut.txt and the one inside the folder; the non-files are not counted as files.
    EXPECT_EQ(f.summary.files, 2u);
}

TEST_F(StoreVerifyTest, ReadsEachStoreFileAndSourceExactlyOnce)
{
    // Body sizes cycle with i % 4 through 50000, 350000, 650000 and 950000 characters, so several
    // sizes are covered.
    for (int i = 0; i < 12; ++i)
        version("f" + std::to_string(i) + ".txt", 1, big(50000 + 300000 * (i % 4)));
    version("f0.txt", 2, "neu");
    // f0's source matches its newest version, version 2, with the same date, so it is compared.
    writeFile(joinPath(m_src, "f0.txt"), "neu", kDate);  // compared: newest version, same date
    // Equals f1's version body, since i = 1 gives big(50000 + 300000) = big(350000); only f0 and
    // f1 have sources.
    writeFile(joinPath(m_src, "f1.txt"), big(350000), kDate);

    CountingFileSystem counting;
    Found f;
    {
        ScopedFileSystem use(counting);
        f = verify(true);
    }
    EXPECT_TRUE(f.summary.clean()) << verifySummaryLine(f.summary);
    const auto reads = counting.reads();
    std::size_t storeFiles = 0;
    for (const auto& e : fs::recursive_directory_iterator(m_store)) {
        if (!e.is_regular_file())
            continue;
        ++storeFiles;
        const auto it = reads.find(e.path().string());
        ASSERT_NE(it, reads.end()) << e.path();
        // Each store file is opened once and read to its end: checking and comparing share a
        // single read.
        EXPECT_EQ(it->second.opens, 1) << e.path();
        EXPECT_EQ(it->second.bytes, e.file_size()) << e.path();
    }
    EXPECT_EQ(storeFiles, 13u);
    for (const std::string name : {"f0.txt", "f1.txt"}) {
        const auto it = reads.find(joinPath(m_src, name));
        ASSERT_NE(it, reads.end()) << name;
        EXPECT_EQ(it->second.opens, 1) << name;
        EXPECT_EQ(it->second.bytes, fs::file_size(joinPath(m_src, name))) << name;
    }
    // Nothing else was read: 13 store files plus the two sources.
    EXPECT_EQ(reads.size(), storeFiles + 2);
    EXPECT_EQ(f.summary.compared, 2u);
}

// Expected: gleich and kopie are compared with their sources, anders differs, neuer is newer than
// its version and weg has no source, so neither of those two is compared.
TEST_F(StoreVerifyTest, ComparesTheNewestContentWhenTheDatesAgree)
{
    version("gleich.txt", 1, "alt");
    const std::string same = version("gleich.txt", 2, "aktuell");
    const std::string differs = version("anders.txt", 1, "gesichert");
    const std::string changed = version("neuer.txt", 1, "gesichert");
    const std::string gone = version("weg.txt", 1, "gesichert");
    writeFile(joinPath(m_src, "gleich.txt"), "aktuell", kDate);
    writeFile(joinPath(m_src, "anders.txt"), "gesichert, aber anders", kDate);  // same date, other bytes
    writeFile(joinPath(m_src, "neuer.txt"), "geändert", kLater);                // changed since: not compared
    const std::string plain = joinPath(storeDir(), "kopie.txt");
    writeFile(plain, "Kopie", kDate);
    writeFile(joinPath(m_src, "kopie.txt"), "Kopie!", kDate);

    const Found f = verify(true);
    EXPECT_EQ(f.item(same)->comparison, VerifyComparison::Same);
    EXPECT_TRUE(f.item(same)->ok);
    EXPECT_EQ(f.item(same)->source, joinPath(m_src, "gleich.txt"));
    // Only the newest version of a file is compared.
    EXPECT_EQ(f.item(joinPath(storeDir(), "gleich.txt.00001.bkz"))->comparison, VerifyComparison::NotCompared);
    EXPECT_EQ(f.item(differs)->comparison, VerifyComparison::Differs);
    EXPECT_FALSE(f.item(differs)->ok);
    EXPECT_EQ(f.item(differs)->problem, verifytext::kDiffers);
    EXPECT_EQ(f.item(changed)->comparison, VerifyComparison::NotCompared);
    EXPECT_TRUE(f.item(changed)->ok);
    EXPECT_EQ(f.item(gone)->comparison, VerifyComparison::NotCompared);
    EXPECT_EQ(f.item(plain)->comparison, VerifyComparison::Differs);
    // Two errors: anders.txt and the plain copy kopie.txt differ from their sources.
    EXPECT_EQ(f.summary.errors, 2u);
    // Three compared: gleich.txt, anders.txt and kopie.txt.
    EXPECT_EQ(f.summary.compared, 3u);

    // Without --compare nothing of the sources is looked at.
    const Found plainRun = verify(false);
    EXPECT_TRUE(plainRun.summary.clean());
    EXPECT_EQ(plainRun.summary.compared, 0u);
}

TEST_F(StoreVerifyTest, CompressedCopiesBlanksFoldersAndMissingStore)
{
    // "*:" entries keep a compressed body under the plain name.
    const std::string entryFolder = m_dir + "/Mit Blank";
    // z.txt is written compressed under the plain name that a "*:" entry keeps.
    const std::string storeFolder = StoreFolderFor(m_store, entryFolder);
    writeFile(m_dir + "/body", "komprimiert", kDate);
    ASSERT_TRUE(theZip().WriteVersion(m_dir + "/body", storeFolder + "/z.txt", kKey, kDate, RunContext{}));
    // Version files of a folder with a blank lie below its "¯" form.
    const std::string versioned = EncodeSpaces(storeFolder) + "/v.txt.00001.bkz";
    ASSERT_TRUE(theZip().WriteVersion(m_dir + "/body", versioned, kKey, kDate, RunContext{}));

    // Limited to this store folder; the "*:" entry makes z.txt count as a compressed copy.
    VerifyRequest r = verifyRequestFor(m_store, storeFolder, kKey, {"*:" + entryFolder}, false);
    std::vector<VerifyItem> items;
    auto s = VerifyStore(r, RunContext{}, [&](const VerifyItem& i) { items.push_back(i); });
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->clean()) << verifySummaryLine(*s);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& i : items)
        EXPECT_EQ(i.kind, i.path == versioned ? VerifyKind::Version : VerifyKind::CompressedCopy) << i.path;

    // The same copy taken for a plain one (no "*:" entry) reads fine but is
    // not inflated; with a wrong key the compressed copy is found.
    r = verifyRequestFor(m_store, storeFolder, "falsch", {"*:" + entryFolder}, false);
    // With the wrong key both z.txt and v.txt are expected to fail.
    s = VerifyStore(r, RunContext{}, [](const VerifyItem&) {});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->errors, 2u);

    // The entry as typed may differ from the store's paths in its
    // separators; a damaged copy below it is still found.
    const std::string plainName = storeFolder + "/kaputt.txt";
    ASSERT_TRUE(theZip().WriteVersion(m_dir + "/body", plainName, kKey, kDate, RunContext{}));
    std::ofstream(plainName, std::ios::binary | std::ios::app) << "X";
    // A doubled separator and a trailing one; the entry is expected to match the store folder
    // anyway.
    const std::string typed = m_dir + "//Mit Blank/";
    r = verifyRequestFor(m_store, {}, kKey, {"*:" + typed}, false);
    items.clear();
    s = VerifyStore(r, RunContext{}, [&](const VerifyItem& i) { items.push_back(i); });
    ASSERT_TRUE(s);
    // Only kaputt.txt, with its appended byte, fails; z.txt and v.txt are sound.
    EXPECT_EQ(s->errors, 1u);
    for (const auto& i : items) {
        if (i.path == plainName) {
            EXPECT_EQ(i.kind, VerifyKind::CompressedCopy);
        }
    }

    // A store folder that does not exist makes the whole call fail with the kNoStore text.
    r = verifyRequestFor(m_dir + "/nirgends", {}, kKey, {}, false);
    s = VerifyStore(r, RunContext{}, [](const VerifyItem&) {});
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find(verifytext::kNoStore), std::string::npos);
}

// While a run holds the store lock, verifying is refused with the busy message. While verifying,
// the lock is taken, so a run's tryLock reports Busy. After it the lock file is gone.
TEST_F(StoreVerifyTest, ARunOnTheStoreKeepsTheCheckOutAndTheCheckKeepsRunsOut)
{
    version("a.txt", 1, "x");
    {
        // The lock is held until the end of this block, so the later verify finds it free.
        FileLock run = FileLock::tryLock(joinPath(m_store, std::string(kStoreLockName)));
        ASSERT_TRUE(run.held());
        auto s = VerifyStore(verifyRequestFor(m_store, {}, kKey, {}, false), RunContext{}, {});
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, verifytext::kStoreBusy + m_store + verifytext::kStoreBusyTail);
    }
    RunContext ctx;
    bool runRefused = false;
    // The test expects pump to be called at least once while the verifier holds the lock.
    ctx.pump = [&] {
        runRefused = FileLock::tryLock(joinPath(m_store, std::string(kStoreLockName))).state() == FileLock::State::Busy;
    };
    auto s = VerifyStore(verifyRequestFor(m_store, {}, kKey, {}, false), ctx, {});
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->clean());
    EXPECT_TRUE(runRefused);
    EXPECT_FALSE(exists(joinPath(m_store, std::string(kStoreLockName))));
}

TEST_F(StoreVerifyTest, AbortBeforeTheChecksReportsNothing)
{
    for (int i = 0; i < 3; ++i)
        version("f" + std::to_string(i) + ".txt", 1, "x");
    RunContext ctx;
    // Abort is requested from the start, so no file is checked: the summary is marked aborted, is
    // not clean, and no item is reported.
    ctx.abortRequested = [] { return true; };
    VerifyRequest r = verifyRequestFor(m_store, {}, kKey, {}, false);
    std::vector<VerifyItem> items;
    auto s = VerifyStore(r, ctx, [&](const VerifyItem& i) { items.push_back(i); });
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->aborted);
    EXPECT_FALSE(s->clean());
    EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace tessaro::store_test
