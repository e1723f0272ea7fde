/*
 * Tests the host layer: text conversion between UTF-8, Windows-1252 and UTF-16; German date texts
 * and local time; atomic file replacement, modification times, listings and permission bits;
 * private temporary folders; and the run lock, including across processes. Path texts, parameter
 * splitting and joining by the rules of Windows programs, and the texts of transfer progress are
 * checked as well. TempDirTest gives each test a fresh folder from makeTempDir and removes it
 * afterwards. Where the hosts differ, _WIN32 blocks choose the expected values or skip the check.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "system/clock.h"
#include "system/file_lock.h"
#include "system/file_system.h"
#include "system/host.h"
#include "system/operation_host.h"
#include "system/text_codec.h"
#include "tests/support/test_host.h"

using namespace tessaro;
using namespace tessaro::test;
namespace fs = std::filesystem;

TEST(TextCodec, Cp1252RoundTripsEveryByte)
{
    // Byte 0 is left out. Every other byte must map to valid UTF-8 and back to itself.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string utf8 = cp1252ToUtf8(all);
    EXPECT_TRUE(isValidUtf8(utf8));
    const auto back = utf8ToCp1252(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(TextCodec, Cp1252Table)
{
    struct Case {
        const char* cp1252;
        const char* utf8;
    } cases[] = {
        {"\x80", "€"}, {"\xDC", "Ü"}, {"\xAF", "¯"}, {"\xA7", "§"}, {"\xDF", "ß"}, {"\x9F", "Ÿ"}, {"$", "$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(utf8ToCp1252(c.utf8), std::optional<std::string>(c.cp1252));
    }
}

TEST(TextCodec, NotRepresentableInCp1252)
{
    // Characters outside Windows-1252, and a cut UTF-8 sequence, give nullopt rather than some
    // substitute.
    EXPECT_FALSE(utf8ToCp1252("ok ✓").has_value());
    EXPECT_FALSE(utf8ToCp1252("Ω").has_value());
    EXPECT_FALSE(utf8ToCp1252("\xC3").has_value());  // cut sequence
}

TEST(TextCodec, Utf16CodeUnits)
{
    EXPECT_EQ(utf8ToUtf16("a€"), (std::u16string{u'a', 0x20AC}));
    // Characters in the Basic Multilingual Plane take one code unit; the emoji takes a surrogate
    // pair. The mixed text must survive the round trip.
    EXPECT_EQ(utf8ToUtf16("😀").size(), 2u);  // surrogate pair: two code units
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("Grüße 😀")), "Grüße 😀");
}

TEST(TextCodec, CaseAndTrim)
{
    // Only ASCII letters change case; the umlaut bytes stay as they are.
    EXPECT_EQ(upperAscii("abc.tmp äö"), "ABC.TMP äö");
    EXPECT_TRUE(equalsIgnoreCaseAscii("Proxyport", "PROXYPORT"));
    EXPECT_FALSE(equalsIgnoreCaseAscii("Proxy", "PROXYPORT"));
    EXPECT_EQ(trimBlanks("  a b \t"), "a b");
    EXPECT_EQ(trimBlanks("   "), "");
}

// Parsing accepts single-digit day, month and hour, and leaves out the seconds or the whole time
// as zero. It rejects impossible dates such as 31.02, two-digit years, hour 25 and trailing text.
TEST(Clock, GermanFormatAndParse)
{
    const LocalDateTime t{2019, 3, 5, 7, 30, 5};
    EXPECT_EQ(formatGerman(t), "05.03.2019 07:30:05");
    EXPECT_EQ(parseGerman("05.03.2019 07:30:05"), t);
    EXPECT_EQ(parseGerman("5.3.2019 7:30:05"), t);
    EXPECT_EQ(parseGerman("05.03.2019"), (LocalDateTime{2019, 3, 5, 0, 0, 0}));
    EXPECT_EQ(parseGerman("05.03.2019 07:30"), (LocalDateTime{2019, 3, 5, 7, 30, 0}));
    for (const char* bad : {"", "-----", "31.02.2019", "05.03.19", "05.03.2019 25:00:00", "05.03.2019x", "heute"})
        EXPECT_FALSE(parseGerman(bad).has_value()) << bad;
}

TEST(Clock, DosResolutionAndDays)
{
    // Two-second resolution rounds down to an even second, so 59 becomes 58.
    EXPECT_EQ((LocalDateTime{2020, 1, 1, 0, 0, 59}).toDosResolution().second, 58);
    // One day back from March 1st of the leap year 2020 lands on February 29th.
    EXPECT_EQ(addDays(LocalDateTime{2020, 3, 1, 10, 0, 0}, -1), (LocalDateTime{2020, 2, 29, 10, 0, 0}));
    // A default LocalDateTime sorts before 1 January 1980.
    EXPECT_LT(LocalDateTime{}, (LocalDateTime{1980, 1, 1, 0, 0, 0}));
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string from makeTempDir means no folder was made, and the test stops.
        m_dir = makeTempDir("tessaro-systest");
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { fs::remove_all(fsPath(m_dir)); }
    std::string m_dir;
};

// AtomicFile writes to tempNameFor(target), and only commit puts that file in place of the target.
// Destroying it without a commit keeps the old bytes and removes the temporary file.
// CreateMode::Private gives mode 0600.
TEST_F(TempDirTest, AtomicFileReplacesOnlyOnCommit)
{
    const std::string target = joinPath(m_dir, "a.set");
    // The temporary stream closes at the end of the statement, so "old" is on disk before the next
    // line runs.
    std::ofstream(target) << "old";
    {
        auto f = AtomicFile::create(target, CreateMode::Private);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write("new", 3));
        // Not committed: the target keeps its bytes and no temporary stays.
    }
    EXPECT_EQ(*readWholeFile(target), "old");
    EXPECT_FALSE(fs::exists(AtomicFile::tempNameFor(target)));

    auto f = AtomicFile::create(target, CreateMode::Private);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write("new", 3));
    ASSERT_TRUE(f->commit(true));
    EXPECT_EQ(*readWholeFile(target), "new");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(TempDirTest, ModTimeIsSetAndReadAtTwoSeconds)
{
    // Berlin time makes the expected results independent of the runner's zone. The date chosen
    // lies on that zone's spring change, and 1:59:59 is read back as 1:59:58 because of the
    // two-second resolution.
    useBerlinTime();
    const std::string p = joinPath(m_dir, "x");
    std::ofstream(p) << "x";
    ASSERT_TRUE(fileSystem().setModTime(p, {2026, 3, 29, 1, 59, 59}));
    EXPECT_EQ(*fileSystem().modTime(p), (LocalDateTime{2026, 3, 29, 1, 59, 58}));
    // A local time inside the spring gap moves forward by the C library's rule.
    ASSERT_TRUE(fileSystem().setModTime(p, {2026, 3, 29, 2, 30, 0}));
    EXPECT_EQ(*fileSystem().modTime(p), (LocalDateTime{2026, 3, 29, 3, 30, 0}));
}

TEST_F(TempDirTest, ClockAndFileDatesShareOneTimeZone)
{
    // The run log's times, the schedule and the age limit of pruning come
    // from the clock, version dates from the file system: both must read
    // local time alike, also when a TZ variable is set (on Windows the C
    // runtime would follow it while the file system does not).
    useBerlinTime();
    const std::string p = joinPath(m_dir, "jetzt");
    std::ofstream(fsPath(p)) << "x";
    const LocalDateTime now = systemClock().now();
    const LocalDateTime dated = *fileSystem().modTime(p);
    // The clock's time and the new file's date must lie within 10 s of each other.
    EXPECT_LE(std::abs(static_cast<long long>(fromLocal(now) - fromLocal(dated))), 10) << formatGerman(now) << " / "
                                                                                       << formatGerman(dated);
    EXPECT_EQ(toLocal(fromLocal({2026, 7, 1, 12, 0, 0})), (LocalDateTime{2026, 7, 1, 12, 0, 0}));
    // January through June add up to 181 days, and summer time takes away one hour: 181 × 86400 −
    // 3600.
    EXPECT_EQ(fromLocal({2026, 7, 1, 12, 0, 0}) - fromLocal({2026, 1, 1, 12, 0, 0}), 181 * 86400 - 3600)
        << "summer time is one hour ahead";
}

TEST_F(TempDirTest, ListAndCreateDirs)
{
    // Nested names with a space and a non-ASCII letter. createDirs succeeds again when the folders
    // already exist.
    const std::string deep = joinPath(m_dir, "a/b c/Ü");
    ASSERT_TRUE(fileSystem().createDirs(deep));
    ASSERT_TRUE(fileSystem().createDirs(deep));  // existing is fine
    std::ofstream(fsPath(joinPath(deep, "f.txt"))) << "12345";
    auto list = fileSystem().listDir(deep, true);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].name, "f.txt");
    EXPECT_EQ((*list)[0].kind, FileKind::File);
    EXPECT_EQ((*list)[0].size, 5u);
    // A missing path reports the kind Missing, and listing it fails.
    EXPECT_EQ(fileSystem().kind(joinPath(m_dir, "nope")), FileKind::Missing);
    EXPECT_FALSE(fileSystem().listDir(joinPath(m_dir, "nope"), false));
}

#ifdef _WIN32
TEST_F(TempDirTest, TempFolderIsTheUsersOwn)
{
    // GetTempPathW takes TMP first; it lies in the user's profile, closed
    // to other users by its ACL.
    const std::string before = tempBase();
    // TMP is set only for the call to TempPath and is restored before any check, so a failing
    // check cannot leave it changed.
    setEnv("TMP", joinPath(m_dir, "Temp"));
    auto t = TempPath();
    setEnv("TMP", before);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, joinPath(m_dir, "Temp") + "\\");
    EXPECT_EQ(fileSystem().kind(*t), FileKind::Directory) << "a missing TMP folder is made";
}
#else
TEST_F(TempDirTest, PrivateTempFolder)
{
    // TMPDIR points at the scratch folder only for the call to TempPath. The result ends in '/',
    // and the folder must allow no access to group or others (077 bits clear).
    setenv("TMPDIR", m_dir.c_str(), 1);
    auto t = TempPath();
    unsetenv("TMPDIR");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->back(), '/');
    struct stat st {};
    // The trailing slash is cut off and lstat does not follow links, so it is the entry itself
    // that must be a directory.
    ASSERT_EQ(lstat(t->substr(0, t->size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}
#endif

// The run lock: one holder at a time, also across processes; a holder that
// is killed leaves its lock file behind, and that file does not block.
TEST_F(TempDirTest, FileLockIsExclusiveAndDiesWithItsProcess)
{
    const std::string file = joinPath(m_dir, "job.set.tessaro-lock");
#ifndef _WIN32
    // The child writes to the pipe once it has tried the lock, so the parent tests for Busy only
    // after 'H' arrives.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child keeps the lock until SIGKILL. Being killed, it cannot remove its file, which
        // is why the file still exists afterwards; yet the lock must be free for `first` below.
        FileLock held = FileLock::tryLock(file);
        const char c = held.held() ? 'H' : 'N';
        (void)!::write(ready[1], &c, 1);
        ::pause();  // until killed, still holding the lock
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'H');
    EXPECT_EQ(FileLock::tryLock(file).state(), FileLock::State::Busy);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(fs::exists(file));  // left behind by the killed holder
#else
    // Another process holding it: see WindowsCli.RunLockHeldByAnotherProgram.
#endif

    FileLock first = FileLock::tryLock(file);
    ASSERT_TRUE(first.held()) << first.reason();
    // In one process too: a second open of the file is a second holder.
    EXPECT_EQ(FileLock::tryLock(file).state(), FileLock::State::Busy);
    // Moving passes the lock on: the moved-from object no longer reports holding it, and a new try
    // is still Busy.
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_EQ(FileLock::tryLock(file).state(), FileLock::State::Busy);
    // On POSIX, releasing removes the lock file; afterwards the lock can be taken again.
    moved.release();
    if (!kWindows) {  // on Windows the lock file stays, unlocked
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_TRUE(FileLock::tryLock(file).held());

    // A lock file that cannot be made (its folder is missing) is no lock.
    const FileLock none = FileLock::tryLock(joinPath(m_dir, "fehlt/x.tessaro-lock"));
    EXPECT_EQ(none.state(), FileLock::State::Unavailable);
    EXPECT_FALSE(none.reason().empty());
}

TEST(PathText, JoinAndSplit)
{
    // Duplicate separators at the join collapse, and an empty first part leaves the second part
    // unchanged. The parent of a file at the root is "/".
    EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(joinPath("", "b"), "b");
    EXPECT_EQ(parentPath("/a/b.txt"), "/a");
    EXPECT_EQ(parentPath("/b.txt"), "/");
    EXPECT_EQ(fileNamePart("/a/b.txt"), "b.txt");
}

// Absolute and normal forms of what users type, by the host's own rules.
TEST(PathText, AbsoluteAndNormalForms)
{
    struct Case {
        const char* in;
        const char* absolute;  // nullptr: relative, made absolute against the current folder
        const char* normal;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"C:\\Meine\xC2\xAFSicherung\\C$\\daten", "C:\\Meine\xC2\xAFSicherung\\C$\\daten",
         "C:\\Meine\xC2\xAFSicherung\\C$\\daten"},
        {"C:\\B\xC3\xBCro\\.\\alt\\..\\neu\\", "C:\\B\xC3\xBCro\\.\\alt\\..\\neu\\", "C:\\B\xC3\xBCro\\neu"},
        {"C:/daten/x", "C:/daten/x", "C:\\daten\\x"},
        {"C:\\", "C:\\", "C:\\"},
        {"\\\\srv\\freigabe\\x\\..\\y", "\\\\srv\\freigabe\\x\\..\\y", "\\\\srv\\freigabe\\y"},
        {"\\\\srv\\freigabe\\", "\\\\srv\\freigabe\\", "\\\\srv\\freigabe\\"},
        {"\\\\?\\C:\\lang\\x", "\\\\?\\C:\\lang\\x", "\\\\?\\C:\\lang\\x"},
    };
#else
    const Case cases[] = {
        {"/srv/Meine\xC2\xAFSicherung/$/x", "/srv/Meine\xC2\xAFSicherung/$/x", "/srv/Meine\xC2\xAFSicherung/$/x"},
        {"/home/b\xC3\xBCro/./alt/../neu/", "/home/b\xC3\xBCro/./alt/../neu/", "/home/b\xC3\xBCro/neu"},
        {"/", "/", "/"},
        {"C:\\daten", nullptr, nullptr},  // a name like any other here
    };
#endif
    // absolutePath keeps an absolute input as typed, dot names and trailing separator included.
    // normalPath resolves "." and "..", drops the trailing separator except for a root, and on
    // Windows turns '/' into '\'. A relative input is joined onto the current folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        if (c.absolute) {
            EXPECT_EQ(absolutePath(c.in), c.absolute);
            EXPECT_EQ(normalPath(c.in), c.normal);
        } else {
            EXPECT_EQ(absolutePath(c.in), joinPath(utf8Of(std::filesystem::current_path()), c.in));
        }
    }
}

// On Windows a drive without a backslash after the colon ("c:Backups") and a leading single
// backslash are not absolute; on POSIX only a leading '/' is.
TEST(PathText, AbsolutePathsOfThisHost)
{
    struct Case {
        const char* path;
        bool posix;
        bool windows;
    } cases[] = {
        {"/home/anna", true, false},   {"c:\\Backups", false, true}, {"D:/Daten", false, true},
        {"\\\\server\\share", false, true}, {"c:Backups", false, false}, {"Backups", false, false},
        {"./Backups", false, false},   {"\\Backups", false, false},   {"", false, false},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(isAbsoluteHostPath(c.path), c.windows) << c.path;
#else
        EXPECT_EQ(isAbsoluteHostPath(c.path), c.posix) << c.path;
#endif
    }
}

TEST(Shell, ParametersSplitWithoutAShell)
{
    // Quotes group words and the backslashes in them stay. No shell is involved, so ';' is an
    // ordinary character.
    EXPECT_EQ(splitParameters(R"("C:\Meine Sets\a.set" -i)"),
              (std::vector<std::string>{"C:\\Meine Sets\\a.set", "-i"}));
    EXPECT_EQ(splitParameters("a;rm -rf x"), (std::vector<std::string>{"a;rm", "-rf", "x"}));
    EXPECT_TRUE(splitParameters("").empty());
    EXPECT_TRUE(splitParameters(" \t ").empty());
}

// Parameter texts split by the rules of Windows programs. On Windows the
// system's own splitting (CommandLineToArgvW, which tessarocli and Qt use)
// must give the same: what ShellOpen hands over arrives as meant.
TEST(Shell, ParametersSplitAsWindowsProgramsDo)
{
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {R"(a  b	c)", {"a", "b", "c"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"("C:\Sets\")", {"C:\\Sets\""}},          // \" escapes the quote
        {R"("C:\Sets\\" -i)", {"C:\\Sets\\", "-i"}},  // \\" is one backslash, then the end
        {R"(C:\a\b)", {"C:\\a\\b"}},                 // other backslashes stay
        {R"(a\\\\"b c" d)", {"a\\\\b c", "d"}},
        {R"(a\"b)", {"a\"b"}},
        {R"("a \"b\" c")", {"a \"b\" c"}},
        {R"("Meine¯Sicherung\C$\x")", {"Meine¯Sicherung\\C$\\x"}},
    };
    // Backslashes are literal unless they stand before a quote. Take `a\\\\"b c" d`: the four
    // backslashes become two, and the quote opens a quoted part, giving `a\\b c` and `d`.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitParameters(c.text), c.args);
        std::vector<std::string> withName{"prog.exe"};
        withName.insert(withName.end(), c.args.begin(), c.args.end());
        // splitCommandLine treats the first word as the program name, and the same arguments must
        // follow it.
        EXPECT_EQ(splitCommandLine(std::string("prog.exe ") + c.text), withName);
    }
    // In the program name a backslash escapes nothing, so the name ends at the second quote, `\t\`
    // included, and the rest is split as usual.
    EXPECT_EQ(splitCommandLine(R"("C:\Program Files\t\"x.exe a)"),
              (std::vector<std::string>{"C:\\Program Files\\t\\", "x.exe", "a"}))
        << "the program name ends at its closing quote, backslashes and all";
}

TEST(Shell, JoinedArgumentsComeBackUnchanged)
{
    const std::vector<std::string> args = {
        "C:\\Meine Sets\\Büro.set", "-i", "", "C:\\Ordner mit Blank\\", "\\\\srv\\freigabe\\", "a\"b",
        "\\\"", "tab\there", "Ω¯ü", "ends\\\\", "x\\\\\"y",
    };
    // Empty arguments, trailing backslashes, quotes and tabs must all come back exactly after
    // joining and splitting. quoteArgument adds quotes only where they are needed: the spaced path
    // gets them, "-i" does not.
    const std::string text = joinArguments(args);
    EXPECT_EQ(splitParameters(text), args) << text;
    std::vector<std::string> withName{"C:\\Programme\\tessarorest.exe"};
    withName.insert(withName.end(), args.begin(), args.end());
    EXPECT_EQ(splitCommandLine(quoteArgument(withName[0]) + " " + text), withName) << text;
    EXPECT_EQ(quoteArgument("C:\\Meine Sets\\a.set"), "\"C:\\Meine Sets\\a.set\"");
    EXPECT_EQ(quoteArgument("-i"), "-i");
}

TEST(Shell, OpeningWhatIsNotThereFails)
{
    // Nothing is started: a missing file is reported as such.
    EXPECT_EQ(ShellOpen(joinPath(tempBase(), "gibt-es-nicht-7f3a.exe"), "", "", SW_HIDE_), kShellFileNotFound);
    EXPECT_EQ(ShellOpen("", "", "", SW_HIDE_), kShellFileNotFound);
}

// The texts of pb, pro and total for a transfer; an unknown total must not
// divide by zero.
TEST(TransferProgress, TextsWithTheGermanDecimalComma)
{
    struct Case {
        std::uint64_t done, total, maximum;
        const char* pro;
        const char* totalText;
    } cases[] = {
        {512 * 1024, 2048 * 1024, 2048 * 1024, "25,00 %", "512,000kB von 2048,000"},
        {0, 0, 1, "0,00 %", "0,000kB von 0,001"},
        {1, 0, 1, "100,00 %", "0,001kB von 0,001"},
        {1, 3, 3, "33,33 %", "0,001kB von 0,003"},
        {3ull << 30, 3ull << 30, 3ull << 30, "100,00 %", "3145728,000kB von 3145728,000"},
    };
    // Here kB means 1024 bytes, shown with three decimals: 512 × 1024 bytes gives "512,000kB", and
    // 1 byte gives 0,001. pro is done over total with two decimals. When total is 0, maximum
    // becomes 1, and a done count of 1 shows "100,00 %".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pro);
        const TransferProgressText t = transferProgressText(c.done, c.total);
        EXPECT_EQ(t.maximum, c.maximum);
        EXPECT_EQ(t.position, c.done);
        EXPECT_EQ(t.pro, c.pro);
        EXPECT_EQ(t.total, c.totalText);
    }
}

TEST(PathText, DotComponents)
{
    const struct {
        const char* path;
        bool posix;
        bool windows;
    } cases[] = {
        {"/home/anna/Daten", false, false}, {"/home/../x", true, true},   {"/home/./x", true, true},
        {"/x/..", true, true},              {"..", true, true},           {"/x/..a/a..", false, false},
        {"C:\\a\\..\\b", false, true},      {"C:\\a\\. .\\b", false, true}, {"/a/.../b", false, true},
    };
    // With false, only "." and ".." count as dot names. With true, names made of dots and spaces
    // such as "..." or ". ." count too, while "..a" and "a.." never do.
    for (const auto& c : cases) {
        EXPECT_EQ(hasDotComponent(c.path, false), c.posix) << c.path;
        EXPECT_EQ(hasDotComponent(c.path, true), c.windows) << c.path;
    }
}

// Permission bits: a new file gets at most the bits asked for (less the
// umask), a replaced file never ends up more open, exact bits are exact.
TEST_F(TempDirTest, CreateModeBitsAndFolderBits)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX mode bits";
#else
    // A fixed umask of 022 makes the expected bits independent of the runner, and the old umask is
    // put back at the end.
    const mode_t old = ::umask(022);
    const auto bitsOf = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    const auto create = [](const std::string& p, CreateMode m) {
        auto f = fileSystem().createFile(p, m);
        ASSERT_TRUE(f) << p;
        ASSERT_TRUE((*f)->close());
    };
    const std::string a = joinPath(m_dir, "a");
    // atMost(0600) stays 0600; atMost(0666) and Normal both come out 0644 after the umask.
    create(a, CreateMode::atMost(0600));
    EXPECT_EQ(bitsOf(a), 0600u);
    create(joinPath(m_dir, "b"), CreateMode::atMost(0666));
    EXPECT_EQ(bitsOf(joinPath(m_dir, "b")), 0644u);
    create(joinPath(m_dir, "c"), CreateMode::Normal);
    EXPECT_EQ(bitsOf(joinPath(m_dir, "c")), 0644u);
    // An existing 0644 file truncated for a 0600 source closes to 0600.
    create(joinPath(m_dir, "b"), CreateMode::atMost(0640));
    // Re-creating the existing 0644 file with atMost(0640) narrows it to 0640. exactly(0750)
    // ignores the umask.
    EXPECT_EQ(bitsOf(joinPath(m_dir, "b")), 0640u);
    create(joinPath(m_dir, "x"), CreateMode::exactly(0750));
    EXPECT_EQ(bitsOf(joinPath(m_dir, "x")), 0750u);
    EXPECT_EQ(fileSystem().permissionBits(joinPath(m_dir, "x")), std::optional<std::uint32_t>(0750));
    EXPECT_EQ(fileSystem().permissionBits(joinPath(m_dir, "fehlt")), std::nullopt);

    const std::string d = joinPath(m_dir, "d");
    ASSERT_TRUE(fileSystem().createDir(d, 0700));
    EXPECT_EQ(bitsOf(d), 0700u);
    // An existing folder counts as success and keeps its 0700. A file in the way makes createDir
    // fail.
    ASSERT_TRUE(fileSystem().createDir(d, 0777)) << "an existing folder is fine and keeps its bits";
    EXPECT_EQ(bitsOf(d), 0700u);
    EXPECT_FALSE(fileSystem().createDir(a, 0700)) << "a file is in the way";
    ASSERT_TRUE(fileSystem().setPermissionBits(d, 0750));
    EXPECT_EQ(bitsOf(d), 0750u);
    ::umask(old);
#endif
}

TEST_F(TempDirTest, OpenFileStateLinksAndCanonicalPaths)
{
    const std::string f = joinPath(m_dir, "f");
    std::ofstream(f) << "12345";
    auto in = fileSystem().openRead(f);
    ASSERT_TRUE(in);
    // state() is read through the open handle. After another stream appends a byte, the size is 6
    // and the two states compare unequal.
    const auto before = (*in)->state();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 5u);
    EXPECT_NE(before->changeStamp, 0);
    std::ofstream(f, std::ios::app) << "6";
    const auto after = (*in)->state();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, 6u);
    EXPECT_NE(*before, *after);

    fs::create_directory(joinPath(m_dir, "echt"));
    EXPECT_FALSE(fileSystem().isSymlink(joinPath(m_dir, "echt")));
    EXPECT_FALSE(fileSystem().isSymlink(joinPath(m_dir, "fehlt")));
    // canonicalPath fails for a missing path. On POSIX it resolves the link and the dot names to
    // the same path as the real folder.
    const auto real = fileSystem().canonicalPath(joinPath(m_dir, "echt"));
    ASSERT_TRUE(real);
    EXPECT_FALSE(fileSystem().canonicalPath(joinPath(m_dir, "fehlt")));
    // Symbolic links need a privilege on Windows (and Wine makes none).
    if (test::kWindows) {
        EXPECT_EQ(fileSystem().canonicalPath(joinPath(m_dir, "echt/../echt/.")).value(), *real);
        return;
    }
    fs::create_directory_symlink(joinPath(m_dir, "echt"), joinPath(m_dir, "link"));
    EXPECT_TRUE(fileSystem().isSymlink(joinPath(m_dir, "link")));
    EXPECT_EQ(fileSystem().canonicalPath(joinPath(m_dir, "link/../link/.")).value(), *real);
}

TEST(FileSystem, PseudoFileSystemsAreKnown)
{
#ifdef __linux__
    // The type name of proc and sysfs mounts is returned, and an empty string for ordinary
    // folders. The /dev checks run only when the mount table lists those mounts, and tmpfs counts
    // as holding real files.
    EXPECT_EQ(fileSystem().pseudoFileSystem("/proc"), "proc");
    EXPECT_EQ(fileSystem().pseudoFileSystem("/proc/self"), "proc");
    EXPECT_EQ(fileSystem().pseudoFileSystem("/sys"), "sysfs");
    EXPECT_EQ(fileSystem().pseudoFileSystem("/tmp"), "");
    EXPECT_EQ(fileSystem().pseudoFileSystem("/"), "");
    std::ifstream mounts("/proc/self/mounts");
    const std::string table((std::istreambuf_iterator<char>(mounts)), {});
    if (table.find(" /dev devtmpfs ") != std::string::npos) {
        EXPECT_EQ(fileSystem().pseudoFileSystem("/dev"), "devtmpfs");
    }
    if (table.find(" /dev/shm tmpfs ") != std::string::npos) {
        EXPECT_EQ(fileSystem().pseudoFileSystem("/dev/shm"), "") << "tmpfs holds files of its own";
    }
#endif
}

TEST(TextCodec, CaseFoldingOfWindows1252Letters)
{
    // Case folding covers the Windows-1252 letter pairs, Š Œ Ž Ÿ included. ß does not expand to
    // SS, and × and ÷ are not a case pair.
    EXPECT_TRUE(equalsIgnoreCaseCp1252("Schlüssel", "SCHLÜSSEL"));
    EXPECT_TRUE(equalsIgnoreCaseCp1252("ÄÖÜŠŒŽŸ", "äöüšœžÿ"));
    EXPECT_FALSE(equalsIgnoreCaseCp1252("ß", "SS"));
    EXPECT_FALSE(equalsIgnoreCaseCp1252("×", "÷"));
    EXPECT_FALSE(equalsIgnoreCaseCp1252("ab", "abc"));
    // Bytes that are not valid UTF-8 are compared as they are, so they match only the same byte.
    EXPECT_TRUE(equalsIgnoreCaseCp1252("a\xFF", "A\xFF")) << "invalid bytes match themselves";
    EXPECT_FALSE(equalsIgnoreCaseCp1252("a\xFF", "A\xFE"));
}
