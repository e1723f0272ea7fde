// The warning when backups stop: the threshold, the record beside the set,
// and what the windows are told, with an injected clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "report/warning_mail.h"
#include "run/overdue_warning.h"
#include "tests/support/test_host.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

// Days of December 2026, by default at 10:00.
LocalDateTime day(int d, int hour = 10, int minute = 0, int second = 0)
{
    return {2026, 12, d, hour, minute, second};
}

// Each test gets its own temporary directory with a set file holding a single "[Ziel]" section, so
// a test can check that the set file itself is never rewritten; TearDown deletes the directory.
class OverdueTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = test::slashes(test::makeTempDir("tessaro-overdue"));
        ASSERT_FALSE(dir.empty());
        setFile = dir + "/Buero.set";
        // Binary mode keeps "\r\n" exactly as written for the byte comparison after the runs.
        std::ofstream(setFile, std::ios::binary) << "[Ziel]\r\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    RunOutcome outcome(RunEnd end)
    {
        RunOutcome o;
        o.end = end;
        return o;
    }

    std::string dir;
    std::string setFile;
};

TEST_F(OverdueTest, WarnsAtTheThresholdAndNotBefore)
{
    SuccessRecord r;
    r.lastSuccess = day(1);
    struct Case {
        int warnDays;
        LocalDateTime now;
        bool overdue;
    };
    // Last success 01.12 at 10:00: with 14 days the warning starts at 15.12 10:00:00 sharp and not
    // one second earlier; 0 days turns it off.
    const Case cases[] = {
        {14, day(15, 9, 59, 59), false},
        {14, day(15, 10, 0, 0), true},
        {14, day(20), true},
        {1, day(1, 23, 59), false},
        {1, day(2), true},
        {0, day(31), false},  // off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatGerman(c.now));
        EXPECT_EQ(overdueState(r, c.warnDays, c.now).overdue, c.overdue);
    }
    // From 01.12 10:00 to 20.12 12:00 is 19 whole days, and the text names the last success with
    // date and time.
    const OverdueState s = overdueState(r, 14, day(20, 12));
    EXPECT_EQ(s.days, 19);
    EXPECT_EQ(s.text, "Warnung: seit 19 Tagen keine erfolgreiche Datensicherung (zuletzt am 01.12.2026 10:00:00)");

    // No success on record: counted from when the watch began; no dates: nothing.
    SuccessRecord watched;
    // With only watchedSince, 3 days from 01.12 10:00 is due at 04.12 10:00, and the text gives
    // the date without a time.
    watched.watchedSince = day(1);
    EXPECT_FALSE(overdueState(watched, 3, day(4, 9)).overdue);
    EXPECT_EQ(overdueState(watched, 3, day(4, 10)).text, "Warnung: seit dem 01.12.2026 keine erfolgreiche Datensicherung");
    EXPECT_FALSE(overdueState(SuccessRecord{}, 3, day(31)).overdue);
}

TEST_F(OverdueTest, OnlyRunsThatSavedEverythingCountAsSuccess)
{
    // Off: nothing is written beside the set.
    ASSERT_TRUE(noteRunForWarning(setFile, 0, outcome(RunEnd::Completed), day(1), day(1)));
    // With 0 warning days no record file is created beside the set.
    EXPECT_FALSE(fs::exists(successRecordPath(setFile)));

    // On a completed run, lastSuccess takes the fourth argument and watchedSince the fifth.
    ASSERT_TRUE(noteRunForWarning(setFile, 7, outcome(RunEnd::Completed), day(1, 7), day(1, 7, 5)));
    auto r = readSuccessRecord(setFile);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastSuccess, day(1, 7));
    EXPECT_EQ(r->watchedSince, day(1, 7, 5));

    // Every other end leaves lastSuccess unchanged, including a run that completed with errors.
    for (RunEnd end : {RunEnd::CompletedWithErrors, RunEnd::NoUsableTarget, RunEnd::AbortedByUser, RunEnd::Failed,
                       RunEnd::Declined, RunEnd::RefusedRunning}) {
        ASSERT_TRUE(noteRunForWarning(setFile, 7, outcome(end), day(2, 7), day(2, 7, 5)));
        EXPECT_EQ(readSuccessRecord(setFile)->lastSuccess, day(1, 7));
    }
    ASSERT_TRUE(noteRunForWarning(setFile, 7, outcome(RunEnd::Completed), day(3, 7), day(3, 7, 5)));
    EXPECT_EQ(readSuccessRecord(setFile)->lastSuccess, day(3, 7));
    // A later success moves lastSuccess but keeps the watchedSince from the first record.
    EXPECT_EQ(readSuccessRecord(setFile)->watchedSince, day(1, 7, 5));
    // The set file itself is left as it was.
    std::ifstream in(setFile, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "[Ziel]\r\n");
}

TEST_F(OverdueTest, WatchTellsBalloonAndMailOnceADay)
{
    // The injected clock sets the time at which each check judges the threshold and the day.
    FixedClock clock(day(1, 8));
    OverdueWatch watch(clock);

    // Off: nothing read, nothing written.
    EXPECT_FALSE(watch.check(setFile, 0, true).overdue);
    EXPECT_FALSE(fs::exists(successRecordPath(setFile)));

    // First look: the watch begins now.
    EXPECT_FALSE(watch.check(setFile, 2, true).overdue);
    // The first check with the warning on starts the watch at the clock's time, 01.12 08:00, so 2
    // days are reached at 03.12 08:00.
    EXPECT_EQ(readSuccessRecord(setFile)->watchedSince, day(1, 8));

    clock.set(day(3, 7, 59, 59));
    EXPECT_FALSE(watch.check(setFile, 2, true).overdue);
    clock.set(day(3, 8));
    auto a = watch.check(setFile, 2, true);
    EXPECT_TRUE(a.overdue);
    EXPECT_TRUE(a.showBalloon);
    EXPECT_TRUE(a.sendMail);
    EXPECT_EQ(a.text, "Warnung: seit dem 01.12.2026 keine erfolgreiche Datensicherung");
    // After mailSent, a later check the same day asks for neither balloon nor mail.
    watch.mailSent(setFile);

    clock.set(day(3, 18));
    a = watch.check(setFile, 2, true);
    EXPECT_TRUE(a.overdue);
    EXPECT_FALSE(a.showBalloon);
    EXPECT_FALSE(a.sendMail);

    // A restart the same day: the balloon again, no second mail.
    OverdueWatch restarted(clock);
    // A new watch object shows the balloon again, while the mail already sent that day is still
    // remembered.
    a = restarted.check(setFile, 2, true);
    EXPECT_TRUE(a.showBalloon);
    EXPECT_FALSE(a.sendMail);

    // The next day both again; without mail none.
    clock.set(day(4, 0, 0, 1));
    // On a new day, the check with the mail off gives only the balloon; the next check with it on
    // still asks for the mail, because no mail was sent that day.
    a = watch.check(setFile, 2, false);
    EXPECT_TRUE(a.showBalloon);
    EXPECT_FALSE(a.sendMail);
    EXPECT_TRUE(watch.check(setFile, 2, true).sendMail);

    // A successful run ends the warning.
    ASSERT_TRUE(noteRunForWarning(setFile, 2, outcome(RunEnd::Completed), day(4, 7), day(4, 7, 3)));
    clock.set(day(4, 8));
    EXPECT_FALSE(watch.check(setFile, 2, true).overdue);
}

TEST_F(OverdueTest, WarningMailNamesTheSetAndGoesToTheReportsRecipients)
{
    BackupSet set;
    set.EmailA = "it@example.org, chef@example.org";
    set.EBetreff = "Firma";
    set.edZiel1 = "/backup";
    set.edIntervall = "täglich um 7:00";
    auto mail = composeWarningMail(set, setFile, "Warnung: seit 3 Tagen keine erfolgreiche Datensicherung",
                                   day(4));
    ASSERT_TRUE(mail);
    // The first address of the report recipients becomes the envelope sender, and the
    // comma-separated list is split and trimmed into recipients.
    EXPECT_EQ(mail->envelopeFrom, "it@example.org");
    EXPECT_EQ(mail->recipients, (std::vector<std::string>{"it@example.org", "chef@example.org"}));
    // The subject joins "Tessaro-Warnung", the set's subject text and the set file's name without
    // extension.
    EXPECT_NE(mail->text.find("Subject: Tessaro-Warnung Firma Buero\r\n"), std::string::npos) << mail->text;
    EXPECT_NE(mail->text.find("\r\n\r\nWarnung: seit 3 Tagen keine erfolgreiche Datensicherung\r\n"), std::string::npos)
        << mail->text;
    EXPECT_NE(mail->text.find("Sicherungsset: " + setFile + "\r\n"), std::string::npos) << mail->text;

    // A line break in the subject would start a header line of its own, so no mail is composed at
    // all.
    set.EBetreff = "Firma\r\nBcc: x@example.org";
    EXPECT_FALSE(composeWarningMail(set, setFile, "x", day(4)));
}

}  // namespace
