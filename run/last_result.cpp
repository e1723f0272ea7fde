#include "run/last_result.h"

#include "system/german_format.h"

namespace tessaro {

namespace {

std::string filesAndBytes(const LastResult& r)
{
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
        r.reason = o.errors.empty() ? std::string() : o.errors.front();
        break;
    case RunEnd::RefusedRunning:
    case RunEnd::Declined:
        return r;
    }
    r.start = start;
    r.end = end;
    r.files = o.filesWritten;
    r.bytes = o.bytesRead;
    const std::time_t a = fromLocal(start);
    const std::time_t b = fromLocal(end);
    r.seconds = b > a ? static_cast<std::uint64_t>(b - a) : 0;
    return r;
}

std::string errorCountText(std::uint64_t errors)
{
    return "mit " + groupedNumber(errors) + (errors == 1 ? " Fehler" : " Fehlern");
}

std::string minuteText(const LocalDateTime& t)
{
    return formatGerman(t).substr(0, 16);
}

std::string lastResultText(const LastResult& r)
{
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
    return resulttext::kNone;
}

std::string runSummaryLine(const RunOutcome& o, std::uint64_t seconds)
{
    return std::string(resulttext::kSummary) + groupedNumber(o.filesWritten)
           + (o.filesWritten == 1 ? " Datei" : " Dateien") + " gesichert, " + sizeText(o.bytesRead) + " gelesen, "
           + sizeText(o.bytesWritten) + " geschrieben, " + groupedNumber(o.errorCount) + " Fehler, Dauer "
           + durationText(seconds);
}

SetHealth setHealth(const LastResult& result, const std::string& overdueText,
                    const std::optional<LocalDateTime>& nextRun)
{
    SetHealth h;
    h.lines.push_back(resulttext::kLastRun + lastResultText(result));
    if (result.outcome != LastOutcome::None && result.outcome != LastOutcome::Failed)
        h.lines.push_back("Dauer: " + durationText(result.seconds));
    if (nextRun)
        h.lines.push_back(resulttext::kNextRun + minuteText(*nextRun));
    if (!overdueText.empty())
        h.lines.push_back(overdueText);
    h.good = result.outcome == LastOutcome::Saved && overdueText.empty();
    return h;
}

}  // namespace tessaro
