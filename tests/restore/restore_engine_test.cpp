// Restoring store files: where each goes (decoding, new folder, refusals),
// version series and plain copies, the question before replacing, broken
// versions, names and links that must not lead elsewhere.

#include "restore/restore_engine.h"

#include "restore_fixture.h"
#include "system/host.h"
#include "tests/support/faulty_file_system.h"

namespace tessaro::restore_test {
namespace {

const LocalDateTime kMarch{2024, 3, 1, 10, 0, 0};
const LocalDateTime kApril{2024, 4, 2, 9, 30, 0};

// ---- where a store file goes ----

struct TargetCase {
    const char* what;
    std::string storeFile;
    std::string newFolder;
    std::string root;
    bool versioned;
    std::string expected;  // empty: refused
    ErrorCode code = ErrorCode::Unsafe;
    bool windowsToo = true;
};

std::string m(const std::string& s)
{
    // "~" stands for "¯" and "%" for "§" to keep the table readable.
    std::string out;
    for (char c : s) {
        if (c == '~')
            out += "\xC2\xAF";
        else if (c == '%')
            out += "\xC2\xA7";
        else
            out += c;
    }
    return out;
}

TEST(RestoreTarget, DecodesAndRefuses)
{
    const TargetCase cases[] = {
        // POSIX stores: the "$" folder rule.
        {"source path, blanks back", "/st/$/home/anna/Daten/a~b.txt.00001.bkz", "", "/st/$/home/anna/Daten", true,
         "/home/anna/Daten/a b.txt"},
        {"new folder", "/st/$/home/anna/Daten/sub/x.txt.00001.bkz", "/neu/", "/st/$/home/anna/Daten", true,
         "/neu/sub/x.txt"},
        {"new folder without separator", "/st/$/home/anna/Daten/sub/x.txt.00001.bkz", "/neu", "/st/$/home/anna/Daten",
         true, "/neu/sub/x.txt"},
        {"root is the store's \"$\"", "/st/$/home/anna/x.txt.00001.bkz", "/neu/", "/st/$", true,
         "/neu/home/anna/x.txt"},
        {"plain copy keeps its name", "/st/$/home/anna/x~y z", "", "/st/$/home/anna", false, "/home/anna/x~y z"},
        {"a new folder is taken as given", "/st/$/d/a~b.txt.00001.bkz", "/neu~x/", "/st/$/d", true, "/neu~x/a b.txt"},
        // Windows drops trailing blanks and dots of a name: ".. " is "..".
        {"\"..~\" is a real name on POSIX", "/st/$/d/..~/x.txt.00001.bkz", "", "/st/$/d", true, "/d/.. /x.txt",
         ErrorCode::Unsafe, false},
        // Windows stores, decoded by the Windows rules on every host.
        {"drive", "E:\\Sich\\D$\\Daten\\a~b.txt.00001.bkz", "", "E:\\Sich\\D$\\Daten", true, "D:\\Daten\\a b.txt"},
        {"drive, new folder", "E:\\Sich\\D$\\Daten\\sub\\x.txt.00001.bkz", "F:\\Neu\\", "E:\\Sich\\D$\\Daten", true,
         "F:\\Neu\\sub\\x.txt"},
        {"network path", "E:\\Sich\\$$srv\\freigabe\\x\\a.txt.00001.bkz", "", "E:\\Sich\\$$srv\\freigabe", true,
         "\\\\srv\\freigabe\\x\\a.txt"},
        {"network path, new folder", "E:\\Sich\\$$srv\\freigabe\\x\\a.txt.00001.bkz", "F:\\Neu\\",
         "E:\\Sich\\$$srv\\freigabe", true, "F:\\Neu\\x\\a.txt"},
        // A "$" in the store root (an administrative share): the source path
        // decodes from there on, wrongly but consistently; below a new
        // folder the relative part is still right.
        {"\"$\" inside the root", "\\\\nas\\C$\\Sich\\D$\\Daten\\a.txt.00001.bkz", "", "\\\\nas\\C$\\Sich\\D$\\Daten",
         true, "C:\\Sich\\D$\\Daten\\a.txt"},
        {"\"$\" inside the root, new folder", "\\\\nas\\C$\\Sich\\D$\\Daten\\a.txt.00001.bkz", "F:\\Neu\\",
         "\\\\nas\\C$\\Sich\\D$\\Daten", true, "F:\\Neu\\a.txt"},
        {"first \"%\" removed", "E:\\Sich\\D$\\Da%ten\\x%.txt.00001.bkz", "", "E:\\Sich\\D$\\Da%ten", true,
         "D:\\Daten\\x%.txt"},
        {"\"~\" in the store root", "E:\\Meine~Sicherung\\D$\\Daten\\a~b.txt.00001.bkz", "",
         "E:\\Meine~Sicherung\\D$\\Daten", true, "D:\\Daten\\a b.txt"},
        {"plain copy below a root with a blank", "E:\\Meine Sicherung\\D$\\Daten\\a b.txt", "",
         "E:\\Meine Sicherung\\D$\\Daten", false, "D:\\Daten\\a b.txt"},
        // Refused.
        {"\".%.\" decodes to \"..\"", "/st/$/home/anna/.%./x.txt.00001.bkz", "", "/st/$/home/anna", true, ""},
        {"\".%.\" below a new folder", "/st/$/home/anna/.%./x.txt.00001.bkz", "/neu/", "/st/$/home/anna", true, ""},
        {"\"%.\" decodes to \".\"", "/st/$/home/anna/%./x.txt.00001.bkz", "/neu/", "/st/$/home/anna", true, ""},
        {"\"..~\" under the Windows rules", "E:\\Sich\\D$\\Daten\\..~\\x.txt.00001.bkz", "F:\\Neu\\",
         "E:\\Sich\\D$\\Daten", true, ""},
        {"\"...\" under the Windows rules", "E:\\Sich\\D$\\Daten\\...\\x.txt", "", "E:\\Sich\\D$\\Daten", false, ""},
        {"\"$$\" further down decodes elsewhere", "E:\\Sich\\D$\\Daten\\a$$b\\x.txt.00001.bkz", "",
         "E:\\Sich\\D$\\Daten", true, ""},
        {"\"$$\" further down, new folder", "E:\\Sich\\D$\\Daten\\a$$b\\x.txt.00001.bkz", "F:\\Neu\\",
         "E:\\Sich\\D$\\Daten", true, ""},
        {"root is a prefix but no folder of the path", "/st/$/home/annabelle/x.txt.00001.bkz", "/neu/",
         "/st/$/home/anna", true, ""},
        {"no store path", "/st/home/x.txt.00001.bkz", "", "", true, "", ErrorCode::Invalid},
        {"new folder without a root", "/st/$/home/x.txt.00001.bkz", "/neu/", "", true, "", ErrorCode::Invalid},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (test::kWindows && !c.windowsToo)
            continue;
        auto t = RestoreTarget(m(c.storeFile), m(c.newFolder), m(c.root), c.versioned);
        if (c.expected.empty()) {
            ASSERT_FALSE(t) << *t;
            EXPECT_EQ(t.error().code, c.code);
        } else {
            ASSERT_TRUE(t) << t.error().describe();
            // A new folder is joined with the host's separator.
            EXPECT_EQ(test::slashes(*t), test::slashes(m(c.expected)));
        }
    }
}

// ---- a POSIX tree ----

class RestoreTreeTest : public RestoreFixture {
protected:
    Tree sample() const
    {
        return {
            {"a b.txt", {"mit Leerzeichen", kMarch}},
            {"Unter Ordner/x.txt", {randomBytes(70000, 1), kApril}},
            {".profil", {"versteckt", kMarch}},
            {"leer.dat", {"", kApril}},
        };
    }
};

TEST_F(RestoreTreeTest, ToTheSourcePathsAndBelowANewFolder)
{
    const Tree tree = sample();
    plant(m_src, tree);
    backup(m_src, kKey);
    std::filesystem::remove_all(m_src);
    run.key = kKey;
    const std::string store = storeOf(m_src);

    RestoreTree(run, store, "", store);
    EXPECT_EQ(treeOf(m_src), tree);
    EXPECT_EQ(run.seriesRestored, 4u);
    EXPECT_EQ(run.failed, 0u);
    ASSERT_EQ(log.lines.size(), 4u);
    // Entries in name order; "¯" in the version name, blanks in the target.
    EXPECT_EQ(log.lines[1], store + "/Unter" + kMacron + "Ordner/x.txt.00001.bkz--->   02.04.2024 09:30:00 " + m_src +
                                "/Unter Ordner/x.txt");
    EXPECT_EQ(log.lines[2], store + "/a" + kMacron + "b.txt.00001.bkz--->   01.03.2024 10:00:00 " + m_src + "/a b.txt");

    // Below a new folder: the part below the chosen store folder.
    RestoreTree(run, store, m_new + "/", store);
    EXPECT_EQ(treeOf(m_new), tree);

    // A store folder higher up keeps more of the path.
    const std::string higher = storeOf(m_dir);
    std::filesystem::remove_all(m_new);
    RestoreTree(run, higher, m_new, higher);
    EXPECT_EQ(treeOf(m_new + "/Quelle"), tree);
    EXPECT_EQ(run.failed, 0u);
}

// Stores written with zlib's bytes (earlier programs, the zlib setting) and
// with the fast deflater restore to the same files, large ones made of
// deflate blocks included.
TEST_F(RestoreTreeTest, StoresOfEitherDeflaterRestoreTheSame)
{
    Tree tree = sample();
    tree["gross.bin"] = {randomBytes(1024 * 1024 + 3, 2) + std::string(3 * 1024 * 1024, 'x') + "Ende", kApril};
    plant(m_src, tree);
    struct Restore {
        ~Restore() { SetBodyDeflater(BodyDeflater::Fast); }
    } restore;
    for (const BodyDeflater kind : {BodyDeflater::Zlib, BodyDeflater::Fast}) {
        SCOPED_TRACE(kind == BodyDeflater::Zlib ? "zlib" : "fast");
        std::filesystem::remove_all(m_store);
        std::filesystem::remove_all(m_new);
        SetBodyDeflater(kind);
        backup(m_src, kKey);
        SetBodyDeflater(BodyDeflater::Fast);
        run.key = kKey;
        const std::string store = storeOf(m_src);
        RestoreTree(run, store, m_new + "/", store);
        EXPECT_EQ(treeOf(m_new), tree);
        EXPECT_EQ(run.failed, 0u);
    }
}

// Plain copies come back as they are. A "*:" copy holds a version body
// under its plain name: with the set's list it is deciphered and expanded
// (folder and single-file entries alike); read without the set it is a
// plain copy and comes back as stored. No line either way.
TEST_F(RestoreTreeTest, PlainAndBothMarkFilesWithoutALine)
{
    const std::string original = m_dir + "/Original Ordner";
    const std::string both = m_dir + "/Beide";
    writeFile(original + "/b c.txt", "im Klartext", kMarch);
    writeFile(both + "/d e.txt", "gepackt und verschluesselt", kApril);
    writeFile(m_dir + "/einzeln.txt", "eine Datei", kMarch);
    const std::vector<std::string> entries = {":" + original, "*:" + both, "*:" + m_dir + "/einzeln.txt"};
    for (const std::string& e : entries)
        backup(e, kKey);
    const std::string plainStore = StoreFolderFor(m_store, original);  // blanks kept
    const std::string bothStore = StoreFolderFor(m_store, both);
    const std::string single = StoreFolderFor(m_store, m_dir) + "/einzeln.txt";
    ASSERT_TRUE(exists(plainStore + "/b c.txt"));
    const std::string storedBoth = readFile(bothStore + "/d e.txt");
    ASSERT_NE(storedBoth, "gepackt und verschluesselt");

    for (const bool withSet : {true, false}) {
        SCOPED_TRACE(withSet);
        std::filesystem::remove_all(test::fsPath(m_new));
        RestoreRun fresh;
        fresh.ctx.log = &log;
        fresh.key = kKey;
        if (withSet)
            fresh.kinds = StoreFileKinds(entries);
        int questions = 0;
        fresh.ask = true;  // no existing target: no question
        fresh.askReplace = [&](const std::string&, const std::string&) { return ++questions, true; };
        for (const std::string& store : {plainStore, bothStore})
            RestoreTree(fresh, store, m_new, store);
        EXPECT_EQ(RestoreEntry(fresh, single, m_new, StoreFolderFor(m_store, m_dir)), EntryResult::Copied);

        EXPECT_EQ(readFile(m_new + "/b c.txt"), "im Klartext");
        EXPECT_EQ(dateOf(m_new + "/b c.txt"), kMarch);
        EXPECT_EQ(readFile(m_new + "/d e.txt"), withSet ? "gepackt und verschluesselt" : storedBoth);
        EXPECT_EQ(dateOf(m_new + "/d e.txt"), kApril);
        EXPECT_EQ(readFile(m_new + "/einzeln.txt"), withSet ? "eine Datei" : readFile(single));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(questions, 0);
        EXPECT_EQ(fresh.filesCopied, 3u);
    }

    // With a wrong key the copy fails like a version: its line, no file.
    std::filesystem::remove_all(test::fsPath(m_new));
    run.key = "falsch";
    run.kinds = StoreFileKinds(entries);
    RestoreTree(run, bothStore, m_new, bothStore);
    EXPECT_FALSE(exists(m_new + "/d e.txt"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR *****" + test::slashes(bothStore) + "/d e.txt--->   nicht rückgesichert"});
}

// A store written on Windows, read here: below a new folder it restores; to
// its source paths it cannot ("D:/Daten" is no path of this host).
TEST_F(RestoreTreeTest, WindowsStoreRestoresBelowANewFolderOnly)
{
    const std::string root = m_store + "/D$/Daten";
    writeVersion(root + "/a" + kMacron + "b.txt.00001.bkz", "von Windows", kMarch);

    RestoreTree(run, root, "", root);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR *****" + root + "/a" + kMacron +
                                                  "b.txt.00001.bkz--->   nicht rückgesichert"});

    RestoreTree(run, root, m_new, root);
    EXPECT_EQ(readFile(m_new + "/a b.txt"), "von Windows");
    EXPECT_EQ(run.seriesRestored, 1u);
}

// ---- asking before replacing ----

TEST_F(RestoreTreeTest, AskBeforeReplacingWithOkAndCancel)
{
    // A series and a plain copy, both with a blank in the name: the question
    // must be about the real target "a b.txt", not the store's "a¯b.txt".
    const std::string store = storeOf(m_src);
    const std::string version = store + "/a" + kMacron + "b.txt.00001.bkz";
    writeVersion(version, "aus der Sicherung", kApril, kKey);
    writeFile(StoreFolderFor(m_store, m_src) + "/p q.txt", "Kopie aus der Sicherung", kApril);
    run.key = kKey;
    run.ask = true;

    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        writeFile(m_src + "/a b.txt", "alt", kMarch);
        writeFile(m_src + "/p q.txt", "alt", kMarch);
        log.lines.clear();
        std::vector<std::pair<std::string, std::string>> asked;
        run.askReplace = [&](const std::string& text, const std::string& title) {
            asked.emplace_back(text, title);
            return ok;
        };

        RestoreEntry(run, version, "", store);
        RestoreEntry(run, StoreFolderFor(m_store, m_src) + "/p q.txt", "", StoreFolderFor(m_store, m_src));

        const std::vector<std::pair<std::string, std::string>> expectedQuestions = {
            {"Datei " + m_src + "/a b.txt ersetzen?", "Datei wiederherstellen, überschreiben?"},
            {"Datei " + m_src + "/p q.txt ersetzen?", "Datei wiederherstellen, überschreiben?"},
        };
        EXPECT_EQ(asked, expectedQuestions);
        if (ok) {
            EXPECT_EQ(readFile(m_src + "/a b.txt"), "aus der Sicherung");
            EXPECT_EQ(dateOf(m_src + "/a b.txt"), kApril);
            EXPECT_EQ(readFile(m_src + "/p q.txt"), "Kopie aus der Sicherung");
            EXPECT_EQ(log.lines,
                      std::vector<std::string>{version + "--->   02.04.2024 09:30:00 " + m_src + "/a b.txt"});
        } else {
            EXPECT_EQ(readFile(m_src + "/a b.txt"), "alt");
            EXPECT_EQ(dateOf(m_src + "/a b.txt"), kMarch);
            EXPECT_EQ(readFile(m_src + "/p q.txt"), "alt");
            EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR *****" + version + "--->   nicht rückgesichert"});
        }
    }
    EXPECT_EQ(run.declined, 2u);
    EXPECT_EQ(run.failed, 0u);
}

// ---- versions that do not decompress ----

std::vector<std::string> tempLeftovers()
{
    std::vector<std::string> out;
    auto dir = TempPath();
    if (!dir)
        return out;
    for (const auto& e : std::filesystem::directory_iterator(*dir))
        if (e.path().filename().string().rfind("~tm", 0) == 0)
            out.push_back(e.path().string());
    return out;
}

TEST_F(RestoreTreeTest, BrokenVersionKeepsTheTargetAndWritesTheErrorLine)
{
    struct Case {
        const char* what;
        std::string keyUsed;
        void (*spoil)(const std::string& file);
    };
    const Case cases[] = {
        {"wrong key", "falsch", nullptr},
        {"no key for an enciphered version", "", nullptr},
        {"truncated", kKey, [](const std::string& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2); }},
        {"damaged in the middle", kKey,
         [](const std::string& f) {
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             io.seekp(static_cast<std::streamoff>(std::filesystem::file_size(f) / 2));
             io.put('\x5a');
         }},
        {"empty", kKey, [](const std::string& f) { std::filesystem::resize_file(f, 0); }},
    };
    const std::string store = storeOf(m_src);
    const std::string version = store + "/bericht.txt.00001.bkz";
    const std::string target = m_src + "/bericht.txt";
    const auto before = tempLeftovers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeVersion(version, randomBytes(200000, 3), kApril, kKey);
        if (c.spoil)
            c.spoil(version);
        writeFile(target, "alter Stand", kMarch);
        log.lines.clear();
        std::vector<Error> reasons;
        run.onError = [&](const Error& e) { reasons.push_back(e); };
        run.key = c.keyUsed;

        EXPECT_EQ(RestoreEntry(run, version, "", store), EntryResult::Failed);

        EXPECT_EQ(readFile(target), "alter Stand");
        EXPECT_EQ(dateOf(target), kMarch);
        EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR *****" + version + "--->   nicht rückgesichert"});
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0].code, ErrorCode::Corrupt);
        EXPECT_FALSE(exists(AtomicFile::tempNameFor(target)));
        // The single-file building block reports the same failure.
        EXPECT_EQ(RestoreVersionFile(version, target, c.keyUsed, RunContext{}, ""), -1);
        EXPECT_EQ(readFile(target), "alter Stand");
    }
    EXPECT_EQ(tempLeftovers(), before);
    // The store itself was never changed by a restore.
    writeVersion(version, "heil", kApril, kKey);
    const std::string stored = readFile(version);
    run.key = kKey;
    EXPECT_EQ(RestoreEntry(run, version, "", store), EntryResult::Restored);
    EXPECT_EQ(readFile(version), stored);
    EXPECT_EQ(readFile(target), "heil");
}

// A restored file carries its version's date: both times are given, so a
// drive that ignores a change of the modification time alone dates right.
// On one that ignores every change the files are restored all the same
// (versions and plain copies), each with its error line and counted as
// failed, and the log says once that the drive keeps no dates.
TEST_F(RestoreTreeTest, RestoredDatesAreReadBack)
{
    const std::string store = storeOf(m_src);
    writeVersion(store + "/a.txt.00001.bkz", "eins", kMarch);
    writeVersion(store + "/b.txt.00001.bkz", "zwei", kApril);
    writeFile(store + "/c.txt", "drei", kMarch);
    const struct {
        test_support::FaultyFileSystem::Dates dates;
        bool kept;
    } cases[] = {
        {test_support::FaultyFileSystem::Dates::IgnoredWithoutAccessTime, true},
        {test_support::FaultyFileSystem::Dates::AlwaysIgnored, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        std::filesystem::remove_all(test::fsPath(m_new));
        log.lines.clear();
        RestoreRun fresh;
        fresh.ctx.log = &log;
        test_support::FaultyFileSystem faulty;
        faulty.dates(c.dates);
        ScopedFileSystem use(faulty);
        RestoreTree(fresh, store, m_new, store);
        if (c.kept) {
            EXPECT_EQ(dateOf(m_new + "/a.txt"), kMarch);
            EXPECT_EQ(dateOf(m_new + "/b.txt"), kApril);
            EXPECT_EQ(fresh.failed, 0u);
            continue;
        }
        EXPECT_EQ(readFile(m_new + "/a.txt"), "eins");
        EXPECT_EQ(readFile(m_new + "/b.txt"), "zwei");
        EXPECT_EQ(readFile(m_new + "/c.txt"), "drei");
        EXPECT_EQ(fresh.failed, 3u);
        const std::string notDated = "--->   zurückgeladen, aber nicht mit dem Datum der Sicherung";
        EXPECT_EQ(log.lines, (std::vector<std::string>{restoretext::kDatesNotKept + m_new,
                                                       "ERROR *****" + store + "/a.txt.00001.bkz" + notDated,
                                                       "ERROR *****" + store + "/b.txt.00001.bkz" + notDated,
                                                       "ERROR *****" + store + "/c.txt" + notDated}));
    }
}

// Store files that decode to one target are each reported, not written one
// over the other: "a§b" and "ab" (the reader drops the first "§"), a plain
// copy "a b" and a series "a¯b" (blanks come back), and paths the reader
// would cut at 1000 characters. Other files of the folder are restored.
TEST_F(RestoreTreeTest, StoreNamesThatMeetOnOneTargetAreReported)
{
    const std::string store = storeOf(m_src);
    const std::string sect = "\xC2\xA7";
    writeVersion(store + "/ab.txt.00001.bkz", "ohne", kMarch);
    writeVersion(store + "/a" + sect + "b.txt.00001.bkz", "mit", kMarch);
    writeVersion(store + "/c" + kMacron + "d.txt.00001.bkz", "versioniert", kMarch);
    writeFile(store + "/c d.txt", "Klartext", kMarch);
    std::string deep = store;
    for (int i = 0; i < 5; ++i)
        deep += "/" + std::string(220, static_cast<char>('k' + i));
    writeVersion(deep + "/tief1.txt.00001.bkz", "tief", kMarch);
    writeVersion(store + "/gut.txt.00001.bkz", "gut", kMarch);
    std::vector<Error> reasons;
    run.onError = [&](const Error& e) { reasons.push_back(e); };

    RestoreTree(run, store, m_new, store);

    EXPECT_EQ(readFile(m_new + "/gut.txt"), "gut");
    EXPECT_FALSE(exists(m_new + "/ab.txt"));
    EXPECT_FALSE(exists(m_new + "/c d.txt"));
    const std::vector<std::string> refused = {
        store + "/a" + sect + "b.txt.00001.bkz", store + "/ab.txt.00001.bkz", store + "/c d.txt",
        store + "/c" + kMacron + "d.txt.00001.bkz", deep + "/tief1.txt.00001.bkz"};
    for (const std::string& f : refused)
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "ERROR *****" + f + "--->   nicht rückgesichert"),
                  log.lines.end())
            << f;
    EXPECT_EQ(run.failed, refused.size());
    EXPECT_EQ(run.seriesRestored, 1u);
    ASSERT_EQ(reasons.size(), refused.size());
    EXPECT_EQ(std::count_if(reasons.begin(), reasons.end(),
                            [](const Error& e) { return e.message == restoretext::kSameTarget; }),
              4);
    EXPECT_EQ(std::count_if(reasons.begin(), reasons.end(),
                            [](const Error& e) { return e.message == restoretext::kPathCut; }),
              1);
}

// ---- names and links that must not lead elsewhere ----

TEST_F(RestoreTreeTest, ClimbingNamesLinksAndLeftoversAreNeverRestored)
{
    const std::string store = storeOf(m_src);
    writeVersion(store + "/gut.txt.00001.bkz", "gut", kMarch);
    // ".§." decodes to "..": it would write m_dir/x.txt. (Windows drops the
    // trailing dot of a name it makes: ".§" decodes to ".", refused too.)
    const std::string climb = test::kWindows ? ".\xC2\xA7" : ".\xC2\xA7.";
    writeVersion(store + "/" + climb + "/x.txt.00001.bkz", "hinauf", kMarch);
    // A planted link to a folder outside the store, and one to a file.
    // Windows gives ordinary users no symbolic links (and Wine makes none).
    const bool links = !test::kWindows;
    if (links) {
        writeVersion(m_dir + "/fremd/$/etc/y.txt.00001.bkz", "fremd", kMarch);
        std::filesystem::create_directories(store);
        std::filesystem::create_directory_symlink(m_dir + "/fremd/$/etc", store + "/verweis");
        std::filesystem::create_symlink(m_dir + "/fremd/$/etc/y.txt.00001.bkz", store + "/z.txt.00001.bkz");
    }
    // Leftovers of interrupted writes: a plain copy and a version.
    writeFile(store + "/halb.txt.tessaro-part", "halb", kMarch);
    writeFile(store + "/halb2.txt.00001.bkz.tessaro-part", "halb", kMarch);

    for (const std::string& newFolder : {std::string(), m_new}) {
        SCOPED_TRACE(newFolder.empty() ? "source paths" : "new folder");
        log.lines.clear();
        run = RestoreRun{};
        run.ctx.log = &log;

        RestoreTree(run, store, newFolder, store);

        const std::string base = newFolder.empty() ? m_src : m_new;
        EXPECT_EQ(readFile(base + "/gut.txt"), "gut");
        EXPECT_EQ(run.seriesRestored, 1u);
        EXPECT_EQ(run.failed, links ? 3u : 1u);
        std::vector<std::string> expected = {
            "ERROR *****" + store + "/" + climb + "/x.txt.00001.bkz--->   nicht rückgesichert",
            store + "/gut.txt.00001.bkz--->   01.03.2024 10:00:00 " + base + "/gut.txt",
        };
        if (links) {
            expected.push_back("ERROR *****" + store + "/verweis--->   nicht rückgesichert");
            expected.push_back("ERROR *****" + store + "/z.txt.00001.bkz--->   nicht rückgesichert");
        }
        EXPECT_EQ(log.lines, expected);
    }
    // Nothing but the good file appeared anywhere.
    EXPECT_FALSE(exists(m_dir + "/x.txt"));
    EXPECT_EQ(treeOf(m_src).size(), 1u);
    EXPECT_EQ(treeOf(m_new).size(), 1u);
    EXPECT_FALSE(exists("/etc/y.txt"));
}

// ---- small building blocks ----

TEST_F(RestoreTreeTest, TempFileNameAndDateFromText)
{
    auto a = TempFileName();
    auto b = TempFileName();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(fileNamePart(*a).rfind("~tm", 0), 0u);
    // The private temporary folder: on Windows the user's own (TMP).
    EXPECT_EQ(test::slashes(*a).rfind(m_dir + (test::kWindows ? "/~tm" : "/tessaro-"), 0), 0u) << *a;
    EXPECT_EQ(readFile(*a), "");
    std::filesystem::remove(*a);
    std::filesystem::remove(*b);

    const std::string f = m_dir + "/datiert.txt";
    writeFile(f, "x", kMarch);
    EXPECT_TRUE(SetFileDateFromText(f, "02.04.2024 09:30:00"));
    EXPECT_EQ(dateOf(f), kApril);
    EXPECT_FALSE(SetFileDateFromText(f, "kein Datum"));
    EXPECT_FALSE(SetFileDateFromText(m_dir + "/fehlt.txt", "02.04.2024 09:30"));
    EXPECT_EQ(dateOf(f), kApril);
}

// ---- several workers ----

// A restore with several workers gives the files, log lines, questions,
// reasons and counts of a restore with one: many small and a few large
// versions, a broken one, plain copies, targets that exist (asked about,
// some kept) and a link that is refused.
TEST_F(RestoreTreeTest, SeveralWorkersGiveTheRestoreOfOne)
{
    Tree tree;
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < 30; ++f)
            tree["Ordner " + std::to_string(d) + "/d" + std::to_string(f) + ".txt"] = {
                randomBytes(static_cast<std::size_t>(f * 211), static_cast<unsigned>(d * 50 + f)), kMarch};
    tree["gross/a.bin"] = {randomBytes(3 * 1024 * 1024 + 1, 7), kApril};
    tree["gross/b.bin"] = {std::string(6 * 1024 * 1024, 'x') + randomBytes(5000, 8), kApril};
    plant(m_src, tree);
    backup(m_src, kKey);
    const std::string original = m_dir + "/Original";
    writeFile(original + "/o.txt", "im Klartext", kMarch);
    backup(":" + original, kKey);
    const std::string store = storeOf(m_src);
    const std::string broken = store + "/Ordner" + kMacron + "2/d5.txt.00001.bkz";
    std::filesystem::resize_file(test::fsPath(broken), std::filesystem::file_size(test::fsPath(broken)) / 2);
#ifndef _WIN32
    std::filesystem::create_directory_symlink(m_dir, store + "/Ordner" + kMacron + "1/verweis");
#endif
    const std::string root = StoreFolderFor(m_store, m_dir);

    struct Outcome {
        Tree files;
        std::vector<std::string> log, asked, reasons;
        std::uint64_t restored = 0, copied = 0, declined = 0, failed = 0;
        bool operator==(const Outcome&) const = default;
    };
    auto restore = [&](int workers) {
        std::filesystem::remove_all(m_new);
        writeFile(m_new + "/Quelle/Ordner 0/d3.txt", "alt", kMarch);
        writeFile(m_new + "/Quelle/Ordner 3/d4.txt", "alt", kMarch);
        writeFile(m_new + "/Original/o.txt", "alt", kMarch);
        MemoryLog restoreLog;
        RestoreRun r;
        r.ctx.log = &restoreLog;
        r.key = kKey;
        r.ask = true;
        r.workers = workers;
        Outcome out;
        r.askReplace = [&](const std::string& text, const std::string&) {
            out.asked.push_back(text);
            return text.find("Ordner 3") != std::string::npos;
        };
        r.onError = [&](const Error& e) { out.reasons.push_back(e.message + " " + e.path); };
        int pumps = 0;
        r.ctx.pump = [&] { ++pumps; };
        RestoreTree(r, root, m_new, root);
        EXPECT_GT(pumps, 0);
        out.files = treeOf(m_new);
        out.log = restoreLog.lines;
        out.restored = r.seriesRestored;
        out.copied = r.filesCopied;
        out.declined = r.declined;
        out.failed = r.failed;
        return out;
    };
    const Outcome one = restore(1);
    const Outcome several = restore(3);
    EXPECT_EQ(one, several);
    EXPECT_EQ(one.restored, 120u);  // 122 series, one broken, one kept
#ifndef _WIN32
    EXPECT_EQ(one.failed, 2u);  // the broken version, the link
#else
    EXPECT_EQ(one.failed, 1u);  // the broken version
#endif
    EXPECT_EQ(one.declined, 2u);
    EXPECT_EQ(one.asked.size(), 3u);
    EXPECT_EQ(several.files.at("Quelle/gross/b.bin"), tree.at("gross/b.bin"));
}

// An abort with several workers: the entries handed over are finished, the
// walk stops, every restored file is whole and logged.
TEST_F(RestoreTreeTest, SeveralWorkersStopAtTheAbortWithWholeFiles)
{
    Tree tree;
    for (int f = 0; f < 80; ++f)
        tree["d" + std::to_string(f) + ".txt"] = {randomBytes(static_cast<std::size_t>(f * 997), static_cast<unsigned>(f)), kMarch};
    plant(m_src, tree);
    backup(m_src, "");
    const std::string store = storeOf(m_src);
    run.workers = 2;
    int pumps = 0;
    run.ctx.pump = [&] { ++pumps; };
    run.ctx.abortRequested = [&] { return pumps >= 10; };
    RestoreTree(run, store, m_new, store);
    EXPECT_TRUE(run.aborted);
    const Tree got = treeOf(m_new);
    EXPECT_LT(got.size(), tree.size());
    EXPECT_EQ(got.size(), run.seriesRestored);
    EXPECT_EQ(log.lines.size(), run.seriesRestored);
    for (const auto& [name, file] : got)
        EXPECT_EQ(file, tree.at(name)) << name;
}

}  // namespace
}  // namespace tessaro::restore_test
