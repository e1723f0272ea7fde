// tessarocli as a script sees it: arguments, standard output, exit codes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "sets/set_file.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs tessarocli with `args` (already quoted for the shell) in the folder
// `dir`/cwd, with the defaults file `dir`/tessaro.ini (absent unless a test
// writes it).
Result cli(const std::string& dir, const std::string& args)
{
    fs::create_directories(dir + "/cwd");
    const std::string cmd = "cd '" + dir + "/cwd' && TESSARO_INI='" + dir + "/tessaro.ini' '" TESSAROCLI_PROGRAM "' " +
                            args + " 2>'" + dir + "/stderr.txt'";
    Result r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readAll(dir + "/stderr.txt");
    return r;
}

class TessaroCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tessarocli-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directories(dir + "/src");
        std::ofstream(dir + "/src/a.txt") << "Inhalt";
    }
    void TearDown() override { fs::remove_all(dir); }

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
    const Result r = cli(dir, "backup '" + set + "'");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind("*******************SAVE***********************\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(dir + "/src/a.txt\n"), std::string::npos);
    EXPECT_NE(r.out.find("*******************PURGE***********************\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/store/$" + dir + "/src/a.txt.00001.bkz"));
    std::ifstream in(set, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file.find("Last=-----"), std::string::npos);
    EXPECT_NE(file.find("Last="), std::string::npos);
}

TEST_F(TessaroCliTest, ExitCodes)
{
    const std::string broken = writeSet({dir + "/src", dir + "/gibt-es-nicht"});
    struct Case {
        std::string args;
        int exitCode;
    };
    const Case cases[] = {
        {"backup '" + broken + "'", 3},        // an entry could not be saved
        {"backup '" + dir + "/fehlt.set'", 1}, // no such set
        {"", 2},
        {"backup", 2},
        {"sichern x", 2},
        {"--help", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(cli(dir, c.args).exitCode, c.exitCode);
    }
    EXPECT_FALSE(fs::exists(dir + "/fehlt.set"));
}

// A set without "[Ziel]" names "c:\\Backups", which is no folder here: the
// run reports the missing target, writes nothing below the current folder,
// and says on standard error which file was not saved and why.
TEST_F(TessaroCliTest, TargetThatIsNoPathOfThisHostWritesNothing)
{
    const std::string set = writeSet({dir + "/src/a.txt"}, [](BackupSet& s) {
        s.edZiel1 = "c:\\Backups";
        s.EdZiel2 = "c:\\Backups";
    });
    const Result r = cli(dir, "backup '" + set + "'");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("Ziellaufwerk nicht vorhandenc:\\Backups\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFEHLER bei: " + dir + "/src/a.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("nicht gesichert: " + dir + "/src/a.txt: kein benutzbares Ziellaufwerk\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(dir + "/cwd"));
}

// With "MInternet" off in the defaults file (its default), the command line
// never mails or uploads what the window would not: the set comes back with
// both switched off.
TEST_F(TessaroCliTest, InternetSwitchOffTurnsMailAndFtpOff)
{
    for (const char* ini : {"", "[PROG]\r\nMInternet=0\r\n"}) {
        SCOPED_TRACE(ini);
        if (*ini)
            std::ofstream(dir + "/tessaro.ini", std::ios::binary) << ini;
        const std::string set = writeSet({dir + "/src"}, [](BackupSet& s) {
            s.cbmail = true;
            s.cbFTP = true;
        });
        const Result r = cli(dir, "backup '" + set + "'");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string file = readAll(set);
        EXPECT_NE(file.find("\r\nmail=0\r\n"), std::string::npos);
        EXPECT_NE(file.find("\r\nftp=0\r\n"), std::string::npos);
    }
}

}  // namespace
