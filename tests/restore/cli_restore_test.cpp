// tessarocli restore and versions as a script sees them: the built program
// run on a store made by the writer; arguments, output, exit codes, keys.

#include <sys/wait.h>

#include <cstdio>

#include "restore_fixture.h"
#include "sets/set_file.h"

namespace tessaro::restore_test {
namespace {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string shq(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

const LocalDateTime kDay1{2024, 3, 1, 8, 0, 0};
const LocalDateTime kDay2{2024, 5, 1, 8, 0, 0};

class CliRestoreTest : public RestoreFixture {
protected:
    void SetUp() override
    {
        RestoreFixture::SetUp();
        first = {
            {"a b.txt", {"erste Fassung", kDay1}},
            {"Unter/x.dat", {randomBytes(90000, 5), kDay1}},
            {"Unter/leer", {"", kDay1}},
        };
        second = first;
        second["a b.txt"] = {"zweite Fassung", kDay2};
        second["Unter/neu.txt"] = {"neu", kDay2};
        plant(m_src, first);
        backup(m_src, kKey);
        plant(m_src, second);
        backup(m_src, kKey);
        setFile = writeSet(kKey);
        store = storeOf(m_src);
    }

    std::string writeSet(const std::string& key)
    {
        BackupSet s;
        s.edZiel1 = m_store;
        s.EdZiel2.clear();
        s.eschlussel = key;
        s.ZS = {m_src};
        const std::string file = m_dir + "/job" + std::to_string(++sets) + ".set";
        EXPECT_TRUE(Writeini(s, file));
        return file;
    }

    // Runs tessarocli with `args` (quoted already) and `input` on standard
    // input, never a terminal.
    CliResult cli(const std::string& args, const std::string& input = "")
    {
        const std::string in = m_dir + "/stdin", err = m_dir + "/stderr";
        std::ofstream(in, std::ios::binary) << input;
        const std::string cmd = "TESSARO_INI=" + shq(m_dir + "/keine.ini") + " " + shq(TESSAROCLI_PROGRAM) +
                                " " + args + " <" + shq(in) + " 2>" + shq(err);
        CliResult r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p)
            return r;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int status = ::pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = readFile(err);
        return r;
    }

    Tree first, second;
    std::string setFile, store;
    int sets = 0;
};

TEST_F(CliRestoreTest, RestoresTheTreeInEveryVersionMode)
{
    struct Case {
        const char* options;
        const Tree& expected;
    };
    const Case cases[] = {
        {"", second},
        {"--newest", second},
        {"--first", first},
        {"--until '01.05.2024 08:00'", first},  // exactly the second version's date
        {"--until=01.05.2024", first},
        {"--until '01.05.2024 08:00:02'", second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::filesystem::remove_all(m_new);
        Tree expected = c.expected;
        if (&c.expected == &first)
            expected["Unter/neu.txt"] = second.at("Unter/neu.txt");  // its only version

        const CliResult r = cli(std::string("restore ") + c.options + " --to " + shq(m_new) + " " +
                                shq(setFile) + " " + shq(store));

        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(treeOf(m_new), expected);
        EXPECT_EQ(r.out.rfind("start\n", 0), 0u) << r.out;
        EXPECT_TRUE(r.out.ends_with("\nfertig\n")) << r.out;
    }
}

TEST_F(CliRestoreTest, ToTheSourcePathsAskingWithoutATerminalKeepsFiles)
{
    std::filesystem::remove_all(m_src);
    CliResult r = cli("restore " + shq(setFile) + " " + shq(store));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(treeOf(m_src), second);

    // Asking (the default) without a terminal keeps what is there.
    writeFile(m_src + "/a b.txt", "eigene Änderung", {2024, 6, 1, 0, 0, 0});
    r = cli("restore --ask " + shq(setFile) + " " + shq(store));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(m_src + "/a b.txt"), "eigene Änderung");
    EXPECT_NE(r.out.find("ERROR *****" + store + "/a" + kMacron + "b.txt.00002.bkz--->   nicht rückgesichert\n"),
              std::string::npos)
        << r.out;

    r = cli("restore --overwrite " + shq(setFile) + " " + shq(store));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(treeOf(m_src), second);
}

TEST_F(CliRestoreTest, KeyFromTheSetAKeyFileOrStandardInput)
{
    const std::string noKeySet = writeSet("");
    const std::string keyFile = m_dir + "/schluessel";
    std::ofstream(keyFile, std::ios::binary) << kKey << "\r\n";
    const std::string wrongFile = m_dir + "/falsch";
    std::ofstream(wrongFile, std::ios::binary) << "falsch\n";
    const std::string to = " --to " + shq(m_new) + " ";

    struct Case {
        std::string args;
        std::string input;
        int exitCode;
        bool restored;
    };
    const Case cases[] = {
        {"restore" + to + shq(noKeySet) + " " + shq(store), "", 3, false},
        {"restore --key-file " + shq(keyFile) + to + shq(noKeySet) + " " + shq(store), "", 0, true},
        {"restore --key-stdin" + to + shq(noKeySet) + " " + shq(store), kKey + "\n", 0, true},
        {"restore --key-file " + shq(wrongFile) + to + shq(setFile) + " " + shq(store), "", 3, false},
        {"restore --key-file " + shq(m_dir + "/fehlt") + to + shq(setFile) + " " + shq(store), "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove_all(m_new);
        const CliResult r = cli(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (c.restored) {
            EXPECT_EQ(treeOf(m_new), second);
        } else {
            EXPECT_TRUE(treeOf(m_new).empty());
        }
        if (c.exitCode == 3) {
            EXPECT_NE(r.out.find("--->   nicht rückgesichert"), std::string::npos);
            EXPECT_FALSE(r.err.empty());
        }
    }
}

TEST_F(CliRestoreTest, OneStoreFileAndTheVersionList)
{
    // Any member of a series stands for the series.
    const std::string member = store + "/a" + kMacron + "b.txt.00001.bkz";
    CliResult r = cli("restore --to " + shq(m_new) + " " + shq(setFile) + " " + shq(member));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(treeOf(m_new), (Tree{{"a b.txt", second.at("a b.txt")}}));

    r = cli("versions " + shq(setFile) + " " + shq(store + "/a" + kMacron + "b.txt.00002.bkz"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "01.03.2024 08:00:00  " + member + "\n01.05.2024 08:00:00  " + store + "/a" + kMacron +
                         "b.txt.00002.bkz\n");
}

TEST_F(CliRestoreTest, ExitCodesForWhatCannotStart)
{
    const std::string set = shq(setFile);
    const struct {
        std::string args;
        int exitCode;
    } cases[] = {
        {"restore", 2},
        {"restore " + set, 2},
        {"restore --until 'morgen' " + set + " " + shq(store), 2},
        {"restore --first --newest " + set + " " + shq(store), 2},
        {"restore --key-file x --key-stdin " + set + " " + shq(store), 2},
        {"restore --key=geheim " + set + " " + shq(store), 2},
        {"restore --bunt " + set + " " + shq(store), 2},
        {"restore --to " + shq(store + "/innen") + " " + set + " " + shq(store), 2},
        // Beside the folder restored, but still inside the store.
        {"restore --to " + shq(m_store + "/zurueck") + " " + set + " " + shq(store), 2},
        {"restore " + shq(m_dir + "/fehlt.set") + " " + shq(store), 1},
        {"restore " + set + " " + shq(m_store + "/fehlt"), 1},
        {"restore " + set + " " + shq(m_store), 1},  // no "$": no store folder
        {"versions " + set, 2},
        {"versions " + set + " " + shq(store + "/a.txt"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(cli(c.args).exitCode, c.exitCode);
    }
    EXPECT_FALSE(exists(store + "/innen"));
    EXPECT_FALSE(exists(m_store + "/zurueck"));
    EXPECT_NE(cli("restore " + set + " " + shq(m_store)).err.find("Kein Backup-Pfad. Bitte neu wählen!"),
              std::string::npos);
}

}  // namespace
}  // namespace tessaro::restore_test
