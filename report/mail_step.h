#pragma once
// The mail report at the end of a backup run: the mail-time check decides
// whether the MAIL step runs; the MAIL step writes its section into the run
// log and sends the log by mail (SendAMail).
//
// Reports through the run's host: Button5 ("Mail wegschicken", disabled;
// the run enables it again at its end), the status line ("Sending Mail",
// then "Mail ready"), the tray icon (still, image 1), the pump (about every
// 25 ms while the SMTP client waits) and the one-second pause before the
// send. The context gives the clock and the abort flag: "Sicherung
// abbrechen" during a send ends it like any other failure.
//
// Failures of the send never leave the MAIL step: they add the line
// "F E H L E R bei  SendMail" and a line with the reason to the log, and
// the temporary log file stays in place. A temporary log file that cannot
// be written is the one failure that leaves the step: it is thrown as
// std::runtime_error, so the run ends as for any failing step.
//
// Delivery: see smtp_client.h (STARTTLS when offered, AUTH LOGIN only with
// a user name and only over verified TLS unless the defaults file names the
// server; without a login, over unverified TLS rather than not at all, with
// a line in the log). Port 25; for tests the environment variable
// TESSARO_SMTP_PORT names another port. CA certificates trusted in addition
// to the system's: the defaults file's [PROG] "SMTPCADatei", else the file
// the environment variable TESSARO_CA_FILE names.
//
// Every MAIL step that tried to send leaves its outcome (MailOutcome):
// delivered or not and why; the run keeps it in the set's status and
// tessarocli names a failure on standard error.

#include <string>
#include <vector>

#include "report/mail_message.h"
#include "report/run_log.h"
#include "report/smtp_client.h"
#include "sets/backup_set.h"
#include "sets/defaults_file.h"
#include "system/result.h"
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

// The texts of the mail report that other code and the tests refer to.
namespace mailtext {
inline constexpr const char* kErrorLine = "F E H L E R bei  SendMail";
inline constexpr const char* kReasonPrefix = "SendMail: ";
inline constexpr const char* kUnverified =
    "SendMail: Zertifikat des SMTP-Servers nicht geprüft, Bericht ohne Anmeldung über ungeprüfte Verschlüsselung "
    "gesendet: ";
inline constexpr const char* kStatusSending = "Sending Mail";
inline constexpr const char* kStatusReady = "Mail ready";
inline constexpr const char* kButton5 = "Mail wegschicken";
inline constexpr int kPauseMs = 1000;
inline constexpr int kSmtpPort = 25;
inline constexpr const char* kPortVariable = "TESSARO_SMTP_PORT";
inline constexpr const char* kCaFileVariable = "TESSARO_CA_FILE";
}  // namespace mailtext

// The hour rules, as pure functions.
// Whether the MAIL step runs at all: mail on, and a daily schedule ("täglich"
// at the start of the schedule text), or "mit jeder Sicherung", or the run
// started in the hour `uz` names (taken from savestartZeit).
bool mailStepDue(const BackupSet& set, const std::string& savestartZeit);
// Whether the MAIL step sends: "mit jeder Sicherung", or the SAVE step
// started (runStartTime, "hh:mm:ss") in the hour `uz` names.
bool mailSendDue(const BackupSet& set, const std::string& runStartTime);

// The SMTP port: 25, or TESSARO_SMTP_PORT when it holds a port number.
int smtpPort();

// What the defaults file says about the mail server's TLS.
struct MailSecurity {
    std::vector<std::string> plainLoginHosts;  // may get the password without TLS
    std::string caFile;                        // extra trusted CAs; empty: TESSARO_CA_FILE
};
// From [PROG] "SMTPOhneTLS" (names separated by commas, semicolons or
// blanks) and "SMTPCADatei".
MailSecurity mailSecurityFor(const ProgramDefaults& defaults);

// The delivery of a composed mail over the set's server with its settings
// (port, "mit Authentifizierung", TLS rules and extra CA file).
SmtpJob smtpJobFor(const BackupSet& set, ComposedMail mail, const MailSecurity& security = {});

// What the last MAIL step that tried to send came to.
struct MailOutcome {
    bool tried = false;      // SendAMail was called
    bool delivered = false;  // the server took the mail
    std::string reason;      // why not
};

class MailStep {
public:
    // `host` and `ctx` must outlive the object.
    MailStep(RunHost& host, const RunContext& ctx);
    ~MailStep();

    // Called once near the end of every run: runs the MAIL step when the
    // mail report is on and its time has come.
    void mailTimeCheck(const BackupSet& set, const MailRunInfo& info, RunLog& log);

    // The MAIL step: its section in the log and, when the hour rule allows,
    // the temporary log file and SendAMail.
    void mailStep(const BackupSet& set, const MailRunInfo& info, RunLog& log);

    // Composes the mail from the set, the run's target and schedule and the
    // whole log, sends it and, after a successful send, deletes the
    // temporary log file. Every failure is returned (the file then stays).
    Status SendAMail(const BackupSet& set, const MailRunInfo& info, const RunLog& log);

    // The temporary log file of the last MAIL step that sent: the private
    // temporary folder, the set's file name without extension, ".log".
    const std::string& TmplogFilename() const { return m_TmplogFilename; }

    // The defaults file's TLS rules for the mail server (none by default).
    void setSecurity(MailSecurity security) { m_security = std::move(security); }
    // Reset by every mailTimeCheck.
    const MailOutcome& outcome() const { return m_outcome; }

private:
    RunHost& m_host;
    const RunContext& m_ctx;
    std::string m_TmplogFilename;
    MailSecurity m_security;
    MailOutcome m_outcome;
    SmtpDelivery m_delivery;
};

}  // namespace tessaro
