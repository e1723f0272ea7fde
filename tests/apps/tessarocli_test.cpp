// tessarocli as a script sees it: arguments, standard output, exit codes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sets/set_file.h"
#include "store/store_paths.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

using Args = std::vector<std::string>;

// Runs tessarocli with `args` and a defaults file that does not exist;
// paths in its output with "/" between the parts (test::slashes).
test::ProgramResult cli(const std::string& dir, const Args& args)
{
    test::setEnv("TESSARO_INI", dir + "/keine.ini");
    Args argv{TESSAROCLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProgramResult r = test::runProgram(argv);
    r.out = test::slashes(r.out);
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

    std::string writeSet(const std::vector<std::string>& entries)
    {
        BackupSet s;
        s.edZiel1 = dir + "/store";
        s.EdZiel2.clear();
        s.ZS = entries;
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
    const std::string file = test::readBytes(set);
    EXPECT_EQ(file.find("Last=-----"), std::string::npos);
    EXPECT_NE(file.find("Last="), std::string::npos);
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

}  // namespace
