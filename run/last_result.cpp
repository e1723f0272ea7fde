/*
 * Turns a run's outcome into the stored last result and into the German texts that windows and the
 * command line show. lastResultOf maps each RunEnd onto a LastResult. lastResultText, setHealth
 * and resultView then render that result, together with the overdue text and nextRunText, into
 * lines, a health flag, or a tray look and title.
 */
#include "run/last_result.h"

#include "run/schedule.h"
#include "system/german_format.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {

std::string filesAndBytes(const LastResult& r)
{
    // A single file uses the singular "Datei"; zero and more use "Dateien".
    return groupedNumber(r.files) + (r.files == 1 ? " Datei, " : " Dateien, ") + sizeText(r.bytes);
}

}  // namespace

LastResult lastResultOf(const RunOutcome& o, const LocalDateTime& start, const LocalDateTime& end)
{
    LastResult r;
    switch (o.end) {
    case RunEnd::Completed:
        r.outcome = LastOutcome::Saved;
        break;
    case RunEnd::CompletedWithErrors:
        r.outcome = LastOutcome::SavedWithErrors;
        // A run that ended with errors but counted none still reports 1 error, so the text never
        // says "mit 0 Fehlern".
        r.errors = o.errorCount > 0 ? o.errorCount : 1;
        break;
    case RunEnd::AbortedByUser:
        r.outcome = LastOutcome::Aborted;
        break;
    case RunEnd::NoUsableTarget:
        r.outcome = LastOutcome::Failed;
        r.reason = runtext::kNoUsableTarget;
        break;
    case RunEnd::Failed:
        r.outcome = LastOutcome::Failed;
        // Only the first error line becomes the reason; with no lines, "fehlgeschlagen" stands
        // alone.
        r.reason = o.errors.empty() ? std::string() : o.errors.front();
        break;
    case RunEnd::RefusedRunning:
    case RunEnd::Declined:
        // Refused or declined runs return the default LastResult, without start, end or counts.
        return r;
    }
    r.start = start;
    r.end = end;
    r.files = o.filesWritten;
    r.bytes = o.bytesRead;
    const std::time_t a = fromLocal(start);
    const std::time_t b = fromLocal(end);
    // An end at or before the start gives 0 seconds and not a wrapped unsigned value.
    r.seconds = b > a ? static_cast<std::uint64_t>(b - a) : 0;
    return r;
}

std::string errorCountText(std::uint64_t errors)
{
    return "mit " + groupedNumber(errors) + (errors == 1 ? " Fehler" : " Fehlern");
}

std::string minuteText(const LocalDateTime& t)
{
    // The first 16 characters of the German stamp keep "dd.mm.yyyy hh:mm" and drop the seconds.
    return formatGerman(t).substr(0, 16);
}

std::string lastResultText(const LastResult& r)
{
    // A result without an end moment shows no time prefix.
    std::string when = r.end.isZero() ? std::string() : minuteText(r.end) + " \u2013 ";
    switch (r.outcome) {
    case LastOutcome::None:
        return resulttext::kNone;
    case LastOutcome::Saved:
        return when + resulttext::kSaved + ", " + filesAndBytes(r);
    case LastOutcome::SavedWithErrors:
        return when + errorCountText(r.errors) + ", " + filesAndBytes(r);
    case LastOutcome::Failed:
        return when + resulttext::kFailed + (r.reason.empty() ? std::string() : ": " + r.reason);
    case LastOutcome::Aborted:
        return when + resulttext::kAborted + ", " + filesAndBytes(r);
    }
    // Reached only for an outcome value that none of the cases names.
    return resulttext::kNone;
}

std::string runSummaryLine(const RunOutcome& o, std::uint64_t seconds)
{
    return std::string(resulttext::kSummary) + groupedNumber(o.filesWritten)
           + (o.filesWritten == 1 ? " Datei" : " Dateien") + " gesichert, " + sizeText(o.bytesRead) + " gelesen, "
           + sizeText(o.bytesWritten) + " geschrieben, " + groupedNumber(o.errorCount) + " Fehler, Dauer "
           + durationText(seconds);
}

std::string nextRunText(const std::string& schedule, const std::string& minuteOffset, const LocalDateTime& now)
{
    // A schedule of only blanks counts as no schedule, which is told apart from one that never
    // comes due.
    if (trimBlanks(schedule).empty())
        return resulttext::kNoSchedule;
    const auto next = nextScheduledRun(schedule, minuteOffset, now);
    return next ? minuteText(*next) : resulttext::kNeverRuns;
}

SetHealth setHealth(const LastResult& result, const std::string& overdueText, const std::string& nextRun)
{
    SetHealth h;
    h.lines.push_back(resulttext::kLastRun + lastResultText(result));
    // Failed runs and missing results get no duration line.
    if (result.outcome != LastOutcome::None && result.outcome != LastOutcome::Failed)
        h.lines.push_back("Dauer: " + durationText(result.seconds));
    h.lines.push_back(resulttext::kNextRun + nextRun);
    if (!overdueText.empty())
        h.lines.push_back(overdueText);
    // Only a fully saved, non-overdue set is good; errors or an abort make the exit code nonzero.
    h.good = result.outcome == LastOutcome::Saved && overdueText.empty();
    return h;
}

ResultView resultView(const LastResult& result, const std::string& overdueText, const std::string& nextRun)
{
    ResultView v;
    v.lastLine = resulttext::kLastRun + lastResultText(result);
    v.nextLine = resulttext::kNextRun + nextRun;
    v.warning = overdueText;
    std::string problem;
    switch (result.outcome) {
    case LastOutcome::None:
        v.look = ResultLook::None;
        break;
    case LastOutcome::Saved:
        v.look = ResultLook::Good;
        break;
    case LastOutcome::SavedWithErrors:
        v.look = ResultLook::Errors;
        problem = "Letzte Sicherung " + errorCountText(result.errors);
        break;
    case LastOutcome::Aborted:
        v.look = ResultLook::Errors;
        problem = std::string("Letzte Sicherung ") + resulttext::kAborted;
        break;
    case LastOutcome::Failed:
        v.look = ResultLook::Failed;
        problem = std::string("Letzte Sicherung ") + resulttext::kFailed;
        break;
    }
    // Being overdue outranks errors and an abort but not a failed run, which keeps the order worst
    // first.
    if (!overdueText.empty() && v.look != ResultLook::Failed)
        v.look = ResultLook::Overdue;
    v.title = resulttext::kTitle;
    // The title can name both the problem and the overdue warning, for example "tessaro - Letzte
    // Sicherung abgebrochen - Warnung: …".
    if (!problem.empty())
        v.title += " - " + problem;
    if (!overdueText.empty())
        v.title += " - " + overdueText;
    return v;
}

}  // namespace tessaro
