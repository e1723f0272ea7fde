// What only Windows has, through the real Windows file system layer (under
// Wine in CI, which maps drives and shares to folders): sources on a drive
// letter and on a \\server\share, paths beyond 260 characters, file dates
// at two seconds, set files in Windows-1252 with umlauts in their paths,
// and tessarocli's UTF-16 command line, also as ShellOpen hands it over.
//
// The share and the second drive are set up by scripts/windows_test.sh
// (\\tessaro-srv\freigabe and T:); TESSARO_TEST_SHARE and
// TESSARO_TEST_DRIVE name others on a real machine. A test whose place is
// missing is skipped with the reason.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "restore/restore_engine.h"
#include "restore/restore_rules.h"
#include "sets/set_file.h"
#include "store/store_paths.h"
#include "store/versioned_copy.h"
#include "system/file_lock.h"
#include "system/shortcut_link.h"
#include "system/file_system.h"
#include "system/host.h"
#include "system/text_codec.h"
#include "tests/support/test_host.h"

namespace tessaro {
namespace {

const std::string kMacron = "\xC2\xAF";  // "¯"
const std::string kKey = "Schl\xC3\xBCssel \xE2\x82\xAC";  // "Schlüssel €"

class MemoryLog : public LogSink {
public:
    void append(const std::string& line) override { lines.push_back(line); }
    std::size_t lineCount() const override { return lines.size(); }
    void clear() override { lines.clear(); }
    bool contains(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> lines;
};

struct FileState {
    std::string bytes;
    LocalDateTime date;
    bool operator==(const FileState&) const = default;
};
using Tree = std::map<std::string, FileState>;  // relative path with "\" -> state

std::ostream& operator<<(std::ostream& os, const FileState& f)
{
    return os << f.bytes.size() << " bytes, " << formatGerman(f.date);
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

std::string envOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Everything through the program's own file system layer, so that long
// paths take the same way as in a run.
void writeFile(const std::string& path, const std::string& bytes, const LocalDateTime& date)
{
    ASSERT_TRUE(fileSystem().createDirs(parentPath(path))) << path;
    auto out = fileSystem().createFile(path);
    ASSERT_TRUE(out) << out.error().describe();
    ASSERT_TRUE((*out)->write(bytes.data(), bytes.size()));
    ASSERT_TRUE((*out)->close());
    ASSERT_TRUE(fileSystem().setModTime(path, date)) << path;
}

void plant(const std::string& dir, const Tree& tree)
{
    for (const auto& [rel, f] : tree)
        writeFile(joinPath(dir, rel), f.bytes, f.date);
}

void collect(const std::string& root, const std::string& rel, Tree& out)
{
    auto list = fileSystem().listDir(rel.empty() ? root : joinPath(root, rel), false);
    if (!list) {
        ADD_FAILURE() << list.error().describe();
        return;
    }
    for (const DirEntry& e : *list) {
        const std::string r = rel.empty() ? e.name : rel + "\\" + e.name;
        if (e.kind == FileKind::Directory) {
            collect(root, r, out);
        } else {
            const std::string p = joinPath(root, r);
            auto bytes = readWholeFile(p);
            auto date = fileSystem().modTime(p);
            out[r] = {bytes ? *bytes : "<unreadable>", date ? *date : LocalDateTime{}};
        }
    }
}

Tree treeOf(const std::string& dir)
{
    Tree t;
    collect(dir, "", t);
    return t;
}

// Through the program's file system too: std::filesystem::remove_all of
// MinGW's C++ library does not come back from a path beyond 260 characters.
void removeTree(const std::string& dir)
{
    if (auto list = fileSystem().listDir(dir, false)) {
        for (const DirEntry& e : *list) {
            const std::string p = joinPath(dir, e.name);
            if (e.kind == FileKind::Directory)
                removeTree(p);
            else
                (void)fileSystem().removeFile(p);
        }
    }
    (void)fileSystem().removeDir(dir);
}

// A tree with what Windows users have: blanks, umlauts, a name outside
// Windows-1252, an empty file, a binary one, a subfolder.
Tree sampleTree()
{
    return {
        {"a b.txt", {"erste Fassung", {2024, 3, 1, 8, 0, 0}}},
        {"Brief an M\xC3\xBCller.txt", {std::string(70000, 'x') + "\r\nGr\xC3\xBC\xC3\x9F" "e", {2024, 3, 2, 9, 0, 2}}},
        {"\xCE\xA9-Notiz.txt", {"Omega", {2024, 3, 3, 10, 0, 4}}},
        {"leer.dat", {"", {2024, 3, 4, 11, 0, 6}}},
        {"Unter Ordner\\bild.raw", {randomBytes(150000, 3), {2024, 3, 5, 12, 0, 8}}},
    };
}

class WindowsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useBerlinTime();
        m_dir = test::makeTempDir("tessaro-win");
        ASSERT_FALSE(m_dir.empty());
        m_store = joinPath(m_dir, "Meine Sicherung");
        store.ctx.log = &log;
        store.key = kKey;
        restore.ctx.log = &log;
        restore.key = kKey;
    }
    void TearDown() override
    {
        removeTree(m_dir);
        for (const std::string& d : m_more)
            removeTree(d);
    }

    // Backs up `source` (a folder) and returns the store folder of it.
    std::string backup(const std::string& source)
    {
        BackupEntry(store, source, m_store);
        EXPECT_EQ(store.filesFailed, 0u) << ::testing::PrintToString(log.lines);
        return EncodeSpaces(StoreFolderFor(m_store, source));
    }

    // The whole round: plant, back up, check the store's names, remove the
    // source, restore it to its place and below a new folder.
    void roundTrip(const std::string& source, const std::string& expectedStoreFolder)
    {
        const Tree tree = sampleTree();
        plant(source, tree);
        const std::string storeFolder = backup(source);
        EXPECT_EQ(storeFolder, expectedStoreFolder);
        for (const auto& [rel, f] : tree)
            EXPECT_EQ(fileSystem().kind(joinPath(storeFolder, EncodeSpaces(rel)) + ".00001.bkz"), FileKind::File)
                << rel;

        removeTree(source);
        RestoreTree(restore, storeFolder, "", storeFolder);
        EXPECT_EQ(restore.failed, 0u) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(treeOf(source), tree) << ::testing::PrintToString(log.lines);

        const std::string newFolder = joinPath(m_dir, "Zur\xC3\xBC" "ck") + "\\";
        RestoreTree(restore, storeFolder, newFolder, storeFolder);
        EXPECT_EQ(treeOf(newFolder), tree);
    }

    std::string m_dir;
    std::string m_store;
    std::vector<std::string> m_more;  // removed at the end too
    MemoryLog log;
    StoreRun store;
    RestoreRun restore;
};

TEST_F(WindowsStore, DriveLetterSourceComesBackByteForByte)
{
    const std::string source = joinPath(m_dir, "Daten");
    ASSERT_EQ(source.substr(1, 2), ":\\") << "the temporary folder lies on a drive";
    roundTrip(source, EncodeSpaces(m_store + "\\" + source.substr(0, 1) + "$" + source.substr(2)));
    EXPECT_TRUE(log.contains(joinPath(source, "a b.txt"))) << "the log names the source as Windows writes it";
}

TEST_F(WindowsStore, SourceOnAnotherDrive)
{
    const std::string drive = envOr("TESSARO_TEST_DRIVE", "T:");
    if (fileSystem().kind(drive + "\\") != FileKind::Directory)
        GTEST_SKIP() << "no drive " << drive << " (scripts/windows_test.sh maps one; TESSARO_TEST_DRIVE names another)";
    const std::string base = test::makeTempDir("tessaro-win", drive + "\\");
    ASSERT_FALSE(base.empty());
    m_more.push_back(base);
    const std::string source = joinPath(base, "Daten");
    roundTrip(source, EncodeSpaces(m_store + "\\" + drive.substr(0, 1) + "$" + source.substr(2)));
}

TEST_F(WindowsStore, NetworkShareSource)
{
    const std::string share = envOr("TESSARO_TEST_SHARE", "\\\\tessaro-srv\\freigabe");
    if (fileSystem().kind(share) != FileKind::Directory)
        GTEST_SKIP() << "no share " << share << " (scripts/windows_test.sh makes one; TESSARO_TEST_SHARE names another)";
    const std::string base = test::makeTempDir("tessaro-win", share);
    ASSERT_FALSE(base.empty());
    m_more.push_back(base);
    const std::string source = joinPath(base, "Daten");
    roundTrip(source, EncodeSpaces(m_store + "\\$$" + source.substr(2)));
}

// The usual office set-up: the store on a NAS. Every version file lands on
// the share, none in a folder of that name on the current drive.
TEST_F(WindowsStore, StoreOnANetworkShare)
{
    const std::string share = envOr("TESSARO_TEST_SHARE", "\\\\tessaro-srv\\freigabe");
    if (fileSystem().kind(share) != FileKind::Directory)
        GTEST_SKIP() << "no share " << share << " (scripts/windows_test.sh makes one; TESSARO_TEST_SHARE names another)";
    const std::string base = test::makeTempDir("tessaro-win", share);
    ASSERT_FALSE(base.empty());
    m_more.push_back(base);
    m_store = joinPath(base, "Meine Sicherung");
    const std::string source = joinPath(m_dir, "Daten");
    roundTrip(source, EncodeSpaces(m_store + "\\" + source.substr(0, 1) + "$" + source.substr(2)));
    EXPECT_EQ(fileSystem().kind(share.substr(1)), FileKind::Missing) << "nothing below \\" << share.substr(2);
}

TEST_F(WindowsStore, PathsBeyond260Characters)
{
    // Source paths of about 300 characters, store paths of about 380.
    std::string source = joinPath(m_dir, "Daten");
    for (int i = 0; i < 5; ++i)
        source = joinPath(source, "Abteilung " + std::to_string(i) + " mit einem recht langen Ordnernamen");
    ASSERT_GT(source.size(), 260u);
    roundTrip(source, EncodeSpaces(m_store + "\\" + source.substr(0, 1) + "$" + source.substr(2)));
    EXPECT_GT(joinPath(EncodeSpaces(StoreFolderFor(m_store, source)), "Unter Ordner").size(), 360u);
}

TEST_F(WindowsStore, DatesAtTwoSeconds)
{
    const std::string source = joinPath(m_dir, "Daten");
    const std::string file = joinPath(source, "a.txt");
    writeFile(file, "eins", {2024, 3, 1, 8, 0, 0});
    // An odd second, as NTFS keeps it: the version carries 08:00:00.
    ASSERT_TRUE(test::setFileTime(file, {2024, 3, 1, 8, 0, 1}));
    const std::string storeFolder = backup(source);
    const std::string v1 = joinPath(storeFolder, "a.txt.00001.bkz");
    EXPECT_EQ(*fileSystem().modTime(v1), (LocalDateTime{2024, 3, 1, 8, 0, 0}));

    // Unchanged at two seconds: no new version.
    backup(source);
    EXPECT_EQ(fileSystem().kind(joinPath(storeFolder, "a.txt.00002.bkz")), FileKind::Missing);

    // Two seconds later: a new version, dated 08:00:02.
    writeFile(file, "zwei", {2024, 3, 1, 8, 0, 0});
    ASSERT_TRUE(test::setFileTime(file, {2024, 3, 1, 8, 0, 3}));
    backup(source);
    const std::string v2 = joinPath(storeFolder, "a.txt.00002.bkz");
    ASSERT_EQ(fileSystem().kind(v2), FileKind::File);
    EXPECT_EQ(*fileSystem().modTime(v2), (LocalDateTime{2024, 3, 1, 8, 0, 2}));

    // The restored file carries its version's date.
    restore.mode = kVersionFirst;
    const std::string newFolder = joinPath(m_dir, "Neu") + "\\";
    RestoreTree(restore, storeFolder, newFolder, storeFolder);
    EXPECT_EQ(treeOf(newFolder), (Tree{{"a.txt", {"eins", {2024, 3, 1, 8, 0, 0}}}}));
}

// The restore window's paths: umlauts and shares survive (the C++ library
// of MinGW would read the text in the ANSI code page and take a share for a
// folder of the current drive).
TEST(WindowsPaths, RestoreWindowPathsKeepUmlautsAndShares)
{
    EXPECT_EQ(normalRestorePath("C:\\B\xC3\xBCro\\.\\Meine\xC2\xAFSicherung\\"), "C:\\B\xC3\xBCro\\Meine\xC2\xAFSicherung");
    EXPECT_EQ(normalRestorePath("\\\\srv\\freigabe\\a\\..\\b"), "\\\\srv\\freigabe\\b");
}

// The autostart link through the shell's own IShellLinkW, written into a
// folder of the test (never the real Startup folder): its strings are kept
// in UTF-16, so umlauts and a set path with blanks arrive whole.
TEST_F(WindowsStore, ShellLinkKeepsItsTextsInUtf16)
{
    const std::string setPath = joinPath(m_dir, "B\xC3\xBCro Sets\\Gesch\xC3\xA4" "ftsdaten.set");
    TShortcutLink sl;
    sl.setShortcutFile(joinPath(m_dir, "Gesch\xC3\xA4" "ftsdaten.lnk"));
    sl.setTarget("C:\\Programme\\tessaro\\tessaro.exe");
    sl.setWorkingDir("C:\\Programme\\tessaro");
    sl.setDescription("Datensicherung Gesch\xC3\xA4" "ftsdaten.set");
    sl.setArguments(quoteArgument(setPath));
    sl.setShowCmd(TShowCmd::scShowMinimized);
    ASSERT_TRUE(sl.Write());

    const std::string bytes = *readWholeFile(sl.ShortcutFile());
    ASSERT_GE(bytes.size(), 76u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4)) << "a shell link header";
    auto utf16 = [](const std::string& utf8) {
        std::string out;
        for (char16_t c : utf8ToUtf16(utf8)) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
        return out;
    };
    EXPECT_NE(bytes.find(utf16("\"" + setPath + "\"")), std::string::npos) << "the arguments, quoted";
    EXPECT_NE(bytes.find(utf16(sl.Description())), std::string::npos);
    EXPECT_EQ(splitParameters(sl.Arguments()), std::vector<std::string>{setPath});
}

// ---- set files and tessarocli ----

class WindowsCli : public WindowsStore {
protected:
    test::ProgramResult cli(const std::vector<std::string>& args, const std::string& ini = "keine.ini")
    {
        test::setEnv("TESSARO_INI", joinPath(m_dir, ini));
        std::vector<std::string> argv{TESSAROCLI_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runProgram(argv);
    }
};

TEST_F(WindowsCli, Cp1252SetFileWithUmlautsInItsPaths)
{
    const std::string source = joinPath(m_dir, "B\xC3\xBCro\\\xC3\x84rger");  // Büro\Ärger
    plant(source, {{"Vertr\xC3\xA4ge.txt", {"wichtig", {2024, 3, 1, 8, 0, 0}}},
                   {"Entw\xC3\xBCrfe\\alt.txt", {"weg damit", {2024, 3, 1, 8, 0, 0}}}});
    BackupSet set;
    set.edZiel1 = joinPath(m_dir, "Sicherung f\xC3\xBCr M\xC3\xBCller");
    set.EdZiel2.clear();
    set.ZS = {source};
    set.excl = {"entw\xC3\xBCrfe"};  // read back from Windows-1252, it matches "Entwürfe"
    set.eschlussel = kKey;
    const std::string setFile = joinPath(m_dir, "S\xC3\xA4tze\\B\xC3\xBCro.set");
    ASSERT_TRUE(fileSystem().createDirs(parentPath(setFile)));
    ASSERT_TRUE(Writeini(set, setFile));

    // The file is Windows-1252 with CR LF, as Windows programs write it.
    const std::string bytes = *readWholeFile(setFile);
    EXPECT_NE(bytes.find("Ziel=" + *utf8ToCp1252(set.edZiel1) + "\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n" + *utf8ToCp1252(source) + "\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "no UTF-8 in the file";

    const test::ProgramResult r = cli({"backup", setFile});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string storeFolder = EncodeSpaces(StoreFolderFor(set.edZiel1, source));
    EXPECT_EQ(treeOf(storeFolder).size(), 1u) << "the draft is excluded";
    EXPECT_EQ(fileSystem().kind(joinPath(storeFolder, "Vertr\xC3\xA4ge.txt.00001.bkz")), FileKind::File);
    EXPECT_NE(r.out.find(joinPath(source, "Vertr\xC3\xA4ge.txt") + "\n"), std::string::npos) << r.out;

    BackupSet back;
    ASSERT_TRUE(Readini(back, setFile));
    EXPECT_EQ(back.edZiel1, set.edZiel1);
    EXPECT_EQ(back.ZS, set.ZS);
    EXPECT_EQ(back.eschlussel, set.eschlussel);
    EXPECT_NE(back.EdZul, "-----") << "the run stamped the set";
}

// The fault the Windows run was started for: a versioned store below a
// root with a blank is named with "¯", and the argument naming it reached
// the restore with that character encoded twice.
TEST_F(WindowsCli, RestoreFromAStoreBelowARootWithABlank)
{
    const std::string source = joinPath(m_dir, "daten");
    const Tree tree = sampleTree();
    plant(source, tree);
    BackupSet set;
    set.edZiel1 = m_store;  // "...\Meine Sicherung"
    set.EdZiel2.clear();
    set.ZS = {source};
    set.eschlussel = kKey;
    const std::string setFile = joinPath(m_dir, "w.set");
    ASSERT_TRUE(Writeini(set, setFile));
    test::ProgramResult r = cli({"backup", setFile});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string storeFolder = EncodeSpaces(StoreFolderFor(m_store, source));
    ASSERT_NE(storeFolder.find("Meine" + kMacron + "Sicherung"), std::string::npos);
    // A new folder with a blank and a trailing backslash, which the command
    // line must carry as it is.
    const std::string to = joinPath(m_dir, "zur\xC3\xBC" "ck mit Blank") + "\\";
    r = cli({"restore", "--to", to, setFile, storeFolder});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(treeOf(to), tree);

    // The version list of a file whose name lies outside Windows-1252.
    const std::string omega = joinPath(storeFolder, "\xCE\xA9-Notiz.txt.00001.bkz");
    r = cli({"versions", setFile, omega});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "03.03.2024 10:00:04  " + omega + "\n");
}

// What ShellOpen hands a program (tessaro starting the restore program
// with the set, an autostart entry) arrives as meant: a restore started
// through the shell with a set path holding blanks and a name outside
// Windows-1252, and a new folder with a blank and a trailing backslash.
TEST_F(WindowsCli, ShellOpenHandsTheArgumentsOverAsMeant)
{
    const std::string source = joinPath(m_dir, "daten");
    const Tree tree = sampleTree();
    plant(source, tree);
    BackupSet set;
    set.edZiel1 = m_store;
    set.EdZiel2.clear();
    set.ZS = {source};
    set.eschlussel = kKey;
    const std::string setFile = joinPath(m_dir, "S\xC3\xA4tze mit Blank\\B\xC3\xBCro \xCE\xA9.set");  // Sätze mit Blank\Büro Ω.set
    ASSERT_TRUE(fileSystem().createDirs(parentPath(setFile)));
    ASSERT_TRUE(Writeini(set, setFile));
    const test::ProgramResult r = cli({"backup", setFile});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string storeFolder = EncodeSpaces(StoreFolderFor(m_store, source));
    const std::string to = joinPath(m_dir, "zur\xC3\xBC" "ck neu") + "\\";
    const std::string parameters = joinArguments({"restore", "--overwrite", "--to", to, setFile, storeFolder});
    ASSERT_GT(ShellOpen(TESSAROCLI_PROGRAM, parameters, m_dir, SW_HIDE_), 32) << parameters;
    // ShellOpen does not wait: the restore is done once the tree is there.
    Tree back;
    for (int i = 0; i < 600 && back != tree; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fileSystem().kind(to) == FileKind::Directory)
            back = treeOf(to);
    }
    EXPECT_EQ(back, tree) << parameters;
}

// This build has no network support (no Poco or libcurl for MinGW): with
// the internet switch on, a set's FTP copy and mail fail with the reason
// and the run ends with errors; the local backup is made all the same.
TEST_F(WindowsCli, FtpCopyAndMailWithoutNetworkSupportFailWithTheReason)
{
    const std::string source = joinPath(m_dir, "Daten");
    plant(source, {{"a.txt", {"eins", {2024, 3, 1, 8, 0, 0}}}});
    BackupSet set;
    set.edZiel1 = m_store;
    set.EdZiel2.clear();
    set.ZS = {source};
    set.cbFTP = true;
    set.EFTPHost = "127.0.0.1";
    set.EFTPUsername = "anna";
    set.EFTPpassw = "geheim-42";
    set.cbmail = true;
    set.EmailA = "anna@example.org";
    set.esmtphost = "127.0.0.1";
    const std::string setFile = joinPath(m_dir, "netz.set");
    ASSERT_TRUE(Writeini(set, setFile));
    test::writeBytes(joinPath(m_dir, "netz.ini"), "[PROG]\r\nMInternet=-1\r\n");

    const test::ProgramResult r = cli({"backup", setFile}, "netz.ini");
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("F E H L E R bei  FTP-\xC3\x9C" "bertragung\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ohne Netzwerkunterst\xC3\xBCtzung"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Mailversand ist in diesem Programm nicht eingebaut"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("FTP: \xC3\x9C" "bertragung fehlgeschlagen"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("geheim-42"), std::string::npos);
    EXPECT_EQ(fileSystem().kind(joinPath(EncodeSpaces(StoreFolderFor(m_store, source)), "a.txt.00001.bkz")),
              FileKind::File);
}

// Nor has it a cryptography library (no OpenSSL for MinGW): the stored
// form of the settings password cannot be made: tessarocli ends with an
// error instead of printing a line that would never match.
TEST_F(WindowsCli, PasswordHashWithoutCryptographyIsRefused)
{
    test::setEnv("TESSARO_INI", joinPath(m_dir, "keine.ini"));
    const test::ProgramResult r = test::runProgram({TESSAROCLI_PROGRAM, "password-hash"}, "geheim\n");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Passwort"), std::string::npos) << r.err;
}

// The run lock across processes (LockFileEx): while this program holds the
// lock of the set or of the store, tessarocli refuses at once and writes
// nothing; once released, the run goes through.
TEST_F(WindowsCli, RunLockHeldByAnotherProgram)
{
    const std::string source = joinPath(m_dir, "Daten");
    plant(source, {{"a.txt", {"eins", {2024, 3, 1, 8, 0, 0}}}});
    BackupSet set;
    set.edZiel1 = m_store;
    set.EdZiel2.clear();
    set.ZS = {source};
    const std::string setFile = joinPath(m_dir, "job.set");
    ASSERT_TRUE(Writeini(set, setFile));
    ASSERT_TRUE(fileSystem().createDirs(m_store));
    const std::string before = *readWholeFile(setFile);
    const struct {
        std::string lockFile;
        std::string line;
    } cases[] = {
        {setFile + std::string(kLockFileSuffix), "Eine Sicherung des Sicherungssets " + setFile + " l\xC3\xA4uft bereits"},
        {joinPath(m_store, std::string(kStoreLockName)), "Eine Sicherung in das Ziel " + m_store + " l\xC3\xA4uft bereits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockFile);
        FileLock other = FileLock::tryLock(c.lockFile);
        ASSERT_TRUE(other.held()) << other.reason();
        const test::ProgramResult r = cli({"backup", setFile});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(*readWholeFile(setFile), before) << "no \"Last=\" for a run that did nothing";
        EXPECT_EQ(fileSystem().kind(EncodeSpaces(StoreFolderFor(m_store, source))), FileKind::Missing);
    }
    const test::ProgramResult r = cli({"backup", setFile});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
}  // namespace tessaro
