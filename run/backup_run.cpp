#include "run/backup_run.h"

#include <exception>
#include <optional>

#include "run/last_result.h"
#include "run/save_progress.h"
#include "run/target_choice.h"
#include "sets/ini_file.h"
#include "sets/set_file.h"
#include "store/compression.h"
#include "store/prune.h"
#include "store/store_root.h"
#include "store/worker_pool.h"
#include "system/file_lock.h"
#include "system/file_system.h"
#include "system/power.h"
#include "system/process_priority.h"
#include "system/text_codec.h"

namespace tessaro {

int runExitCode(RunEnd end)
{
    switch (end) {
    case RunEnd::Completed:
        return kRunExitOk;
    case RunEnd::RefusedRunning:
    case RunEnd::Declined:
        return kRunExitNotMade;
    case RunEnd::CompletedWithErrors:
    case RunEnd::NoUsableTarget:
    case RunEnd::AbortedByUser:
    case RunEnd::Failed:
        break;
    }
    return kRunExitWithErrors;
}

BackupRun::BackupRun(BackupSet& set, RunFields& fields, RunLog& log, RunHost& host, const Clock& clock)
    : m_set(set), m_fields(fields), m_log(log), m_host(host), m_clock(&clock)
{
    m_store.ctx.log = &m_log;
    if (m_host.showsStatus())
        m_store.ctx.status = [this](std::string_view text) { m_host.setStatus(text); };
    m_store.ctx.pump = [this] {
        m_host.pump();
        if (m_counter)
            reportSaveProgress(false);
    };
    m_store.ctx.abortRequested = [this] { return m_fields.abortRequested; };
    m_store.ctx.clock = m_clock;
    m_store.ctx.fileError = [this](const std::string& path, const std::string& reason) { fileFailed(path, reason); };
    lowerPriority = [] { (void)lowerToIdlePriority(); };
    // "Sicherung abbrechen" during an upload stops that transfer and the
    // upload walk and is used up by it: the FTP purge, the mail and the
    // action after the run still follow.
    m_ftp.clearAbortRequested = [this] { m_fields.abortRequested = false; };
}

void BackupRun::setWorkers(int setting)
{
    m_store.workers = effectiveWorkerCount(setting);
}

void BackupRun::setClock(const Clock& clock)
{
    m_clock = &clock;
    m_store.ctx.clock = &clock;
}

std::string BackupRun::stamp() const
{
    return runLogTimeStamp(m_clock->now());
}

void BackupRun::logStamp()
{
    m_log.appendTimeStamp(m_clock->now());
}

void BackupRun::fail(const std::string& text)
{
    m_outcome.errors.push_back(text);
}

// A file or folder that failed, with its reason: the log has its line
// already; the status line and the outcome (the command line's summary)
// get the reason.
void BackupRun::fileFailed(const std::string& path, const std::string& reason)
{
    ++m_outcome.failedFilesReported;
    if (m_outcome.failedFiles.size() < RunOutcome::kMaxFailedFiles)
        m_outcome.failedFiles.push_back({path, reason});
    if (m_host.showsStatus())
        m_host.setStatus("FEHLER bei: " + path + ": " + reason);
}

// How far the walk has come of the count ahead: at most every 100 ms from
// the pump, and once when the walk is through.
void BackupRun::reportSaveProgress(bool final)
{
    const auto now = std::chrono::steady_clock::now();
    if (!final && now - m_lastProgress < std::chrono::milliseconds(100))
        return;
    m_lastProgress = now;
    const double elapsed = std::chrono::duration<double>(now - m_walkStarted).count();
    const auto files = static_cast<std::uint64_t>(m_store.copyCounter);
    const std::uint64_t bytes = m_store.bytesExamined;
    // A walk that went through examined everything there was, also when it
    // was quicker than the count.
    const bool through = final && !m_fields.abortRequested && !m_store.storeLost;
    std::uint64_t bytesTotal = m_counter->bytes();
    if (m_lastWalk) {
        // Files counted now, bytes as the last walk found them per file.
        const WalkTotals& last = *m_lastWalk;
        bytesTotal += last.files == 0 ? last.bytes
                                      : static_cast<std::uint64_t>(double(last.bytes) / double(last.files)
                                                                   * double(m_counter->files()));
    }
    SaveProgress p = through ? saveProgressOf(files, bytes, files, bytes, true, elapsed)
                             : saveProgressOf(files, bytes, m_counter->files(), bytesTotal, m_counter->done(), elapsed);
    p.bytesEstimated = m_lastWalk.has_value() && !through;
    p.finished = through;
    m_host.setSaveProgress(p);
}

// The status line at the end of a run that went through: "fertig", and
// when files failed with a reason, the last of them, so the reason is still
// to be seen after the run.
std::string BackupRun::doneStatus() const
{
    std::string text = runtext::kStatusDone;
    const auto n = m_outcome.failedFilesReported;
    if (n == 0 || m_outcome.failedFiles.empty())
        return text;
    const FailedFile& last = m_outcome.failedFiles.back();
    if (n == 1)
        return text + " \u2013 nicht gesichert: " + last.path + ": " + last.reason;
    return text + " \u2013 " + std::to_string(n) + " nicht gesichert, zuletzt " + last.path + ": " + last.reason;
}

static std::string runStepName(RunStep step)
{
    switch (step) {
    case RunStep::Save:
        return "Sichern";
    case RunStep::Purge:
        return "Versionenkontrolle";
    case RunStep::FtpTransfer:
        return "FTP-Übertragung";
    case RunStep::FtpPurge:
        return "FTP-Purge";
    case RunStep::MailTimeCheck:
        return "Kontrollemail";
    }
    return {};
}

// A step begins: the host is told, and the lock files say it (with the
// time), for a request of another process that finds them held.
void BackupRun::enterStep(RunStep step)
{
    m_host.stepStarted(step);
    m_stepNote = runStepName(step) + " seit " + stamp();
    (void)m_setLock.setNote(m_stepNote);
    (void)m_storeLock.setNote(m_stepNote);
}

// What the run holding `lockFile` is doing, as its lock file says ("" when
// it says nothing): "im Schritt FTP-Übertragung seit dd.mm.yyyy hh:mm:ss".
static std::string runningStep(const std::string& lockFile)
{
    std::string note = FileLock::readNote(lockFile);
    // One line of printable text, or nothing.
    if (note.size() > 200 || note.find_first_of("\r\n") != std::string::npos)
        return {};
    for (char c : note)
        if (static_cast<unsigned char>(c) < 0x20)
            return {};
    return note.empty() ? note : runtext::kRunningStep + note;
}

// A request that another run's lock keeps out: the line in the log, the
// status line and the error shown; nothing else happens. When the lock
// file says which step the other run is in, the log gets a second line,
// the status line and the error name it too, and the tray says it: a run
// that hangs (an FTP server that does not answer) shows where.
void BackupRun::refuse(const std::string& text, const std::string& lockFile)
{
    m_outcome.end = RunEnd::RefusedRunning;
    m_log.append(text);
    const std::string step = runningStep(lockFile);
    if (step.empty()) {
        m_host.setStatus(text);
        m_host.showError(text);
        return;
    }
    m_log.append(runtext::kRunningRun + step);
    m_host.setStatus(text + " \u2013 " + step);
    m_host.ShowHint(runtext::kHintTitle, text, step);
    m_host.showError(text + " \u2013 " + step);
}

// The end of a run that found its store locked by another run, after the
// SAVE section: the run's state is undone, nothing is written.
void BackupRun::endRefusedRun()
{
    m_storeLock.release();
    m_setLock.release();
    m_fields.runInProgress = false;
    m_host.setButton5(true, m_fields.HabGesichert ? runtext::kButton5Again : runtext::kButton5Start);
    m_host.setTrayAnimated(false);
    m_host.setTrayImage(1);
    if (m_storeBusyStep.empty())
        m_host.ShowHint(runtext::kHintTitle, runtext::kHintWaiting, m_fields.edZiel);
    else
        m_host.ShowHint(runtext::kHintTitle, runtext::kStoreRunning + m_fields.edZiel + runtext::kRunningTail,
                        m_storeBusyStep);
    m_outcome.end = RunEnd::RefusedRunning;
    m_host.showError(m_storeBusyLine);
}

void BackupRun::finishOutcome(bool wentThrough)
{
    RunOutcome& o = m_outcome;
    o.ftp = m_ftp.outcome();
    o.mail = m_mailChecked ? m_mail.outcome() : MailOutcome{};
    if (!wentThrough)
        o.end = RunEnd::Failed;
    else if (m_targetUnusable)
        o.end = RunEnd::NoUsableTarget;
    else if (m_aborted || o.ftp.aborted)
        o.end = RunEnd::AbortedByUser;
    // A source that vanished during the run has its "FEHLER bei: " line and
    // was not saved: the outcome says so too. So does an FTP copy that was
    // not brought up to date.
    else if (m_saveFailed || m_storeLost || m_setFileWriteFailed || o.entriesNotSaved() > 0
             || o.seriesPruneFailed > 0 || o.ftp.hasErrors())
        o.end = RunEnd::CompletedWithErrors;
    else
        o.end = RunEnd::Completed;
    const FtpOutcome& f = o.ftp;
    o.errorCount = o.entriesNotSaved() + o.seriesPruneFailed + static_cast<std::uint64_t>(f.filesFailed)
                   + static_cast<std::uint64_t>(f.foldersFailed) + (f.uploadFailed || f.uploadRefused ? 1 : 0)
                   + (f.purgeFailed ? 1 : 0) + (m_saveFailed ? 1 : 0) + (m_storeLost ? 1 : 0)
                   + (m_setFileWriteFailed ? 1 : 0) + (m_targetUnusable ? 1 : 0) + (wentThrough ? 0 : 1);
    if (o.end == RunEnd::CompletedWithErrors && o.errorCount == 0)
        o.errorCount = 1;
}

// Step 1. False when the request is to end here. An unreadable stamp sets
// `note` to the line the SAVE step logs.
bool BackupRun::sameDayQuestion(std::string& note)
{
    const std::string& last = m_set.EdZul;
    if (last == "-----" || last.empty())
        return true;
    const std::optional<LocalDateTime> when = parseGerman(last);
    if (!when) {
        // A stamp edited by hand or written by something else must not stop
        // every later run: note it and back up as if there had been none.
        note = std::string(runtext::kUnreadableLastRun) + "\"" + last + "\"" + runtext::kUnreadableLastRunTail;
        return true;
    }
    if (when->startOfDay() < m_clock->now().startOfDay())
        return true;
    Question q;
    q.kind = QuestionKind::AgainToday;
    q.caption = "Daten sichern";
    q.text =
        "Tessaro hat heute schon einmal die Daten gesichert!\r\n\r\n"
        "Sollen die Daten noch einmal gesichert werden? Dann Klicken Sie jetzt auf JA! ";
    q.yesButton = "-> JA, nochmal sichern";
    q.noButton = "NEIN";
    q.defaultAnswer = true;
    q.waitSeconds = runtext::kSameDayWait;
    return m_host.ask(q);
}

void BackupRun::SaveAusfuehren()
{
    // A request may arrive from the pump while a run works; it must leave
    // that run's outcome and notes alone.
    std::string note;
    const bool go = sameDayQuestion(note);
    if (m_fields.runInProgress) {
        ++m_refusedRequests;
        return;
    }
    m_outcome = RunOutcome{};
    m_targetUnusable = m_saveFailed = m_aborted = m_setFileWriteFailed = m_storeBusy = m_storeLost = false;
    m_mailChecked = false;
    m_storeBusyLine.clear();
    m_storeBusyStep.clear();
    m_stepNote.clear();
    if (!go) {
        m_outcome.end = RunEnd::Declined;
        return;
    }
    // A key that adds nothing to most bytes would store readable versions
    // while the log speaks of a key: no run with it.
    if (const std::string weak = weakKeyReason(m_set.eschlussel); !weak.empty()) {
        m_outcome.end = RunEnd::Failed;
        m_log.append(runtext::kSaveError);
        m_log.append(weak);
        m_host.setStatus(weak);
        fail(weak);
        recordRefusedKey();
        m_host.showError(weak);
        return;
    }
    // Another run of this set (another process) would date versions wrongly
    // and rewrite the set under it. A lock file that cannot be made (no
    // folder, no right to write there) guards nothing: the run goes ahead.
    if (!m_fields.Edit1.empty()) {
        FileLock lock = FileLock::tryLock(m_fields.Edit1 + std::string(kLockFileSuffix));
        if (lock.state() == FileLock::State::Busy) {
            refuse(runtext::kSetRunning + m_fields.Edit1 + runtext::kRunningTail,
                   m_fields.Edit1 + std::string(kLockFileSuffix));
            return;
        }
        m_setLock = std::move(lock);
    }
    m_pendingNote = note;
    m_previousLastRun = m_set.EdZul;
    auto status = readSetStatus(m_fields.Edit1);
    m_status = status ? std::move(*status) : SetStatus{};
    if (lowerPriority)
        lowerPriority();

    m_host.setProgressPosition(0);
    m_ftp.ftpAbort(false);
    m_fields.abortRequested = false;

    m_host.setTrayAnimated(true);
    m_fields.runInProgress = true;
    m_runStart = m_clock->now();
    m_fields.savestartZeit = runLogTimeStamp(m_runStart);

    std::string stepError;
    bool wentThrough = false;
    try {
        m_host.ShowHint(runtext::kHintTitle, runtext::kHintSaving, m_fields.edZiel);
        enterStep(RunStep::Save);
        saveStep();
        if (m_storeBusy) {
            // Nothing was done: no later step, no "Last=", no set file.
            endRefusedRun();
            return;
        }
        m_host.ShowHint(runtext::kHintTitle, runtext::kHintPurging, m_fields.edZiel);
        enterStep(RunStep::Purge);
        purgeStep(stepError);
        if (stepError.empty()) {
            m_fields.abortRequested = false;
            bool uploaded = false;
            if (m_fields.edZiel.empty() || m_targetUnusable) {
                // The store tree to upload is the actual target: without a
                // usable one there is nothing of this set to send (and a
                // name such as "c:\Backups" would be taken below the
                // current folder).
                m_log.append(runtext::kFtpSkipped);
            } else if (m_storeLost) {
                // Mirroring a store that is gone would empty its copy.
                m_log.append(runtext::kFtpSkippedLost);
            } else {
                enterStep(RunStep::FtpTransfer);
                uploaded = m_ftp.ftpTransferStep(m_set, m_fields.edZiel);
            }
            if (uploaded) {
                m_host.ShowHint(runtext::kHintTitle, runtext::kHintFtp, m_fields.edZiel);
                enterStep(RunStep::FtpPurge);
                m_ftp.ftpPurgeStep(m_set, m_fields.edZiel);
                m_host.ShowHint(runtext::kHintTitle, runtext::kHintMail, m_fields.edZiel);
            }
            m_host.waitMs(runtext::kPauseMs);
            enterStep(RunStep::MailTimeCheck);
            const MailRunInfo mail{m_fields.Edit1, m_fields.edZiel, m_fields.savestartZeit, m_runStartTime};
            m_mail.mailTimeCheck(m_set, mail, m_log);
            m_mailChecked = true;
            m_host.setStatus(doneStatus());
            m_host.setButton5(true, runtext::kButton5Again);
            m_host.setProgressPosition(0);
            m_host.setTrayImage(1);
            m_fields.HabGesichert = true;
            wentThrough = true;
        }
    } catch (const std::exception& e) {
        stepError = e.what();
    } catch (...) {
        stepError = "Unbekannter Fehler";
    }
    if (!stepError.empty())
        fail(stepError);

    endOfRun(wentThrough);

    for (const std::string& text : m_outcome.errors)
        m_host.showError(text);
}

// Picks the actual target (SAVE step 6 and 7). False when no target is
// usable; the log lines are written here. A target is made only as the one
// folder whose parent exists, and a store of earlier runs that is missing
// or empty now is not started afresh (run/target_choice.h).
bool BackupRun::chooseTarget()
{
    if (m_set.edZiel1.empty()) {
        m_targetUnusable = true;
        m_log.append(runtext::kTargetError);
        m_log.append(runtext::kEmptyTarget);
        m_host.setStatus(runtext::kStatusTargetError);
        return false;
    }

    m_fields.edZiel = m_set.edZiel1;
    const TargetCheck target =
        prepareTarget(m_set.edZiel1, storeHeldData(m_status, TargetSlot::Target, m_set.edZiel1));
    if (target.usable)
        return lockStore();

    m_log.append(runtext::kTargetError);
    targetUnusable(runtext::kTargetMissing + m_set.edZiel1, target.reason);
    if (!m_set.EdZiel2.empty()) {
        const TargetCheck replacement =
            prepareTarget(m_set.EdZiel2, storeHeldData(m_status, TargetSlot::Replacement, m_set.EdZiel2));
        if (replacement.usable) {
            m_log.append(std::string(runtext::kReplacementUsed) + m_set.EdZiel2);
            m_fields.edZiel = m_set.EdZiel2;
            m_outcome.usedReplacement = true;
            return lockStore();
        }
        targetUnusable(runtext::kNoTarget + m_set.EdZiel2, replacement.reason);
    } else {
        m_log.append(runtext::kNoReplacement);
    }
    m_log.append(runtext::kNothingSaved);
    m_host.setStatus(runtext::kStatusTargetError);
    logStamp();
    m_log.append(banner::kSave);
    m_fields.abortRequested = true;
    m_targetUnusable = true;
    return true;  // the entries still go through (single files fail)
}

// The line naming an unusable target, and why.
void BackupRun::targetUnusable(const std::string& lead, const std::string& reason)
{
    m_log.append(lead);
    if (!reason.empty())
        m_log.append(kReasonLinePrefix + reason);
}

// Takes the lock of the actual target for the rest of the run. False (after
// the log lines) when another run holds it.
bool BackupRun::lockStore()
{
    const std::string lockFile = joinPath(m_fields.edZiel, kStoreLockName);
    FileLock lock = FileLock::tryLock(lockFile);
    if (lock.state() != FileLock::State::Busy) {
        m_storeLock = std::move(lock);
        (void)m_storeLock.setNote(m_stepNote);
        return true;
    }
    m_storeBusy = true;
    m_storeBusyLine = runtext::kStoreRunning + m_fields.edZiel + runtext::kRunningTail;
    m_log.append(m_storeBusyLine);
    if (const std::string step = runningStep(lockFile); !step.empty()) {
        m_log.append(runtext::kRunningRun + step);
        m_storeBusyLine += " \u2013 " + step;
        m_storeBusyStep = step;
    }
    m_host.setStatus(m_storeBusyLine);
    return false;
}

// An entry while no target is usable. A folder walk would end at once (the
// abort flag is set); a single file gets the store copy's error line and
// counts as failed. Nothing is written: the unusable target may be a
// relative or Windows-form name, which the store copy would take as a
// folder below the current one.
void BackupRun::entryWithoutTarget(const std::string& entry)
{
    const EntryMode m = ParseEntry(entry);
    if (fileSystem().kind(m.path) != FileKind::File || IsExcluded(m.path, m_store.exclusions))
        return;
    m_log.append("FEHLER bei: " + m.path);
    m_log.append(kReasonLinePrefix + std::string(runtext::kNoUsableTarget));
    ++m_store.filesFailed;
    fileFailed(m.path, runtext::kNoUsableTarget);
}

// The backup list into the actual target (SAVE step 8). Between entries
// the host's events are pumped, so "Sicherung abbrechen" and a signal are
// seen also while entries read nothing (a list of missing folders); after
// an abort, or when the store went away, the rest of the list is not
// walked.
void BackupRun::saveEntries()
{
    m_store.exclusions = m_set.excl;
    m_store.key = m_set.eschlussel;
    m_store.storeTop = m_targetUnusable ? std::string() : m_fields.edZiel;
    m_store.storeHeldData = !m_targetUnusable && StoreHoldsData(m_fields.edZiel);
    const std::vector<std::string>& list = m_set.ZS;
    m_examined = {};
    if (!m_targetUnusable && m_host.showsSaveProgress()) {
        m_lastWalk = walkTotals(m_status);
        m_counter = std::make_unique<TreeCounter>(list, m_set.excl, m_fields.edZiel, !m_lastWalk);
        m_walkStarted = std::chrono::steady_clock::now();
        m_lastProgress = {};
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        m_host.pump();
        if (!m_targetUnusable && (m_fields.abortRequested || m_store.storeLost)) {
            if (!m_store.storeLost)
                m_log.append(runtext::kEntriesLeftOut + std::to_string(list.size() - i));
            break;
        }
        m_host.setProgressBusy(true);
        if (m_targetUnusable)
            entryWithoutTarget(list[i]);
        else
            BackupEntry(m_store, list[i], m_fields.edZiel);
        m_host.setProgressBusy(false);
        m_host.setProgressPosition(0);
    }
    m_examined = {static_cast<std::uint64_t>(m_store.copyCounter), m_store.bytesExamined};
    if (m_counter) {
        reportSaveProgress(true);
        m_counter.reset();
        m_host.clearSaveProgress();
    }
    if (m_store.storeLost) {
        // A drive pulled during the run: nothing more is written, neither
        // there nor anywhere else, and no later step works on the store.
        m_storeLost = true;
        m_log.append(runtext::kTargetError);
        m_log.append(runtext::kStoreVanished + m_fields.edZiel);
    }
}

void BackupRun::saveStep()
{
    m_store.startRun();
    if (m_set.LOpt == kLOptClearBeforeRun)
        m_log.clear();

    try {
        const LocalDateTime now = m_clock->now();
        m_runStartTime = formatGermanTime(now);
        m_host.setButton5(false, runtext::kButton5Running);
        m_host.setTrayAnimated(true);
        m_log.append(banner::kSave);
        m_log.appendTimeStamp(now);
        m_log.append(runtext::kKeyLine);
        if (!m_pendingNote.empty())
            m_log.append(m_pendingNote);
        m_fields.abortRequested = false;

        // Whatever happens below, no later step may work on the target of
        // an earlier run (which may belong to another set).
        m_fields.edZiel.clear();
        m_host.fieldsChanged();
        const bool entriesGo = chooseTarget();
        m_host.fieldsChanged();

        if (entriesGo)
            saveEntries();
    } catch (const std::exception& e) {
        if (m_counter) {
            m_counter.reset();
            m_host.clearSaveProgress();
        }
        m_host.setProgressBusy(false);
        m_host.setProgressPosition(0);
        m_log.append(runtext::kSaveError);
        m_log.append(kReasonLinePrefix + std::string(e.what()));
        m_saveFailed = true;
    }

    m_outcome.filesWritten = m_store.filesWritten;
    m_outcome.bytesRead = m_store.bytesRead;
    m_outcome.bytesWritten = m_store.bytesWritten;
    m_outcome.filesFailed = m_store.filesFailed;
    m_outcome.filesVanished = m_store.filesVanished;
    m_outcome.foldersFailed = m_store.foldersFailed;
    if (m_fields.abortRequested && !m_targetUnusable)
        m_aborted = true;
    m_outcome.saved = !m_targetUnusable && !m_aborted && !m_saveFailed && !m_storeBusy && !m_storeLost;

    if (!m_storeBusy)
        m_host.setStatus(runtext::kStatusDone);
    logStamp();
    m_log.append(banner::kSave);
}

// The PURGE step. A day count or version count that is no integer ends the
// step with `error` set; the caller then skips to the end of run.
void BackupRun::purgeStep(std::string& error)
{
    m_log.append(banner::kPurge);
    logStamp();

    const auto toInt = [&error](const std::string& text) -> int {
        if (const auto v = parseSettingInteger(trimBlanks(text)))
            return *v;
        if (error.empty())
            error = "'" + text + "' ist kein gültiger Integerwert";
        return 0;
    };
    const int days = toInt(m_set.ETage);
    const int count = toInt(m_set.EAnz);
    if (!error.empty())
        return;

    if (m_fields.edZiel.empty()) {
        m_log.append(runtext::kPurgeSkipped);
    } else if (m_storeLost) {
        m_log.append(runtext::kPurgeSkippedLost);
    } else {
        // Age pruning checks the clock against the set's last run before
        // this one.
        const auto lastRun = parseGerman(m_previousLastRun);
        PruneStore(m_store, m_fields.edZiel, m_set.VOpt, count, days, lastRun ? *lastRun : LocalDateTime{});
        m_outcome.seriesPruneFailed = m_store.pruneFailed;
    }
    if (m_fields.abortRequested && !m_targetUnusable)
        m_aborted = true;

    m_host.setStatus(runtext::kStatusDone);
    logStamp();
    m_log.append(banner::kPurge);
}

void BackupRun::endOfRun(bool wentThrough)
{
    m_runEnd = m_clock->now();
    m_set.EdZul = runLogTimeStamp(m_runEnd);
    m_host.fieldsChanged();
    if (!m_fields.Edit1.empty()) {
        // Only "Last=" is the run's: whatever was saved into the set while
        // the run worked (a new folder, a new key) stays.
        if (Status written = WriteLastRun(m_set, m_fields.Edit1); !written) {
            // The end of run goes on: the stamp stays in the window and the
            // next run tries again.
            const std::string why = written.error().describe();
            m_log.append(std::string(runtext::kSetWriteFailed) + why);
            m_setFileWriteFailed = true;
            fail("Das Sicherungsset konnte nicht gespeichert werden:\n" + why);
        }
    }
    finishOutcome(wentThrough);
    const LastResult result = lastResultOf(m_outcome, m_runStart, m_runEnd);
    m_log.appendStructure(runSummaryLine(m_outcome, result.seconds));
    recordStatus();

    // The run's work ends with the set file; another run may start now
    // (the question after the run can wait half a minute).
    m_storeLock.release();
    m_setLock.release();
    m_fields.runInProgress = false;
    m_host.setTrayAnimated(false);
    m_host.setTrayImage(1);
    m_host.ShowHint(runtext::kHintTitle, runtext::kHintWaiting, m_fields.edZiel);
    if (resultRecorded)
        resultRecorded();
    powerQuestions();
}

// The set's status after a run that started (run/set_status.h): the last
// run that saved, and whether the store it used holds the set's data. A
// status that cannot be written is a line of the log; the run's outcome
// stays as it is.
void BackupRun::recordStatus()
{
    const bool storeUsed = !m_targetUnusable && !m_storeBusy && !m_storeLost && !m_fields.edZiel.empty();
    const Status written = updateSetStatus(m_fields.Edit1, [&](SetStatus& st) {
        if (m_outcome.saved)
            setLastSavedRun(st, m_set.EdZul);
        else if (!lastSavedRun(st))
            // The record begins: the runs before it are taken as having
            // saved, as the set's "Last=" says.
            setLastSavedRun(st, parseGerman(m_previousLastRun) ? m_previousLastRun : kNoRunStamp);
        if (const MailOutcome& mail = m_mail.outcome(); m_mailChecked && mail.tried)
            setReportMailRecord(st, mail.delivered, mail.reason);
        setLastResult(st, lastResultOf(m_outcome, m_runStart, m_runEnd));
        if (m_outcome.saved)
            setWalkTotals(st, m_examined);
        if (storeUsed) {
            const TargetSlot slot = m_outcome.usedReplacement ? TargetSlot::Replacement : TargetSlot::Target;
            setStoreHeldData(st, slot, m_outcome.usedReplacement ? m_set.EdZiel2 : m_set.edZiel1,
                             StoreHoldsData(m_fields.edZiel));
        }
    });
    if (!written)
        m_log.append(std::string(runtext::kStatusWriteFailed) + written.error().describe());
}

// A run refused for its key is a failed run: it is the last result.
void BackupRun::recordRefusedKey()
{
    const LocalDateTime now = m_clock->now();
    const Status written = updateSetStatus(m_fields.Edit1, [&](SetStatus& st) {
        setLastResult(st, lastResultOf(m_outcome, now, now));
    });
    if (!written)
        m_log.append(std::string(runtext::kStatusWriteFailed) + written.error().describe());
}

void BackupRun::powerQuestions()
{
    if (m_set.cbAus == kAusShutdown && !m_fields.abortRequested) {
        Question q;
        q.kind = QuestionKind::Shutdown;
        q.caption = "PC herunterfahren";
        q.text =
            "Tessaro ist so eingestellt, das der PC jetzt heruntergefahren werden soll. "
            "Soll tessaro den PC herunterfahren? ";
        q.noButton = "PC nicht herunterfahren";
        q.yesButton = "-> PC ausschalten";
        q.defaultAnswer = true;
        q.waitSeconds = runtext::kPowerWait;
        if (m_host.ask(q))
            (void)powerControl().ShutdownPC(EWX_SHUTDOWN_ | EWX_FORCE_);
    }
    if (m_set.cbAus == kAusStandby && !m_fields.abortRequested) {
        Question q;
        q.kind = QuestionKind::Standby;
        q.caption = "PC in Energiesparmodus";
        q.text =
            "Tessaro ist so eingestellt, das der PC jetzt in den Energiesparmodus soll. "
            "Soll tessaro den PC schlafen schicken? ";
        q.noButton = "PC nicht schlafen schicken";
        q.yesButton = "-> PC schlafen schicken";
        q.defaultAnswer = true;
        q.waitSeconds = runtext::kPowerWait;
        if (m_host.ask(q)) {
            if (Status s = powerControl().SuspendPC(); !s)
                fail(s.error().describe());
        }
    }
}

}  // namespace tessaro
