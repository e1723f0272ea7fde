// Making up missed runs: the decision table and the start/wake-up sequence
// with an injected clock.

#include <gtest/gtest.h>

#include <filesystem>

#include "run/catch_up.h"
#include "run/set_status.h"
#include "tests/support/test_host.h"

using namespace tessaro;

namespace {

LocalDateTime at(int hour, int minute, int second = 0, int day = 16)
{
    return {2026, 12, day, hour, minute, second};
}

struct CatchUpCase {
    const char* schedule;
    const char* offset;
    const char* lastRun;
    LocalDateTime now;
    bool due;
};

void PrintTo(const CatchUpCase& c, std::ostream* os)
{
    *os << '"' << c.schedule << "\" offset \"" << c.offset << "\" last \"" << c.lastRun << "\" now "
        << formatGerman(c.now);
}

class CatchUpTable : public testing::TestWithParam<CatchUpCase> {};

TEST_P(CatchUpTable, Decides)
{
    const CatchUpCase& c = GetParam();
    EXPECT_EQ(catchUpDue(c.schedule, c.offset, c.lastRun, c.now), c.due);
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, CatchUpTable,
    testing::Values(
        // Daily: today's due minute passed and no run today.
        CatchUpCase{"täglich um 7:00", "00", "15.12.2026 07:00:04", at(9, 0), true},
        CatchUpCase{"täglich um 7:00", "00", "16.12.2026 06:30:00", at(9, 0), false},  // ran today, before 07:00
        CatchUpCase{"täglich um 7:00", "00", "16.12.2026 07:00:04", at(9, 0), false},
        CatchUpCase{"täglich um 7:00", "00", "15.12.2026 07:00:04", at(6, 59, 59), false},  // not yet due
        CatchUpCase{"täglich um 7:00", "00", "15.12.2026 07:00:04", at(7, 0, 30), false},   // the scheduler's minute
        CatchUpCase{"täglich um 7:00", "00", "15.12.2026 07:00:04", at(7, 1), true},
        CatchUpCase{"täglich um 7:00", "30", "15.12.2026 07:30:00", at(7, 20), false},
        CatchUpCase{"täglich um 7:00", "30", "15.12.2026 07:30:00", at(7, 31), true},
        CatchUpCase{"täglich um 23:00", "00", "14.12.2026 23:00:00", at(0, 30), false},  // yesterday's is not made up
        CatchUpCase{"täglich um 7:00", "00", "-----", at(9, 0), true},
        CatchUpCase{"täglich um 7:00", "00", "", at(9, 0), true},
        CatchUpCase{"täglich um 7:00", "00", "gestern", at(9, 0), true},  // unreadable: no run
        CatchUpCase{"täglich um 7:00", "x5", "-----", at(9, 0), false},   // offset that matches no minute
        // Hourly and 15 minutes: the last due minute before now passed since the last run.
        CatchUpCase{"stündlich", "15", "16.12.2026 06:15:03", at(9, 40), true},
        CatchUpCase{"stündlich", "15", "16.12.2026 09:15:03", at(9, 40), false},
        CatchUpCase{"stündlich", "15", "16.12.2026 08:15:03", at(9, 10), false},  // 09:15 not yet due
        CatchUpCase{"stündlich", "15", "15.12.2026 23:15:00", at(0, 5), false},   // over midnight
        CatchUpCase{"stündlich", "15", "15.12.2026 22:15:00", at(0, 5), true},
        CatchUpCase{"15min", "00", "16.12.2026 09:00:10", at(9, 20), true},
        CatchUpCase{"15min", "00", "16.12.2026 09:15:10", at(9, 20), false},
        CatchUpCase{"15min", "00", "16.12.2026 09:00:10", at(9, 15, 20), false},  // the scheduler's minute
        // Never due.
        CatchUpCase{"1h", "00", "-----", at(9, 0), false}, CatchUpCase{"", "00", "-----", at(9, 0), false}));

class CatchUpSequence : public testing::Test {
protected:
    CatchUpSequence() : clock(at(6, 50)), scheduler(clock), catchUp(clock)
    {
        set.edIntervall = "täglich um 7:00";
        set.mi = "00";
        set.EdZul = "15.12.2026 07:00:04";
    }

    // The scheduler timer's asks from the clock's time, every five seconds,
    // `count` times; how many offered a run.
    int ticks(int count, bool nachholen = true)
    {
        int offered = 0;
        for (int i = 0; i < count; ++i) {
            if (checkScheduleWithCatchUp(scheduler, catchUp, set, setFile, nachholen))
                ++offered;
            clock.advanceSeconds(Scheduler::kCheckIntervalMs / 1000);
        }
        return offered;
    }

    FixedClock clock;
    Scheduler scheduler;
    CatchUp catchUp;
    BackupSet set;
    std::string setFile;  // empty: no status, "Last=" counts
};

TEST_F(CatchUpSequence, SleptThroughTheDailyRunWokeAtNineOneOffer)
{
    EXPECT_EQ(ticks(3), 0);  // started 06:50: nothing missed yet
    clock.set(at(9, 0, 2));  // asleep from 06:50 to 09:00
    EXPECT_EQ(ticks(30), 1);
    clock.set(at(11, 0));  // another sleep, and still no run today (the countdown was cancelled)
    EXPECT_EQ(ticks(3), 1);
}

TEST_F(CatchUpSequence, AlreadyRanTodayNoOffer)
{
    set.EdZul = "16.12.2026 06:40:00";
    EXPECT_EQ(ticks(3), 0);
    clock.set(at(9, 0, 2));
    EXPECT_EQ(ticks(30), 0);
}

// The fault: a run that saved nothing today still wrote "Last=", so the
// missed run was not made up. The last run that saved counts.
TEST_F(CatchUpSequence, RanTodayButSavedNothingIsMadeUp)
{
    const std::string dir = test::makeTempDir("tessaro-catchup");
    ASSERT_FALSE(dir.empty());
    setFile = dir + "/Buero.set";
    set.EdZul = "16.12.2026 06:40:00";
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) { setLastSavedRun(s, "15.12.2026 07:00:04"); }));
    EXPECT_EQ(ticks(3), 0);
    clock.set(at(9, 0, 2));
    EXPECT_EQ(ticks(30), 1);
    std::filesystem::remove_all(test::fsPath(dir));
}

TEST_F(CatchUpSequence, HourlyMissedThreeCatchesUpOne)
{
    set.edIntervall = "stündlich";
    set.mi = "15";
    set.EdZul = "16.12.2026 06:15:02";
    EXPECT_EQ(ticks(3), 0);  // 06:50: the last due minute 06:15 was run
    clock.set(at(9, 40));    // 07:15, 08:15 and 09:15 slept through
    EXPECT_EQ(ticks(30), 1);
}

TEST_F(CatchUpSequence, ProgramStartAfterTheDueMinuteOffersAtOnce)
{
    clock.set(at(8, 0));
    EXPECT_EQ(ticks(30), 1);
}

TEST_F(CatchUpSequence, OffOrInTheDueMinuteOnlyTheSchedulerRuns)
{
    // Setting off: exactly the scheduler, nothing made up.
    EXPECT_EQ(ticks(3, false), 0);
    clock.set(at(9, 0, 2));
    EXPECT_EQ(ticks(30, false), 0);
    clock.set(at(7, 0, 1, 17));  // next day in the due minute: one run, not two
    EXPECT_EQ(ticks(30, false), 1);

    CatchUp fresh(clock);
    Scheduler scheduler2(clock);
    clock.set(at(7, 0, 1, 18));  // woke in the due minute with the setting on
    int offered = 0;
    for (int i = 0; i < 30; ++i, clock.advanceSeconds(5))
        offered += checkScheduleWithCatchUp(scheduler2, fresh, set, setFile, true) ? 1 : 0;
    EXPECT_EQ(offered, 1);
}

}  // namespace
