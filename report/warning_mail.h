#pragma once
// The warning mail when backups stop (run/overdue_warning.h): sent to the
// report's recipients over the report's server, with its settings (port,
// STARTTLS, "mit Authentifizierung", the defaults file's TLS rules), as
// SendAMail does.
//
// Subject: "Tessaro-Warnung " + EBetreff + " " + the set's name (its file
// name without extension). Body: the warning text, then "Sicherungsset: ",
// "Ziel: " and "Zeitplan: " with the set's file, target and schedule.

#include <string>

#include "report/mail_message.h"
#include "report/mail_step.h"
#include "report/smtp_client.h"
#include "sets/backup_set.h"
#include "system/clock.h"
#include "system/result.h"

namespace tessaro {

// Pure: the message (Date header from `now`, no Message-ID).
Result<ComposedMail> composeWarningMail(const BackupSet& set, const std::string& setFile, const std::string& text,
                                        const LocalDateTime& now);

// Composes and sends; pumps and stops as `wait` says. Every failure is
// returned (German message, never the password).
Status sendWarningMail(const BackupSet& set, const std::string& setFile, const std::string& text,
                       const LocalDateTime& now, const SmtpWait& wait = {}, const MailSecurity& security = {});

}  // namespace tessaro
