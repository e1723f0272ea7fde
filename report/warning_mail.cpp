/*
 * Builds the overdue-backup warning as a report mail and sends it. composeWarningMail copies the
 * set's recipients, server fields and schedule into a ReportMailInput and lets composeReportMail
 * build the message. sendWarningMail sends that message through sendSmtp, using the job smtpJobFor
 * builds from the set.
 */
#include "report/warning_mail.h"

#include "report/mail_step.h"
#include "store/compression.h"

namespace tessaro {

Result<ComposedMail> composeWarningMail(const BackupSet& set, const std::string& setFile, const std::string& text,
                                        const LocalDateTime& now)
{
    ReportMailInput in;
    in.EmailA = set.EmailA;
    in.EBetreff = set.EBetreff;
    in.edIntervall = set.edIntervall;
    in.edZiel = set.edZiel1;
    in.subject = "Tessaro-Warnung " + set.EBetreff + " " + FileNameWithoutExt(setFile);
    in.firstLine = text;
    in.logLines = {"", "Sicherungsset: " + setFile, "Ziel: " + set.edZiel1, "Zeitplan: " + set.edIntervall};
    in.date = rfc5322Date(now, localUtcOffsetMinutes(now));
    return composeReportMail(in);
}

Status sendWarningMail(const BackupSet& set, const std::string& setFile, const std::string& text,
                       const LocalDateTime& now, const SmtpWait& wait, const MailSecurity& security)
{
    auto mail = composeWarningMail(set, setFile, text, now);
    // A compose error is returned as it is, so nothing is sent.
    if (!mail)
        return mail.error();
    return sendSmtp(smtpJobFor(set, std::move(*mail), security), wait);
}

}  // namespace tessaro
