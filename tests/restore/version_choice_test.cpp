// The version choice: the pure rule over dated versions, and the same rule
// over real version files in a store folder, restored with their dates.

#include "restore/version_choice.h"

#include "restore_fixture.h"

namespace tessaro::restore_test {
namespace {

const LocalDateTime kMay1{2024, 5, 1, 10, 0, 0};
const LocalDateTime kMay3{2024, 5, 3, 10, 0, 0};
const LocalDateTime kMay5{2024, 5, 5, 10, 0, 0};

struct ChoiceCase {
    const char* what;
    int mode;
    LocalDateTime moment;
    std::size_t expected;  // index into 1, 3, 5 May
};

const ChoiceCase kChoiceCases[] = {
    {"up to 4 May 23:59 takes 3 May", kVersionUpTo, {2024, 5, 4, 23, 59, 0}, 1},
    {"a version dated exactly at the moment is not taken", kVersionUpTo, kMay3, 0},
    {"before every version: the first", kVersionUpTo, {2024, 4, 30, 0, 0, 0}, 0},
    {"after every version: the newest", kVersionUpTo, {2024, 5, 6, 0, 0, 0}, 2},
    // The moment is compared as the user gave it, to the second: only the
    // dates of the files have 2-second resolution.
    {"one second after 3 May 10:00 takes 3 May", kVersionUpTo, {2024, 5, 3, 10, 0, 1}, 1},
    {"one second before 3 May 10:00 takes 1 May", kVersionUpTo, {2024, 5, 3, 9, 59, 59}, 0},
    {"two seconds after 3 May 10:00 takes 3 May", kVersionUpTo, {2024, 5, 3, 10, 0, 2}, 1},
    {"first version whatever the moment", kVersionFirst, {2024, 5, 6, 0, 0, 0}, 0},
    {"newest version whatever the moment", kVersionNewest, {2024, 4, 30, 0, 0, 0}, 2},
};

TEST(ChooseVersion, TableOverThreeVersions)
{
    const std::vector<VersionInfo> versions = {{"a.00001.bkz", kMay1}, {"a.00002.bkz", kMay3}, {"a.00003.bkz", kMay5}};
    for (const ChoiceCase& c : kChoiceCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseVersion(c.mode, versions, c.moment), c.expected);
    }
}

TEST(ChooseVersion, SingleVersionInEveryModeAndOrderOfEqualDates)
{
    const std::vector<VersionInfo> one = {{"a.00001.bkz", kMay5}};
    for (int mode : {kVersionFirst, kVersionUpTo, kVersionNewest})
        EXPECT_EQ(ChooseVersion(mode, one, kMay1), 0u) << mode;

    // Oldest first; the same date (at 2-second resolution) in path order
    // without regard to case.
    std::vector<VersionInfo> v = {
        {"x/A.00003.bkz", {2024, 5, 1, 10, 0, 1}},
        {"x/a.00002.bkz", kMay1},
        {"x/a.00001.bkz", kMay5},
    };
    SortVersions(v);
    EXPECT_EQ(v[0].path, "x/a.00002.bkz");
    EXPECT_EQ(v[1].path, "x/A.00003.bkz");
    EXPECT_EQ(v[2].path, "x/a.00001.bkz");
}

// The same table over real files: the series a.txt with neighbours that must
// never take part (another series whose name begins with the same name, a
// leftover of an interrupted write, a symbolic link), each dated so that it
// would change the choice if it did.
class VersionFilesTest : public RestoreFixture {
protected:
    void SetUp() override
    {
        RestoreFixture::SetUp();
        folder = storeOf(m_src);
        first = folder + "/a.txt.00001.bkz";
        writeVersion(first, "Fassung vom 1. Mai", kMay1, kKey);
        writeVersion(folder + "/a.txt.00002.bkz", "Fassung vom 3. Mai", kMay3, kKey);
        writeVersion(folder + "/a.txt.00003.bkz", "Fassung vom 5. Mai", kMay5, kKey);
        writeVersion(folder + "/a.txt.bak.00001.bkz", "fremd", {2024, 5, 4, 12, 0, 0}, kKey);
        writeVersion(folder + "/a.txt.00004.bkz.tessaro-part", "halb", {2024, 5, 7, 0, 0, 0}, kKey);
        writeVersion(m_dir + "/anderswo.00001.bkz", "anderswo", {2024, 5, 8, 0, 0, 0}, kKey);
        if (!test::kWindows)  // Windows gives ordinary users no symbolic links
            std::filesystem::create_symlink(m_dir + "/anderswo.00001.bkz", folder + "/a.txt.00009.bkz");
        run.key = kKey;
    }
    std::string folder;
    std::string first;
};

TEST_F(VersionFilesTest, ListingHoldsOnlyTheSeries)
{
    auto list = ListVersions(first);
    ASSERT_TRUE(list);
    for (VersionInfo& v : *list)
        v.path = test::slashes(v.path);
    const std::vector<VersionInfo> expected = {
        {folder + "/a.txt.00001.bkz", kMay1},
        {folder + "/a.txt.00002.bkz", kMay3},
        {folder + "/a.txt.00003.bkz", kMay5},
    };
    EXPECT_EQ(*list, expected);
    EXPECT_FALSE(ListVersions(folder + "/a.txt"));  // no version file name
}

TEST_F(VersionFilesTest, RestoresTheChosenVersionWithItsDate)
{
    const std::string target = m_src + "/a.txt";
    const char* bodies[] = {"Fassung vom 1. Mai", "Fassung vom 3. Mai", "Fassung vom 5. Mai"};
    const LocalDateTime dates[] = {kMay1, kMay3, kMay5};
    for (const ChoiceCase& c : kChoiceCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(target);
        log.lines.clear();
        run.mode = c.mode;
        run.moment = c.moment;

        EXPECT_EQ(RestoreEntry(run, first, "", folder), EntryResult::Restored);

        EXPECT_EQ(readFile(target), bodies[c.expected]);
        EXPECT_EQ(dateOf(target), dates[c.expected]);
        const std::string version = VersionName(folder + "/a.txt", static_cast<int>(c.expected) + 1);
        EXPECT_EQ(log.lines, std::vector<std::string>{version + "--->   " + formatGerman(dates[c.expected]) + " " + target});
    }
}

TEST_F(VersionFilesTest, FindVersionGivesPathAndGermanDateText)
{
    auto found = FindVersion(kVersionUpTo, first, {2024, 5, 4, 23, 59, 0});
    ASSERT_TRUE(found);
    EXPECT_EQ(test::slashes(found->path), folder + "/a.txt.00002.bkz");
    EXPECT_EQ(found->dateText, "03.05.2024 10:00:00");
    EXPECT_FALSE(FindVersion(kVersionNewest, folder + "/fehlt.txt.00001.bkz", kMay1));
}

}  // namespace
}  // namespace tessaro::restore_test
