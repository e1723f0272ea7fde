// The backup walk under wrong input and changing sources: entries that are
// no absolute path, a store inside a source, files that change or are
// cancelled while they are read, special and pseudo files, linked folders,
// permissions of what the store holds, durable placement, and the order and
// reasons of what the walk reports.

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <functional>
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

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

#ifndef _WIN32
std::uint32_t bitsOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}
#endif

// Every file and folder below `dir` (relative), to see that nothing else
// was written.
std::vector<std::string> everythingBelow(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

class SafetyTest : public StoreFixture {
protected:
#ifndef _WIN32
    void SetUp() override
    {
        StoreFixture::SetUp();
        m_umask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(m_umask);
        StoreFixture::TearDown();
    }
    mode_t m_umask = 022;
#endif
    std::string storeOf(const std::string& sourceFolder) const { return StoreFolderFor(m_store, sourceFolder); }
    void backup(const std::string& entry) { BackupEntry(run, entry, m_store); }
};

// An entry must be an absolute path of this host without "." or ".."
// components: anything else could write outside the store or into the
// source itself. It gets the listing error line and writes nothing.
TEST_F(SafetyTest, RelativeOrDottedEntriesAreRefused)
{
    writeFile(m_dir + "/victim/v.txt", "v", kMarch);
    writeFile(m_src + "/a/x.txt", "x", kMarch);
    std::filesystem::create_directories(m_dir + "/cwd");
    const auto before = everythingBelow(m_dir);
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir + "/cwd");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {":../victim", "../victim"},
        {"../victim", "../victim"},
        {"*victim/", "victim"},
        {":.", "."},
        {m_src + "/../victim", m_src + "/../victim"},
        {m_src + "/./a", m_src + "/./a"},
        {"*:" + m_src + "/a/..", m_src + "/a/.."},
#ifdef _WIN32
        {"C:Daten", "C:Daten"},  // relative to the current folder of drive C:
        {"\\Daten", "\\Daten"},  // the root of the current drive
#else
        {"C:\\Daten", "C:\\Daten"},
#endif
        {"", ""},
    };
    for (const auto& [entry, path] : cases)
        backup(entry);
    std::filesystem::current_path(oldCwd);

    std::vector<std::string> expected;
    for (const auto& [entry, path] : cases)
        expected.push_back(test::slashes("FEHLER bei " + joinPath(path, "*.*")));
    EXPECT_EQ(log.withoutReasons(), expected);
    EXPECT_EQ(run.foldersFailed, cases.size());
    EXPECT_EQ(run.filesWritten, 0u);
    EXPECT_EQ(everythingBelow(m_dir), before) << "nothing written anywhere";
}

// A source that is the store, lies inside it, or reaches it through a link
// is skipped with a line; a store inside a source (also behind a linked
// entry) is not backed up into itself.
TEST_F(SafetyTest, StoreIsNeverASource)
{
    writeFile(m_store + "/alt.txt", "x", kMarch);
    const auto before = everythingBelow(m_store);
    const std::string line = "übersprungen (liegt im Sicherungsziel): ";
    std::vector<std::string> entries = {m_store, m_store + "/$"};
    std::vector<std::string> expected = {line + m_store, line + m_store + "/$"};
    // Symbolic links need a privilege on Windows (and Wine makes none).
    if (!test::kWindows) {
        std::filesystem::create_directory_symlink(m_store, m_dir + "/alias");
        entries.push_back(m_dir + "/alias/");
        expected.push_back(line + m_dir + "/alias");
    }
    for (const std::string& entry : entries)
        backup(entry);
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(run.foldersFailed, entries.size());
    EXPECT_EQ(everythingBelow(m_store), before);

    // The store below a source, which is listed through a link.
    log.lines.clear();
    m_store = m_src + "/Sicherung";
    writeFile(m_src + "/a.txt", "a", kMarch);
    std::string entry = m_src;
    if (!test::kWindows) {
        std::filesystem::create_directory_symlink(m_src, m_dir + "/quelle-link");
        entry = m_dir + "/quelle-link";
    }
    backup(entry);
    backup(entry);
    for (const auto& f : filesBelow(m_store))
        EXPECT_EQ(f.find(".bkz.00001.bkz"), std::string::npos) << f;
    EXPECT_EQ(filesBelow(m_store).size(), 1u);
}

// A source that changes while it is read (appended, cut, rewritten in
// place) gives no version: the half-read state is discarded, the error line
// is written, and the next run saves the file.
TEST_F(SafetyTest, SourceChangedWhileReadGivesNoVersion)
{
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
        {"appended", [](const std::string& p) { std::ofstream(p, std::ios::app) << "mehr"; }},
        {"cut", [](const std::string& p) { std::filesystem::resize_file(p, 3); }},
        {"rewritten",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary | std::ios::in) << "NEU";
             setTime(p, kApril);
         }},
    };
    int n = 0;
    for (const auto& [what, change] : changes) {
        for (const std::string mode : {"", ":", "*"}) {
            for (const bool walk : {true, false}) {
                SCOPED_TRACE(std::string(what) + " mode '" + mode + "'" + (walk ? " walk" : " file"));
                const std::string folder = m_src + "/" + std::to_string(n++);
                const std::string src = folder + "/f.txt";
                writeFile(src, "alter Inhalt", kMarch);
                log.lines.clear();
                run.filesFailed = 0;
                {
                    FaultyFileSystem faulty;
                    faulty.onRead([&](const std::string& path, int nth) {
                        if (test::slashes(path) == src && nth == 1)
                            change(src);
                    });
                    ScopedFileSystem use(faulty);
                    backup(mode + (walk ? folder : src));
                }
                const std::string store = storeOf(folder);
                EXPECT_EQ(filesBelow(store), std::vector<std::string>{}) << "no version, no temporary file";
                EXPECT_EQ(log.withoutReasons(), std::vector<std::string>{(mode == ":" ? "FEHLER beim Kopieren: " : "FEHLER bei: ") + src});
                EXPECT_EQ(run.filesFailed, 1u);

                backup(mode + (walk ? folder : src));
                const std::string saved = mode == ":" ? store + "/f.txt" : store + "/f.txt.00001.bkz";
                ASSERT_TRUE(exists(saved));
                EXPECT_EQ(mode == ":" ? readFile(saved) : inflate(saved, ""), readFile(src));
            }
        }
    }
}

// "Sicherung abbrechen" during a large file: the file is cut between two
// blocks, its temporary version is removed and it counts as not saved.
TEST_F(SafetyTest, AbortInsideAFileLeavesNoPartialVersion)
{
    const std::string big = m_src + "/gross.bin";
    writeFile(big, randomBytes(5 * 1024 * 1024, 3), kMarch);
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walk" : "single file");
        bool stop = false;
        run.ctx.abortRequested = [&] { return stop; };
        run.ctx.pump = [&] { stop = true; };  // the click arrives once the file has begun
        log.lines.clear();
        FaultyFileSystem counting;
        {
            ScopedFileSystem use(counting);
            backup(walk ? m_src : big);
        }
        EXPECT_LE(counting.reads(), 2) << "stopped after the first block of five";
        EXPECT_EQ(filesBelow(storeOf(m_src)), std::vector<std::string>{});
        EXPECT_EQ(log.withoutReasons(), std::vector<std::string>{"FEHLER bei: " + big});
        EXPECT_EQ(run.filesWritten, 0u);
    }
}

// FIFOs, sockets and devices are skipped with a line; folders on pseudo file
// systems (proc, sysfs, devtmpfs, cgroup, ...) are not entered.
TEST_F(SafetyTest, SpecialFilesAndPseudoFileSystemsAreSkippedWithALine)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs and no pseudo file systems such as /proc";
#else
    writeFile(m_src + "/a.txt", "a", kMarch);
    writeFile(m_src + "/proc/1/status", "endlos", kMarch);
    ASSERT_EQ(::mkfifo((m_src + "/fifo").c_str(), 0600), 0);
    {
        FaultyFileSystem faulty;
        faulty.pseudo("/Quelle/proc", "proc");
        ScopedFileSystem use(faulty);
        backup(m_src);
    }
    std::sort(log.lines.begin(), log.lines.end());
    EXPECT_EQ(log.lines, (std::vector<std::string>{m_src + "/a.txt",
                                                   "übersprungen (Systemdateisystem proc): " + m_src + "/proc",
                                                   "übersprungen (keine gewöhnliche Datei): " + m_src + "/fifo"}));
    EXPECT_EQ(filesBelow(storeOf(m_src)), std::vector<std::string>{"a.txt.00001.bkz"});
    EXPECT_EQ(run.filesFailed + run.foldersFailed + run.filesVanished, 0u);

    // The real thing: "/proc" as an entry is one line, at once.
    log.lines.clear();
    backup("/proc");
    EXPECT_EQ(log.lines, std::vector<std::string>{"übersprungen (Systemdateisystem proc): /proc"});
    EXPECT_FALSE(exists(storeOf("/proc")));
#endif
}

// A linked folder below an entry is not entered (loops, links to "/"), but
// gets a line and counts like a vanished source, so the user learns of it
// before a restore does. A listed entry that is a link is followed.
TEST_F(SafetyTest, LinkedFoldersBelowAnEntryAreNamed)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows (and Wine makes none)";
#else
    writeFile(m_src + "/echt/a.txt", "a", kMarch);
    writeFile(m_dir + "/andere Platte/b.txt", "b", kMarch);
    std::filesystem::create_directory_symlink(m_dir + "/andere Platte", m_src + "/Dokumente");
    std::filesystem::create_directory_symlink(m_dir + "/nicht eingehängt", m_src + "/USB");
    backup(m_src);
    std::sort(log.lines.begin(), log.lines.end());
    EXPECT_EQ(log.lines, (std::vector<std::string>{m_src + "/echt/a.txt",
                                                   "übersprungen (Verknüpfung auf einen Ordner): " + m_src + "/Dokumente",
                                                   "übersprungen (Verknüpfung ins Leere): " + m_src + "/USB"}));
    EXPECT_EQ(run.filesVanished, 2u);

    backup(m_src + "/Dokumente");
    EXPECT_EQ(inflate(storeOf(m_src + "/Dokumente") + "/b.txt.00001.bkz", ""), "b");
#endif
}

// The store is no more open than its sources: a version file or copy gets
// at most its source's permission bits, a store folder at most its source
// folder's (always usable by its owner), also one made before.
TEST_F(SafetyTest, StoreFilesAndFoldersKeepTheSourcesPermissions)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX mode bits";
#else
    const struct {
        const char* folder;
        std::uint32_t folderBits;
        std::uint32_t fileBits;
        std::uint32_t storeFolderBits;
        std::uint32_t storeFileBits;
    } cases[] = {
        {"privat", 0700, 0600, 0700, 0600},
        {"gruppe", 0750, 0640, 0750, 0640},
        {"offen", 0755, 0664, 0755, 0644},   // the umask still applies
        {"nurlesen", 0555, 0444, 0755, 0444},  // the owner must be able to write the store
    };
    for (const auto& c : cases) {
        writeFile(m_src + "/" + c.folder + "/a.txt", "a", kMarch);
        ASSERT_EQ(::chmod((m_src + "/" + c.folder + "/a.txt").c_str(), c.fileBits), 0);
        ASSERT_EQ(::chmod((m_src + "/" + c.folder).c_str(), c.folderBits), 0);
    }
    backup(m_src);
    backup(":" + m_src + "/privat");
    const std::string store = storeOf(m_src);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(bitsOf(store + "/" + c.folder), c.storeFolderBits);
        EXPECT_EQ(bitsOf(store + "/" + c.folder + "/a.txt.00001.bkz"), c.storeFileBits);
    }
    EXPECT_EQ(bitsOf(store + "/privat/a.txt"), 0600u) << "the plain copy too";

    // A store folder made more open before (by an older version) is closed
    // to its source's bits on the next visit.
    ASSERT_EQ(::chmod((store + "/privat").c_str(), 0755), 0);
    backup(m_src);
    EXPECT_EQ(bitsOf(store + "/privat"), 0700u);
    for (const auto& c : cases)
        ::chmod((m_src + "/" + c.folder).c_str(), 0755);
#endif
}

// Why a file could not be saved reaches the host (status line and the
// command line's summary), beside the log line that names only the path.
TEST_F(SafetyTest, ReasonOfAFailureReachesTheHost)
{
    writeFile(m_src + "/voll.bin", randomBytes(300000, 1), kMarch);
    writeFile(m_src + "/zu/x.txt", "x", kMarch);
    std::vector<std::pair<std::string, std::string>> reported;
    run.ctx.fileError = [&](const std::string& path, const std::string& reason) {
        reported.emplace_back(test::slashes(path), reason);
    };
    {
        FaultyFileSystem faulty;
        faulty.diskFullAfter(1000);
        faulty.failOn(Op::ListDir, "/Quelle/zu", EACCES);
        ScopedFileSystem use(faulty);
        backup(m_src);
    }
    std::sort(reported.begin(), reported.end());
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].first, m_src + "/voll.bin");
    EXPECT_NE(reported[0].second.find(std::strerror(ENOSPC)), std::string::npos) << reported[0].second;
    EXPECT_EQ(reported[1].first, m_src + "/zu");
    EXPECT_NE(reported[1].second.find(std::strerror(EACCES)), std::string::npos) << reported[1].second;
    bool shown = false;
    for (const auto& s : statuses)
        shown = shown || (s.starts_with("FEHLER bei: " + m_src + "/voll.bin") && s.find(std::strerror(ENOSPC)) != std::string::npos);
    EXPECT_TRUE(shown) << "the reason is in the status line";
}

// A version is reported saved only once its name in the store folder is on
// the disk: the folder entries are synced after the rename, before the log
// line. When that sync fails, the file gets the error line.
TEST_F(SafetyTest, SavedOnlyOnceTheFolderEntryIsDurable)
{
    class CheckingLog : public MemoryLog {
    public:
        explicit CheckingLog(const FaultyFileSystem& fs) : m_fs(fs) {}
        void append(const std::string& line) override
        {
            MemoryLog::append(line);
            syncsBefore.push_back(m_fs.folderSyncs().size());
        }
        std::vector<std::size_t> syncsBefore;

    private:
        const FaultyFileSystem& m_fs;
    };
    writeFile(m_src + "/a.txt", "a", kMarch);
    writeFile(m_src + "/sub/b.txt", "b", kMarch);
    writeFile(m_dir + "/einzeln/c.txt", "c", kMarch);
    FaultyFileSystem faulty;
    CheckingLog checking(faulty);
    run.ctx.log = &checking;
    {
        ScopedFileSystem use(faulty);
        backup(m_src);
        backup(m_dir + "/einzeln/c.txt");
    }
    ASSERT_EQ(checking.lines.size(), 3u);
    EXPECT_EQ(checking.syncsBefore, (std::vector<std::size_t>{1, 1, 2}));
    ASSERT_EQ(faulty.folderSyncs().size(), 2u);
    const auto synced = [&](std::size_t i) {
        std::vector<std::string> paths;
        for (const std::string& p : faulty.folderSyncs()[i])
            paths.push_back(test::slashes(p));
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    EXPECT_EQ(synced(0), (std::vector<std::string>{test::slashes(storeOf(m_src)) + "/a.txt.00001.bkz",
                                                   test::slashes(storeOf(m_src)) + "/sub/b.txt.00001.bkz"}));
    EXPECT_EQ(synced(1), std::vector<std::string>{test::slashes(storeOf(m_dir + "/einzeln")) + "/c.txt.00001.bkz"});

    writeFile(m_src + "/a.txt", "neu", kApril);
    FaultyFileSystem failing;
    failing.failFolderSync();
    run.ctx.log = &log;
    {
        ScopedFileSystem use(failing);
        backup(m_src);
    }
    EXPECT_EQ(log.withoutReasons(), std::vector<std::string>{"FEHLER bei: " + m_src + "/a.txt"});
}

// The log follows the walk's order: a saved file's line waits for its batch
// to be placed, and the error and skip lines of later entries wait behind
// it.
TEST_F(SafetyTest, LogFollowsTheWalkOrder)
{
    for (const char* f : {"f1", "f2", "f3", "f4", "b/in-b", "c/in-c"})
        writeFile(m_src + "/" + f, f, kMarch);
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((m_src + "/p").c_str(), 0600), 0);
#endif
    writeFile(m_src + "/kaputt", "x", kMarch);
    FaultyFileSystem faulty;
    faulty.failOn(Op::ListDir, "/Quelle/b", EACCES);
    faulty.failOn(Op::OpenRead, "/Quelle/kaputt", EACCES);

    auto listing = realFileSystem().listDir(m_src, false);
    ASSERT_TRUE(listing);
    std::vector<std::string> expected;
    for (const DirEntry& e : *listing) {
        const std::string p = m_src + "/" + e.name;
        if (e.name == "b")
            expected.push_back("FEHLER bei " + p + "/*.*");
        else if (e.name == "c")
            expected.push_back(p + "/in-c");
        else if (e.name == "p")
            expected.push_back("übersprungen (keine gewöhnliche Datei): " + p);
        else if (e.name == "kaputt")
            expected.push_back("FEHLER bei: " + p);
        else
            expected.push_back(p);
    }
    {
        ScopedFileSystem use(faulty);
        backup(m_src);
    }
    EXPECT_EQ(log.withoutReasons(), expected);
}

}  // namespace
}  // namespace tessaro::store_test
