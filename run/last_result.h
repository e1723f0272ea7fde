#pragma once
// The last result of a set as people see it: what a run came to (from its
// RunOutcome), the one summary line every run's log ends with, the text of
// the last result ("16.12.2026 22:36 – erfolgreich, 1.234 Dateien, 1,2 GB")
// that the tray, the page "Sichern" and `tessarocli status` show, and the
// decision whether a set is in good health for a monitoring script.
//
// The result itself is kept in the set's status file (run/set_status.h,
// "Ergebnis=" and the keys after it), written by BackupRun at the end of
// every run that started.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/backup_run.h"
#include "run/set_status.h"
#include "system/clock.h"

namespace tessaro {

namespace resulttext {
inline constexpr const char* kLastRun = "Letzte Sicherung: ";
inline constexpr const char* kNextRun = "Nächste Sicherung: ";
inline constexpr const char* kNone = "noch keine";
inline constexpr const char* kSaved = "erfolgreich";
inline constexpr const char* kFailed = "fehlgeschlagen";
inline constexpr const char* kAborted = "abgebrochen";
inline constexpr const char* kSummary = "Zusammenfassung: ";
inline constexpr const char* kNeverRuns = "nie (Zeitplan wird nie ausgeführt)";
inline constexpr const char* kNoSchedule = "keine (kein Zeitplan)";
inline constexpr const char* kTitle = "tessaro";
}  // namespace resulttext

// The result of a run that started (outcome.started()), with the moments
// it began and ended.
LastResult lastResultOf(const RunOutcome& outcome, const LocalDateTime& start, const LocalDateTime& end);

// "mit 1 Fehler" / "mit 3 Fehlern".
std::string errorCountText(std::uint64_t errors);

// "16.12.2026 22:36 – erfolgreich, 1.234 Dateien, 1,2 GB",
// "… – mit 3 Fehlern, 1.230 Dateien, 1,2 GB", "… – fehlgeschlagen: <reason>",
// "… – abgebrochen, 12 Dateien, 3,4 MB"; "noch keine" without a result.
std::string lastResultText(const LastResult& result);

// The last line of every run's log: "Zusammenfassung: 12 Dateien
// gesichert, 3,4 MB gelesen, 1,1 MB geschrieben, 0 Fehler, Dauer 15 s".
std::string runSummaryLine(const RunOutcome& outcome, std::uint64_t seconds);

// What `tessarocli status` says about a set, and its exit code: 0 only
// when the last run saved everything and the set is not overdue.
struct SetHealth {
    std::vector<std::string> lines;
    bool good = false;
};
// `overdueText`: the overdue warning's text when the set is overdue (empty
// otherwise); `nextRun`: nextRunText().
SetHealth setHealth(const LastResult& result, const std::string& overdueText, const std::string& nextRun);

// When the schedule runs next after `now` (run/schedule.h's
// nextScheduledRun): "17.12.2026 22:00", "nie (Zeitplan wird nie
// ausgeführt)" for a text the scheduler never serves, "keine (kein
// Zeitplan)" for an empty one (a set backed up by hand only).
std::string nextRunText(const std::string& schedule, const std::string& minuteOffset, const LocalDateTime& now);

// How the backup window shows a set's state: the tray picture, the tooltip
// lines after the notice, the status block on the page "Sichern", what the
// title adds, and the balloon after a run. Worst first: a failed run,
// then an overdue set, then errors (or an aborted run), then good; a set
// without a result on record and not overdue shows the still picture.
enum class ResultLook { None, Good, Errors, Failed, Overdue };
struct ResultView {
    ResultLook look = ResultLook::None;
    std::string lastLine;  // "Letzte Sicherung: ..."
    std::string nextLine;  // "Nächste Sicherung: ..." (or that the schedule never runs)
    std::string warning;   // the overdue warning, if any
    std::string title;     // "tessaro", or "tessaro - " + what is wrong
};
ResultView resultView(const LastResult& result, const std::string& overdueText, const std::string& nextRun);

// "16.12.2026 22:36": a moment to the minute, as the windows show it.
std::string minuteText(const LocalDateTime& t);

}  // namespace tessaro
