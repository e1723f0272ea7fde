#pragma once
// The status of a set, kept beside its file in "<SETFILE>.tessaro-status"
// (the set file's format stays as it is): what the programs know about the
// set's runs between one run and the next. UTF-8 text, CR LF, replaced
// atomically:
//   [Status]
//   key=value
//   ...
// Each part of the program owns its keys and reads and writes them in
// functions of its own on a SetStatus; the file itself is read, changed and
// written through one path (updateSetStatus), which keeps every key it does
// not know, so no part undoes another's keys. Older files (only the
// overdue warning's keys) read as they are.
//
// Keys:
//   Erfolg=, Seit=, Gemailt=  the overdue warning (run/overdue_warning.h)
//   Gesichert=                end of the last run that saved (below)
//   Ziel=, Ersatz=            the target folder and the replacement that
//                             held the set's store after the last run that
//                             used them (below)
//   Mail=, MailFehler=        whether the last report mail was delivered,
//                             and why not (below)
//   Ergebnis=, Fehlerzahl=, Grund=, Beginn=, Ende=, Dateien=, Bytes=,
//   Dauer=                    the last result: how the last run that
//                             started ended (below)
//   Untersucht=               files and bytes the last walk that went
//                             through examined (below)
// Written by BackupRun at the end of every run that started, with the set
// file's name known (RunFields::Edit1).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/clock.h"
#include "system/result.h"

namespace tessaro {

inline constexpr std::string_view kStatusFileSuffix = ".tessaro-status";

// "<setFile>.tessaro-status".
std::string setStatusPath(const std::string& setFile);

// The keys of the file's [Status] section, in file order.
class SetStatus {
public:
    // Reads the text of a status file; lines outside [Status] and lines
    // without "=" are not kept.
    static SetStatus parse(std::string_view bytes);
    // The file's text: "[Status]" and one "key=value" line each, CR LF.
    std::string text() const;

    // Keys are matched without regard to ASCII case; values come trimmed.
    std::optional<std::string> get(std::string_view key) const;
    // Replaces the value (or appends the key); line breaks in `value`
    // become blanks, so a value can never add a key.
    void set(std::string_view key, std::string_view value);
    void remove(std::string_view key);

    // A date value in the German form ("dd.mm.yyyy hh:mm:ss", or the date
    // alone); zero when the key is missing or no date.
    LocalDateTime date(std::string_view key) const;
    // Writes a date (`dateOnly`: "dd.mm.yyyy"); a zero date removes the key.
    void setDate(std::string_view key, const LocalDateTime& t, bool dateOnly = false);

    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }
    bool operator==(const SetStatus&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

// The status of `setFile`: NotFound when there is none, another error when
// it cannot be read.
Result<SetStatus> readSetStatus(const std::string& setFile);

// Reads the status (a missing file reads empty, an unreadable one fails),
// lets `change` modify it and replaces the file atomically. Nothing is
// written when `setFile` is empty.
Status updateSetStatus(const std::string& setFile, const std::function<void(SetStatus&)>& change);

// ---- the last run that saved ("Gesichert=") ----

// A run "saved" when its SAVE step reached a usable store and went through
// without being stopped (RunOutcome::saved()); a run without a usable
// target, stopped by "Sicherung abbrechen" or a signal, or whose store
// vanished did not. The value is the last-run stamp ("Last=") that run
// wrote, or "-----" when no run saved since the record began.
inline constexpr const char* kNoRunStamp = "-----";
std::optional<std::string> lastSavedRun(const SetStatus& status);
void setLastSavedRun(SetStatus& status, const std::string& stamp);

// The stamp the decisions "has the day's backup been made?" go by (the
// backup at the end of the session, making up a missed run): the status
// file's last run that saved, or, for a set whose status does not record
// it yet, the set's own "Last=" (`lastRun`).
std::string lastSavedStamp(const std::string& setFile, const std::string& lastRun);

// ---- the stores that held the set's data ("Ziel=", "Ersatz=") ----

enum class TargetSlot {
    Target,       // [Ziel] "Ziel" (edZiel1)
    Replacement,  // [Ziel] "Ziel2" (EdZiel2)
};

// True when `path` (as written in the set) is the folder of that slot that
// held the set's store after the last run that used it: finding it
// missing or empty now means the store went away (a drive not plugged in),
// not that the set starts afresh.
bool storeHeldData(const SetStatus& status, TargetSlot slot, const std::string& path);
// Records what a run found at its end in the store `path` of that slot:
// holding data remembers it; empty forgets it when it was that path.
void setStoreHeldData(SetStatus& status, TargetSlot slot, const std::string& path, bool heldData);

// ---- the report mail ("Mail=", "MailFehler=") ----

struct ReportMailRecord {
    bool known = false;      // a MAIL step has tried to send since the record began
    bool delivered = false;  // the last try reached the server
    std::string reason;      // why the last try failed
};
ReportMailRecord reportMailRecord(const SetStatus& status);
void setReportMailRecord(SetStatus& status, bool delivered, const std::string& reason);

// ---- what the last walk that went through examined ("Untersucht=") ----

// Files and bytes the SAVE step examined, recorded when its walk went
// through: the next run's progress takes its byte total from it and only
// counts the files ahead (store/tree_counter.h).
struct WalkTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
std::optional<WalkTotals> walkTotals(const SetStatus& status);
void setWalkTotals(SetStatus& status, const WalkTotals& totals);

// ---- the last result ("Ergebnis=" and the keys after it) ----

// How the last run that started ended, as the windows and `tessarocli
// status` show it.
enum class LastOutcome {
    None,             // no run on record
    Saved,            // "erfolgreich": everything saved
    SavedWithErrors,  // went through, `errors` things failed
    Failed,           // nothing saved: no usable target, or an error ended the run
    Aborted,          // "Sicherung abbrechen", Ctrl-C or a signal
};

struct LastResult {
    LastOutcome outcome = LastOutcome::None;
    std::uint64_t errors = 0;  // SavedWithErrors: files, folders, series, steps that failed
    std::string reason;        // Failed: why, in one line
    LocalDateTime start;       // when the run began
    LocalDateTime end;         // when it ended
    std::uint64_t files = 0;   // files written into the store
    std::uint64_t bytes = 0;   // the bytes of their sources
    std::uint64_t seconds = 0; // how long it took

    bool operator==(const LastResult&) const = default;
};

// The record's values ("erfolgreich", "Fehler", "fehlgeschlagen",
// "abgebrochen"); an unknown or missing "Ergebnis=" reads as None.
LastResult lastResult(const SetStatus& status);
void setLastResult(SetStatus& status, const LastResult& result);

}  // namespace tessaro
