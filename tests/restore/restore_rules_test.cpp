// The restore windows' decisions without a window: the start rule, the
// names of opened and restored files, the new folder inside the store, the
// target of a single file, and the removal of the opened files.

#include "restore/restore_rules.h"

#include "restore_fixture.h"

namespace tessaro::restore_test {
namespace {

// The start mode is SingleFile only when the argument ends in ".bkz", ".BKZ", ".bk0" or ".BK0"
// exactly. A mixed case such as ".Bkz", a further extension after it, a ".bkz" inside a folder
// name and the empty argument all open the main window.
TEST(RestoreRules, StartRuleTakesOnlyTheFourExactExtensions)
{
    const struct {
        const char* argument;
        RestoreStartMode mode;
    } cases[] = {
        {"/s/$/home/a/b.txt.00001.bkz", RestoreStartMode::SingleFile},
        {"D:\\T\\D$\\b.txt.00002.BKZ", RestoreStartMode::SingleFile},
        {"b.txt.00001.bk0", RestoreStartMode::SingleFile},
        {"b.txt.00001.BK0", RestoreStartMode::SingleFile},
        {"b.txt.00001.Bkz", RestoreStartMode::MainWindow},
        {"b.txt.00001.bkz.set", RestoreStartMode::MainWindow},
        {"/home/a/job.set", RestoreStartMode::MainWindow},
        {"/home/a.bkz/job", RestoreStartMode::MainWindow},  // the folder's dot does not count
        {"", RestoreStartMode::MainWindow},
    };
    // Streaming the argument makes a failing case name itself.
    for (const auto& c : cases)
        EXPECT_EQ(restoreStartModeFor(c.argument), c.mode) << c.argument;
    // Each start mode has its own window title; the single-file title lacks the program name.
    EXPECT_STREQ(restoreApplicationTitle(RestoreStartMode::SingleFile), "Datenrücksicherung");
    EXPECT_STREQ(restoreApplicationTitle(RestoreStartMode::MainWindow), "tessaro Datenrücksicherung");
}

// restoredFileName keeps only the last path part and drops a version suffix ".NNNNN.bkz" or
// ".bk0". In "a¯b.txt" it turns the "¯" back into a blank. TempOpenName puts a fixed prefix in the
// given folder and adds only the last extension of the restored name, so "x.tar.gz" gives ".gz"
// and "Makefile" gives none.
TEST(RestoreRules, RestoredNamesAndTheTemporaryOpenName)
{
    const struct {
        const char* storeFile;
        const char* restored;
        const char* temp;
    } cases[] = {
        {"/T/$/home/a/bericht.docx.00002.bkz", "bericht.docx", "/tmp/p/\xC2\xA7tmp.docx"},
        {"D:\\T\\D$\\Daten\\a\xC2\xAF" "b.txt.00001.BKZ", "a b.txt", "/tmp/p/\xC2\xA7tmp.txt"},
        {"/T/$/x.tar.gz.00003.bk0", "x.tar.gz", "/tmp/p/\xC2\xA7tmp.gz"},
        {"/T/$/kurz.bk0", "kurz", "/tmp/p/\xC2\xA7tmp"},  // too short for a version suffix
        {"/T/$/Makefile.00001.bkz", "Makefile", "/tmp/p/\xC2\xA7tmp"},
        {"/T/$/plain.pdf", "plain.pdf", "/tmp/p/\xC2\xA7tmp.pdf"},
    };
    // SCOPED_TRACE tags both checks of a case with its store file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storeFile);
        EXPECT_EQ(restoredFileName(c.storeFile), c.restored);
        EXPECT_EQ(TempOpenName("/tmp/p/", restoredFileName(c.storeFile)), c.temp);
    }
    // Unlike the start rule, isVersionFileName is case sensitive and needs the five-digit version
    // before ".bkz".
    EXPECT_TRUE(isVersionFileName("/T/$/a.txt.00002.bkz"));
    EXPECT_FALSE(isVersionFileName("/T/$/a.txt.00002.BKZ"));
    EXPECT_FALSE(isVersionFileName("/T/$/notiz.bkz"));  // a plain file of that name
}

// The root is the part before the first path part that is "$", ends in "$" (a drive such as "D$")
// or starts with "$$" (a server share). Both separators are read on every host. A store at the
// very top gives "/" or "E:\\". A path with no such part, or one that starts with it, gives an
// empty root.
TEST(RestoreRules, StoreRootOfAStoreFolder)
{
    const struct {
        const char* folder;
        const char* root;
    } cases[] = {
        {"/media/b/Sicherung/$/home/anna/Daten", "/media/b/Sicherung"},
        {"/media/b/Sicherung/$", "/media/b/Sicherung"},
        {"/$/home/anna", "/"},
        {"/media/b/Mein\xC2\xAFStore/$/home", "/media/b/Mein\xC2\xAFStore"},
        {"E:\\Backup\\D$\\Daten", "E:\\Backup"},
        {"E:\\D$\\Daten", "E:\\"},
        {"E:\\Backup\\$$srv\\freigabe", "E:\\Backup"},
        {"/mnt/win/Backup/C$/Daten", "/mnt/win/Backup"},  // a Windows store seen from here
        {"/media/b/kein/Laden", ""},
        {"$/home", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storeRootOf(c.folder), c.root) << c.folder;
}

// The new folder counts as inside when it is the store root or lies below it. Trailing separators
// are ignored, and the root's blank and "¯" spellings count as the same place. The match must end
// at a path boundary, so "Mein¯Store2" is outside.
TEST(RestoreRules, NewFolderInsideTheStoreIsRecognised)
{
    const std::string store = "/media/b/Mein Store/$/home/anna";  // plain part of a store with a blank
    const std::string versioned = "/media/b/Mein\xC2\xAFStore/$/home/anna";
    const struct {
        std::string storeFolder;
        std::string newFolder;
        bool inside;
    } cases[] = {
        {versioned, "/media/b/Mein\xC2\xAFStore", true},
        {versioned, "/media/b/Mein\xC2\xAFStore/neu/", true},
        {versioned, "/media/b/Mein\xC2\xAFStore/$/home/anna/x", true},
        {versioned, "/media/b/Mein Store/neu", true},  // the blank twin holds the plain copies
        {store, "/media/b/Mein\xC2\xAFStore/neu", true},
        {versioned, "/media/b/Mein\xC2\xAFStore2", false},
        {versioned, "/media/b", false},
        {versioned, "/home/anna/Wiederhergestellt", false},
        {"E:\\Backup\\D$\\Daten", "e:\\backup\\neu\\", true},  // Windows: without regard to case
        {"E:\\Backup\\D$\\Daten", "E:\\Backup2", false},
        {"/media/b/kein/Laden", "/media/b/kein/Laden/neu", false},  // no store: the command refuses
    };
    for (const auto& c : cases)
        EXPECT_EQ(newFolderInsideStore(c.storeFolder, c.newFolder), c.inside) << c.storeFolder << " | " << c.newFolder;
}

// These cases need the fixture's real temporary folders and source path.
class RestoreRulesFiles : public RestoreFixture {};

// singleFileTarget maps a file below the store folder of m_src back to its place below m_src.
TEST_F(RestoreRulesFiles, SingleFileTargetIsTheSourceWithBlanksOnlyForVersions)
{
    const std::string store = test::slashes(StoreFolderFor(m_store, m_src));
    auto version = singleFileTarget(store + "/a\xC2\xAF" "b.txt.00002.bkz");
    ASSERT_TRUE(version);
    EXPECT_EQ(test::slashes(*version), m_src + "/a b.txt");
    // Original-version mode keeps the name as it was.
    auto plain = singleFileTarget(store + "/a\xC2\xAF" "b.txt");
    ASSERT_TRUE(plain);
    EXPECT_EQ(test::slashes(*plain), m_src + "/a\xC2\xAF" "b.txt");

    // A file outside any store folder gives an error with code Invalid rather than a guessed
    // target.
    auto outside = singleFileTarget(m_dir + "/irgendwo/a.txt.00001.bkz");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().code, ErrorCode::Invalid);
    EXPECT_FALSE(singleFileTarget(m_store + "/$/..\xC2\xA7/etc/passwd.00001.bkz"));  // climbs
    // Off Windows, backslashes are no separators, so this name has no store folder part.
    if (!test::kWindows) {
        EXPECT_FALSE(singleFileTarget(m_store + "/D$\\Daten\\a.txt.00001.bkz"));  // no path of this host
    }
}

// normalRestorePath resolves links, "." and ".." and a trailing slash. Parts that do not exist yet
// are appended to the resolved existing prefix.
TEST_F(RestoreRulesFiles, NormalPathResolvesLinksAndDots)
{
    if (test::kWindows)
        GTEST_SKIP() << "Windows gives ordinary users no symbolic links (and Wine makes none)";
    std::filesystem::create_directories(m_dir + "/echt/unter");
    std::filesystem::create_directory_symlink(m_dir + "/echt", m_dir + "/link");
    EXPECT_EQ(normalRestorePath(m_dir + "/link/unter/../unter/"), normalRestorePath(m_dir + "/echt/unter"));
    EXPECT_EQ(normalRestorePath(m_dir + "/link/neu/tief"), normalRestorePath(m_dir) + "/echt/neu/tief");
}

// Each path is remembered once; the second remember of `a` adds nothing. A path never written is
// still kept.
TEST_F(RestoreRulesFiles, OpenedFilesAreRemovedAtTheEnd)
{
    TempOpenFiles files;
    const std::string a = m_dir + "/\xC2\xA7tmp.docx";
    const std::string b = m_dir + "/\xC2\xA7tmp.pdf";
    writeFile(a, "entschl\xC3\xBCsselt", {2024, 5, 1, 10, 0, 0});
    writeFile(b, "auch", {2024, 5, 1, 10, 0, 0});
    files.remember(a);
    files.remember(a);
    files.remember(b);
    files.remember(m_dir + "/\xC2\xA7tmp.gone");  // never written
    EXPECT_EQ(files.files().size(), 3u);
    // removeAll returns nothing even with the missing file, deletes the others and empties the
    // list.
    EXPECT_TRUE(files.removeAll().empty());
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
    EXPECT_TRUE(files.files().empty());
}

}  // namespace
}  // namespace tessaro::restore_test
