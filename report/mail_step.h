#pragma once
// The mail report at the end of a backup run: the mail-time check decides
// whether the MAIL step runs; the MAIL step writes its section into the run
// log and sends the log by mail (SendAMail).
//
// Reports through the run's host (Button5, status line, tray icon, pump).

#include <string>

#include "report/run_log.h"
#include "sets/backup_set.h"
#include "system/run_context.h"
#include "system/run_host.h"

namespace tessaro {

// What the mail of one run is made of besides the set.
struct MailRunInfo {
    std::string setFile;        // Edit1: the set's file name (names the temporary log file)
    std::string actualTarget;   // edZiel of the run
    std::string savestartZeit;  // start of the run, "dd.mm.yyyy hh:mm:ss"
    std::string runStartTime;   // start of the SAVE step, "hh:mm:ss"
};

class MailStep {
public:
    // `host` and `ctx` must outlive the object.
    MailStep(RunHost& host, const RunContext& ctx);
    ~MailStep();

    // Called once near the end of every run: runs the MAIL step when the
    // mail report is on and its time has come.
    void mailTimeCheck(const BackupSet& set, const MailRunInfo& info, RunLog& log);

private:
    RunHost& m_host;
    const RunContext& m_ctx;
};

}  // namespace tessaro
