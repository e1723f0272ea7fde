/*
 * Tests reading and writing a backup set: Readini, Writeini, ComposeSetFile, withLastRunStamp,
 * WriteLastRun and isWindowsFormPath. goldenSet matches a fixture byte for byte, and
 * setFileDefaults states what a file without keys yields. fileWith prefixes a valid [Interval]
 * section so that small bodies pass the check that a file is a set at all. FaultyFileSystem,
 * installed through ScopedFileSystem, fails one step of a write, to show that the old file
 * survives and no temporary file is left.
 */
#include "sets/set_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "system/file_system.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tessaro {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// The set that fixtures/golden.set holds. The fixture was written byte by
// byte (Windows-1252, CR LF), not by Writeini.
BackupSet goldenSet()
{
    BackupSet s;
    s.edIntervall = "täglich um 5:00";
    s.mi = "15";
    s.EmailA = "anna@example.org";
    s.esmtphost = "smtp.example.org";
    s.esmtpusername = "anna";
    s.esmtppassw = "geheim";
    s.EBetreff = "Büro Müller €";
    // Numbers such as uz are kept as text, so a leading zero survives the round trip.
    s.uz = "07";
    s.EZOpt = kEZOptDaily;
    s.cbmail = true;
    s.cbSMTPkw = false;
    s.EdZul = "05.03.2019 07:30:05";
    s.cbFTP = true;
    s.cbdebug = false;
    s.CBPassive = true;
    s.MitSSL = true;
    s.MitVZ = false;
    s.CBNoFTP = true;
    s.EFTPHost = "ftp.example.org";
    s.EFTPUsername = "ftpuser";
    s.EProxy = "";
    s.EFTPPort = "2121";
    s.EproxyPort = "";
    s.EFTPpassw = "pässwort";
    s.eVerzeichnis = "Büro";
    s.EBasis = "private/";
    s.eschlussel = "Schlüssel42";
    s.ETage = "30";
    s.EAnz = "7";
    s.VOpt = kVOptByAge;
    s.LOpt = kLOptClearBeforeRun;
    s.cbkl = true;
    s.cbAus = kAusStandby;
    s.edZiel1 = "D:\\Sicherung Öl";
    s.EdZiel2 = "\\\\server\\Sicherung";
    // Entries keep their leading "*" or ":" mark exactly as written.
    s.ZS = {"C:\\Daten\\Übersicht", "*D:\\Fotos", ":C:\\Dokumente\\Brief.doc"};
    s.excl = {".pst", ".tmp", "RECYCLER"};
    return s;
}

// What Readini gives for a file without any key: the set-file defaults.
BackupSet setFileDefaults(BackupSet s)
{
    s.edIntervall = "1h";
    s.mi = "00";
    s.EmailA = s.esmtphost = s.esmtpusername = s.esmtppassw = "";
    s.EBetreff = "Backup Fa. XY";
    s.uz = "00";
    s.EZOpt = 0;
    s.cbmail = false;
    s.cbSMTPkw = true;
    s.EdZul = "-----";
    s.cbFTP = s.cbdebug = s.CBPassive = false;
    s.CBNoFTP = true;
    s.EFTPHost = s.EFTPUsername = s.EProxy = s.EproxyPort = s.EFTPpassw = s.eVerzeichnis = "";
    s.EFTPPort = "21";
    s.EBasis = "private/";
    s.eschlussel = "";
    s.ETage = "10";
    s.EAnz = "5";
    s.VOpt = 0;
    s.LOpt = 0;
    s.cbkl = false;
    s.cbAus = 0;
    s.edZiel1 = s.EdZiel2 = "c:\\Backups";
    return s;
}

std::string fileWith(const std::string& body)
{
    // Without any section of a set, Readini refuses the file as Invalid, so every small test body
    // needs this one section.
    return "[Interval]\r\nInterval=1h\r\n" + body;
}

TEST(SetFile, WritesTheGoldenBytesAndReadsThemBack)
{
    TempDir dir;
    const std::string path = dir.file("golden.set");
    ASSERT_TRUE(Writeini(goldenSet(), path));
    const std::string golden = readBytes(test::fixturePath("golden.set"));
    // Makes sure the fixture was actually read, so the byte comparison has something to compare
    // against.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readBytes(path), golden);

    BackupSet read;
    // Stale list entries must be replaced by the file's lists, not added to.
    read.excl = {"old"};
    read.ZS = {"old"};
    ASSERT_TRUE(Readini(read, test::fixturePath("golden.set")));
    EXPECT_EQ(read, goldenSet());
}

TEST(SetFile, ReadsHandWrittenFileWithOddCaseBlanksAndMissingKeys)
{
    TempDir dir;
    const std::string path = dir.file("hand.set");
    // Covered here: a key before any section is ignored, and names match without regard to case.
    // Blanks around names and values are cut, and a value runs from the first '=' to the line end.
    // A repeated section is not seen, an empty value is kept as empty, and Passive=7 is on because
    // it is non-zero.
    writeBytes(path,
               "Interval=not in a section\r\n"
               "[interval]\r\n"
               "  INTERVAL  =   2h   \r\n"
               "MIN=30\r\n"
               "[mail]\r\n"
               "ADRESS = a=b@example.org\r\n"
               "Betreff=  Firma \xC4pfel  \r\n"
               "[MAIL]\r\n"
               "smtphost=ignored, repeated section\r\n"
               "[ftp]\r\n"
               "port=\r\n"
               "proxy = proxy.example.org\r\n"
               "proxyport=3128\r\n"
               "BASIS=/\r\n"
               "Passive=7\r\n"
               "[schl\xDCssel]\r\n"
               "SCHL\xDCSSEL=  k e y  \r\n"
               "[Ziel]\r\n"
               "ziel=" + dir.file("ziel") + "\r\n");

    BackupSet s;
    ASSERT_TRUE(Readini(s, path));
    // The expected set starts from the defaults of a fresh set; only the keys present in the file
    // then differ.
    BackupSet expected = setFileDefaults(BackupSet());
    expected.edIntervall = "2h";
    expected.mi = "30";
    expected.EmailA = "a=b@example.org";
    expected.EBetreff = "Firma Äpfel";
    expected.EFTPPort = "";  // present but empty is not missing
    expected.EProxy = "proxy.example.org";
    expected.EproxyPort = "3128";
    expected.EBasis = "/";
    expected.CBPassive = true;
    expected.eschlussel = "k e y";
    expected.edZiel1 = dir.file("ziel");
    expected.ZS = {};
    expected.excl = {};  // the file has no "[Quelle]" line
    EXPECT_EQ(s, expected);
}

// Flags are integers: "true" is none and gives the flag's default.
TEST(SetFile, FlagsReadAsIntegers)
{
    struct Case {
        const char* value;
        bool mail;    // default off
        bool smtpkw;  // default on
    };
    // "0" turns off smtpkw, whose default is on, while "true" and "" are no integers and leave
    // both flags at their defaults.
    const Case cases[] = {
        {"true", false, true},
        {"1", true, true},
        {"-1", true, true},
        {"0", false, false},
        {"", false, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("flags.set");
        writeBytes(path, fileWith(std::string("[MAIL]\r\nmail=") + c.value + "\r\nsmtpkw=" + c.value + "\r\n"));
        BackupSet s;
        ASSERT_TRUE(Readini(s, path));
        EXPECT_EQ(s.cbmail, c.mail) << '"' << c.value << '"';
        EXPECT_EQ(s.cbSMTPkw, c.smtpkw) << '"' << c.value << '"';
    }
}

TEST(SetFile, ChoicesReadWithClampAndAusKeepsUnknownValues)
{
    struct Case {
        const char* line;  // one line in its section
        // A pointer to member lets one table cover several int fields; before is stored first, so
        // a case can show whether Readini keeps or replaces the old value.
        int BackupSet::*field;
        int before;
        int expected;
    };
    // Choices are clamped into range: 7 ends at kVOptByCount, LOG=5 at kLOptNeverClear and
    // negative values at kNoChoice. For Aus, -1 and 1 mean shutdown, -2 means standby, and 0, a
    // non-integer or a missing key mean continue. Any other integer, such as 5, leaves the field
    // as it was.
    const Case cases[] = {
        {"[OPT]\r\nversionen=7", &BackupSet::VOpt, 1, kVOptByCount},
        {"[OPT]\r\nversionen=-3", &BackupSet::VOpt, 1, kNoChoice},
        {"[OPT]\r\nversionen=1", &BackupSet::VOpt, 2, kVOptByAge},
        {"[OPT]\r\nversionen=zwei", &BackupSet::VOpt, 2, kVOptUnlimited},
        {"[OPT]\r\nLOG=5", &BackupSet::LOpt, 0, kLOptNeverClear},
        {"[MAIL]\r\nZeitp=-1", &BackupSet::EZOpt, 1, kNoChoice},
        {"[MAIL]\r\nZeitp=3", &BackupSet::EZOpt, 0, kEZOptDaily},
        {"[OPT]\r\nAus=-1", &BackupSet::cbAus, 0, kAusShutdown},
        {"[OPT]\r\nAus=-2", &BackupSet::cbAus, 0, kAusStandby},
        {"[OPT]\r\nAus=0", &BackupSet::cbAus, 2, kAusContinue},
        {"[OPT]\r\nAus=5", &BackupSet::cbAus, 2, kAusStandby},  // left as it was
        {"[OPT]\r\nAus=1", &BackupSet::cbAus, 1, kAusShutdown},
        {"[OPT]\r\nAus=aus", &BackupSet::cbAus, 2, kAusContinue},  // no integer: default 0
        {"[OPT]", &BackupSet::cbAus, 2, kAusContinue},             // missing: default 0
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("choice.set");
        writeBytes(path, fileWith(std::string(c.line) + "\r\n"));
        BackupSet s;
        s.*c.field = c.before;
        ASSERT_TRUE(Readini(s, path));
        EXPECT_EQ(s.*c.field, c.expected) << c.line;
    }
}

// kNoChoice is written as versionen=-1 and Zeitp=1, and as no Aus line at all. The last check
// shows that nothing stands between small=0 and the [Ziel] header.
TEST(SetFile, NoChoiceIsWrittenAsTheFileHasAlwaysHeldIt)
{
    BackupSet s;
    s.VOpt = kNoChoice;
    s.EZOpt = kNoChoice;
    s.cbAus = kNoChoice;
    auto bytes = ComposeSetFile(s);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find("\r\nversionen=-1\r\n"), std::string::npos);
    EXPECT_NE(bytes->find("\r\nZeitp=1\r\n"), std::string::npos);
    EXPECT_EQ(bytes->find("Aus="), std::string::npos);
    EXPECT_NE(bytes->find("\r\nsmall=0\r\n[Ziel]\r\n"), std::string::npos);
}

TEST(SetFile, ListScanning)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> ZS;
        std::vector<std::string> excl;
    };
    // Lists are raw lines after a header line that is exactly "[Quelle]" or "[exclude]", up to the
    // next empty line. "[exclude]" is looked for only after the backup list, and entries are not
    // trimmed. A missing "[Quelle]" leaves both lists empty even when "[exclude]" is present.
    const Case cases[] = {
        {"both lists", "[Quelle]\r\nC:\\a\r\n*D:\\b\r\n\r\n[exclude]\r\n.tmp\r\n\r\n", {"C:\\a", "*D:\\b"}, {".tmp"}},
        {"empty entry ends the backup list, exclusions still found",
         "[Quelle]\r\nC:\\a\r\n\r\nC:\\lost\r\n\r\n[exclude]\r\n.tmp\r\nx\r\n\r\n",
         {"C:\\a"},
         {".tmp", "x"}},
        {"no [Quelle] gives two empty lists", "[exclude]\r\n.tmp\r\n\r\n", {}, {}},
        {"header names are case-sensitive", "[quelle]\r\nC:\\a\r\n\r\n[exclude]\r\n.tmp\r\n", {}, {}},
        {"header must be the whole line", "[Quelle] \r\nC:\\a\r\n\r\n[exclude]\r\n.tmp\r\n", {}, {}},
        {"[exclude] before [Quelle] is not found", "[exclude]\r\n.tmp\r\n\r\n[Quelle]\r\nC:\\a\r\n\r\n", {"C:\\a"}, {}},
        {"last line without line end counts", "[Quelle]\r\nC:\\a\r\nC:\\b", {"C:\\a", "C:\\b"}, {}},
        {"LF line ends", "[Quelle]\nC:\\a\n\n[exclude]\n.tmp\n", {"C:\\a"}, {".tmp"}},
        {"entries keep inner blanks and equals signs", "[Quelle]\r\n C:\\a b=c \r\n", {" C:\\a b=c "}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("lists.set");
        writeBytes(path, fileWith(c.body));
        BackupSet s;
        // Both lists start non-empty, so a body without lists must clear them.
        s.ZS = {"previous"};
        s.excl = {"previous"};
        ASSERT_TRUE(Readini(s, path));
        EXPECT_EQ(s.ZS, c.ZS) << c.name;
        EXPECT_EQ(s.excl, c.excl) << c.name;
    }
}

TEST(SetFile, EmptyEntryWrittenEndsTheListOnTheNextRead)
{
    TempDir dir;
    BackupSet s;
    // Writeini accepts the empty middle entry. The read then stops the backup list there, drops
    // "C:\\b", and still finds the exclusions after it.
    s.ZS = {"C:\\a", "", "C:\\b"};
    s.excl = {".pst", "~"};
    ASSERT_TRUE(Writeini(s, dir.file("e.set")));
    BackupSet read;
    ASSERT_TRUE(Readini(read, dir.file("e.set")));
    EXPECT_EQ(read.ZS, std::vector<std::string>{"C:\\a"});
    EXPECT_EQ(read.excl, s.excl);
}

TEST(SetFile, MissingFileGivesDefaultsAndKeepsExclusionsAndTls)
{
    TempDir dir;
    // Off Windows, the default target "c:\Backups" is a relative name, so the current folder is
    // moved into the temporary one; the final check then sees any folder the read might create.
    test::ScopedCurrentDir cwd(dir.path());  // "c:\Backups" would be relative here
    BackupSet s = goldenSet();
    s.MitSSL = false;
    s.MitVZ = true;
    s.excl = {"keep me"};
    const Status st = Readini(s, dir.file("missing.set"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, ErrorCode::NotFound);
    EXPECT_EQ(st.error().path, dir.file("missing.set"));

    // A missing file resets the keyed fields and empties the backup list. It keeps the exclusions
    // and both switches, and the error names the missing path.
    BackupSet expected = setFileDefaults(goldenSet());
    expected.MitSSL = false;
    expected.MitVZ = true;
    expected.ZS = {};
    expected.excl = {"keep me"};
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a folder named like a Windows path was created";
}

TEST(SetFile, MitSslAndMitVzNeverComeFromTheSet)
{
    TempDir dir;
    // The set carries MITSSL and MITVZ in [FTP], yet s keeps its own values, because these two
    // switches come only from the defaults file.
    writeBytes(dir.file("s.set"), fileWith("[FTP]\r\nMITSSL=0\r\nMITVZ=-1\r\n"));
    BackupSet s;
    ASSERT_TRUE(s.MitSSL);
    ASSERT_TRUE(Readini(s, dir.file("s.set")));
    EXPECT_TRUE(s.MitSSL);
    EXPECT_FALSE(s.MitVZ);
}

// The fault: reading a set made its target folders, so with the backup
// drive unplugged the store went onto the system disk (and "tessarocli
// verify" made them too). Reading makes no folder of any kind.
TEST(SetFile, ReadingCreatesNoFolders)
{
    TempDir dir;
    TempDir cwdDir;
    test::ScopedCurrentDir cwd(cwdDir.path());
    // The rows cover absolute targets with and without parents, a relative target and Windows-form
    // targets. Relative names would land in cwdDir, which must stay empty.
    const std::string targets[][2] = {
        {dir.file("a/b/c"), dir.file("x/y")},  // absolute, parents missing
        {dir.file("nah"), dir.file("ersatz")},  // absolute, parent there
        {"Sicherung", "./ersatz/neu"},          // relative
        {"d:\\Sicherung", "\\\\server\\share"},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t[0]);
        writeBytes(dir.file("s.set"), fileWith("[Ziel]\r\nZiel=" + t[0] + "\r\nZiel2=" + t[1] + "\r\n[OPT]\r\nAnz=9\r\n"));
        BackupSet s;
        ASSERT_TRUE(Readini(s, dir.file("s.set")));
        EXPECT_EQ(s.edZiel1, t[0]);
        EXPECT_EQ(s.EdZiel2, t[1]);
        // EAnz shows that the rest of the file was still read.
        EXPECT_EQ(s.EAnz, "9");
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    // Only the set itself may remain in the temporary folder.
    EXPECT_EQ(left, std::vector<std::string>{"s.set"});
    EXPECT_TRUE(std::filesystem::is_empty(cwdDir.path()));
}

// The end of a run changes "Last=" and nothing else of the file as it is
// then; where it goes follows what Readini reads.
TEST(SetFile, LastRunStampChangesOnlyItsLine)
{
    const std::string stamp = "06.03.2019 08:00:00";
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Each row shows one rule of withLastRunStamp. The key keeps its own spelling and the blanks
    // before '=', while everything after '=' is replaced. A missing key is inserted right after
    // the first [DONE] header, with a line end added if the header had none. Without a [DONE]
    // section, one is put before everything. The byte-order mark and LF line ends are kept, and
    // Last keys of other sections are left alone.
    const Case cases[] = {
        {"the key in place", "[MAIL]\r\nmail=-1\r\n[DONE]\r\nLast=-----\r\n[FTP]\r\nftp=0\r\n",
         "[MAIL]\r\nmail=-1\r\n[DONE]\r\nLast=" + stamp + "\r\n[FTP]\r\nftp=0\r\n"},
        {"names in other case, blanks", "[done]\r\n  LAST = alt\r\n", "[done]\r\n  LAST =" + stamp + "\r\n"},
        {"UTF-8 with its mark", bom + "[DONE]\r\nLast=x\r\n[Quelle]\r\n/ü\r\n\r\n",
         bom + "[DONE]\r\nLast=" + stamp + "\r\n[Quelle]\r\n/ü\r\n\r\n"},
        {"no key", "[DONE]\r\n[OPT]\r\nAnz=3\r\n", "[DONE]\r\nLast=" + stamp + "\r\n[OPT]\r\nAnz=3\r\n"},
        {"no key, header last without line end", "[OPT]\r\n[DONE]", "[OPT]\r\n[DONE]\r\nLast=" + stamp + "\r\n"},
        {"no section", "[Ziel]\r\nZiel=/x\r\n[Quelle]\r\n/a\r\n\r\n[exclude]\r\n.tmp",
         "[DONE]\r\nLast=" + stamp + "\r\n[Ziel]\r\nZiel=/x\r\n[Quelle]\r\n/a\r\n\r\n[exclude]\r\n.tmp"},
        {"LF line ends", "[DONE]\nLast=a\n", "[DONE]\nLast=" + stamp + "\n"},
        {"the first [DONE] is read", "[DONE]\r\nx=1\r\n[DONE]\r\nLast=b\r\n",
         "[DONE]\r\nLast=" + stamp + "\r\nx=1\r\n[DONE]\r\nLast=b\r\n"},
        {"a key of another section", "[OPT]\r\nLast=o\r\n[DONE]\r\nLast=d\r\n",
         "[OPT]\r\nLast=o\r\n[DONE]\r\nLast=" + stamp + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string after = withLastRunStamp(c.before, stamp);
        EXPECT_EQ(after, c.after);
        BackupSet read;
        TempDir dir;
        writeBytes(dir.file("s.set"), after);
        // Reading each result back checks that the stamp sits where Readini looks for it.
        ASSERT_TRUE(Readini(read, dir.file("s.set")));
        EXPECT_EQ(read.EdZul, stamp);
    }
}

// The fault: the run rewrote the whole set from the copy it read at its
// start, so what was saved meanwhile was undone. WriteLastRun keeps the
// file as it is and refuses what is no set; a missing file is made whole.
TEST(SetFile, WriteLastRunKeepsTheFileAsItIsNow)
{
    TempDir dir;
    BackupSet atStart;
    atStart.ZS = {"/alt"};
    atStart.EdZul = "06.03.2019 08:00:00";
    const std::string path = dir.file("s.set");
    // The file on disk differs from atStart: it has "/neu" and a key.
    writeBytes(path, "[Quelle]\r\n/alt\r\n/neu\r\n\r\n[SCHLÜSSEL]\r\nSCHLÜSSEL=neu\r\n");
    // WriteLastRun takes only EdZul from atStart when the file exists, so the added entry and the
    // key survive, and the stamp goes in a new [DONE] section at the top.
    ASSERT_TRUE(WriteLastRun(atStart, path));
    EXPECT_EQ(readBytes(path),
              "[DONE]\r\nLast=06.03.2019 08:00:00\r\n[Quelle]\r\n/alt\r\n/neu\r\n\r\n[SCHLÜSSEL]\r\nSCHLÜSSEL=neu\r\n");

    writeBytes(dir.file("readme.txt"), "kein Set\r\n");
    // A file that is no set is refused and left byte for byte as it was.
    EXPECT_FALSE(WriteLastRun(atStart, dir.file("readme.txt")));
    EXPECT_EQ(readBytes(dir.file("readme.txt")), "kein Set\r\n");

    // A set whose only section is the key's, in either encoding.
    for (const std::string& bytes : {std::string("\xEF\xBB\xBF[SCHL\xC3\x9CSSEL]\r\nSCHL\xC3\x9CSSEL=x\r\n"),
                                    std::string("[SCHL\xDCSSEL]\r\nSCHL\xDCSSEL=x\r\n")}) {
        writeBytes(dir.file("k.set"), bytes);
        ASSERT_TRUE(WriteLastRun(atStart, dir.file("k.set")));
        BackupSet k;
        ASSERT_TRUE(Readini(k, dir.file("k.set")));
        EXPECT_EQ(k.EdZul, atStart.EdZul);
        EXPECT_EQ(k.eschlussel, "x");
    }

    // A missing file is written from atStart in full, so its list reads back.
    ASSERT_TRUE(WriteLastRun(atStart, dir.file("neu.set")));
    BackupSet back;
    ASSERT_TRUE(Readini(back, dir.file("neu.set")));
    EXPECT_EQ(back.ZS, atStart.ZS);
    EXPECT_EQ(back.EdZul, atStart.EdZul);
}

TEST(SetFile, WindowsFormPaths)
{
    struct Case {
        const char* path;
        bool windowsForm;
    };
    // Windows form is a drive letter with a colon, whose letter must be a letter, not a digit, or
    // a path opening with two backslashes. One backslash, a plain name, a POSIX path or an empty
    // string are not.
    const Case cases[] = {
        {"c:\\Backups", true}, {"Z:", true},        {"\\\\server\\share", true}, {"/home/anna", false},
        {"Backups", false},    {"1:\\x", false},     {"\\single", false},         {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWindowsFormPath(c.path), c.windowsForm) << c.path;
}

TEST(SetFile, TextOutsideWindows1252IsKeptAsUtf8WithByteOrderMark)
{
    TempDir dir;
    BackupSet s = goldenSet();
    // These texts have characters that Windows-1252 cannot hold, so the whole file is written as
    // UTF-8 with a byte-order mark. The key section's name is then written in UTF-8 as well.
    s.EBetreff = "€ ok ✓";
    s.ZS.push_back("/home/anna/Ärger ✓");
    ASSERT_TRUE(Writeini(s, dir.file("u.set")));
    const std::string bytes = readBytes(dir.file("u.set"));
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("\r\n[SCHLÜSSEL]\r\nSCHLÜSSEL=Schlüssel42\r\n"), std::string::npos);

    BackupSet read;
    ASSERT_TRUE(Readini(read, dir.file("u.set")));
    EXPECT_EQ(read, s);
}

// Any file named as the set (a README, garbage, a UTF-16 text, a big file)
// is refused when none of the set's sections is found in it: reading says
// so and changes nothing, and writing never replaces it.
TEST(SetFile, FileThatIsNoSetIsRefusedAndNeverRewritten)
{
    // A 5 MiB file with a line end every 80 bytes, to check that large input with many lines is
    // refused as well.
    std::string big(5 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 80)
        big[i] = '\n';
    // A real set body in UTF-16 form, with a NUL after each byte, so none of its section names
    // appear as the bytes the reader matches.
    std::string utf16 = "\xFF\xFE";
    for (char c : fileWith("[Quelle]\r\n/home\r\n"))
        utf16 += std::string(1, c) + '\0';
    const std::string cases[] = {
        "# tessaro\n\ntessaro is a desktop backup tool [for office](x) workstations.\n",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01", 16),
        utf16,
        big,
        "",
    };
    for (const std::string& bytes : cases) {
        TempDir dir;
        const std::string path = dir.file("README.md");
        writeBytes(path, bytes);
        BackupSet s = goldenSet();
        const Status read = Readini(s, path);
        ASSERT_FALSE(read) << bytes.substr(0, 20);
        EXPECT_EQ(read.error().code, ErrorCode::Invalid);
        EXPECT_EQ(read.error().path, path);
        EXPECT_NE(read.error().message.find("kein Sicherungsset"), std::string::npos) << read.error().message;
        // The refusal comes before any field is set, so the caller's set is unchanged.
        EXPECT_EQ(s, goldenSet()) << "nothing of the file is taken";

        const Status written = Writeini(s, path);
        // An empty file is refused on reading, but Writeini may replace it.
        if (bytes.empty()) {
            EXPECT_TRUE(written) << "an empty file holds nothing to lose";
            continue;
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, ErrorCode::Invalid);
        EXPECT_NE(written.error().message.find("kein Sicherungsset"), std::string::npos);
        // Compared with ==, so a failure does not print the 5 MiB case.
        EXPECT_TRUE(readBytes(path) == bytes) << "the file was changed";
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // No temporary or backup file is left beside the refused one.
        EXPECT_EQ(names, std::vector<std::string>{"README.md"});
    }

    // One section is enough, in any case of its name.
    TempDir dir;
    // A single section header, even in lower case, is enough to count as a set.
    writeBytes(dir.file("s.set"), "[quelle]\r\n");
    BackupSet s;
    EXPECT_TRUE(Readini(s, dir.file("s.set")));
    EXPECT_TRUE(Writeini(s, dir.file("s.set")));
}

// An editor that saves the set as UTF-8 without a byte-order mark: the key
// and the other texts are read as written, and the set is written back in
// Windows-1252 as the format has it.
TEST(SetFile, Utf8SetWithoutByteOrderMarkKeepsItsKey)
{
    TempDir dir;
    const std::string path = dir.file("s.set");
    // The body is UTF-8 without a byte-order mark. Its multi-byte sequences make the reader take
    // it as UTF-8, so the key and the texts come out as written.
    writeBytes(path, fileWith("[MAIL]\r\nBetreff=Büro Müller\r\n[SCHLÜSSEL]\r\nSCHLÜSSEL=Grüße42\r\n"
                              "[Quelle]\r\n/home/anna/Übersicht\r\n\r\n"));
    BackupSet s;
    ASSERT_TRUE(Readini(s, path));
    EXPECT_EQ(s.eschlussel, "Grüße42");
    EXPECT_EQ(s.EBetreff, "Büro Müller");
    EXPECT_EQ(s.ZS, std::vector<std::string>{"/home/anna/Übersicht"});

    ASSERT_TRUE(Writeini(s, path));
    const std::string bytes = readBytes(path);
    // The written form uses Windows-1252 bytes, since every text fits in it, and the read after it
    // gives the same set.
    EXPECT_NE(bytes.find("\r\n[SCHL\xDCSSEL]\r\nSCHL\xDCSSEL=Gr\xFC\xDF" "e42\r\n"), std::string::npos);
    BackupSet again;
    ASSERT_TRUE(Readini(again, path));
    EXPECT_EQ(again, s);
}

TEST(SetFile, RefusesLineBreaksInsideValues)
{
    TempDir dir;
    const std::string path = dir.file("s.set");
    writeBytes(path, fileWith("old"));
    // The unary + turns each captureless lambda into a plain function pointer, so the initializer
    // list has a single element type.
    for (auto change : {+[](BackupSet& s) { s.EBetreff = "a\r\n[Ziel]\r\nZiel=/evil"; },
                        +[](BackupSet& s) { s.ZS = {"C:\\a\nC:\\b"}; }}) {
        BackupSet s;
        change(s);
        const Status st = Writeini(s, path);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().code, ErrorCode::Invalid);
        EXPECT_NE(st.error().message.find("Zeilenumbruch"), std::string::npos) << st.error().message;
        // The refusal comes before anything is written, so the old bytes remain.
        EXPECT_EQ(readBytes(path), fileWith("old"));
    }
}

TEST(SetFile, WriteIntoMissingFolderFailsWithGermanMessage)
{
    TempDir dir;
    // Writeini does not create a missing parent folder.
    const std::string path = dir.file("nope/s.set");
    const Status st = Writeini(BackupSet(), path);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().path, path);
    // rfind with position 0 tests only whether the message starts with this text.
    EXPECT_EQ(st.error().message.rfind("Sicherungsset kann nicht gespeichert werden", 0), 0u) << st.error().message;
}

// Passes everything to the real file system but fails one chosen step of
// writing a file; a failing write first stores half of its bytes, as a full
// disk does.
class FaultyFileSystem : public FileSystem {
public:
    // Each value names the one step that fails; every other call goes to the real file system.
    enum class Fault { Create, Write, Sync, Close, Rename };
    explicit FaultyFileSystem(Fault f) : m_fault(f) {}

    Result<std::unique_ptr<InputFile>> openRead(const std::string& p) override { return real().openRead(p); }
    Result<std::unique_ptr<OutputFile>> createFile(const std::string& p, CreateMode m) override
    {
        // A failing create leaves nothing on disk to clean up.
        if (m_fault == Fault::Create)
            return diskFull(p);
        auto out = real().createFile(p, m);
        if (!out)
            return out;
        // The real output is wrapped so that write, sync or close can fail later.
        return std::unique_ptr<OutputFile>(new Output(std::move(*out), m_fault, p));
    }
    Result<std::vector<DirEntry>> listDir(const std::string& d, bool w) override { return real().listDir(d, w); }
    FileKind kind(const std::string& p) override { return real().kind(p); }
    Result<LocalDateTime> modTime(const std::string& p) override { return real().modTime(p); }
    Result<std::uint64_t> fileSize(const std::string& p) override { return real().fileSize(p); }
    Status setModTime(const std::string& p, const LocalDateTime& t) override { return real().setModTime(p, t); }
    Status createDirs(const std::string& p) override { return real().createDirs(p); }
    Status removeFile(const std::string& p) override { return real().removeFile(p); }
    Status removeDir(const std::string& p) override { return real().removeDir(p); }
    Status rename(const std::string& from, const std::string& to) override
    {
        // A failing rename comes after the new file is complete under another name, which the
        // writer must then remove.
        if (m_fault == Fault::Rename)
            return Error{ErrorCode::Io, "Umbenennen verweigert", to};
        return real().rename(from, to);
    }
    Status makeWritable(const std::string& p) override { return real().makeWritable(p); }

private:
    // Forwards to realFileSystem() directly, because during the test this object is the installed
    // file system.
    static FileSystem& real() { return realFileSystem(); }
    static Error diskFull(const std::string& p) { return Error{ErrorCode::NoSpace, "Datenträger voll", p}; }

    class Output : public OutputFile {
    public:
        Output(std::unique_ptr<OutputFile> out, Fault f, std::string p) : m_out(std::move(out)), m_fault(f), m_path(p)
        {
        }
        // A failing write first stores half of the bytes, as a full disk does, so the writer must
        // clean up a partial file.
        Status write(const void* buf, std::size_t n) override
        {
            if (m_fault != Fault::Write)
                return m_out->write(buf, n);
            (void)m_out->write(buf, n / 2);
            return diskFull(m_path);
        }
        Status sync() override { return m_fault == Fault::Sync ? diskFull(m_path) : m_out->sync(); }
        Status close() override
        {
            // The real file is always closed first, so its handle is released before the failure
            // is reported.
            auto s = m_out->close();
            return m_fault == Fault::Close ? Status(diskFull(m_path)) : s;
        }

    private:
        std::unique_ptr<OutputFile> m_out;
        Fault m_fault;
        std::string m_path;
    };

    Fault m_fault;
};

TEST(SetFile, FailedWriteLeavesTheOldSetUntouched)
{
    using Fault = FaultyFileSystem::Fault;
    for (Fault fault : {Fault::Create, Fault::Write, Fault::Sync, Fault::Close, Fault::Rename}) {
        TempDir dir;
        const std::string path = dir.file("s.set");
        const std::string old = readBytes(test::fixturePath("golden.set"));
        writeBytes(path, old);

        FaultyFileSystem faulty(fault);
        Status st;
        {
            // The inner braces end the ScopedFileSystem before the checks, so they read files
            // through the real file system.
            ScopedFileSystem scoped(faulty);
            BackupSet s = goldenSet();
            // A changed stamp makes the intended new bytes differ from the old ones.
            s.EdZul = "06.03.2019 08:00:00";
            st = Writeini(s, path);
        }
        const int f = static_cast<int>(fault);
        ASSERT_FALSE(st) << "fault " << f;
        EXPECT_EQ(st.error().path, path) << "fault " << f;
        EXPECT_EQ(st.error().message.rfind("Sicherungsset kann nicht gespeichert werden", 0), 0u) << f;
        EXPECT_EQ(readBytes(path), old) << "fault " << f;
        // No half-written temporary file is left beside it.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"s.set"}) << "fault " << f;
    }
}

#ifndef _WIN32
TEST(SetFile, SetFileIsPrivateToItsOwner)
{
    TempDir dir;
    const std::string path = dir.file("s.set");
    writeBytes(path, fileWith(""));
    // The existing file is given a looser mode first, to show that Writeini does not keep it.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(Writeini(goldenSet(), path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Both the rewritten set and a newly made one end readable and writable only by the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(Writeini(goldenSet(), dir.file("new.set")));
    ASSERT_EQ(::stat(dir.file("new.set").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

}  // namespace
}  // namespace tessaro
