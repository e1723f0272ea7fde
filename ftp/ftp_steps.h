#pragma once
// The FTP steps of a backup run: the upload of the store to the FTP server
// (ftpTransferStep) and the removal of old versions there (ftpPurgeStep).
// The run sequence owns one FtpSteps for the life of the program and calls
// it after the PURGE step.
//
// Both steps together have one deadline, and every wait in them its time
// limits (FtpSession, ftp/transfer_pace.h). A limit that runs out ends the
// upload at once: "F E H L E R bei  FTP-Übertragung", the reason on the
// next line, no second attempt; the purge step then only reports it
// ("*******************FTP--Purge***********************" and the reason).
//
// Reports through the run's host (status line, transfer progress, Button5,
// tray icon, pump) and appends its sections to the run log of the context;
// the context's abort flag stops the walks between files and the running
// transfer within 25 ms.
//
// The steps keep one FtpSession (session()) for the whole program: its
// state (remote base, clock difference, whether the directory service
// answered) carries over from the FTP step to the FTP purge step, and the
// window's FTP browser may use the same session between runs.

#include <functional>
#include <memory>
#include <string>

#include "ftp/ftptools.h"
#include "sets/backup_set.h"
#include "system/run_context.h"
#include "system/run_host.h"

namespace tessaro {

namespace ftptext {
inline constexpr const char* kButtonFtp = "An FTP übertragen";
inline constexpr const char* kButtonPurge = "FTP Purge";
inline constexpr const char* kNoFtpWithoutService = "Keine FTP-Übertragung ohne Verzeichnisserver!";
inline constexpr const char* kTransferError = "F E H L E R bei  FTP-Übertragung";
}  // namespace ftptext

// What the FTP steps of the last run came to, for the run's outcome (the
// run log has the details).
struct FtpOutcome {
    bool uploadTried = false;   // ftpTransferStep returned true
    bool uploadRefused = false; // no upload without the directory service
    bool uploadFailed = false;  // both attempts ended with "F E H L E R bei  FTP-Übertragung"
    bool aborted = false;       // "Sicherung abbrechen" stopped the upload or the purge
    bool purgeFailed = false;   // the remote purge ended with its error banner
    bool timedOut = false;      // a time limit of the FTP steps ran out (reply, floor rate, deadline)
    long filesSent = 0;
    long filesFailed = 0;       // not transferred: puts or renames that failed, files below unusable folders
    long foldersFailed = 0;     // remote folders that could not be made, entered or listed

    // The copy on the server is not what it should be.
    bool hasErrors() const
    {
        return uploadRefused || uploadFailed || purgeFailed || filesFailed > 0 || foldersFailed > 0;
    }
};

class FtpSteps {
public:
    // `host` and `ctx` must outlive the object.
    FtpSteps(RunHost& host, const RunContext& ctx);
    // The same with another FTP client and service connections (tests).
    FtpSteps(RunHost& host, const RunContext& ctx, std::unique_ptr<FtpClient> client,
             FtpSession::LineConnectionFactory services);
    ~FtpSteps();
    FtpSteps(const FtpSteps&) = delete;
    FtpSteps& operator=(const FtpSteps&) = delete;

    // Clears the stop flag of the FTP routines (false) or sets it (true),
    // and asks an open transfer to stop.
    void ftpAbort(bool stop);
    // Uploads every file of the store below `storeRoot` that is newer than
    // its remote copy. True when the upload was attempted (also when it
    // failed); false when FTP is off for the set or the upload was refused
    // for lack of the directory service.
    bool ftpTransferStep(const BackupSet& set, const std::string& storeRoot);
    // Applies the set's version policy to the remote copy. Called only
    // after ftpTransferStep returned true.
    void ftpPurgeStep(const BackupSet& set, const std::string& storeRoot);

    FtpSession& session() { return *m_session; }
    // The outcome of the steps of the current (or last) run; ftpAbort(false)
    // at the start of a run resets it.
    const FtpOutcome& outcome() const { return m_outcome; }

    // Clears the run's abortRequested. "Sicherung abbrechen" during the FTP
    // step or the FTP purge step stops that step and is used up by it, so
    // the FTP purge step (after the upload), the mail and the question
    // after the run still happen. Unset (a signal): the flag stays raised,
    // and the purge and the mail end at once.
    std::function<void()> clearAbortRequested;
    // Enables or disables the FTP browser's tree and grid (the window sets
    // it; the steps disable them while they move the session).
    std::function<void(bool)> setBrowserEnabled;
    // The session was closed (the browser empties its grid and tree).
    std::function<void()> sessionClosed;

private:
    class Host;
    void logStamp();
    bool stopped() const;
    void useUpStop();

    RunHost& m_host;
    const RunContext& m_ctx;
    std::unique_ptr<Host> m_ftpHost;
    std::unique_ptr<FtpSession> m_session;
    FtpOutcome m_outcome;
};

}  // namespace tessaro
