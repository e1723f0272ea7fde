// The count ahead of a backup walk: what it counts is what the walk
// examines.

#include <gtest/gtest.h>

#include <filesystem>

#include "store/tree_counter.h"
#include "tests/support/test_host.h"

using namespace tessaro;
namespace fs = std::filesystem;

TEST(TreeCounter, CountsWhatTheWalkExamines)
{
    const std::string dir = test::slashes(test::makeTempDir("tessaro-count"));
    ASSERT_FALSE(dir.empty());
    test::writeBytes(dir + "/src/a.txt", std::string(100, 'a'));
    test::writeBytes(dir + "/src/Unter Ordner/b.txt", std::string(2000, 'b'));
    test::writeBytes(dir + "/src/Unter Ordner/c.TMP", std::string(50, 'c'));     // excluded file
    test::writeBytes(dir + "/src/alt.tmp/d.txt", std::string(70, 'd'));         // excluded folder
    test::writeBytes(dir + "/src/Sicherung/$/x.00001.bkz", std::string(30, 'x'));  // the store inside a source
    test::writeBytes(dir + "/einzeln.txt", std::string(10, 'e'));
    test::writeBytes(dir + "/anderswo/f.txt", std::string(40, 'f'));
    if (!test::kWindows) {
        // A linked folder below an entry is not entered.
        fs::create_directory_symlink(test::fsPath(dir + "/anderswo"), test::fsPath(dir + "/src/verknuepft"));
    }
    const std::vector<std::string> entries = {
        dir + "/src",
        "*" + dir + "/einzeln.txt",
        "relativ/ordner",               // no absolute path: not walked
        dir + "/src/Sicherung",         // in the store: not walked
        dir + "/fehlt",                 // missing: nothing
        ":" + dir + "/src/../anderswo", // "..": not walked
    };
    TreeCounter count(entries, {".tmp"}, dir + "/src/Sicherung");
    count.wait();
    EXPECT_TRUE(count.done());
    EXPECT_EQ(count.files(), 3u);
    EXPECT_EQ(count.bytes(), 2110u);
    // Files only, from the listings.
    TreeCounter files(entries, {".tmp"}, dir + "/src/Sicherung", false);
    files.wait();
    EXPECT_EQ(files.files(), 3u);
    EXPECT_EQ(files.bytes(), 0u);

    // Stopped at once: the destructor does not wait for a whole tree.
    { TreeCounter stopped({dir + "/src"}, {}, ""); }
    fs::remove_all(test::fsPath(dir));
}
