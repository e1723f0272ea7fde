// Store names: encoding of source paths, the space rule, version names, the
// reader's decoding rule, entry marks and the exclusion test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_paths.h"
#include "store/versioned_copy.h"
#include "tests/support/test_host.h"

namespace tessaro {
namespace {

// Input and expected output, shared by the encode and decode tables below.
struct Case {
    std::string in;
    std::string out;
};

// A drive colon becomes "$", a leading double backslash becomes "$$", and a leading "/" gets a "$"
// in front; relative and empty paths pass unchanged.
TEST(StorePaths, EncodeSourcePath)
{
    const std::vector<Case> cases = {
        {"D:\\Daten", "D$\\Daten"},
        {"D:\\Daten\\a b.txt", "D$\\Daten\\a b.txt"},  // blanks are the space rule's business
        {"D:", "D$"},
        {"D:\\", "D$\\"},
        {"\\\\srv\\freigabe\\x", "$$srv\\freigabe\\x"},
        {"\\\\srv\\freigabe\\D:x", "$$srv\\freigabe\\D:x"},  // only the drive colon changes
        {"/home/anna/Daten", "$/home/anna/Daten"},
        {"/home/anna/a$b", "$/home/anna/a$b"},
        {"/", "$/"},
        {"Daten\\x", "Daten\\x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeSourcePath(c.in), c.out) << c.in;
}

TEST(StorePaths, SpaceRuleCoversTheWholePath)
{
    // Every blank becomes the two-byte mark, in the root as well as in the names, one mark per
    // blank. The literal is split after each escape so that a following b or c is not read as
    // another hex digit.
    EXPECT_EQ(EncodeSpaces("D:\\Meine Sicherung\\D$\\Daten\\a b  c.txt"),
              "D:\\Meine\xC2\xAFSicherung\\D$\\Daten\\a\xC2\xAF" "b\xC2\xAF\xC2\xAF" "c.txt");
    EXPECT_EQ(EncodeSpaces("/srv/Meine Sicherung/$/home/x"), "/srv/Meine\xC2\xAFSicherung/$/home/x");
    EXPECT_EQ(DecodeSpaces("a\xC2\xAF" "b\xC2\xAF"), "a b ");
    // Text without marks comes back unchanged.
    EXPECT_EQ(DecodeSpaces("keine"), "keine");
}

TEST(StorePaths, StoreFolderOfAPosixSource)
{
    if (test::kWindows)
        GTEST_SKIP() << "POSIX source paths are sources of POSIX hosts only";
    // The encoded source is joined to the store root; trailing separators of either argument are
    // kept as typed and not doubled.
    EXPECT_EQ(StoreFolderFor("/srv/sicherung", "/home/anna/Daten"), "/srv/sicherung/$/home/anna/Daten");
    EXPECT_EQ(StoreFolderFor("/srv/sicherung/", "/home/anna/"), "/srv/sicherung/$/home/anna/");
}

TEST(StorePaths, VersionNames)
{
    // The number is written with five digits, zero-padded, then ".bkz".
    EXPECT_EQ(VersionName("a.txt", 1), "a.txt.00001.bkz");
    EXPECT_EQ(VersionName("/s/a b.txt", 42), "/s/a b.txt.00042.bkz");
    EXPECT_EQ(VersionName("a", kMaxVersion), "a.99999.bkz");
    EXPECT_EQ(VersionName("a", 0), "a.00000.bkz");

    struct Parse {
        std::string name;
        bool isVersion;
        std::string base;
        int number;
        bool numeric;
    };
    // A name parses only as base, dot, five characters and ".bkz" in lower case. Five non-digit
    // characters still parse, as number 1 with numeric false; characters are counted, not bytes.
    const std::vector<Parse> cases = {
        {"a.txt.00007.bkz", true, "a.txt", 7, true},
        {"a.txt.bak.00002.bkz", true, "a.txt.bak", 2, true},
        {"a.txt.abcde.bkz", true, "a.txt", 1, false},   // not a number: counts as 1
        {"a.txt.0001x.bkz", true, "a.txt", 1, false},
        {"a.txt.\xC3\xBC" "1234.bkz", true, "a.txt", 1, false},  // five characters, one of them two bytes
        {".00003.bkz", true, "", 3, true},
        {"a.txt.00000.bkz", true, "a.txt", 0, true},
        {"a.txt.0001.bkz", false, "", 0, false},       // four characters
        {"a.txt.000001.bkz", false, "", 0, false},     // six: the dot is not where it belongs
        {"a.txt.00001.BKZ", false, "", 0, false},      // exact case
        {"a.txt.00001.bkz.tessaro-part", false, "", 0, false},
        {"00001.bkz", false, "", 0, false},
        {"a.txt", false, "", 0, false},
    };
    for (const auto& c : cases) {
        const auto v = ParseVersionName(c.name);
        // Presence is asserted first, so the fields are read only for names that parse.
        ASSERT_EQ(v.has_value(), c.isVersion) << c.name;
        if (!v)
            continue;
        EXPECT_EQ(v->base, c.base) << c.name;
        EXPECT_EQ(v->number, c.number) << c.name;
        EXPECT_EQ(v->numeric, c.numeric) << c.name;
    }
}

TEST(StorePaths, DecodeStorePath)
{
    // With 1200 characters the decoded name is cut: three characters of drive prefix plus 997 make
    // 1000 in the first long case.
    const std::string longName(1200, 'x');
    // A version suffix is cut only when it has the exact lower-case form, and encoded blanks stay
    // encoded; DecodeSpaces is a separate step.
    const std::vector<Case> cases = {
        {"T:\\Sich\\D$\\Daten\\a\xC2\xAF" "b.txt.00003.bkz", "D:\\Daten\\a\xC2\xAF" "b.txt"},
        {"T:\\Sich\\D$\\Daten\\a b.txt", "D:\\Daten\\a b.txt"},  // plain copy: nothing cut
        {"T:\\Sich\\$$srv\\freigabe\\x\\y.doc.00001.bkz", "\\\\srv\\freigabe\\x\\y.doc"},
        {"/srv/sicherung/$/home/anna/a\xC2\xAF" "b.txt.00012.bkz", "/home/anna/a\xC2\xAF" "b.txt"},
        {"/srv/sicherung/$/home/anna/Brief 1.txt", "/home/anna/Brief 1.txt"},
        // A POSIX store is found by its "$" folder, also with "$" elsewhere.
        {"/srv/kasse$/$$/$/home/a$$b/x.txt.00001.bkz", "/home/a$$b/x.txt"},
        // Windows rule with a "$" in the root: decodes from there (known).
        {"\\\\nas\\backup$\\D$\\Daten\\x.txt.00001.bkz", "p:\\D$\\Daten\\x.txt"},
        {"C:\\Sich$\\D$\\x.txt", "h:\\D$\\x.txt"},
        // A drive source with "$$" in its path reads as a network path (known).
        {"T:\\Sich\\D$\\a$$b\\x.txt.00001.bkz", "\\\\b\\x.txt"},
        {"$abc", ":abc"},
        // The first "§" goes.
        {"T:\\Sich\\D$\\\xC2\xA7tmp\xC2\xA7.docx", "D:\\tmp\xC2\xA7.docx"},
        {"T:\\Sich\\ohne\\x.txt.00001.bkz", ""},
        {"T:\\Sich\\D$\\X.TXT.00001.BKZ", "D:\\X.TXT.00001.BKZ"},
        {"T:\\Sich\\D$\\" + longName, "D:\\" + longName.substr(0, 997)},
        {"T:\\Sich\\D$\\\xC2\xA7" + longName, "D:\\" + longName.substr(0, 1000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeStorePath(c.in), c.out) << c.in;
}

TEST(StorePaths, DecodeStoreDir)
{
    // Like DecodeStorePath but no version suffix is cut. A bare "$" folder decodes to "/", and a
    // path without a "$" folder decodes to an empty string.
    const std::vector<Case> cases = {
        {"T:\\Sich\\D$", "D:"},
        {"T:\\Sich\\D$\\Daten", "D:\\Daten"},
        {"T:\\Sich\\$$srv\\freigabe", "\\\\srv\\freigabe"},
        {"T:\\Sich\\D$\\x.txt.00001.bkz", "D:\\x.txt.00001.bkz"},  // no suffix step for folders
        {"/srv/sicherung/$", "/"},
        {"/srv/sicherung/$/", "/"},
        {"/srv/sicherung/$/home/anna", "/home/anna"},
        {"/srv/sicherung", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeStoreDir(c.in), c.out) << c.in;
}

// What the writer makes of a POSIX source, the reader gives back.
TEST(StorePaths, PosixRoundTrip)
{
    if (test::kWindows)
        GTEST_SKIP() << "POSIX source paths are sources of POSIX hosts only";
    // The source has blanks and a two-byte letter, so both the blank mark and the byte handling
    // are on the round trip.
    const std::string source = "/home/anna/Briefe 2026/Brief an M\xC3\xBCller.txt";
    const std::string store = EncodeSpaces(StoreFolderFor("/mnt/Meine Sicherung", "/home/anna/Briefe 2026") +
                                           "/Brief an M\xC3\xBCller.txt");
    // The order matters: the path is decoded first, with its blanks still encoded, and
    // DecodeSpaces runs last.
    EXPECT_EQ(DecodeSpaces(DecodeStorePath(VersionName(store, 3))), source);
    EXPECT_EQ(DecodeStoreDir(StoreFolderFor("/mnt/Meine Sicherung", "/home/anna")), "/home/anna");
}

TEST(StorePaths, EntryMarks)
{
    struct Entry {
        std::string text;
        std::string path;
        bool newestOnly;
        bool original;
    };
    // A leading "*" sets newestOnly, then a ":" sets original; in the other order the "*" stays
    // part of the path. Only one "*" and one trailing separator are taken off, and "/" alone is
    // kept.
    const std::vector<Entry> cases = {
        {"/home/anna/Daten", "/home/anna/Daten", false, false},
        {"*/home/anna/Daten/", "/home/anna/Daten", true, false},
        {":/home/anna/Daten", "/home/anna/Daten", false, true},
        {"*:/home/anna/a b.txt", "/home/anna/a b.txt", true, true},
        {":*/x", "*/x", false, true},  // the order is "*" then ":"
        {"**/x", "*/x", true, false},
        {"/x//", "/x/", false, false},  // one trailing separator only
        {"/", "/", false, false},
        {"*:D:\\Daten\\", "D:\\Daten", true, true},
    };
    for (const auto& c : cases) {
        const EntryMode m = ParseEntry(c.text);
        EXPECT_EQ(m.path, c.path) << c.text;
        EXPECT_EQ(m.newestOnly, c.newestOnly) << c.text;
        EXPECT_EQ(m.original, c.original) << c.text;
    }
}

TEST(StorePaths, Exclusions)
{
    const std::vector<std::string> defaults = {".pst", ".tmp", "RECYCLER"};
    struct Excl {
        std::string path;
        bool excluded;
    };
    // A pattern matches inside a name or folder part, not only at its end, and ASCII case is
    // ignored; "temp.txt" and "tmp/x" stay because neither has ".tmp".
    const std::vector<Excl> cases = {
        {"D:\\Daten\\Bilder.tmpalt", true},
        {"D:\\Daten\\Bilder.tmpalt\\urlaub.jpg", true},
        {"/home/anna/vorschau.TMP", true},
        {"/home/anna/Outlook.Pst/x", true},
        {"C:\\recycler\\S-1-5", true},
        {"/home/anna/temp.txt", false},
        {"/home/anna/tmp/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsExcluded(c.path, defaults), c.excluded) << c.path;

    // An empty list excludes nothing.
    EXPECT_FALSE(IsExcluded("/home/x", {}));
    EXPECT_FALSE(IsExcluded("/home/x", {""}));                  // an empty line never matches
    // Two-byte letters are compared byte for byte, so a lower-case pattern misses an upper-case
    // letter while the exact bytes match.
    EXPECT_FALSE(IsExcluded("/home/\xC3\x84rger", {"\xC3\xA4rger"}));  // only ASCII letters fold
    EXPECT_TRUE(IsExcluded("/home/\xC3\x84rger", {"\xC3\x84RGER"}));
}

}  // namespace
}  // namespace tessaro
