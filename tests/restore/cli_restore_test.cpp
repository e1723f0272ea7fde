// tessarocli restore and versions as a script sees them: the built program
// run on a store made by the writer; arguments, output, exit codes, keys.

#include <cstdio>

#include "restore_fixture.h"
#include "sets/set_file.h"

namespace tessaro::restore_test {
namespace {

using Args = std::vector<std::string>;

// Result of one tessarocli run; only out has its separators turned into slashes, err is kept as
// printed.
struct CliResult {
    int exitCode = -1;
    std::string out;  // paths with "/" between the parts (test::slashes)
    std::string err;
};

// Dates of the two backups in SetUp: kDay1 marks the first version of every file, kDay2 the
// changed file and the new one.
const LocalDateTime kDay1{2024, 3, 1, 8, 0, 0};
const LocalDateTime kDay2{2024, 5, 1, 8, 0, 0};

class CliRestoreTest : public RestoreFixture {
protected:
    void SetUp() override
    {
        RestoreFixture::SetUp();
        // The store gets two backups with the same key: afterwards "a b.txt" has two versions and
        // "Unter/neu.txt" exists only in the second; the set file is written last and names the
        // same store.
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
        // A set with only the first target, the given key (empty for none) and m_src as its one
        // source; the counter gives each call its own file name.
        BackupSet s;
        s.edZiel1 = m_store;
        s.EdZiel2.clear();
        s.eschlussel = key;
        s.ZS = {m_src};
        const std::string file = m_dir + "/job" + std::to_string(++sets) + ".set";
        EXPECT_TRUE(Writeini(s, file));
        return file;
    }

    // Runs tessarocli with `args` and `input` on standard input, never a
    // terminal, and a defaults file that does not exist.
    CliResult cli(const Args& args, const std::string& input = "")
    {
        // Pointing TESSARO_INI at a missing file keeps any defaults file of the machine out of the
        // run.
        test::setEnv("TESSARO_INI", m_dir + "/keine.ini");
        Args argv{TESSAROCLI_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        const test::ProgramResult p = test::runProgram(argv, input);
        return {p.exitCode, test::slashes(p.out), p.err};
    }

    Tree first, second;
    std::string setFile, store;
    int sets = 0;
};

TEST_F(CliRestoreTest, RestoresTheTreeInEveryVersionMode)
{
    struct Case {
        Args options;
        const Tree& expected;
    };
    // The bound of --until takes no version dated exactly at it: 08:00 on kDay2 still yields the
    // first tree, and only 08:00:02 yields the second.
    const Case cases[] = {
        {{}, second},
        {{"--newest"}, second},
        {{"--first"}, first},
        {{"--until", "01.05.2024 08:00"}, first},  // exactly the second version's date
        {{"--until=01.05.2024"}, first},
        {{"--until", "01.05.2024 08:00:02"}, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "" : c.options[0]);
        std::filesystem::remove_all(test::fsPath(m_new));
        Tree expected = c.expected;
        // The address tells the first-tree cases apart; they still expect "Unter/neu.txt", whose
        // single kDay2 version is restored in every mode.
        if (&c.expected == &first)
            expected["Unter/neu.txt"] = second.at("Unter/neu.txt");  // its only version

        Args args{"restore"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--to", m_new, setFile, store});
        const CliResult r = cli(args);

        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(treeOf(m_new), expected);
        // A successful run prints "start" first and "fertig" last.
        EXPECT_EQ(r.out.rfind("start\n", 0), 0u) << r.out;
        EXPECT_TRUE(r.out.ends_with("\nfertig\n")) << r.out;
    }
}

// A "*:" entry of the set: its copies are expanded, the folder and one file
// of it alike (the set's list tells what the store file holds).
TEST_F(CliRestoreTest, CompressedCopiesOfTheSetAreExpanded)
{
    const std::string both = m_dir + "/Beide Mal";
    const Tree tree = {{"b c.txt", {"gepackt", kDay1}}, {"Unter/d.txt", {randomBytes(5000, 9), kDay2}}};
    plant(both, tree);
    backup("*:" + both, kKey);
    BackupSet s;
    s.edZiel1 = m_store;
    s.EdZiel2.clear();
    s.eschlussel = kKey;
    // The set lists both sources, the "*:" one holding compressed copies; the store folder of that
    // source comes from StoreFolderFor.
    s.ZS = {m_src, "*:" + both};
    const std::string set = m_dir + "/beide.set";
    ASSERT_TRUE(Writeini(s, set));
    const std::string bothStore = test::slashes(StoreFolderFor(m_store, both));

    CliResult r = cli({"restore", "--to", m_new, set, bothStore});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(treeOf(m_new), tree);

    std::filesystem::remove_all(test::fsPath(m_new));
    // A path below that store folder restores just the one file.
    r = cli({"restore", "--to", m_new, set, bothStore + "/b c.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(m_new + "/b c.txt"), "gepackt");
}

TEST_F(CliRestoreTest, ToTheSourcePathsAskingWithoutATerminalKeepsFiles)
{
    std::filesystem::remove_all(test::fsPath(m_src));
    // Without --to the files go back to their source paths, which were deleted, so the whole
    // newest tree returns.
    CliResult r = cli({"restore", setFile, store});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(treeOf(m_src), second);

    // Asking (the default) without a terminal keeps what is there.
    writeFile(m_src + "/a b.txt", "eigene Änderung", {2024, 6, 1, 0, 0, 0});
    // Standard input is no terminal, so asking keeps the changed file and reports its store file
    // as not restored; in store names the space of "a b.txt" appears as kMacron.
    r = cli({"restore", "--ask", setFile, store});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(m_src + "/a b.txt"), "eigene Änderung");
    EXPECT_NE(r.out.find("ERROR *****" + store + "/a" + kMacron + "b.txt.00002.bkz--->   nicht rückgesichert\n"),
              std::string::npos)
        << r.out;

    r = cli({"restore", "--overwrite", setFile, store});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(treeOf(m_src), second);
}

TEST_F(CliRestoreTest, KeyFromTheSetAKeyFileOrStandardInput)
{
    const std::string noKeySet = writeSet("");
    const std::string keyFile = m_dir + "/schluessel";
    // The key file ends in CRLF and is still accepted.
    test::writeBytes(keyFile, kKey + "\r\n");
    const std::string wrongFile = m_dir + "/falsch";
    test::writeBytes(wrongFile, "falsch\n");

    struct Case {
        Args args;
        std::string input;
        int exitCode;
        bool restored;
    };
    // Exit code 3 means the key was missing or wrong and nothing was restored; a key file that
    // does not exist gives 1.
    const Case cases[] = {
        {{"restore", "--to", m_new, noKeySet, store}, "", 3, false},
        {{"restore", "--key-file", keyFile, "--to", m_new, noKeySet, store}, "", 0, true},
        {{"restore", "--key-stdin", "--to", m_new, noKeySet, store}, kKey + "\n", 0, true},
        {{"restore", "--key-file", wrongFile, "--to", m_new, setFile, store}, "", 3, false},
        {{"restore", "--key-file", m_dir + "/fehlt", "--to", m_new, setFile, store}, "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joinArguments(c.args));
        std::filesystem::remove_all(test::fsPath(m_new));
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
    // Restoring from the first member still yields the newest version of "a b.txt".
    CliResult r = cli({"restore", "--to", m_new, setFile, member});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(treeOf(m_new), (Tree{{"a b.txt", second.at("a b.txt")}}));

    // versions lists every member of the series, oldest first, each as its date, two spaces and
    // the store path.
    r = cli({"versions", setFile, store + "/a" + kMacron + "b.txt.00002.bkz"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "01.03.2024 08:00:00  " + member + "\n01.05.2024 08:00:00  " + store + "/a" + kMacron +
                         "b.txt.00002.bkz\n");
}

TEST_F(CliRestoreTest, ExitCodesForWhatCannotStart)
{
    const std::string& set = setFile;
    // Code 2 marks wrong arguments or a target inside the store; code 1 marks a set, store folder
    // or store file that cannot be found.
    const struct {
        Args args;
        int exitCode;
    } cases[] = {
        {{"restore"}, 2},
        {{"restore", set}, 2},
        {{"restore", "--until", "morgen", set, store}, 2},
        {{"restore", "--first", "--newest", set, store}, 2},
        {{"restore", "--key-file", "x", "--key-stdin", set, store}, 2},
        {{"restore", "--key=geheim", set, store}, 2},
        {{"restore", "--bunt", set, store}, 2},
        {{"restore", "--to", store + "/innen", set, store}, 2},
        // Beside the folder restored, but still inside the store.
        {{"restore", "--to", m_store + "/zurueck", set, store}, 2},
        {{"restore", m_dir + "/fehlt.set", store}, 1},
        {{"restore", set, m_store + "/fehlt"}, 1},
        {{"restore", set, m_store}, 1},  // no "$": no store folder
        {{"versions", set}, 2},
        {{"versions", set, store + "/a.txt"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joinArguments(c.args));
        EXPECT_EQ(cli(c.args).exitCode, c.exitCode);
    }
    // The refused targets inside the store were never created.
    EXPECT_FALSE(exists(store + "/innen"));
    EXPECT_FALSE(exists(m_store + "/zurueck"));
    // A folder without "$" is reported on standard error as no backup path.
    EXPECT_NE(cli({"restore", set, m_store}).err.find("Kein Backup-Pfad. Bitte neu wählen!"), std::string::npos);
}

}  // namespace
}  // namespace tessaro::restore_test
