// Pruning: the plan as a table, then the walk over a store folder.

#include <algorithm>
#include <filesystem>

#include "store/prune.h"
#include "store/store_paths.h"
#include "store_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace tessaro::store_test {
namespace {

using test_support::FaultyFileSystem;

// Fixed "now" for the plan table and the fixture clock; age limits count whole days back from the
// start of this day, so 30 days gives 16.05.2026 00:00 and 0 days gives 15.06.2026 00:00.
const LocalDateTime kToday{2026, 6, 15, 14, 30, 0};

// Builds versions from..to of a.txt in ascending order, all with one date; a plan's indices are
// positions in this vector, so in series(1, 6) position 0 is 00001 and position 5 is 00006.
std::vector<VersionFile> series(int from, int to, const LocalDateTime& date = {2026, 1, 1, 0, 0, 0})
{
    std::vector<VersionFile> s;
    for (int n = from; n <= to; ++n)
        s.push_back({VersionName("a.txt", n), date});
    return s;
}

// One version per date, numbered from 1, so position i holds number i+1 dated dates[i]; this lets
// a case place a date on an exact position.
std::vector<VersionFile> dated(const std::vector<LocalDateTime>& dates)
{
    std::vector<VersionFile> s;
    for (std::size_t i = 0; i < dates.size(); ++i)
        s.push_back({VersionName("a.txt", static_cast<int>(i) + 1), dates[i]});
    return s;
}

// The count includes 00001: with count 3 of 6, positions 0, 4 and 5 (00001, 00005, 00006) stay and
// 1, 2, 3 go. Counts of 1 or less still keep two files, 00001 and the newest.
TEST(PrunePlan, Table)
{
    using Plan = std::vector<std::size_t>;
    // Dated long before any threshold, so only position rules can keep such a file.
    const LocalDateTime old{2026, 1, 1, 0, 0, 0};
    const LocalDateTime young{2026, 6, 10, 0, 0, 0};
    // Threshold for 30 days: 16.05.2026 00:00.
    const LocalDateTime justBefore{2026, 5, 15, 23, 59, 58};
    // Exactly on the threshold: the age case below keeps it, so only dates strictly before the
    // threshold are deleted.
    const LocalDateTime atThreshold{2026, 5, 16, 0, 0, 0};
    // policy, count and days go to PrunePlan unchanged; expected lists the positions in `sorted`
    // that PrunePlan must return for deletion, in ascending order.
    struct Case {
        const char* what;
        std::vector<VersionFile> sorted;
        int policy;
        int count;
        int days;
        Plan expected;
    };
    const std::vector<Case> cases = {
        {"count 3 of 6", series(1, 6), kPolicyByCount, 3, 0, {1, 2, 3}},
        // The newest version is always kept: 1, 0 or a negative count
        // keeps 00001 and the newest (the fault: every new version went).
        {"count 1 of 6", series(1, 6), kPolicyByCount, 1, 0, {1, 2, 3, 4}},
        {"count 0 of 6", series(1, 6), kPolicyByCount, 0, 0, {1, 2, 3, 4}},
        {"negative count", series(1, 3), kPolicyByCount, -4, 0, {1}},
        {"count 1 of 2", series(1, 2), kPolicyByCount, 1, 0, {}},
        {"count above length", series(1, 3), kPolicyByCount, 5, 0, {}},
        {"count equal to length", series(1, 3), kPolicyByCount, 3, 0, {}},
        {"single file, count 0", series(1, 1), kPolicyByCount, 0, 0, {}},
        {"empty", {}, kPolicyByCount, 0, 0, {}},
        {"a name with 00001.bkz is kept", [] {
             // The entry named 00001 ends up at position 1, behind a 00000 entry; the plan still
             // keeps it and the newest, deletes only position 2, and leaves the 00000 entry too.
             auto s = series(1, 3);
             // The inserted entry has a default date; only its name matters for the count policy.
             s.insert(s.begin(), {"a.txt.00000.bkz", {}});
             return s;
         }(),
         kPolicyByCount, 1, 0, {2}},
        {"age: middle ones before the threshold", dated({old, old, justBefore, atThreshold, young, old}),
         kPolicyByAge, 0, 30, {1, 2}},
        {"age: first and newest kept whatever their dates", dated({old, old, old}), kPolicyByAge, 0, 30, {1}},
        {"age: two files never touched", dated({old, old}), kPolicyByAge, 0, 1, {}},
        {"age 0 days: before today 00:00", dated({old, {2026, 6, 14, 23, 59, 58}, kToday, old}), kPolicyByAge, 0,
         0, {1}},
        {"unlimited", series(1, 6), kPolicyUnlimited, 1, 1, {}},
        {"unknown policy", series(1, 6), 7, 1, 1, {}},
    };
    // Each case runs against kToday; the case text is printed when a plan differs.
    for (const auto& c : cases)
        EXPECT_EQ(PrunePlan(c.sorted, c.policy, c.count, c.days, kToday), c.expected) << c.what;
}

// Numbered names come out in numeric order. Names whose five characters are not digits follow
// every numbered one, even though they parse as number 1, and sort among themselves ignoring case.
TEST(PrunePlan, SeriesSortsByNumberIgnoringCase)
{
    std::vector<VersionFile> s = {
        {"a.txt.00010.bkz", {}}, {"a.txt.00002.bkz", {}}, {"a.txt.ABCDE.bkz", {}},
        {"a.txt.00001.bkz", {}}, {"a.txt.abcdf.bkz", {}},
    };
    SortSeries(s);
    std::vector<std::string> names;
    for (const auto& v : s)
        names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt.00001.bkz", "a.txt.00002.bkz", "a.txt.00010.bkz",
                                               "a.txt.ABCDE.bkz", "a.txt.abcdf.bkz"}));
}

// Adds a fixed clock to the store fixture so PruneTree and PruneStore read kToday as now; tests
// move it with set() between calls.
class PruneTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // The base SetUp creates the temporary folders and wires the log and status callback into
        // run.ctx; the clock is installed after that.
        StoreFixture::SetUp();
        run.ctx.clock = &m_clock;
    }
    // Writes one-byte files VersionName(base, n) for n from..to below m_store + folder; folder is
    // empty for the store root or starts with "/".
    void versions(const std::string& folder, const std::string& base, int from, int to,
                  const LocalDateTime& date = {2026, 1, 1, 0, 0, 0})
    {
        for (int n = from; n <= to; ++n)
            writeFile(m_store + folder + "/" + VersionName(base, n), "v", date);
    }
    FixedClock m_clock{kToday};
};

TEST_F(PruneTest, ByCountOverTheTree)
{
    versions("", "a.txt", 1, 6);
    versions("", "a.txt.bak", 1, 4);    // its own series
    versions("", "ohne.txt", 2, 5);     // 00001 deleted by hand: left alone
    versions("/sub/tief", "d b.txt", 1, 4);
    writeFile(m_store + "/kopie.txt", "plain", {2020, 1, 1, 0, 0, 0});
    writeFile(m_store + "/beide.txt", "plain", {2020, 1, 1, 0, 0, 0});

    // An empty third argument walks the whole store. With count 3, a.txt keeps 00001, 00005 and
    // 00006; a.txt.bak and "d b.txt" keep 00001, 00003 and 00004; the series that lacks 00001
    // keeps all four files.
    PruneTree(run, m_store, "", kPolicyByCount, 3, 0);

    EXPECT_EQ(filesBelow(m_store),
              (std::vector<std::string>{"a.txt.00001.bkz", "a.txt.00005.bkz", "a.txt.00006.bkz",
                                        "a.txt.bak.00001.bkz", "a.txt.bak.00003.bkz", "a.txt.bak.00004.bkz",
                                        "beide.txt", "kopie.txt", "ohne.txt.00002.bkz", "ohne.txt.00003.bkz",
                                        "ohne.txt.00004.bkz", "ohne.txt.00005.bkz", "sub/tief/d b.txt.00001.bkz",
                                        "sub/tief/d b.txt.00003.bkz", "sub/tief/d b.txt.00004.bkz"}));
    // Six is two for each of the three series that have a 00001 file; the series without one adds
    // nothing.
    EXPECT_EQ(run.copyCounter, 6) << "two per series visited";
    // Every deletion is named.
    EXPECT_EQ(log.lines.size(), 5u) << ::testing::PrintToString(log.lines);
    EXPECT_TRUE(log.contains("alte Version gelöscht: " + m_store + "/a.txt.00002.bkz"));
    EXPECT_TRUE(log.contains("alte Version gelöscht: " + m_store + "/sub/tief/d b.txt.00002.bkz"));
}

// The fault: "Anz=1" deleted every new version in the run that wrote it,
// so the store held only the first state ever saved.
TEST_F(PruneTest, CountOfOneOrLessKeepsTheNewest)
{
    // Two folders, so each count is pruned on its own series through the subfolder argument.
    versions("/null", "a.txt", 1, 4);
    versions("/eins", "a.txt", 1, 4);
    PruneTree(run, m_store, "/null", kPolicyByCount, 0, 0);
    // Both count 0 and count 1 leave exactly 00001 and 00004.
    PruneTree(run, m_store, "/eins", kPolicyByCount, 1, 0);
    EXPECT_EQ(filesBelow(m_store), (std::vector<std::string>{"eins/a.txt.00001.bkz", "eins/a.txt.00004.bkz",
                                                              "null/a.txt.00001.bkz", "null/a.txt.00004.bkz"}));
}

TEST_F(PruneTest, ByAgeKeepsFirstAndNewest)
{
    // Old enough that every file dated this way falls before a 30-day limit from kToday.
    const LocalDateTime old{2025, 12, 1, 8, 0, 0};
    versions("", "a.txt", 1, 4, old);
    // Rewrites 00003 with a date inside the 30 days (threshold 16.05.2026), so only 00002 goes in
    // the first pass.
    writeFile(m_store + "/" + VersionName("a.txt", 3), "v", {2026, 6, 1, 0, 0, 0});
    PruneTree(run, m_store, "", kPolicyByAge, 0, 30);
    EXPECT_EQ(filesBelow(m_store),
              (std::vector<std::string>{"a.txt.00001.bkz", "a.txt.00003.bkz", "a.txt.00004.bkz"}));

    // A day later in the clock's eyes, the same rule with 0 days.
    m_clock.set({2026, 6, 2, 12, 0, 0});
    // The clock now reads 02.06.2026 12:00 and the limit is 02.06.2026 00:00, so 00003, dated
    // 01.06.2026, goes; 00001 and the newest stay as always.
    PruneTree(run, m_store, "", kPolicyByAge, 0, 0);
    EXPECT_EQ(filesBelow(m_store), (std::vector<std::string>{"a.txt.00001.bkz", "a.txt.00004.bkz"}));
}

TEST_F(PruneTest, SingleSeriesEntryPoints)
{
    versions("/x", "a b.txt", 1, 5);
    versions("/x", "c.txt", 1, 5);
    // PruneFileVersions takes the store and the 00001 file's path inside it, while PruneVersions
    // takes the 00001 file's full path; count 2 leaves 00001 and 00005 of "a b.txt".
    PruneFileVersions(run, m_store, "/x/" + VersionName("a b.txt", 1), kPolicyByCount, 2, 0);
    PruneVersions(run, m_store + "/x/" + VersionName("c.txt", 1), kPolicyByCount, 4, 0);
    EXPECT_EQ(filesBelow(m_store + "/x"),
              (std::vector<std::string>{"a b.txt.00001.bkz", "a b.txt.00005.bkz", "c.txt.00001.bkz",
                                        "c.txt.00003.bkz", "c.txt.00004.bkz", "c.txt.00005.bkz"}));
    // Both calls together add three to the counter.
    EXPECT_EQ(run.copyCounter, 3);
    // The first status line is "1", two blanks, then the full path of the series' 00001 file.
    EXPECT_EQ(statuses.front(), "1  " + m_store + "/x/" + VersionName("a b.txt", 1));
}

TEST_F(PruneTest, FailedDeleteLogsTheSeriesAndGoesOn)
{
    versions("", "a.txt", 1, 4);
    versions("", "b.txt", 1, 4);
    // Only removing a.txt.00002.bkz fails, with EACCES; ScopedFileSystem routes file operations
    // through `faulty` until the end of the test.
    FaultyFileSystem faulty;
    faulty.failOn(FaultyFileSystem::Op::RemoveFile, "a.txt.00002.bkz", EACCES);
    ScopedFileSystem use(faulty);

    PruneTree(run, m_store, "", kPolicyByCount, 1, 0);

    // The error line names the series by its 00001 file, not by the file that failed to go.
    const auto error = std::find(log.lines.begin(), log.lines.end(), "FEHLER bei: " + m_store + "/a.txt.00001.bkz");
    ASSERT_NE(error, log.lines.end()) << ::testing::PrintToString(log.lines);
    ASSERT_NE(error + 1, log.lines.end());
    // rfind with position 0 checks that the line after the error line starts with the reason
    // prefix.
    EXPECT_EQ(error[1].rfind("Grund: ", 0), 0u) << error[1];
    EXPECT_EQ(run.pruneFailed, 1u);
    // a.txt.00003 is still deleted after the failure on 00002, and b.txt is pruned as usual, so
    // one failure stops neither the series nor the walk.
    EXPECT_EQ(filesBelow(m_store), (std::vector<std::string>{"a.txt.00001.bkz", "a.txt.00002.bkz", "a.txt.00004.bkz",
                                                              "b.txt.00001.bkz", "b.txt.00004.bkz"}));
}

// A store root with a blank: version files lie below its "¯" form, plain
// copies below the root as written. PruneStore prunes the series of both
// forms and leaves the plain copies alone; a root without a blank is walked
// once.
TEST_F(PruneTest, StoreRootWithABlankIsPrunedInBothForms)
{
    const std::string root = m_dir + "/Meine Sicherung";
    // The version form of the root; the assert makes sure the blank really changes the name,
    // otherwise both roots would be one folder.
    const std::string versioned = EncodeSpaces(root);
    ASSERT_NE(versioned, root);
    for (int n = 1; n <= 5; ++n) {
        writeFile(versioned + "/$/x/" + VersionName("a.txt", n), "v", {2026, 1, 1, 0, 0, 0});
        writeFile(root + "/$/x/" + VersionName("b.txt", n), "v", {2026, 1, 1, 0, 0, 0});
    }
    writeFile(root + "/$/x/kopie.txt", "plain", {2020, 1, 1, 0, 0, 0});

    // Count 2 leaves 00001 and 00005 in each series, and the plain copy below the root as written
    // stays.
    PruneStore(run, root, kPolicyByCount, 2, 0);

    EXPECT_EQ(filesBelow(versioned), (std::vector<std::string>{"$/x/a.txt.00001.bkz", "$/x/a.txt.00005.bkz"}));
    EXPECT_EQ(filesBelow(root),
              (std::vector<std::string>{"$/x/b.txt.00001.bkz", "$/x/b.txt.00005.bkz", "$/x/kopie.txt"}));
    // StoreRoots lists the root as written first, then its encoded form.
    EXPECT_EQ(StoreRoots(root), (std::vector<std::string>{root, versioned}));

    // The counter is reset so the next check counts only the walk over m_store.
    run.copyCounter = 0;
    versions("/y", "c.txt", 1, 3);
    PruneStore(run, m_store, kPolicyByCount, 1, 0);
    EXPECT_EQ(filesBelow(m_store + "/y"), (std::vector<std::string>{"c.txt.00001.bkz", "c.txt.00003.bkz"}));
    // A root without a blank yields a single root, so the one series is visited once and adds two;
    // a second walk would add four.
    EXPECT_EQ(run.copyCounter, 2) << "one walk, two per series";
    EXPECT_EQ(StoreRoots(m_store), std::vector<std::string>{m_store});
}

// checkAgeClock compares now with the newest version date and the last run date; a default
// LocalDateTime stands for "not known" and raises no doubt.
TEST(AgeClock, Table)
{
    const LocalDateTime now{2026, 6, 15, 14, 30, 0};
    struct Case {
        const char* name;
        LocalDateTime newest;
        LocalDateTime lastRun;
        AgeClock expected;
    };
    const Case cases[] = {
        {"nothing known", {}, {}, AgeClock::Plausible},
        {"yesterday's run, versions from last week", {2026, 6, 8, 9, 0, 0}, {2026, 6, 14, 14, 30, 0},
         AgeClock::Plausible},
        {"a version a few hours ahead (another host's clock)", {2026, 6, 15, 20, 0, 0}, {}, AgeClock::Plausible},
        {"clock behind the newest version", {2026, 6, 17, 9, 0, 0}, {}, AgeClock::BeforeNewestVersion},
        {"last run 31 days ago", {}, {2026, 5, 15, 14, 30, 0}, AgeClock::Plausible},
        {"clock a year ahead", {2025, 6, 1, 9, 0, 0}, {2025, 6, 14, 14, 30, 0}, AgeClock::FarAfterLastRun},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkAgeClock(now, c.newest, c.lastRun), c.expected) << c.name;
}

// The fault: with the clock a year ahead for one run, age pruning deleted
// versions of the last days without a line; with the clock behind it ran
// on a "today" that was not. The PURGE step skips age pruning with a line
// then, and names every deletion otherwise.
TEST_F(PruneTest, AgePruningTrustsOnlyAPlausibleClock)
{
    // `left` is how many of the six files remain, and `line` is a prefix of the last log line.
    struct Case {
        const char* name;
        LocalDateTime now;
        LocalDateTime lastRun;
        std::size_t left;
        const char* line;
    };
    const Case cases[] = {
        {"plausible", kToday, {2026, 6, 14, 7, 0, 0}, 2, "Versionenkontrolle: 4 alte Versionen gelöscht"},
        {"a year ahead", {2027, 6, 15, 14, 30, 0}, {2026, 6, 14, 7, 0, 0}, 6,
         "Versionenkontrolle nach Alter übersprungen: die Uhr (15.06.2027 14:30:00) steht mehr als 31 Tage nach der "
         "letzten Sicherung (14.06.2026 07:00:00)"},
        {"behind", {2026, 5, 1, 14, 30, 0}, {}, 6,
         "Versionenkontrolle nach Alter übersprungen: die Uhr (01.05.2026 14:30:00) steht vor dem Datum der neuesten "
         "Version (14.06.2026 10:00:00, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same six files and an empty log, so left and the line count
        // belong to this case alone.
        std::filesystem::remove_all(m_store);
        log.lines.clear();
        // 00001 to 00005 are old, and 00006 is dated the day before kToday; it is also the newest
        // version date that checkAgeClock sees.
        versions("/x", "a.txt", 1, 5, {2026, 3, 1, 9, 0, 0});
        versions("/x", "a.txt", 6, 6, {2026, 6, 14, 10, 0, 0});
        m_clock.set(c.now);
        // Ten days from kToday gives a limit of 05.06.2026, so a plausible clock deletes 00002 to
        // 00005. The other two cases leave all six: a clock more than 31 days after lastRun, or a
        // clock before 00006.
        PruneStore(run, m_store, kPolicyByAge, 0, 10, c.lastRun);
        EXPECT_EQ(filesBelow(m_store).size(), c.left);
        ASSERT_FALSE(log.lines.empty());
        // Only a prefix is compared; the "behind" line goes on after the comma with text this test
        // does not pin.
        EXPECT_EQ(log.lines.back().rfind(c.line, 0), 0u) << log.lines.back();
        // Seven minus the files left: four deletions plus the summary when pruning ran, and only
        // the skip line when it did not.
        EXPECT_EQ(log.lines.size(), 7u - c.left);  // a line per deletion, and the last line
    }
}

TEST_F(PruneTest, AbortAndUnlimited)
{
    versions("", "a.txt", 1, 4);
    // Unlimited deletes nothing and, as the zero count at the end shows, visits no series.
    PruneTree(run, m_store, "", kPolicyUnlimited, 1, 0);
    // With an abort pending, the by-count walk stops before it visits any series, so all four
    // files stay.
    run.ctx.abortRequested = [] { return true; };
    PruneTree(run, m_store, "", kPolicyByCount, 1, 0);
    EXPECT_EQ(filesBelow(m_store).size(), 4u);
    EXPECT_EQ(run.copyCounter, 0);
}

}  // namespace
}  // namespace tessaro::store_test
