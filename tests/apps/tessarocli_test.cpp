// tessarocli as a script sees it: arguments, standard output, exit codes.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "sets/set_file.h"
#include "store/store_paths.h"
#include "system/file_lock.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

using Args = std::vector<std::string>;

std::string readAll(const std::string& file)
{
    return test::readBytes(file);
}

// Runs tessarocli with `args` in the folder `dir`/cwd, with the defaults
// file `dir`/tessaro.ini (absent unless a test writes it); paths in its
// output with "/" between the parts (test::slashes).
test::ProgramResult cli(const std::string& dir, const Args& args)
{
    fs::create_directories(test::fsPath(dir + "/cwd"));
    test::setEnv("TESSARO_INI", dir + "/tessaro.ini");
    Args argv{TESSAROCLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProgramResult r = test::runProgram(argv, "", dir + "/cwd");
    r.out = test::slashes(r.out);
    r.err = test::slashes(r.err);
    return r;
}

class TessaroCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::slashes(test::makeTempDir("tessarocli-test"));
        ASSERT_FALSE(dir.empty());
        test::writeBytes(dir + "/src/a.txt", "Inhalt");
    }
    void TearDown() override { fs::remove_all(test::fsPath(dir)); }

    std::string writeSet(const std::vector<std::string>& entries, const std::function<void(BackupSet&)>& adjust = {})
    {
        BackupSet s;
        s.edZiel1 = dir + "/store";
        s.EdZiel2.clear();
        s.ZS = entries;
        if (adjust)
            adjust(s);
        const std::string file = dir + "/job.set";
        EXPECT_TRUE(Writeini(s, file));
        return file;
    }

    std::string dir;
};

TEST_F(TessaroCliTest, BackupSavesPrintsTheLogAndStampsTheSet)
{
    const std::string set = writeSet({dir + "/src"});
    const test::ProgramResult r = cli(dir, {"backup", set});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind("*******************SAVE***********************\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(dir + "/src/a.txt\n"), std::string::npos);
    EXPECT_NE(r.out.find("*******************PURGE***********************\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(test::fsPath(StoreFolderFor(dir + "/store", dir + "/src") + "/a.txt.00001.bkz")));
    const std::string file = readAll(set);
    EXPECT_EQ(file.find("Last=-----"), std::string::npos);
    EXPECT_NE(file.find("Last="), std::string::npos);
    // The run's lock files are gone with it (on Windows they stay, unlocked:
    // system/file_lock.h).
    if (!test::kWindows) {
        EXPECT_FALSE(fs::exists(set + std::string(kLockFileSuffix)));
        EXPECT_FALSE(fs::exists(dir + "/store/" + std::string(kStoreLockName)));
    }
}

TEST_F(TessaroCliTest, ExitCodes)
{
    const std::string broken = writeSet({dir + "/src", dir + "/gibt-es-nicht"});
    struct Case {
        Args args;
        int exitCode;
    };
    const Case cases[] = {
        {{"backup", broken}, 3},              // an entry could not be saved
        {{"backup", dir + "/fehlt.set"}, 1},  // no such set
        {{}, 2},
        {{"backup"}, 2},
        {{"sichern", "x"}, 2},
        {{"--help"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joinArguments(c.args));
        EXPECT_EQ(cli(dir, c.args).exitCode, c.exitCode);
    }
    EXPECT_FALSE(fs::exists(test::fsPath(dir + "/fehlt.set")));
}

// A key of "\xC4\x80" characters (low byte 0) does not encipher: the command
// refuses to start with the reason, and the store stays empty.
// "status" for monitoring scripts: the last result beside the set, read
// by a separate process after the run's process ended; 0 only for a set
// whose last run saved everything and that is not overdue.
TEST_F(TessaroCliTest, StatusExitCodes)
{
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // the set file
        int exitCode;
        std::string line;  // a line of the output
    };
    const std::string good = "erfolgreich, 1 Datei, 6 Bytes";
    const auto warnAfterOneDay = [this] { test::writeBytes(dir + "/tessaro.ini", "[PROG]\r\nWarnTage=1\r\n"); };
    const Case cases[] = {
        {"no run yet", [&] { return writeSet({dir + "/src"}); }, 3, "Letzte Sicherung: noch keine"},
        {"everything saved",
         [&] {
             const std::string set = writeSet({dir + "/src"});
             EXPECT_EQ(cli(dir, {"backup", set}).exitCode, 0);
             return set;
         },
         0, good},
        {"with errors",
         [&] {
             const std::string set = writeSet({dir + "/src", dir + "/fehlt"});
             EXPECT_EQ(cli(dir, {"backup", set}).exitCode, 3);
             return set;
         },
         3, "mit 1 Fehler, 1 Datei, 6 Bytes"},
        {"failed",
         [&] {
             const std::string set = writeSet({dir + "/src"}, [&](BackupSet& s) { s.edZiel1 = dir + "/a/b/c"; });
             EXPECT_EQ(cli(dir, {"backup", set}).exitCode, 3);
             return set;
         },
         3, "fehlgeschlagen: kein benutzbares Ziellaufwerk"},
        {"saved, watched and in time",
         [&] {
             warnAfterOneDay();
             const std::string set = writeSet({dir + "/src"});
             EXPECT_EQ(cli(dir, {"backup", set}).exitCode, 0);
             return set;
         },
         0, good},
        {"saved but overdue",
         [&] {
             warnAfterOneDay();
             const std::string set = writeSet({dir + "/src"});
             EXPECT_EQ(cli(dir, {"backup", set}).exitCode, 0);
             // The last success ten days back.
             std::string st = readAll(set + ".tessaro-status");
             const auto at = st.find("Erfolg=");
             EXPECT_NE(at, std::string::npos);
             st.replace(at, st.find('\r', at) - at, "Erfolg=01.01.2020 10:00:00");
             test::writeBytes(set + ".tessaro-status", st);
             return set;
         },
         3, "Warnung: seit "},
        {"no set", [&] { return dir + "/fehlt.set"; }, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(test::fsPath(dir + "/store"));
        fs::remove(test::fsPath(dir + "/tessaro.ini"));
        fs::remove(test::fsPath(dir + "/job.set.tessaro-status"));
        const std::string set = c.prepare();
        const test::ProgramResult r = cli(dir, {"status", set});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
    EXPECT_EQ(cli(dir, {"status"}).exitCode, 2);
}

TEST_F(TessaroCliTest, KeyThatDoesNotEncipherIsRefused)
{
    const std::string set =
        writeSet({dir + "/src"}, [](BackupSet& s) { s.eschlussel = "\xC4\x80\xC4\x80\xC4\x80\xC4\x80"; });
    const test::ProgramResult r = cli(dir, {"backup", set});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("verschlüsselt nicht"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(test::fsPath(StoreFolderFor(dir + "/store", dir + "/src"))));
}

// A set without "[Ziel]" names "c:\\Backups", which is no folder here: the
// run reports the missing target, writes nothing below the current folder,
// and says on standard error which file was not saved and why.
TEST_F(TessaroCliTest, TargetThatIsNoPathOfThisHostWritesNothing)
{
    if (test::kWindows)
        GTEST_SKIP() << "c:\\Backups is a path of this host on Windows";
    const std::string set = writeSet({dir + "/src/a.txt"}, [](BackupSet& s) {
        s.edZiel1 = "c:\\Backups";
        s.EdZiel2 = "c:\\Backups";
    });
    const test::ProgramResult r = cli(dir, {"backup", set});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("Ziellaufwerk nicht vorhandenc:\\Backups\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFEHLER bei: " + dir + "/src/a.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("nicht gesichert: " + dir + "/src/a.txt: kein benutzbares Ziellaufwerk\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(test::fsPath(dir + "/cwd")));
}

// With "MInternet" off in the defaults file (its default), the command line
// never mails or uploads what the window would not. The set keeps the
// user's switches: a run changes only "Last=" in it.
TEST_F(TessaroCliTest, InternetSwitchOffMeansNoMailAndNoUpload)
{
    for (const char* ini : {"", "[PROG]\r\nMInternet=0\r\n"}) {
        SCOPED_TRACE(ini);
        if (*ini)
            test::writeBytes(dir + "/tessaro.ini", ini);
        const std::string set = writeSet({dir + "/src"}, [](BackupSet& s) {
            s.cbmail = true;
            s.cbFTP = true;
        });
        const test::ProgramResult r = cli(dir, {"backup", set});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("MAIL*****"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("FTP*****"), std::string::npos) << r.out;
        const std::string file = readAll(set);
        EXPECT_NE(file.find("\r\nmail=-1\r\n"), std::string::npos);
        EXPECT_NE(file.find("\r\nftp=-1\r\n"), std::string::npos);
    }
}

// Two runs of one set, or of two sets onto one store, at the same time: the
// second refuses at once with a clear line and exit code 1 and writes
// nothing. The first is a real tessarocli that holds its locks while it
// waits for its output to be read.
TEST_F(TessaroCliTest, SecondRunOfTheSetOrOntoTheStoreIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "a program left running on a full pipe needs popen; on Windows "
                    "WindowsCli.RunLockHeldByAnotherProgram holds the locks from the test itself";
#else
    // Enough log lines that the first run stalls on its full output pipe.
    const std::string many(220, 'x');
    for (int i = 0; i < 600; ++i)
        std::ofstream(dir + "/src/" + many + std::to_string(i) + ".txt") << i;
    const std::string set = writeSet({dir + "/src"});
    BackupSet other;
    other.edZiel1 = dir + "/store";
    other.ZS = {dir + "/src/a.txt"};
    ASSERT_TRUE(Writeini(other, dir + "/other.set"));
    const std::string otherBefore = readAll(dir + "/other.set");

    const std::string cmd = "TESSARO_INI='" + dir + "/tessaro.ini' '" TESSAROCLI_PROGRAM "' backup '" + set + "'";
    FILE* first = ::popen(cmd.c_str(), "r");
    ASSERT_NE(first, nullptr);
    // The first file line comes after both locks were taken.
    char line[4096];
    bool saving = false;
    while (!saving && std::fgets(line, sizeof line, first))
        saving = std::string(line).find(dir + "/src/") == 0;
    ASSERT_TRUE(saving);

    const test::ProgramResult again = cli(dir, {"backup", set});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("Eine Sicherung des Sicherungssets " + set + " läuft bereits"), std::string::npos)
        << again.err;
    const test::ProgramResult onto = cli(dir, {"backup", dir + "/other.set"});
    EXPECT_EQ(onto.exitCode, 1);
    EXPECT_NE(onto.err.find("Eine Sicherung in das Ziel " + dir + "/store läuft bereits"), std::string::npos)
        << onto.err;
    EXPECT_EQ(readAll(dir + "/other.set"), otherBefore);  // no "Last=" for a run that did nothing

    while (std::fgets(line, sizeof line, first)) {
    }
    const int status = ::pclose(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(cli(dir, {"backup", dir + "/other.set"}).exitCode, 0);
#endif
}

// A run that was killed leaves its lock files behind; they do not block.
TEST_F(TessaroCliTest, LockFileOfAKilledRunDoesNotBlock)
{
    const std::string set = writeSet({dir + "/src"});
    fs::create_directories(test::fsPath(dir + "/store"));
#ifdef _WIN32
    // Killing a process that holds a lock takes a second program; what it
    // leaves is the same: two lock files that nobody holds.
    test::writeBytes(set + std::string(kLockFileSuffix), "");
    test::writeBytes(dir + "/store/" + std::string(kStoreLockName), "");
#else
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLock setLock = FileLock::tryLock(set + std::string(kLockFileSuffix));
        FileLock storeLock = FileLock::tryLock(dir + "/store/" + std::string(kStoreLockName));
        const char c = setLock.held() && storeLock.held() ? 'H' : 'N';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'H');
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
#endif
    ASSERT_TRUE(fs::exists(test::fsPath(set + std::string(kLockFileSuffix))));

    const test::ProgramResult r = cli(dir, {"backup", set});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(test::fsPath(StoreFolderFor(dir + "/store", dir + "/src") + "/a.txt.00001.bkz")));
}

// A file that is no set is refused before anything runs, with the reason
// on standard error, and keeps every byte.
TEST_F(TessaroCliTest, FileThatIsNoSetIsRefusedUntouched)
{
    const std::string readme = dir + "/README.md";
    const std::string text = "# Projekt\n\nNur Text.\n";
    test::writeBytes(readme, text);
    const test::ProgramResult r = cli(dir, {"backup", readme});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("kein Sicherungsset"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("SAVE"), std::string::npos) << r.out;
    EXPECT_EQ(readAll(readme), text);
    EXPECT_EQ(cli(dir, {"restore", readme, dir + "/store/$/x"}).exitCode, 1);
}

// tessarocli verify on a store made by backups, then damaged by hand: every
// kind of damage is named, and the exit code tells a script.
TEST_F(TessaroCliTest, VerifyNamesEveryDamageAndSetsTheExitCode)
{
    for (const char* name : {"kaputt.txt", "kurz.txt", "fremd.txt", "waise.txt"})
        std::ofstream(dir + "/src/" + name) << std::string(20000, 'x') << name;
    const std::string set = writeSet({dir + "/src"}, [](BackupSet& s) { s.eschlussel = "geheim"; });
    ASSERT_EQ(cli(dir, {"backup", set}).exitCode, 0);

    const test::ProgramResult clean = cli(dir, {"verify", "--compare", set});
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("geprüft: 5 Dateien, "), std::string::npos) << clean.out;
    EXPECT_NE(clean.out.find(", 0 Fehler, 5 mit der Quelle verglichen\n"), std::string::npos) << clean.out;

    // A second version of fremd.txt written with another key.
    const std::string folder = test::slashes(StoreFolderFor(dir + "/store", dir + "/src"));
    {
        std::ofstream(dir + "/src/fremd.txt", std::ios::app) << "neu";
        fs::last_write_time(dir + "/src/fremd.txt", fs::last_write_time(dir + "/src/fremd.txt") + std::chrono::hours(1));
        const std::string other = writeSet({dir + "/src/fremd.txt"}, [](BackupSet& s) { s.eschlussel = "anders"; });
        ASSERT_EQ(cli(dir, {"backup", other}).exitCode, 0);
        ASSERT_TRUE(fs::exists(folder + "/fremd.txt.00002.bkz"));
    }
    {
        std::fstream f(folder + "/kaputt.txt.00001.bkz", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);
        f.put('\x7f');
    }
    fs::resize_file(folder + "/kurz.txt.00001.bkz", fs::file_size(folder + "/kurz.txt.00001.bkz") - 5);
    std::ofstream(folder + "/halb.txt.00001.bkz.tessaro-part") << "halb";
    fs::rename(folder + "/waise.txt.00001.bkz", folder + "/waise.txt.00002.bkz");

    const std::string setAgain = writeSet({dir + "/src"}, [](BackupSet& s) { s.eschlussel = "geheim"; });
    const test::ProgramResult r = cli(dir, {"verify", setAgain});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    for (const std::string& line :
         {"FEHLER: " + folder + "/kaputt.txt.00001.bkz: ", "FEHLER: " + folder + "/kurz.txt.00001.bkz: ",
          "FEHLER: " + folder + "/fremd.txt.00002.bkz: ", "FEHLER: " + folder + "/halb.txt.00001.bkz.tessaro-part: ",
          "FEHLER: " + folder + "/waise.txt: ", "OK: " + folder + "/a.txt.00001.bkz\n",
          "OK: " + folder + "/fremd.txt.00001.bkz\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find(", 5 Fehler\n"), std::string::npos) << r.out;

    // One folder of the store only (the same faults), and the usage errors.
    const test::ProgramResult inFolder = cli(dir, {"verify", setAgain, folder});
    EXPECT_EQ(inFolder.exitCode, 3) << inFolder.out;
    EXPECT_NE(inFolder.out.find(", 5 Fehler\n"), std::string::npos) << inFolder.out;
    EXPECT_EQ(cli(dir, {"verify", setAgain, folder + "/gibt-es-nicht"}).exitCode, 1);
    EXPECT_EQ(cli(dir, {"verify"}).exitCode, 2);
    EXPECT_EQ(cli(dir, {"verify", "--key", "geheim", setAgain}).exitCode, 2);
    EXPECT_EQ(cli(dir, {"verify", dir + "/fehlt.set"}).exitCode, 1);
}

// The fault: reading the set for verify made its target folders, so a
// check with the backup drive unplugged left folders on the system disk.
TEST_F(TessaroCliTest, VerifyMakesNoFolder)
{
    const std::string set = writeSet({dir + "/src"}, [this](BackupSet& s) {
        s.edZiel1 = dir + "/usb/Sicherung";
        s.EdZiel2 = dir + "/ersatz";
    });
    const test::ProgramResult r = cli(dir, {"verify", set});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_FALSE(fs::exists(test::fsPath(dir + "/usb")));
    EXPECT_FALSE(fs::exists(test::fsPath(dir + "/ersatz")));
}

}  // namespace
