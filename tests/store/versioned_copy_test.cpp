// The backup walk into the store: names, bodies and dates of what it writes,
// the entry modes, version numbering, and the faults it must survive.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>

#include "store/store_paths.h"
#include "store_fixture.h"
#include "tests/support/case_insensitive_file_system.h"
#include "tests/support/faulty_file_system.h"

namespace tessaro::store_test {
namespace {

using test_support::FaultyFileSystem;
using Op = FaultyFileSystem::Op;

const LocalDateTime kMarch{2026, 3, 1, 10, 0, 0};
const LocalDateTime kApril{2026, 4, 2, 9, 30, 0};
const std::string kKey = "Geheim \xC3\xBC";
const std::string kMacron = "\xC2\xAF";

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

class BackupTest : public StoreFixture {
protected:
    std::string storeOf(const std::string& sourceFolder) const { return StoreFolderFor(m_store, sourceFolder); }
    void backup(const std::string& entry) { BackupEntry(run, entry, m_store); }
};

// The main path: a generated tree backed up, backed up again unchanged, and
// once more after changes.
TEST_F(BackupTest, TreeTwiceWithChangesInBetween)
{
    const std::string text(300000, 'a');
    const std::string binary = randomBytes(200000, 7);
    writeFile(m_src + "/a b.txt", "erste Fassung", kMarch);
    writeFile(m_src + "/.profil", "versteckt", kMarch);
    writeFile(m_src + "/leer.dat", "", kMarch);
    writeFile(m_src + "/Briefe 2026/Brief an M\xC3\xBCller.txt", text, kMarch, 700000000);
    writeFile(m_src + "/Briefe 2026/tief/bild.raw", binary, {2026, 3, 1, 10, 0, 1}, 900000000);
    run.key = kKey;

    backup(m_src);

    const std::string store = EncodeSpaces(storeOf(m_src));
    const std::vector<std::string> expected = {
        ".profil.00001.bkz",
        "Briefe" + kMacron + "2026/Brief" + kMacron + "an" + kMacron + "M\xC3\xBCller.txt.00001.bkz",
        "Briefe" + kMacron + "2026/tief/bild.raw.00001.bkz",
        "a" + kMacron + "b.txt.00001.bkz",
        "leer.dat.00001.bkz",
    };
    EXPECT_EQ(filesBelow(store), expected);
    EXPECT_EQ(inflate(store + "/a" + kMacron + "b.txt.00001.bkz", kKey), "erste Fassung");
    EXPECT_EQ(inflate(store + "/" + expected[1], kKey), text);
    EXPECT_EQ(inflate(store + "/" + expected[2], kKey), binary);
    EXPECT_EQ(inflate(store + "/leer.dat.00001.bkz", kKey), "");
    // Enciphered: the raw body does not inflate without the key.
    EXPECT_FALSE(theZip().ReadVersion(store + "/" + expected[1], m_dir + "/x", "", {}, RunContext{}));
    // The source's date at 2-second resolution, not the time of the backup.
    EXPECT_EQ(dateOf(store + "/a" + kMacron + "b.txt.00001.bkz"), kMarch);
    EXPECT_EQ(dateOf(store + "/" + expected[1]), kMarch);
    EXPECT_EQ(dateOf(store + "/" + expected[2]), kMarch);

    EXPECT_EQ(run.filesWritten, 5u);
    EXPECT_EQ(run.copyCounter, 5);
    EXPECT_EQ(log.lines.size(), 5u);
    EXPECT_TRUE(log.contains(m_src + "/Briefe 2026/tief/bild.raw"));

    // Unchanged sources, second run: nothing is created, renamed or logged.
    {
        FaultyFileSystem counting;
        ScopedFileSystem use(counting);
        log.lines.clear();
        run.filesWritten = 0;
        backup(m_src);
        EXPECT_TRUE(counting.createdPaths().empty());
        EXPECT_TRUE(counting.renames().empty());
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(run.filesWritten, 0u);
        EXPECT_EQ(run.copyCounter, 10);
    }

    // Changes: a newer date gives a new version, and so does an older one,
    // with a line (edited while the clock stood behind: the fault was that
    // such a file was never saved again); a change within the same two
    // seconds does not.
    writeFile(m_src + "/a b.txt", "zweite Fassung", kApril);
    writeFile(m_src + "/leer.dat", "jetzt voll", {2026, 2, 1, 0, 0, 0});
    writeFile(m_src + "/Briefe 2026/Brief an M\xC3\xBCller.txt", "anders", kMarch, 999999999);
    writeFile(m_src + "/neu.txt", "neu", kApril);
    backup(m_src);

    EXPECT_EQ(inflate(store + "/a" + kMacron + "b.txt.00002.bkz", kKey), "zweite Fassung");
    EXPECT_EQ(inflate(store + "/a" + kMacron + "b.txt.00001.bkz", kKey), "erste Fassung");
    EXPECT_EQ(dateOf(store + "/a" + kMacron + "b.txt.00002.bkz"), kApril);
    EXPECT_TRUE(exists(store + "/neu.txt.00001.bkz"));
    EXPECT_EQ(inflate(store + "/leer.dat.00002.bkz", kKey), "jetzt voll");
    EXPECT_EQ(dateOf(store + "/leer.dat.00002.bkz"), (LocalDateTime{2026, 2, 1, 0, 0, 0}));
    EXPECT_FALSE(exists(store + "/" + expected[1].substr(0, expected[1].size() - 9) + "00002.bkz"));
    const std::string older = "Datum älter als die neueste Version (Uhr verstellt?), neu gesichert: ";
    const auto at = [&](const std::string& line) { return std::find(log.lines.begin(), log.lines.end(), line); };
    EXPECT_LT(at(older + m_src + "/leer.dat"), at(m_src + "/leer.dat"));
    std::vector<std::string> logged = {m_src + "/a b.txt", m_src + "/neu.txt", m_src + "/leer.dat",
                                       older + m_src + "/leer.dat"};
    std::sort(log.lines.begin(), log.lines.end());
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(log.lines, logged);
}

// Status texts: the counter, two blanks, the source path.
TEST_F(BackupTest, StatusLineCountsFiles)
{
    writeFile(m_src + "/x.txt", "x", kMarch);
    writeFile(m_src + "/sub/y.txt", "y", kMarch);
    run.copyCounter = 40;
    backup(m_src);
    ASSERT_EQ(statuses.size(), 2u);
    const bool xFirst = statuses[0].ends_with("/x.txt");
    EXPECT_EQ(statuses[0], "41  " + m_src + (xFirst ? "/x.txt" : "/sub/y.txt"));
    EXPECT_EQ(statuses[1], "42  " + m_src + (xFirst ? "/sub/y.txt" : "/x.txt"));
}

TEST_F(BackupTest, NewestOnlyOverwritesVersionOne)
{
    writeFile(m_src + "/a b.txt", "alt", kMarch);
    backup("*" + m_src + "/");
    writeFile(m_src + "/a b.txt", "neu", kApril);
    backup("*" + m_src);

    const std::string store = EncodeSpaces(storeOf(m_src));
    EXPECT_EQ(filesBelow(store), std::vector<std::string>{"a" + kMacron + "b.txt.00001.bkz"});
    EXPECT_EQ(inflate(store + "/a" + kMacron + "b.txt.00001.bkz", ""), "neu");
    EXPECT_EQ(dateOf(store + "/a" + kMacron + "b.txt.00001.bkz"), kApril);
    EXPECT_EQ(run.filesWritten, 2u);
}

// The original-version copy keeps blanks everywhere (root included), is not
// compressed, and carries the source's date; versioned files of the same
// store root go below the root's "¯" form.
TEST_F(BackupTest, OriginalVersionAndBothMarksKeepBlanks)
{
    m_store = m_dir + "/Meine Sicherung";
    writeFile(m_src + "/Briefe 2026/a b.txt", "Inhalt", kMarch);
    writeFile(m_src + "/c d.txt", "zwei Marken", kMarch);

    backup(":" + m_src + "/Briefe 2026");
    backup("*:" + m_src + "/c d.txt");
    backup(m_src + "/c d.txt");

    const std::string plain = storeOf(m_src + "/Briefe 2026") + "/a b.txt";
    EXPECT_EQ(readFile(plain), "Inhalt");
    EXPECT_EQ(dateOf(plain), kMarch);

    const std::string both = storeOf(m_src + "/") + "c d.txt";
    ASSERT_TRUE(exists(both));
    EXPECT_NE(readFile(both), "zwei Marken");  // compressed under its own name
    EXPECT_EQ(inflate(both, ""), "zwei Marken");
    EXPECT_EQ(dateOf(both), kMarch);

    EXPECT_TRUE(exists(EncodeSpaces(storeOf(m_src + "/c d.txt")) + ".00001.bkz"));
    EXPECT_EQ(filesBelow(m_store).size(), 2u) << "nothing else under the root with blanks";

    // Unchanged: nothing copied again; changed: the copy is replaced.
    log.lines.clear();
    backup(":" + m_src + "/Briefe 2026");
    EXPECT_TRUE(log.lines.empty());
    writeFile(m_src + "/Briefe 2026/a b.txt", "Neu", kApril);
    backup(":" + m_src + "/Briefe 2026");
    EXPECT_EQ(readFile(plain), "Neu");
    EXPECT_EQ(dateOf(plain), kApril);
}

// Which version the copy writes next, given what the store folder holds.
TEST_F(BackupTest, VersionNumbering)
{
    struct Existing {
        std::string name;
        LocalDateTime date;
    };
    struct Case {
        const char* what;
        std::vector<Existing> store;
        std::string written;  // empty: nothing
        bool error = false;
    };
    const LocalDateTime old{2025, 1, 1, 0, 0, 0};
    const std::vector<Case> cases = {
        {"first", {}, "a.txt.00001.bkz"},
        {"highest plus one", {{"a.txt.00001.bkz", old}, {"a.txt.00003.bkz", old}}, "a.txt.00004.bkz"},
        {"not a number counts as 1", {{"a.txt.abcde.bkz", old}}, "a.txt.00002.bkz"},
        {"... and is not what the source is compared with", {{"a.txt.abcde.bkz", kApril}}, "a.txt.00002.bkz"},
        {"other files do not count", {{"a.txt.bak.00007.bkz", old}, {"a.txt", old}}, "a.txt.00001.bkz"},
        // A source older than its newest version is a new state too (the
        // clock stood behind when it was edited).
        {"newest is newer", {{"a.txt.00001.bkz", old}, {"a.txt.00002.bkz", kApril}}, "a.txt.00003.bkz"},
        {"newest is as new", {{"a.txt.00002.bkz", kMarch}}, ""},
        {"only the newest counts", {{"a.txt.00001.bkz", kApril}, {"a.txt.00002.bkz", old}}, "a.txt.00003.bkz"},
        {"series is full", {{"a.txt.99999.bkz", old}}, "", true},
        {"a temporary leftover is no version", {{"a.txt.00001.bkz", old}, {"a.txt.00002.bkz.tessaro-part", kApril}},
         "a.txt.00002.bkz"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = m_src + "/" + std::to_string(n) + "/a.txt";
        const std::string dst = m_store + "/" + std::to_string(n++);
        writeFile(src, "Inhalt", kMarch);
        std::filesystem::create_directories(dst);
        for (const auto& e : c.store)
            writeFile(dst + "/" + e.name, "x", e.date);
        const auto before = filesBelow(dst);
        log.lines.clear();

        const CopyOutcome outcome = CopyVersioned(run, src, dst + "/a.txt", false, false);

        auto after = filesBelow(dst);
        std::erase_if(after, [](const std::string& f) { return f.ends_with(".tessaro-part"); });
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        if (c.written.empty()) {
            EXPECT_TRUE(added.empty());
        } else {
            EXPECT_EQ(added, std::vector<std::string>{c.written});
            EXPECT_EQ(outcome, CopyOutcome::Written);
            EXPECT_EQ(inflate(dst + "/" + c.written, ""), "Inhalt");
        }
        EXPECT_EQ(log.contains("FEHLER bei: " + src), c.error);
    }
}

// A long series costs no more than a short one: an unchanged source is
// compared with its newest version, and only the dates of the newest and the
// 00001 file are read, not one date per version.
TEST_F(BackupTest, LongSeriesReadsTwoDatesOnly)
{
    class CountingFileSystem : public FaultyFileSystem {
    public:
        // Every date of a version file read, whether one by one or with a
        // detailed listing.
        Result<LocalDateTime> modTime(const std::string& path) override
        {
            if (path.ends_with(".bkz"))
                ++versionDates;
            return FaultyFileSystem::modTime(path);
        }
        Result<std::vector<DirEntry>> listDir(const std::string& dir, bool withDetails) override
        {
            auto r = FaultyFileSystem::listDir(dir, withDetails);
            if (r && withDetails)
                for (const auto& e : *r)
                    versionDates += e.name.ends_with(".bkz") ? 1 : 0;
            return r;
        }
        int versionDates = 0;
    };
    writeFile(m_src + "/a.txt", "Inhalt", kMarch);
    const std::string store = storeOf(m_src);
    for (int v = 1; v <= 20; ++v)
        writeFile(VersionName(store + "/a.txt", v), "x", v == 1 ? kApril : kMarch);

    CountingFileSystem counting;
    {
        ScopedFileSystem use(counting);
        backup(m_src);
    }
    EXPECT_EQ(counting.versionDates, 2);  // 00001 and 00020
    EXPECT_EQ(run.filesWritten, 0u);
    EXPECT_FALSE(exists(VersionName(store + "/a.txt", 21)));
}

TEST_F(BackupTest, ExclusionsSkipFoldersAndFiles)
{
    writeFile(m_src + "/Bilder.tmpalt/foto.raw", "1", kMarch);
    writeFile(m_src + "/Bilder/vorschau.TMP", "2", kMarch);
    writeFile(m_src + "/Bilder/foto.raw", "3", kMarch);
    run.exclusions = {".pst", ".tmp", "RECYCLER"};
    backup(m_src);
    EXPECT_EQ(filesBelow(storeOf(m_src)), std::vector<std::string>{"Bilder/foto.raw.00001.bkz"});
    EXPECT_EQ(run.copyCounter, 1) << "excluded files are not examined";
}

TEST_F(BackupTest, AbortStopsTheWalkAndTheFileAtHand)
{
    writeFile(m_src + "/a.txt", "a", kMarch);
    writeFile(m_src + "/b.txt", "b", kMarch);
    writeFile(m_src + "/c.txt", "c", kMarch);

    // Set before the run: the walk stops before its first entry, and a
    // single-file entry is attempted but cut at once (its error line).
    run.ctx.abortRequested = [] { return true; };
    backup(m_src);
    EXPECT_EQ(run.copyCounter, 0);
    backup(m_src + "/a.txt");
    EXPECT_EQ(run.filesWritten, 0u);
    EXPECT_EQ(log.withoutReasons(), std::vector<std::string>{"FEHLER bei: " + m_src + "/a.txt"});
    EXPECT_EQ(filesBelow(storeOf(m_src)), std::vector<std::string>{});

    // Set while the second file is copied: that file is cut, the first one
    // is saved, the walk stops.
    bool stop = false;
    run.copyCounter = 0;
    run.ctx.abortRequested = [&] { return stop; };
    run.ctx.status = [&](std::string_view s) { stop = stop || s.starts_with("2  "); };
    backup(m_src);
    EXPECT_EQ(filesBelow(storeOf(m_src)).size(), 1u);
    EXPECT_EQ(run.filesWritten, 1u);
    EXPECT_EQ(run.copyCounter, 2);
}

// Host decisions: links to folders are not followed, links to files are
// saved by content, dangling links and FIFOs are passed over with their
// lines, and a store inside the source is not backed up into itself.
TEST_F(BackupTest, LinksSpecialFilesAndTheStoreItself)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows (and Wine makes none), FIFOs do not exist there";
#else
    writeFile(m_src + "/echt/a.txt", "Inhalt", kMarch);
    writeFile(m_dir + "/aussen/b.txt", "b", kMarch);
    std::filesystem::create_directory_symlink(m_src + "/echt", m_src + "/schleife");
    std::filesystem::create_directory_symlink(m_dir + "/aussen", m_src + "/aussen");
    std::filesystem::create_symlink(m_src + "/echt/a.txt", m_src + "/verweis.txt");
    std::filesystem::create_symlink(m_src + "/fehlt", m_src + "/kaputt");
    ASSERT_EQ(mkfifo((m_src + "/fifo").c_str(), 0600), 0);
    m_store = m_src + "/Sicherung";

    backup(m_src);
    backup(m_src);  // the second run must not see the first one's store

    const std::string store = storeOf(m_src);
    EXPECT_EQ(filesBelow(store), (std::vector<std::string>{"echt/a.txt.00001.bkz", "verweis.txt.00001.bkz"}));
    EXPECT_EQ(inflate(store + "/verweis.txt.00001.bkz", ""), "Inhalt");
    EXPECT_EQ(dateOf(store + "/verweis.txt.00001.bkz"), kMarch);
    std::sort(log.lines.begin(), log.lines.end());
    const std::vector<std::string> once = {
        m_src + "/echt/a.txt",
        m_src + "/verweis.txt",
        "übersprungen (Verknüpfung auf einen Ordner): " + m_src + "/aussen",
        "übersprungen (Verknüpfung auf einen Ordner): " + m_src + "/aussen",
        "übersprungen (Verknüpfung auf einen Ordner): " + m_src + "/schleife",
        "übersprungen (Verknüpfung auf einen Ordner): " + m_src + "/schleife",
        "übersprungen (Verknüpfung ins Leere): " + m_src + "/kaputt",
        "übersprungen (Verknüpfung ins Leere): " + m_src + "/kaputt",
        "übersprungen (keine gewöhnliche Datei): " + m_src + "/fifo",
        "übersprungen (keine gewöhnliche Datei): " + m_src + "/fifo",
    };
    EXPECT_EQ(log.lines, once) << "two runs: saved once, skipped twice, no error lines";
#endif
}

// ---- faults ----

TEST_F(BackupTest, MissingEntryGivesTheListingErrorLine)
{
    backup(m_src + "/gibt es nicht/");
    EXPECT_EQ(log.withoutReasons(), std::vector<std::string>{"FEHLER bei " + m_src + "/gibt es nicht/*.*"});
    EXPECT_FALSE(exists(m_store));
    EXPECT_EQ(run.foldersFailed, 1u);
}

TEST_F(BackupTest, UnreadableFolderIsSkippedAndTheWalkGoesOn)
{
    writeFile(m_src + "/gesperrt/x.txt", "x", kMarch);
    writeFile(m_src + "/offen/y.txt", "y", kMarch);
    FaultyFileSystem faulty;
    faulty.failOn(Op::ListDir, "/gesperrt", EACCES);
    ScopedFileSystem use(faulty);
    backup(m_src);
    EXPECT_TRUE(log.contains("FEHLER bei " + m_src + "/gesperrt/*.*"));
    EXPECT_TRUE(log.contains(m_src + "/offen/y.txt"));
}

// A write that fails in the middle leaves no version file and no temporary
// file; the next run writes the version as if nothing had happened.
TEST_F(BackupTest, InterruptedWriteLeavesNoVersion)
{
    writeFile(m_src + "/a.txt", randomBytes(300000, 1), kMarch);
    writeFile(m_src + "/b.txt", "b", kMarch);
    {
        FaultyFileSystem faulty;
        faulty.diskFullAfter(1000);
        ScopedFileSystem use(faulty);
        backup(m_src + "/a.txt");
        backup(m_src + "/b.txt");
    }
    const std::string store = storeOf(m_src);
    EXPECT_EQ(filesBelow(store), std::vector<std::string>{"b.txt.00001.bkz"});
    // The reason on the line after the error line (the fault: it was only
    // on standard error).
    ASSERT_EQ(log.lines.size(), 3u) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(log.lines[0], "FEHLER bei: " + m_src + "/a.txt");
    EXPECT_EQ(log.lines[1].rfind("Grund: Schreibfehler", 0), 0u) << log.lines[1];
    EXPECT_EQ(log.lines[2], m_src + "/b.txt");
    EXPECT_EQ(run.filesFailed, 1u);

    backup(m_src);
    EXPECT_EQ(filesBelow(store), (std::vector<std::string>{"a.txt.00001.bkz", "b.txt.00001.bkz"}));
    EXPECT_EQ(inflate(store + "/a.txt.00001.bkz", ""), readFile(m_src + "/a.txt"));
}

// The folder walk syncs its version files in batches and only then renames
// them into place: a file that cannot be made durable or placed never shows
// up under its name, its source gets the error line, the others are saved.
// A version must carry its source's date. A drive that ignores a date change
// of the modification time alone (exfat-fuse) still dates right, since both
// times are given; one that ignores every change gets no version: an error
// line per file and, once, the line that the drive keeps no dates.
TEST_F(BackupTest, VersionDatesAreReadBackAfterWriting)
{
    writeFile(m_src + "/a.txt", "eins", kMarch);
    writeFile(m_src + "/b.txt", "zwei", kApril);
    writeFile(m_dir + "/einzeln.txt", "drei", kMarch);
    const struct {
        FaultyFileSystem::Dates dates;
        bool kept;
    } cases[] = {
        {FaultyFileSystem::Dates::IgnoredWithoutAccessTime, true},
        {FaultyFileSystem::Dates::AlwaysIgnored, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        std::filesystem::remove_all(test::fsPath(m_store));
        log.lines.clear();
        run.startRun();
        {
            FaultyFileSystem faulty;
            faulty.dates(c.dates);
            ScopedFileSystem use(faulty);
            backup(m_src);                  // the walk, in batches
            backup(m_dir + "/einzeln.txt");  // a single file, directly
            backup(":" + m_src);             // plain copies
        }
        const std::string store = storeOf(m_src);
        if (c.kept) {
            EXPECT_EQ(dateOf(store + "/a.txt.00001.bkz"), kMarch);
            EXPECT_EQ(dateOf(store + "/b.txt.00001.bkz"), kApril);
            EXPECT_EQ(dateOf(storeOf(m_dir) + "/einzeln.txt.00001.bkz"), kMarch);
            EXPECT_EQ(dateOf(store + "/a.txt"), kMarch);
            EXPECT_EQ(run.filesFailed, 0u);
            continue;
        }
        EXPECT_TRUE(filesBelow(m_store).empty());
        std::vector<std::string> expected = {
            storetext::kDatesNotKept + m_store,
            "FEHLER bei: " + m_src + "/a.txt",
            "FEHLER bei: " + m_src + "/b.txt",
            "FEHLER bei: " + m_dir + "/einzeln.txt",
            "FEHLER beim Kopieren: " + m_src + "/a.txt",
            "FEHLER beim Kopieren: " + m_src + "/b.txt",
        };
        // Each error line has its reason on the next line.
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& l) {
                                    return l.rfind("Grund: Das Laufwerk speichert das Dateidatum nicht", 0) == 0;
                                }),
                  5);
        // The walk's order within a folder is the listing's.
        std::vector<std::string> sorted = log.withoutReasons();
        ASSERT_FALSE(sorted.empty());
        std::sort(sorted.begin() + 1, sorted.end());
        std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(sorted, expected);
        EXPECT_EQ(run.filesFailed, 5u);
    }
}

// Two sources of one run that map to one store name: the first keeps it,
// the second gets its error line (the run ends with errors) instead of
// becoming a version of the first or hiding behind it. The shapes: the
// space rule ("a b" and "a¯b", for files and for folders), and names that
// differ in case on a store that ignores case. On a store that keeps case
// such names are two files.
TEST_F(BackupTest, SourcesThatShareAStoreNameAreReported)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to m_src
        bool ignoreCase;
        std::size_t refused;
    };
    const Case cases[] = {
        {"blank and macron", {"a b.txt", "a" + kMacron + "b.txt"}, false, 1},
        {"blank and macron in folder names", {"x y/f.txt", "x" + kMacron + "y/f.txt"}, false, 1},
        {"case on a store that ignores case", {"Bericht.txt", "BERICHT.txt"}, true, 1},
        {"case on a store that keeps case", {"Bericht.txt", "BERICHT.txt"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Windows' own file systems ignore case: two such sources cannot be.
        if (test::kWindows && c.files[0] == "Bericht.txt")
            continue;
        std::filesystem::remove_all(test::fsPath(m_src));
        std::filesystem::remove_all(test::fsPath(m_store));
        std::filesystem::create_directories(test::fsPath(m_store));
        int n = 0;
        for (const std::string& f : c.files)
            writeFile(m_src + "/" + f, "Inhalt von " + f, {2026, 3, 1, 10, 0, 2 * ++n});
        log.lines.clear();
        StoreRun fresh;
        fresh.ctx.log = &log;
        test_support::CaseInsensitiveFileSystem fat(m_store);
        std::optional<ScopedFileSystem> use;
        if (c.ignoreCase)
            use.emplace(fat);
        for (int pass = 0; pass < 2; ++pass) {  // the second run refuses again
            fresh.startRun();
            log.lines.clear();
            BackupEntry(fresh, m_src, m_store);
            EXPECT_EQ(fresh.filesFailed, c.refused);
        }
        std::vector<std::string> saved, refused;
        for (const std::string& f : c.files) {
            if (log.contains("FEHLER bei: " + m_src + "/" + f))
                refused.push_back(f);
            else
                saved.push_back(f);
        }
        EXPECT_EQ(refused.size(), c.refused);
        // What the store holds is the saved source's, never a mix.
        const std::vector<std::string> stored = filesBelow(m_store);
        EXPECT_EQ(stored.size(), saved.size());
        for (const std::string& f : saved) {
            const std::string version = EncodeSpaces(storeOf(m_src) + "/" + f) + ".00001.bkz";
            EXPECT_EQ(inflate(version, ""), "Inhalt von " + f) << version;
        }
    }
}

// On a store that ignores case, a source renamed only in case goes on with
// its series: its new state is the next version, and 00001 keeps the first.
TEST_F(BackupTest, SourceRenamedInCaseContinuesItsSeries)
{
    if (test::kWindows)
        GTEST_SKIP() << "the stand-in for a FAT drive works with POSIX paths";
    std::filesystem::create_directories(test::fsPath(m_store));
    test_support::CaseInsensitiveFileSystem fat(m_store);
    ScopedFileSystem use(fat);
    writeFile(m_src + "/Bericht.txt", "erste", kMarch);
    backup(m_src);
    std::filesystem::remove(test::fsPath(m_src + "/Bericht.txt"));
    writeFile(m_src + "/bericht.txt", "zweite", kApril);
    run.startRun();
    backup(m_src);
    const std::string store = storeOf(m_src);
    // A new name takes the spelling it is written with, as FAT does.
    EXPECT_EQ(filesBelow(store), (std::vector<std::string>{"Bericht.txt.00001.bkz", "bericht.txt.00002.bkz"}));
    EXPECT_EQ(inflate(store + "/Bericht.txt.00001.bkz", ""), "erste");
    EXPECT_EQ(inflate(store + "/bericht.txt.00002.bkz", ""), "zweite");
}

// A store whose file system keeps no modes (exFAT, FAT) is named once per
// run; the run goes on.
TEST_F(BackupTest, StoreWithoutModesIsNamedOnce)
{
    if (test::kWindows)
        GTEST_SKIP() << "Windows has no POSIX modes to keep";
    writeFile(m_src + "/a.txt", "eins", kMarch);
    writeFile(m_dir + "/b.txt", "zwei", kMarch);
    std::filesystem::create_directories(test::fsPath(m_store));
    test_support::CaseInsensitiveFileSystem fat(m_store);
    ScopedFileSystem use(fat);
    backup(m_src);
    backup(m_dir + "/b.txt");
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), storetext::kModesNotKept + m_store), 1);
    EXPECT_EQ(run.filesWritten, 2u);
}

#ifndef _WIN32
// The first of `names` that exists, or "".
std::string firstExisting(std::initializer_list<const char*> names)
{
    for (const char* p : names)
        if (std::filesystem::exists(p))
            return p;
    return {};
}
#endif

// The same on a real USB-drive file system, where the machine allows it: an
// exFAT image through exfat-fuse (the driver that takes a change of the
// modification time alone for "now"), else a FAT image through the kernel.
// The case pair is reported, the modes note is given, and the version that
// was saved is whole and dated as its source.
TEST_F(BackupTest, RealUsbDriveFileSystemReportsCasePairs)
{
#ifdef _WIN32
    GTEST_SKIP() << "loop devices are a Linux means";
#else
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    const std::string image = m_dir + "/laufwerk.img";
    const std::string mnt = m_dir + "/laufwerk";
    std::filesystem::create_directories(mnt);
    { std::ofstream(image, std::ios::binary).close(); }
    std::filesystem::resize_file(image, 16 * 1024 * 1024);

    struct Mount {
        std::string mnt, loop;
        ~Mount()
        {
            if (!mnt.empty())
                (void)test::runProgram({"/usr/bin/umount", mnt});
            if (!loop.empty())
                (void)test::runProgram({firstExisting({"/usr/sbin/losetup", "/sbin/losetup"}), "-d", loop});
        }
    } mount;
    std::string tried;
    const std::string mkexfat = firstExisting({"/usr/sbin/mkfs.exfat", "/sbin/mkfs.exfat"});
    const std::string exfatFuse = firstExisting({"/usr/sbin/mount.exfat-fuse", "/sbin/mount.exfat-fuse"});
    const std::string losetup = firstExisting({"/usr/sbin/losetup", "/sbin/losetup"});
    if (!mkexfat.empty() && !exfatFuse.empty() && !losetup.empty()
        && test::runProgram({mkexfat, image}).exitCode == 0) {
        const test::ProgramResult loop = test::runProgram({losetup, "-f", "--show", image});
        if (loop.exitCode == 0) {
            mount.loop = loop.out.substr(0, loop.out.find('\n'));
            const test::ProgramResult m = test::runProgram({exfatFuse, mount.loop, mnt});
            if (m.exitCode == 0)
                mount.mnt = mnt;
            tried += "exfat-fuse: " + m.err;
        }
    }
    const std::string mkvfat = firstExisting({"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat"});
    if (mount.mnt.empty() && !mkvfat.empty() && test::runProgram({mkvfat, image}).exitCode == 0) {
        const test::ProgramResult m = test::runProgram({"/usr/bin/mount", "-o", "loop", image, mnt});
        if (m.exitCode == 0)
            mount.mnt = mnt;
        tried += " vfat: " + m.err;
    }
    if (mount.mnt.empty())
        GTEST_SKIP() << "no exFAT or FAT image can be mounted here (exfat-fuse, exfatprogs, dosfstools; "
                     << tried << ")";

    writeFile(m_src + "/Bericht.txt", "klein geschrieben", kMarch);
    writeFile(m_src + "/BERICHT.txt", "GROSS GESCHRIEBEN", kApril);
    const std::string store = mnt + "/Sicherung";
    std::filesystem::create_directories(store);
    BackupEntry(run, m_src, store);

    EXPECT_EQ(run.filesFailed, 1u);
    EXPECT_EQ(run.filesWritten, 1u);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), storetext::kModesNotKept + store), 1);
    const std::string saved = log.contains(m_src + "/Bericht.txt") ? "Bericht.txt" : "BERICHT.txt";
    const std::string folder = StoreFolderFor(store, m_src);
    EXPECT_EQ(inflate(folder + "/" + saved + ".00001.bkz", ""),
              saved == "Bericht.txt" ? "klein geschrieben" : "GROSS GESCHRIEBEN");
    EXPECT_EQ(dateOf(folder + "/" + saved + ".00001.bkz"), saved == "Bericht.txt" ? kMarch : kApril);
#endif
}

TEST_F(BackupTest, BatchedVersionsArePlacedOnlyWhenDurable)
{
    writeFile(m_src + "/a.txt", "a", kMarch);
    writeFile(m_src + "/b.txt", "b", kMarch);
    writeFile(m_src + "/sub/c.txt", "c", kMarch);
    const std::string store = storeOf(m_src);
    {
        FaultyFileSystem faulty;
        faulty.failSync();
        ScopedFileSystem use(faulty);
        backup(m_src);
    }
    EXPECT_EQ(filesBelow(store), std::vector<std::string>{}) << "nothing placed, no temporary file left";
    EXPECT_EQ(run.filesFailed, 3u);
    for (const char* f : {"/a.txt", "/b.txt", "/sub/c.txt"})
        EXPECT_TRUE(log.contains("FEHLER bei: " + m_src + f)) << f;

    log.lines.clear();
    run.filesFailed = 0;
    {
        FaultyFileSystem faulty;
        faulty.failOn(Op::Rename, "b.txt.00001.bkz");
        ScopedFileSystem use(faulty);
        backup(m_src);
    }
    EXPECT_EQ(filesBelow(store), (std::vector<std::string>{"a.txt.00001.bkz", "sub/c.txt.00001.bkz"}));
    EXPECT_TRUE(log.contains("FEHLER bei: " + m_src + "/b.txt"));
    EXPECT_TRUE(log.contains(m_src + "/a.txt"));
    EXPECT_EQ(run.filesWritten, 2u);
    EXPECT_EQ(run.filesFailed, 1u);

    backup(m_src);  // the next run saves what failed
    EXPECT_EQ(inflate(store + "/b.txt.00001.bkz", ""), "b");
}

// What a crash in the middle of a write leaves behind is removed when its
// folder is backed up next, also when nothing there changed, and is never
// compared with.
TEST_F(BackupTest, LeftoverOfACrashIsRemoved)
{
    const std::string store = storeOf(m_src);
    writeFile(m_src + "/a.txt", "a", kMarch);
    writeFile(m_src + "/sub/b.txt", "b", kMarch);
    backup(m_src + "/a.txt");
    writeFile(store + "/a.txt.00002.bkz.tessaro-part", "halb", kApril);
    writeFile(store + "/sub/b.txt.00007.bkz.tessaro-part", "halb", kApril);
    writeFile(store + "/anders/c.txt.00001.bkz.tessaro-part", "halb", kApril);

    run.startRun();  // the next run
    backup(m_src);

    EXPECT_EQ(filesBelow(store), (std::vector<std::string>{"a.txt.00001.bkz",
                                                           "anders/c.txt.00001.bkz.tessaro-part",
                                                           "sub/b.txt.00001.bkz"}))
        << "a store folder without sources is not touched";
    EXPECT_EQ(inflate(store + "/sub/b.txt.00001.bkz", ""), "b");
}

TEST_F(BackupTest, UnreadableSourceAndUnwritableStore)
{
    writeFile(m_src + "/lesen.txt", "1", kMarch);
    writeFile(m_src + "/schreiben.txt", "2", kMarch);
    writeFile(m_src + "/gut.txt", "3", kMarch);
    writeFile(m_src + "/kopie/k.txt", "4", kMarch);
    FaultyFileSystem faulty;
    faulty.failOn(Op::OpenRead, "/Quelle/lesen.txt", EACCES);
    faulty.failOn(Op::Create, "schreiben.txt", EACCES);
    faulty.failOn(Op::Create, "/kopie/k.txt.tessaro-part", EROFS);  // the plain copy only
    ScopedFileSystem use(faulty);

    backup(m_src);
    backup(":" + m_src + "/kopie");

    EXPECT_TRUE(log.contains("FEHLER bei: " + m_src + "/lesen.txt"));
    EXPECT_TRUE(log.contains("FEHLER bei: " + m_src + "/schreiben.txt"));
    EXPECT_TRUE(log.contains("FEHLER beim Kopieren: " + m_src + "/kopie/k.txt"));
    EXPECT_TRUE(log.contains(m_src + "/gut.txt"));
    EXPECT_EQ(filesBelow(storeOf(m_src)), (std::vector<std::string>{"gut.txt.00001.bkz", "kopie/k.txt.00001.bkz"}));
    EXPECT_EQ(run.filesFailed, 3u);
    EXPECT_EQ(run.filesVanished, 0u);
}

// A source deleted after the listing: skipped with a line, counted as
// vanished, and the walk goes on.
TEST_F(BackupTest, VanishedSourceIsSkipped)
{
    writeFile(m_src + "/weg.txt", "1", kMarch);
    writeFile(m_src + "/da.txt", "2", kMarch);
    FaultyFileSystem faulty;
    faulty.vanish("/Quelle/weg.txt");
    ScopedFileSystem use(faulty);

    backup(m_src);

    EXPECT_TRUE(log.contains("FEHLER bei: " + m_src + "/weg.txt"));
    EXPECT_TRUE(log.contains(m_src + "/da.txt"));
    EXPECT_EQ(filesBelow(storeOf(m_src)), std::vector<std::string>{"da.txt.00001.bkz"});
    EXPECT_EQ(run.filesVanished, 1u);
    EXPECT_EQ(run.filesFailed, 0u);
}

// A 2-second clock on both sides of the comparison: sources with odd
// seconds and sub-second parts, on the disk file system and on tmpfs.
class UnchangedOnFileSystem : public BackupTest, public ::testing::WithParamInterface<std::string> {
protected:
    std::string tempBase() const override { return GetParam(); }
};

TEST_P(UnchangedOnFileSystem, SecondRunWritesNothing)
{
    if (!std::filesystem::is_directory(test::fsPath(GetParam())))
        GTEST_SKIP() << GetParam() << " is not there";
    for (int s = 0; s < 4; ++s)
        writeFile(m_src + "/f" + std::to_string(s), "x", {2026, 3, 1, 10, 0, s}, 123456789 * s);
    backup(m_src);
    FaultyFileSystem counting;
    ScopedFileSystem use(counting);
    backup(m_src);
    EXPECT_TRUE(counting.createdPaths().empty());
    EXPECT_EQ(run.filesWritten, 4u);
}

// Windows has no tmpfs (and "/dev/shm" there is no absolute path).
INSTANTIATE_TEST_SUITE_P(DiskAndTmpfs, UnchangedOnFileSystem,
                         ::testing::ValuesIn(test::kWindows ? std::vector<std::string>{test::tempBase()}
                                                            : std::vector<std::string>{"/tmp", "/dev/shm"}));

// A log that refuses a line is cleared, so the lines after it get in.
TEST_F(BackupTest, FullLogIsCleared)
{
    MemoryLog small(2);
    run.ctx.log = &small;
    for (const char* n : {"a", "b", "c", "d"})
        writeFile(m_src + "/" + n, n, kMarch);
    backup(m_src);
    EXPECT_EQ(small.clears, 1);
    EXPECT_EQ(small.lines.size(), 1u);
}

}  // namespace
}  // namespace tessaro::store_test
