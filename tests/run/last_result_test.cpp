// The last result as people read it, and what `tessarocli status` decides.

#include <gtest/gtest.h>

#include "run/last_result.h"

using namespace tessaro;

namespace {

// Builds a result whose texts the tables below spell out: the end 22:36:41 shows to the minute as
// "16.12.2026 22:36", 1234 files as "1.234 Dateien" and 1'234'567'890 bytes as "1,2 GB"; seconds
// and start are kept only so the round trip through the status file has every field to compare.
LastResult result(LastOutcome outcome, std::uint64_t errors = 0, std::string reason = {})
{
    LastResult r;
    r.outcome = outcome;
    r.errors = errors;
    r.reason = std::move(reason);
    r.start = {2026, 12, 16, 22, 20, 0};
    r.end = {2026, 12, 16, 22, 36, 41};
    r.files = 1234;
    r.bytes = 1'234'567'890;
    r.seconds = 1001;
    return r;
}

TEST(LastResult, TextsStatusFileAndHealth)
{
    struct Case {
        LastResult r;
        const char* text;
        bool good;
    };
    // One row per outcome, plus a default LastResult that reads "noch keine"; only a plain Saved
    // run counts as good, while errors, failure, abort and no run at all do not.
    const Case cases[] = {
        {result(LastOutcome::Saved), "16.12.2026 22:36 \u2013 erfolgreich, 1.234 Dateien, 1,2 GB", true},
        {result(LastOutcome::SavedWithErrors, 3), "16.12.2026 22:36 \u2013 mit 3 Fehlern, 1.234 Dateien, 1,2 GB",
         false},
        {result(LastOutcome::SavedWithErrors, 1), "16.12.2026 22:36 \u2013 mit 1 Fehler, 1.234 Dateien, 1,2 GB",
         false},
        {result(LastOutcome::Failed, 0, "kein benutzbares Ziellaufwerk"),
         "16.12.2026 22:36 \u2013 fehlgeschlagen: kein benutzbares Ziellaufwerk", false},
        {result(LastOutcome::Aborted), "16.12.2026 22:36 \u2013 abgebrochen, 1.234 Dateien, 1,2 GB", false},
        {LastResult{}, "noch keine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lastResultText(c.r), c.text);
        // Through the status file and back, among keys of other parts.
        SetStatus st = SetStatus::parse("[Status]\r\nErfolg=01.12.2026 10:00:00\r\nGrund=alt\r\n");
        // The status already holds "Erfolg" and "Grund", so this checks that writing the last
        // result leaves the "Erfolg" key of the other record alone.
        setLastResult(st, c.r);
        // Equality after text() and parse() means every field, reason and counts included,
        // survives being written and read back.
        EXPECT_EQ(lastResult(SetStatus::parse(st.text())), c.r);
        EXPECT_EQ(st.get("Erfolg"), "01.12.2026 10:00:00");
        // An empty overdue text means no warning, so good depends on the outcome alone; the first
        // line is always the last-result line.
        const SetHealth h = setHealth(c.r, "", "17.12.2026 22:00");
        EXPECT_EQ(h.good, c.good);
        EXPECT_EQ(h.lines.front(), std::string("Letzte Sicherung: ") + c.text);
    }
    // Overdue is never good, however the last run went.
    const SetHealth overdue = setHealth(result(LastOutcome::Saved), "Warnung: seit 9 Tagen ...", "17.12.2026 22:00");
    // A Saved result that is also overdue is not good, and the warning text is added as the last
    // line.
    EXPECT_FALSE(overdue.good);
    EXPECT_EQ(overdue.lines.back(), "Warnung: seit 9 Tagen ...");
    // What the last walk examined, and records that are no such thing.
    SetStatus walked;
    // Walk totals are stored as "files bytes" on one line; 1073741824 bytes is written as it
    // stands, not rounded.
    setWalkTotals(walked, {200000, 1073741824});
    EXPECT_EQ(walked.get("Untersucht"), "200000 1073741824");
    EXPECT_EQ(walkTotals(walked)->bytes, 1073741824u);
    // Each bad value is rejected: one number only, a non-number, a negative count, three fields,
    // or nothing at all.
    for (const char* bad : {"12", "12 x", "-1 5", "1 2 3", ""})
        EXPECT_FALSE(walkTotals(SetStatus::parse(std::string("[Status]\r\nUntersucht=") + bad + "\r\n"))) << bad;
    // A hand-edited record: an unknown outcome reads as none, bad counts as 0.
    EXPECT_EQ(lastResult(SetStatus::parse("[Status]\r\nErgebnis=prima\r\n")).outcome, LastOutcome::None);
    // "Fehlerzahl=-3" reads as 0 errors rather than failing the whole record.
    EXPECT_EQ(lastResult(SetStatus::parse("[Status]\r\nErgebnis=Fehler\r\nFehlerzahl=-3\r\nDateien=x\r\n")).errors,
              0u);
}

// What the window shows for each state, worst first.
TEST(LastResult, WindowStateTable)
{
    const std::string warn = "Warnung: seit 9 Tagen keine erfolgreiche Datensicherung";
    // At 22:36:41 today's 22:00 has passed, so the next run is 17.12.2026 22:00, which every row's
    // nextLine expects.
    const std::string next = nextRunText("täglich um 22:00", "00", {2026, 12, 16, 22, 36, 41});
    struct Case {
        const char* name;
        LastResult r;
        std::string overdue;
        ResultLook look;
        std::string title;
    };
    // Aborted shares the Errors look; failed and overdue keeps the Failed look and joins both
    // texts with " - ", while overdue alone takes the warning as the title.
    const Case cases[] = {
        {"good", result(LastOutcome::Saved), "", ResultLook::Good, "tessaro"},
        {"errors", result(LastOutcome::SavedWithErrors, 3), "", ResultLook::Errors,
         "tessaro - Letzte Sicherung mit 3 Fehlern"},
        {"failed", result(LastOutcome::Failed, 0, "kein benutzbares Ziellaufwerk"), "", ResultLook::Failed,
         "tessaro - Letzte Sicherung fehlgeschlagen"},
        {"aborted", result(LastOutcome::Aborted), "", ResultLook::Errors, "tessaro - Letzte Sicherung abgebrochen"},
        {"overdue", result(LastOutcome::Saved), warn, ResultLook::Overdue, "tessaro - " + warn},
        {"failed and overdue", result(LastOutcome::Failed), warn, ResultLook::Failed,
         "tessaro - Letzte Sicherung fehlgeschlagen - " + warn},
        {"never ran", LastResult{}, "", ResultLook::None, "tessaro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view combines the result, the overdue text and the next-run text, and its lastLine
        // reuses lastResultText.
        const ResultView v = resultView(c.r, c.overdue, next);
        EXPECT_EQ(v.look, c.look);
        EXPECT_EQ(v.title, c.title);
        EXPECT_EQ(v.lastLine, "Letzte Sicherung: " + lastResultText(c.r));
        EXPECT_EQ(v.nextLine, "Nächste Sicherung: 17.12.2026 22:00");
        EXPECT_EQ(v.warning, c.overdue);
    }
    // An unknown schedule text and a blank one give different next-run texts: one that never runs
    // versus none at all.
    EXPECT_EQ(nextRunText("stündlichx", "00", {2026, 12, 16, 22, 36, 41}), "nie (Zeitplan wird nie ausgeführt)");
    EXPECT_EQ(nextRunText(" ", "00", {2026, 12, 16, 22, 36, 41}), "keine (kein Zeitplan)");
}

TEST(LastResult, FromTheRunsOutcome)
{
    // The run crosses midnight: 10 s up to 00:00:00 plus 65 s after gives the 75 s checked below.
    const LocalDateTime start{2026, 12, 16, 23, 59, 50};
    const LocalDateTime end{2026, 12, 17, 0, 1, 5};
    RunOutcome o;
    o.filesWritten = 7;
    o.bytesRead = 700;
    struct Case {
        RunEnd end;
        LastOutcome outcome;
    };
    // Refused and declined runs map to None, so their seconds and files are not checked.
    for (const Case c : {Case{RunEnd::Completed, LastOutcome::Saved},
                         Case{RunEnd::CompletedWithErrors, LastOutcome::SavedWithErrors},
                         Case{RunEnd::NoUsableTarget, LastOutcome::Failed}, Case{RunEnd::Failed, LastOutcome::Failed},
                         Case{RunEnd::AbortedByUser, LastOutcome::Aborted},
                         Case{RunEnd::RefusedRunning, LastOutcome::None}, Case{RunEnd::Declined, LastOutcome::None}}) {
        o.end = c.end;
        const LastResult r = lastResultOf(o, start, end);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome != LastOutcome::None) {
            EXPECT_EQ(r.seconds, 75u);  // across midnight
            EXPECT_EQ(r.files, 7u);
        }
    }
    // With errors is never "with 0 errors".
    o.end = RunEnd::CompletedWithErrors;
    // A run that ended with errors but counted none still reports 1 error, so the text never says
    // "mit 0 Fehlern".
    o.errorCount = 0;
    EXPECT_EQ(lastResultOf(o, start, end).errors, 1u);
}

}  // namespace
