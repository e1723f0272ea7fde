/*
 * Decides whether and when the report mail goes out, and drives the sending for one run.
 * mailTimeCheck resets the outcome and calls mailStep when mailStepDue holds. mailStep writes the
 * mail banners; when mailSendDue also holds, it saves the log to a temporary file, calls SendAMail
 * and records the result in m_outcome. SendAMail composes the message, turns it into an SmtpJob
 * through smtpJobFor (port from the environment, plain-login hosts and CA file from
 * mailSecurityFor) and sends it, which fills m_delivery.
 */
#include "report/mail_step.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "report/mail_message.h"
#include "report/smtp_client.h"
#include "store/compression.h"
#include "system/file_system.h"
#include "system/host.h"
#include "system/text_codec.h"

namespace tessaro {
namespace {

// The hour the user chose, as two characters: "9" is read as "09" (the
// field is editable, and a one-digit hour would otherwise never match).
std::string chosenHour(const std::string& uz)
{
    const std::string_view h = trimBlanks(uz);
    // Example: " 9 " gives "09", "14" gives "14" and "140" gives "14".
    if (h.size() == 1 && h[0] >= '0' && h[0] <= '9')
        return "0" + std::string(h);
    return std::string(h.substr(0, 2));
}

// The hour of a German date-time text "dd.mm.yyyy hh:mm:ss". A moment at
// exactly midnight is written as the date alone: its hour is "00".
std::string hourOfStamp(const std::string& stamp)
{
    const std::size_t blank = stamp.find(' ');
    if (blank == std::string::npos)
        return "00";
    // Takes the two characters after the first blank: "dd.mm.yyyy 14:05:09" gives "14".
    return stamp.substr(blank + 1, 2);
}

std::string messageIdLocal(const LocalDateTime& t)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device rd;
    std::string id = formatGerman(t);
    // Keeps only the digits of the formatted time, then adds 32 hex digits from four draws of
    // eight nibbles each, lowest nibble first.
    std::erase_if(id, [](char c) { return c < '0' || c > '9'; });
    id += '.';
    for (int i = 0; i < 4; ++i) {
        const unsigned v = rd();
        for (int n = 0; n < 8; ++n)
            id += kHex[(v >> (4 * n)) & 15];
    }
    return id + ".tessaro";
}

std::string environment(const char* name)
{
    const char* v = std::getenv(name);
    // An unset variable gives an empty string.
    return v ? std::string(v) : std::string();
}

}  // namespace

bool mailStepDue(const BackupSet& set, const std::string& savestartZeit)
{
    if (!set.cbmail)
        return false;
    // A schedule text starting with "täglich", or the every-run option, makes the step due on
    // every run; otherwise the hour of the stamp must equal the chosen hour.
    if (set.edIntervall.starts_with("täglich"))
        return true;
    if (set.EZOpt == kEZOptEveryRun)
        return true;
    return hourOfStamp(savestartZeit) == chosenHour(set.uz);
}

bool mailSendDue(const BackupSet& set, const std::string& runStartTime)
{
    // Compares the first two characters of the start time with the chosen hour, so the start time
    // must begin with a two-digit hour.
    return set.EZOpt == kEZOptEveryRun || runStartTime.substr(0, 2) == chosenHour(set.uz);
}

int smtpPort()
{
    const std::string text = environment(mailtext::kPortVariable);
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be a number from 1 to 65535: "587" gives 587, while "587x", "" or "0"
    // give the default port.
    if (ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535)
        return port;
    return mailtext::kSmtpPort;
}

MailSecurity mailSecurityFor(const ProgramDefaults& defaults)
{
    MailSecurity m;
    std::string name;
    // The appended comma flushes the last name, and runs of separators produce no empty names, so
    // "a.de; b.de" yields two hosts.
    for (const char c : defaults.SMTPOhneTLS + ",") {
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            if (!name.empty())
                m.plainLoginHosts.push_back(std::move(name));
            name.clear();
        } else {
            name += c;
        }
    }
    m.caFile = defaults.SMTPCADatei;
    return m;
}

SmtpJob smtpJobFor(const BackupSet& set, ComposedMail mail, const MailSecurity& security)
{
    SmtpJob job;
    job.host = set.esmtphost;
    job.port = smtpPort();
    // "mit Authentifizierung" off: neither user name nor password is used.
    if (set.cbSMTPkw) {
        job.user = set.esmtpusername;
        job.password = set.esmtppassw;
    }
    job.envelopeFrom = std::move(mail.envelopeFrom);
    job.recipients = std::move(mail.recipients);
    job.message = std::move(mail.text);
    // A CA file set in the defaults takes precedence over the environment variable.
    job.extraCaFile = security.caFile.empty() ? environment(mailtext::kCaFileVariable) : security.caFile;
    const std::string host(trimBlanks(set.esmtphost));
    // The host is trimmed only for this comparison; job.host keeps set.esmtphost as typed.
    job.plainLoginAllowed =
        std::any_of(security.plainLoginHosts.begin(), security.plainLoginHosts.end(),
                    [&host](const std::string& named) { return equalsIgnoreCaseAscii(named, host); });
    return job;
}

MailStep::MailStep(RunHost& host, const RunContext& ctx) : m_host(host), m_ctx(ctx) {}

MailStep::~MailStep() = default;

void MailStep::mailTimeCheck(const BackupSet& set, const MailRunInfo& info, RunLog& log)
{
    // The outcome is reset on every call, so a run that sends nothing reports no earlier attempt.
    m_outcome = MailOutcome{};
    if (mailStepDue(set, info.savestartZeit))
        mailStep(set, info, log);
}

void MailStep::mailStep(const BackupSet& set, const MailRunInfo& info, RunLog& log)
{
    // The banner and time stamps are written even when mailSendDue is false and nothing is sent.
    log.append(banner::kMail);
    log.appendTimeStamp(m_ctx.now());

    if (mailSendDue(set, info.runStartTime)) {
        m_host.setButton5(false, mailtext::kButton5);
        const auto temp = TempPath();
        if (!temp)
            throw std::runtime_error("Temporäre Logdatei: " + temp.error().describe());
        // The log file name is the temporary folder, then the set file's name without its
        // extension, then ".log".
        m_TmplogFilename = *temp + FileNameWithoutExt(info.setFile) + ".log";
        m_host.setStatus(mailtext::kStatusSending);
        // Holds the run log, which names the user's files: created for the
        // owner only, in the private temporary folder.
        if (const Status saved = log.saveToFile(m_TmplogFilename); !saved)
            throw std::runtime_error("Temporäre Logdatei nicht geschrieben: " + saved.error().describe());
        m_host.pump();
        m_host.waitMs(mailtext::kPauseMs);
        m_host.setTrayAnimated(false);
        m_host.setTrayImage(1);

        // This call fills m_delivery, so the unverifiedTls check below refers to this send.
        const Status sent = SendAMail(set, info, log);
        m_outcome.tried = true;
        m_outcome.delivered = static_cast<bool>(sent);
        if (!sent) {
            m_outcome.reason = sent.error().describe();
            log.append(mailtext::kErrorLine);
            log.append(mailtext::kReasonPrefix + m_outcome.reason);
        } else if (m_delivery.unverifiedTls) {
            log.append(mailtext::kUnverified + m_delivery.unverifiedReason);
        }
        m_host.setStatus(mailtext::kStatusReady);
    }

    log.appendTimeStamp(m_ctx.now());
    log.append(banner::kEndMail);
}

Status MailStep::SendAMail(const BackupSet& set, const MailRunInfo& info, const RunLog& log)
{
    const LocalDateTime now = m_ctx.now();
    ReportMailInput in;
    in.EmailA = set.EmailA;
    in.EBetreff = set.EBetreff;
    in.edIntervall = set.edIntervall;
    in.edZiel = info.actualTarget;
    in.logLines = log.lines();
    in.date = rfc5322Date(now, localUtcOffsetMinutes(now));
    in.messageIdLocal = messageIdLocal(now);
    auto mail = composeReportMail(in);
    if (!mail)
        return mail.error();

    SmtpJob job = smtpJobFor(set, std::move(*mail), m_security);

    SmtpWait wait;
    wait.pump = [this] { m_host.pump(); };
    wait.aborted = [this] { return m_ctx.aborted(); };
    // Cleared before each send so that fields from an earlier send do not remain.
    m_delivery = SmtpDelivery{};
    if (Status s = sendSmtp(job, wait, &m_delivery); !s)
        return s;

    if (!m_TmplogFilename.empty())
        (void)fileSystem().removeFile(m_TmplogFilename);
    return {};
}

}  // namespace tessaro
