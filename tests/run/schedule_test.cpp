// The scheduler's decisions: the due table, the offset written back, the
// dialog texts, and one run per due minute whatever the phase of the ticks.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run/schedule.h"

using namespace tessaro;

namespace {

LocalDateTime at(int hour, int minute, int second = 0, int day = 5)
{
    return {2019, 3, day, hour, minute, second};
}

struct DueCase {
    const char* schedule;
    const char* offset;
    LocalDateTime time;
    bool due;
};

void PrintTo(const DueCase& c, std::ostream* os)
{
    *os << '"' << c.schedule << "\" offset \"" << c.offset << "\" at " << formatGermanTime(c.time);
}

class DueTable : public testing::TestWithParam<DueCase> {};

TEST_P(DueTable, DecidesByTextOffsetAndTime)
{
    const DueCase& c = GetParam();
    EXPECT_EQ(isScheduleDue(c.schedule, c.offset, c.time), c.due);
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, DueTable,
    testing::Values(
        // Daily: the hour of the text and the offset; the text's own minutes
        // are ignored, and the whole minute is due.
        DueCase{"täglich um 7:00", "00", at(7, 0, 0), true}, DueCase{"täglich um 7:00", "00", at(7, 0, 59), true},
        DueCase{"täglich um 7:00", "00", at(6, 59, 59), false}, DueCase{"täglich um 7:00", "00", at(7, 1, 0), false},
        DueCase{"täglich um 7:00", "00", at(19, 0, 0), false}, DueCase{"täglich um 7:00", "30", at(7, 30, 5), true},
        DueCase{"täglich um 7:00", "30", at(7, 0, 0), false}, DueCase{"täglich um 07:00", "30", at(7, 30, 5), true},
        DueCase{"täglich um 07:45", "00", at(7, 0, 0), true}, DueCase{"täglich um 07:45", "00", at(7, 45, 0), false},
        DueCase{"täglich um 07:45", "30", at(7, 30, 0), true}, DueCase{"täglich um 5:00", "00", at(5, 0, 0), true},
        DueCase{"täglich um 5:00", "00", at(15, 0, 0), false}, DueCase{"täglich um 23:00", "55", at(23, 55, 1), true},
        DueCase{"täglich um 5:00", "5", at(5, 5, 0), true},     // one digit: "05"
        DueCase{"täglich um 5:00", "", at(5, 0, 0), false},     // "" becomes "0": no minute
        DueCase{"täglich um 5:00", "005", at(5, 5, 0), false},  // too long: no minute
        DueCase{"täglich um 5", "00", at(5, 0, 0), false},      // no ":00" to drop
        DueCase{"täglich", "00", at(0, 0, 0), false},
        DueCase{"Täglich um 5:00", "00", at(5, 0, 0), false},  // case matters
        // Hourly: the minute equals the offset.
        DueCase{"stündlich", "05", at(14, 5, 30), true}, DueCase{"stündlich", "5", at(0, 5, 0), true},
        DueCase{"stündlich", "5", at(5, 0, 0), false}, DueCase{"stündlich", "00", at(9, 0, 0), true},
        DueCase{"stündlich", "00", at(9, 1, 0), false},
        DueCase{"stündlich ", "00", at(9, 0, 0), false},  // exactly the word
        // Quarter-hourly: 00, 15, 30, 45 whatever the offset.
        DueCase{"15min", "07", at(10, 0, 0), true}, DueCase{"15min", "07", at(10, 15, 59), true},
        DueCase{"15min", "07", at(10, 30, 0), true}, DueCase{"15min", "07", at(10, 45, 0), true},
        DueCase{"15min", "07", at(10, 7, 0), false}, DueCase{"15min", "", at(10, 16, 0), false},
        // Unknown texts never.
        DueCase{"1h", "00", at(0, 0, 0), false}, DueCase{"1h", "00", at(1, 0, 0), false},
        DueCase{"", "00", at(0, 0, 0), false}, DueCase{"", "", at(0, 0, 0), false}));

TEST(MinuteOffset, OneDigitGetsALeadingZeroForDailyAndHourlyOnly)
{
    struct Case {
        const char* schedule;
        const char* offset;
        const char* written;
    };
    for (const Case& c : {Case{"stündlich", "5", "05"}, Case{"täglich um 5:00", "7", "07"}, Case{"stündlich", "", "0"},
                          Case{"stündlich", "05", "05"}, Case{"stündlich", "123", "123"}, Case{"15min", "5", "5"},
                          Case{"1h", "5", "5"}})
        EXPECT_EQ(normalizedMinuteOffset(c.schedule, c.offset), c.written) << c.schedule << " / " << c.offset;
}

TEST(Scheduler, WritesTheOffsetBackAndServesTheDueMinute)
{
    FixedClock clock(at(8, 5, 0));
    Scheduler scheduler(clock);
    BackupSet set;
    set.edIntervall = "stündlich";
    set.mi = "5";
    EXPECT_TRUE(scheduler.check(set));
    EXPECT_EQ(set.mi, "05");
    EXPECT_EQ(scheduler.lastServedMinute(), at(8, 5, 0));

    // Not due: the offset is still written back.
    clock.set(at(8, 6, 0));
    set.mi = "7";
    EXPECT_FALSE(scheduler.check(set));
    EXPECT_EQ(set.mi, "07");
}

TEST(Scheduler, EachDueMinuteOnceAcrossDaysAndClockSteps)
{
    FixedClock clock(at(7, 0, 1));
    Scheduler scheduler(clock);
    BackupSet set;
    set.edIntervall = "täglich um 7:00";
    set.mi = "00";
    EXPECT_TRUE(scheduler.check(set));
    EXPECT_FALSE(scheduler.check(set));  // a nested ask in the same second
    clock.set(at(6, 59, 58));            // the clock is set back a little
    EXPECT_FALSE(scheduler.check(set));
    clock.set(at(7, 0, 2));
    EXPECT_FALSE(scheduler.check(set));  // still the minute served
    clock.set(at(7, 0, 1, 6));           // the next day
    EXPECT_TRUE(scheduler.check(set));
}

// Tick times in milliseconds after 06:50:00; each tick asks the scheduler
// at the clock's whole second. Returns how often each minute was served.
std::map<std::string, int> served(const std::string& schedule, const std::string& offset,
                                  const std::vector<long>& ticksMs)
{
    const LocalDateTime start = at(6, 50, 0);
    FixedClock clock(start);
    Scheduler scheduler(clock);
    BackupSet set;
    set.edIntervall = schedule;
    set.mi = offset;
    std::map<std::string, int> minutes;
    for (long ms : ticksMs) {
        clock.set(start);
        clock.advanceSeconds(ms / 1000);
        if (scheduler.check(set))
            ++minutes[formatGermanTime(clock.now()).substr(0, 5)];
    }
    return minutes;
}

// hh:mm:ss.mmm as milliseconds after 06:50:00.
long ms(int hour, int minute, int second, int milli = 0)
{
    return (((hour - 6) * 60L + minute - 50) * 60 + second) * 1000 + milli;
}

TEST(SchedulerDrift, TwoTicksInTheDueMinuteRunOnce)
{
    // 07:00:00.0 and 07:00:59.9: a gap of 59.9 s inside the due minute.
    const auto m = served("täglich um 7:00", "00", {ms(6, 59, 59, 900), ms(7, 0, 0), ms(7, 0, 59, 900), ms(7, 1, 0)});
    EXPECT_EQ(m, (std::map<std::string, int>{{"07:00", 1}}));
}

TEST(SchedulerDrift, AMinuteTickCanStepOverTheDueMinute)
{
    // Why the window asks more often than once a minute: ticks at
    // 06:59:59.9 and 07:01:00.0 (a gap of 60.1 s) never see 07:00.
    EXPECT_TRUE(served("täglich um 7:00", "00", {ms(6, 59, 59, 900), ms(7, 1, 0)}).empty());
    // The same stretch asked at the window's interval does, also when the
    // event loop was busy from 06:59:59.9 to 07:00:50 and the ticks due
    // meanwhile came as one late tick.
    std::vector<long> ticks{ms(6, 59, 59, 900), ms(7, 0, 50)};
    for (long t = ms(7, 0, 50) + Scheduler::kCheckIntervalMs; t < ms(7, 1, 1); t += Scheduler::kCheckIntervalMs)
        ticks.push_back(t);
    EXPECT_EQ(served("täglich um 7:00", "00", ticks), (std::map<std::string, int>{{"07:00", 1}}));
}

TEST(SchedulerDrift, ExactlyOncePerDueMinuteAtEveryPhase)
{
    struct Case {
        const char* schedule;
        const char* offset;
        std::map<std::string, int> expected;
    };
    const Case cases[] = {
        {"15min", "00", {{"07:00", 1}, {"07:15", 1}, {"07:30", 1}, {"07:45", 1}}},
        {"täglich um 7:00", "30", {{"07:30", 1}}},
        {"stündlich", "5", {{"07:05", 1}}},
        {"1h", "00", {}},
    };
    // The interval alternates 100 ms short and 100 ms long (a timer that
    // drifts both ways), and the first tick moves through a whole interval.
    for (const Case& c : cases) {
        for (long phase = 0; phase < Scheduler::kCheckIntervalMs; phase += 370) {
            std::vector<long> ticks;
            bool shortGap = true;
            for (long t = ms(6, 55, 0) + phase; t < ms(7, 50, 0); shortGap = !shortGap) {
                ticks.push_back(t);
                t += Scheduler::kCheckIntervalMs + (shortGap ? -100 : 100);
            }
            EXPECT_EQ(served(c.schedule, c.offset, ticks), c.expected) << c.schedule << " phase " << phase;
        }
    }
}

TEST(ScheduleDialogTexts, DailyHourAndTextRoundTrip)
{
    struct Case {
        const char* schedule;
        std::optional<std::string> hour;
    };
    for (const Case& c : {Case{"täglich um 07:00", "7"}, Case{"täglich um 7:00", "7"}, Case{"täglich um 23:00", "23"},
                          Case{"täglich um 00:00", "0"}, Case{"täglich um  5:00", "5"},
                          Case{"täglich um xx:00", std::nullopt}, Case{"täglich um 7", std::nullopt},
                          Case{"täglich um :00", std::nullopt}, Case{"täglich um 7 :00", std::nullopt}})
        EXPECT_EQ(dailyScheduleHour(c.schedule), c.hour) << c.schedule;

    std::string bad;
    EXPECT_FALSE(dailyScheduleHour("täglich um xx:00", &bad));
    EXPECT_EQ(bad, "xx");

    // What the dialog writes back is due at the same hour as what it read.
    const std::string written = dailyScheduleText(*dailyScheduleHour("täglich um 07:00"));
    EXPECT_EQ(written, "täglich um 7:00");
    EXPECT_TRUE(isScheduleDue(written, "00", at(7, 0, 0)));
}

// The next run comes from the scheduler's own rule, so a schedule the
// scheduler never serves has none, and every next run is a due minute.
TEST(NextRun, FromTheSchedulersRule)
{
    const LocalDateTime now{2026, 12, 16, 22, 36, 41};
    struct Case {
        const char* schedule;
        const char* offset;
        std::optional<LocalDateTime> next;
    };
    const Case cases[] = {
        {"täglich um 22:00", "00", LocalDateTime{2026, 12, 17, 22, 0, 0}},   // today's minute is past
        {"täglich um 22:00", "45", LocalDateTime{2026, 12, 16, 22, 45, 0}},  // offset still ahead today
        {"täglich um 22:00", "36", LocalDateTime{2026, 12, 17, 22, 36, 0}},  // the minute at hand is not "next"
        {"täglich um 7:00", "5", LocalDateTime{2026, 12, 17, 7, 5, 0}},      // one-digit hour and offset
        {"stündlich", "30", LocalDateTime{2026, 12, 16, 23, 30, 0}},
        {"stündlich", "40", LocalDateTime{2026, 12, 16, 22, 40, 0}},
        {"15min", "17", LocalDateTime{2026, 12, 16, 22, 45, 0}},
        {"täglich um 23:00", "30", LocalDateTime{2026, 12, 16, 23, 30, 0}},
        {"stündlichx", "00", std::nullopt},
        {"1h", "00", std::nullopt},
        {"", "00", std::nullopt},
        {"täglich um 25:00", "00", std::nullopt},
        {"stündlich", "75", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.schedule) + " / " + c.offset);
        const auto next = nextScheduledRun(c.schedule, c.offset, now);
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(scheduleEverRuns(c.schedule, c.offset), c.next.has_value());
        if (next) {
            EXPECT_TRUE(isScheduleDue(c.schedule, c.offset, *next));
        }
    }
    // Across the turn of the year.
    EXPECT_EQ(nextScheduledRun("täglich um 0:00", "00", {2026, 12, 31, 23, 59, 59}),
              (LocalDateTime{2027, 1, 1, 0, 0, 0}));
    // Every text the field offers runs.
    for (const std::string& offered : offeredScheduleTexts())
        EXPECT_TRUE(scheduleEverRuns(offered, "00")) << offered;
    EXPECT_EQ(neverRunsText("stündlichx", "00"),
              "Zeitplan \"stündlichx\" wird nie ausgeführt: dieses Sicherungsset wird nicht nach Zeitplan gesichert");
}

TEST(MailTime, FollowsTheScheduleKind)
{
    const MailTimeSetting daily = mailTimeForSchedule("täglich um 5:00");
    EXPECT_EQ(daily.EZOpt, kEZOptEveryRun);
    EXPECT_FALSE(daily.EZOptEnabled);
    EXPECT_EQ(daily.uz, "");
    EXPECT_FALSE(daily.uzEnabled);
    for (const char* other : {"stündlich", "15min", "1h", ""}) {
        const MailTimeSetting m = mailTimeForSchedule(other);
        EXPECT_EQ(m.EZOpt, kEZOptDaily) << other;
        EXPECT_TRUE(m.EZOptEnabled) << other;
        EXPECT_EQ(m.uz, "00") << other;
        EXPECT_TRUE(m.uzEnabled) << other;
    }
}

}  // namespace
