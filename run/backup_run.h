#pragma once
// One backup run of the current set: SaveAusfuehren and its steps.
//
// Order of a run: the question whether to back up again on the same day,
// the guard against a second run, idle priority, reset, then the SAVE step
// (every backup-list entry into the versioned store below the actual
// target), the PURGE step (old versions by age or count), the FTP upload
// and the FTP purge, a 2999 ms pause, the mail, and the end of run: the
// last-run stamp, the set file rewritten under its name, "wartend....", and
// the question whether to switch the computer off or to standby.
//
// The run works on the set and on the window-level fields below, which its
// owner keeps for the life of the program; it reports through a RunHost
// (questions, tray, button, status line, progress, event pump, pauses,
// errors) and appends to the RunLog. It owns its steps: the store copy and
// pruning (store/), the FTP upload and purge (one FtpSteps, ftp/) and the
// mail (one MailStep, report/), and hands each the same RunContext. A
// program only hosts a run; it never carries out a step itself. No Qt, no
// threads: everything runs on the caller's thread, and the store copy pumps
// the host's events after every file, so a request that arrives meanwhile
// finds runInProgress set and ends.
//
// Behaviour beyond the plain sequence:
// - At its end the run changes only "Last=" in the set file as it is then
//   (WriteLastRun): a set saved while the run worked is not reverted. A set
//   file that cannot be written is logged and shown (RunHost::showError)
//   and the rest of the end of run still happens.
// - An empty target field ends the SAVE step with a log line; the actual
//   target is cleared at the start of every SAVE step, and the PURGE and FTP
//   steps are skipped (with a log line) while it is empty, so they never
//   work on the target of an earlier run of another set.
// - Two runs at once (two processes) would date versions wrongly: a run
//   holds an exclusive lock on its set file (FileLock, "<set>.tessaro-lock")
//   from its start and on its store (".tessaro-lock" in the actual target)
//   from the choice of the target, both to the end of the run. A request
//   that finds either held by another run refuses at once: "Eine Sicherung
//   des Sicherungssets <set> läuft bereits" / "Eine Sicherung in das Ziel
//   <target> läuft bereits" in the log, the status line and showError,
//   RunEnd::RefusedRunning, and nothing is written ("Last=" included).
//   A run writes the step it is in, with the time it began, into both lock
//   files; a refused request adds it as its own log line ("Die laufende
//   Sicherung ist im Schritt FTP-Übertragung seit ..."), to the status line
//   and the error, and shows it in the tray, so a run that hangs in a step
//   (an FTP server that does not answer) is seen.
// - A last-run stamp that is no date is logged once, taken as "no run yet",
//   and the run goes ahead; the stamp is replaced at the end of the run.
// - A target that is no absolute path of this host (a relative name, or a
//   Windows-form one such as the default "c:\Backups" on POSIX) is never
//   created and counts as missing. A target is made only as the one folder
//   whose parent exists, and one that held the set's store after an
//   earlier run (the set's status, set_status.h) and is missing or empty
//   now is unusable (run/target_choice.h): the replacement takes the run,
//   or nothing is saved ("Nichts gesichert: kein benutzbares
//   Ziellaufwerk"). While no target is usable nothing is written at all:
//   single-file entries get their error line ("FEHLER bei: " + path, then
//   "Grund: kein benutzbares Ziellaufwerk").
// - A store that vanishes during SAVE (StoreRun::storeLost: a drive pulled)
//   ends the SAVE step with "Sicherungsziel während der Sicherung
//   verschwunden ..."; PURGE and FTP are skipped, the run ends with errors.
// - Between the entries of the backup list the host is pumped; after
//   "Sicherung abbrechen" (or a signal) the rest of the list is not walked
//   ("Sicherung abgebrochen, nicht bearbeitete Einträge: N").
// - At the end of every run that started, the set's status is written
//   (set_status.h): the last run that saved, the store that held the data,
//   whether the report mail was delivered.
// - Every run that started ends its log with one summary line (files
//   saved, bytes read and written, errors, duration: run/last_result.h)
//   and keeps its result in the set's status ("Ergebnis=" ...), also a
//   run refused for its key.
// - With a host that shows it (RunHost::showsSaveProgress), the SAVE step
//   counts the files and bytes of the backup list on a thread of its own
//   (store/tree_counter.h) and reports, a few times a second from the
//   event pump, how far the walk has come of that total
//   (RunHost::setSaveProgress, run/save_progress.h); the walk never waits
//   for the count. When the status records what the last walk that went
//   through examined ("Untersucht="), only the files are counted (no stat
//   per file) and the byte total is estimated from that record.
// - The log line of a failed file names its path, the line after it the
//   reason ("Grund: ..."); the reason a step gives through
//   RunContext::fileError also goes to the status line at once
//   ("FEHLER bei: " + path + ": " + reason), stays in the status at the end
//   of the run ("fertig – nicht gesichert: ..."), and is kept in the outcome
//   for tessarocli's summary on standard error.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ftp/ftp_steps.h"
#include "report/mail_step.h"
#include "report/run_log.h"
#include "run/set_status.h"
#include "sets/backup_set.h"
#include "store/tree_counter.h"
#include "store/versioned_copy.h"
#include "system/clock.h"
#include "system/file_lock.h"
#include "system/run_host.h"

namespace tessaro {

// Fields of the main window that the run reads and writes. Start values as
// after program start.
struct RunFields {
    std::string Edit1;          // full name of the current set file; empty: no name
    std::string edZiel;         // actual target of the last SAVE step
    bool HabGesichert = false;  // a run has gone through all its steps
    std::string savestartZeit;  // date and time the current/last run started
    bool runInProgress = false;
    bool abortRequested = false;  // "Sicherung abbrechen"; read between files
};

// How a run request ended. One value, so that callers (the command line's
// exit code, the window, the tests) decide on it and nothing else.
enum class RunEnd {
    Completed,            // every step went through, every entry saved and every series pruned
                          // (also onto the replacement target)
    CompletedWithErrors,  // went through, but files, folders or version series failed, sources
                          // vanished during the run, the set file could not be written, or the
                          // FTP copy was not brought up to date (FtpOutcome::hasErrors)
    NoUsableTarget,       // neither the target nor the replacement is usable: nothing saved
    AbortedByUser,        // "Sicherung abbrechen" (or Ctrl-C) during SAVE, PURGE or the FTP steps
    RefusedRunning,       // another run of this set or onto this store holds its lock
    Declined,             // "NEIN" to the question whether to back up again today
    Failed,               // an error ended the run before its end (PURGE settings, SAVE guard)
};

// One file or folder that failed, with the reason its step gave.
struct FailedFile {
    std::string path;
    std::string reason;
};

// What a request came to. Reset at every request that does not find a run
// in progress.
struct RunOutcome {
    RunEnd end = RunEnd::Declined;
    bool usedReplacement = false;  // the store went to the replacement target
    // The SAVE step reached a usable store and went through without being
    // stopped: the run counts as "the day's backup" (set_status.h).
    bool saved = false;
    std::uint64_t filesWritten = 0;
    std::uint64_t filesFailed = 0;
    std::uint64_t filesVanished = 0;  // sources gone during the run ("FEHLER bei: "): not saved
    std::uint64_t foldersFailed = 0;
    std::uint64_t seriesPruneFailed = 0;  // version series PURGE could not thin
    std::uint64_t bytesRead = 0;     // the sources of the files written
    std::uint64_t bytesWritten = 0;  // what those files take in the store
    // Everything that failed, for the last result and the log's summary:
    // entries not saved, series not pruned, FTP files, folders and steps
    // that failed, a SAVE step ended by an error, a store that vanished, a
    // set file not written, no usable target, an error that ended the run.
    // At least 1 when the run CompletedWithErrors.
    std::uint64_t errorCount = 0;
    // Files and folders that failed with a reason (the store reports them
    // through RunContext::fileError), the first kMaxFailedFiles of them, and
    // how many there were in all.
    static constexpr std::size_t kMaxFailedFiles = 100;
    std::vector<FailedFile> failedFiles;
    std::uint64_t failedFilesReported = 0;
    std::vector<std::string> errors;  // shown through RunHost::showError
    FtpOutcome ftp;                   // what the FTP steps came to
    MailOutcome mail;                 // what the MAIL step came to (not part of `end`: the data is saved)

    // The run began (runInProgress was set).
    bool started() const { return end != RunEnd::Declined && end != RunEnd::RefusedRunning; }
    bool everythingSaved() const { return end == RunEnd::Completed; }
    // Entries that were not saved: failed and vanished files, failed folders.
    std::uint64_t entriesNotSaved() const { return filesFailed + filesVanished + foldersFailed; }
};

// The exit code of a program that made one run and ends (tessarocli backup,
// tessaro SETFILE -i): 0 every entry saved; 1 the run was not made (another
// run of the set or onto its store holds the lock, or the second run of the
// day was declined); 3 it went through with errors (entries not saved, no
// usable target, pruning, set file or FTP copy failed, aborted, failed).
// A set file that could not be read or is no set is the caller's 1.
inline constexpr int kRunExitOk = 0;
inline constexpr int kRunExitNotMade = 1;
inline constexpr int kRunExitWithErrors = 3;
int runExitCode(RunEnd end);

// The texts of the run that other code and the tests refer to.
namespace runtext {
inline constexpr const char* kHintTitle = "Tessaro";
inline constexpr const char* kHintSaving = "Datensicherung sichern...";
inline constexpr const char* kHintPurging = "Versionenkontrolle ...";
inline constexpr const char* kHintFtp = "FTP-Versand ...";
inline constexpr const char* kHintMail = "Kontrollemail ...";
inline constexpr const char* kHintWaiting = "wartend....";
inline constexpr const char* kButton5Start = "Dateien jetzt sichern";
inline constexpr const char* kButton5Running = "Sicherung läuft";
inline constexpr const char* kButton5Again = "Daten jetzt sichern";
inline constexpr const char* kStatusDone = "fertig";
inline constexpr const char* kStatusTargetError = "Fehler bei Ziellaufwerk. Fertig";
inline constexpr const char* kKeyLine = "verwendeter Schlüssel: **********";
// An unusable target: the error line, then the target line and the
// reason line ("Grund: ...").
inline constexpr const char* kTargetError = "F E H L E R bei  Ziellaufwerk";
inline constexpr const char* kTargetMissing = "Ziellaufwerk nicht vorhanden";
inline constexpr const char* kReplacementUsed = "Sicherung erfolgt auf Ersatzziellaufwerk. ";
inline constexpr const char* kNoTarget = "Kein Ziellaufwerk vorhanden";
inline constexpr const char* kNoReplacement = "Ziellaufwerk nicht vorhanden und kein Ersatzziellaufwerk angegeben";
inline constexpr const char* kNoUsableTarget = "kein benutzbares Ziellaufwerk";
inline constexpr const char* kNothingSaved = "Nichts gesichert: kein benutzbares Ziellaufwerk";
// An error that ended the SAVE step, then its reason line.
inline constexpr const char* kSaveError = "F E H L E R bei  SAVE";
inline constexpr const char* kEmptyTarget = "Kein Ziellaufwerk angegeben: das Feld \"Ziel:\" ist leer";
inline constexpr const char* kPurgeSkipped = "Versionenkontrolle übersprungen: kein Ziellaufwerk";
inline constexpr const char* kFtpSkipped = "FTP-Übertragung übersprungen: kein Ziellaufwerk";
inline constexpr const char* kStoreVanished =
    "Sicherungsziel während der Sicherung verschwunden (Laufwerk getrennt?), nichts weiter gesichert: ";
inline constexpr const char* kPurgeSkippedLost = "Versionenkontrolle übersprungen: Sicherungsziel verschwunden";
inline constexpr const char* kFtpSkippedLost = "FTP-Übertragung übersprungen: Sicherungsziel verschwunden";
inline constexpr const char* kEntriesLeftOut = "Sicherung abgebrochen, nicht bearbeitete Einträge: ";
inline constexpr const char* kUnreadableLastRun = "Zeitpunkt der letzten Sicherung nicht lesbar: ";
inline constexpr const char* kUnreadableLastRunTail = " - gilt als noch nicht gesichert";
inline constexpr const char* kSetRunning = "Eine Sicherung des Sicherungssets ";
inline constexpr const char* kStoreRunning = "Eine Sicherung in das Ziel ";
inline constexpr const char* kRunningTail = " läuft bereits";
// What the lock of the other run says: "im Schritt <step> seit <time>",
// logged after "Die laufende Sicherung ist ".
inline constexpr const char* kRunningStep = "im Schritt ";
inline constexpr const char* kRunningRun = "Die laufende Sicherung ist ";
inline constexpr const char* kSetWriteFailed = "FEHLER beim Speichern des Sicherungssets: ";
inline constexpr const char* kStatusWriteFailed = "Warnung: Status des Sicherungssets nicht gespeichert: ";
inline constexpr int kSameDayWait = 10;
inline constexpr int kPowerWait = 31;
inline constexpr int kPauseMs = 2999;
}  // namespace runtext

class BackupRun {
public:
    // All references must outlive the run object. `clock` gives every time
    // stamp and the same-day test.
    BackupRun(BackupSet& set, RunFields& fields, RunLog& log, RunHost& host, const Clock& clock = systemClock());

    // One run request (Sender of the window is not needed). Returns when the
    // run, the end of run and the action after it are done, or at once when
    // the request ends early (answer "NEIN", a run already in progress).
    void SaveAusfuehren();

    // The outcome of the last request that did not find a run in progress.
    const RunOutcome& outcome() const { return m_outcome; }
    // Replaces the clock (tests); it must outlive the run object.
    void setClock(const Clock& clock);
    // Requests that ended because a run was in progress.
    int refusedRequests() const { return m_refusedRequests; }
    // The time of day the last SAVE step started, "hh:mm:ss" (the MAIL step
    // uses its hour).
    const std::string& runStartTime() const { return m_runStartTime; }
    // Files examined plus version series visited by the last run.
    long copyCounter() const { return m_store.copyCounter; }

    // The run's own steps after PURGE, for a program that needs them
    // outside a run (the FTP page's abort).
    FtpSteps& ftpSteps() { return m_ftp; }
    MailStep& mailStep() { return m_mail; }
    // How the steps report (log, status, pump, abort flag, clock, file errors).
    const RunContext& context() const { return m_store.ctx; }

    // The threads that write version files ([PROG] "Worker": 0 one per
    // core, 1 the run's own thread only); see StoreRun::workers.
    void setWorkers(int setting);

    // Lowers the process to idle priority (default: system/process_priority).
    std::function<void()> lowerPriority;
    // Called once the run's result is in the set's status, before the
    // questions after the run (the window shows the result at once).
    std::function<void()> resultRecorded;

private:
    bool sameDayQuestion(std::string& note);
    void saveStep();
    void saveEntries();
    bool chooseTarget();
    bool lockStore();
    void refuse(const std::string& text, const std::string& lockFile);
    void enterStep(RunStep step);
    void endRefusedRun();
    void entryWithoutTarget(const std::string& entry);
    void purgeStep(std::string& error);
    void endOfRun(bool wentThrough);
    void recordStatus();
    void recordRefusedKey();
    void targetUnusable(const std::string& lead, const std::string& reason);
    void powerQuestions();
    void fail(const std::string& text);
    void fileFailed(const std::string& path, const std::string& reason);
    void reportSaveProgress(bool final);
    void finishOutcome(bool wentThrough);
    std::string doneStatus() const;
    std::string stamp() const;
    void logStamp();

    BackupSet& m_set;
    RunFields& m_fields;
    RunLog& m_log;
    RunHost& m_host;
    const Clock* m_clock;
    StoreRun m_store;  // its ctx is the context of every step
    FtpSteps m_ftp{m_host, m_store.ctx};
    MailStep m_mail{m_host, m_store.ctx};
    RunOutcome m_outcome;
    bool m_targetUnusable = false;
    bool m_saveFailed = false;
    bool m_aborted = false;
    bool m_storeBusy = false;  // another run holds the store's lock
    bool m_storeLost = false;  // the store went away during SAVE
    LocalDateTime m_runStart;  // when the run began (savestartZeit)
    std::unique_ptr<TreeCounter> m_counter;  // the count ahead, during SAVE
    std::optional<WalkTotals> m_lastWalk;    // what the last walk examined: files only are counted
    WalkTotals m_examined;                   // what this walk examined
    std::chrono::steady_clock::time_point m_walkStarted;
    std::chrono::steady_clock::time_point m_lastProgress;
    LocalDateTime m_runEnd;    // when it ended (the new "Last=")
    bool m_mailChecked = false;  // this run reached the mail-time check
    std::string m_storeBusyLine;
    std::string m_storeBusyStep;  // what the store lock's holder is doing, "" unknown
    std::string m_stepNote;       // the step this run is in, as its lock files say
    FileLock m_setLock;    // held from the start of a run to its end
    FileLock m_storeLock;  // held from the choice of the target to the end
    bool m_setFileWriteFailed = false;
    std::string m_runStartTime;
    std::string m_pendingNote;  // written into the SAVE section
    SetStatus m_status;           // the set's status as the run found it
    std::string m_previousLastRun;  // "Last=" before this run
    int m_refusedRequests = 0;
};

}  // namespace tessaro
