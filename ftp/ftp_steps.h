#pragma once
// The FTP steps of a backup run: the upload of the store to the FTP server
// (ftpTransferStep) and the removal of old versions there (ftpPurgeStep).
// The run sequence owns one FtpSteps for the life of the program and calls
// it after the PURGE step.
//
// Reports through the run's host (status line, transfer progress, Button5,
// pump) and appends its sections to the run log; the abort flag of the
// context is read between files and transfer blocks.

#include <string>

#include "sets/backup_set.h"
#include "system/run_context.h"
#include "system/run_host.h"

namespace tessaro {

class FtpSteps {
public:
    // `host` and `ctx` must outlive the object.
    FtpSteps(RunHost& host, const RunContext& ctx);
    ~FtpSteps();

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

private:
    RunHost& m_host;
    const RunContext& m_ctx;
    bool m_stop = false;
};

}  // namespace tessaro
