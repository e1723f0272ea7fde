#include "ftp/ftp_steps.h"

#include "ftp/ftp_dates.h"
#include "ftp/ftp_upload.h"
#include "store/store_paths.h"
#include "system/file_system.h"

namespace tessaro {

namespace {

const char* const kFtpOpen = "******************FTP************************";
const char* const kFtpClose = "*******************FTP***********************";
const char* const kPurgeOpen = "******************FTPPurge************************";
const char* const kPurgeError = "*******************FTP--Purge***********************";
const char* const kPurgeClose = "*******************FTP-Purge***********************";

}  // namespace

// The run's host and context as the FTP code sees them.
class FtpSteps::Host final : public FtpHost {
public:
    Host(FtpSteps& steps, RunHost& host, const RunContext& ctx) : m_steps(steps), m_host(host), m_ctx(ctx) {}

    void setStatus(std::string_view text) override { m_host.setStatus(text); }
    bool showsStatus() const override { return m_host.showsStatus(); }
    void log(const std::string& line) override { m_ctx.logLine(line); }
    void pump() override { m_host.pump(); }
    bool abortRequested() const override { return m_ctx.aborted(); }
    void clearAbortRequested() override
    {
        if (m_steps.clearAbortRequested)
            m_steps.clearAbortRequested();
    }
    void setTransferProgress(std::uint64_t done, std::uint64_t total) override
    {
        m_host.setTransferProgress(done, total);
    }
    void clearTransferProgress() override { m_host.clearTransferProgress(); }
    void message(const std::string& text) override { m_ctx.logLine(text); }
    void setBrowserEnabled(bool enabled) override
    {
        if (m_steps.setBrowserEnabled)
            m_steps.setBrowserEnabled(enabled);
    }
    void sessionClosed() override
    {
        if (m_steps.sessionClosed)
            m_steps.sessionClosed();
    }
    LocalDateTime now() const override { return m_ctx.now(); }

private:
    FtpSteps& m_steps;
    RunHost& m_host;
    const RunContext& m_ctx;
};

FtpSteps::FtpSteps(RunHost& host, const RunContext& ctx)
    : FtpSteps(host, ctx, makeFtpClient(), makeLineConnection)
{
}

FtpSteps::FtpSteps(RunHost& host, const RunContext& ctx, std::unique_ptr<FtpClient> client,
                   FtpSession::LineConnectionFactory services)
    : m_host(host), m_ctx(ctx), m_ftpHost(std::make_unique<Host>(*this, host, ctx)),
      m_session(std::make_unique<FtpSession>(*m_ftpHost, std::move(client), std::move(services)))
{
}

FtpSteps::~FtpSteps() = default;

void FtpSteps::logStamp()
{
    m_ctx.logLine(logTimeStamp(m_ctx.now()));
}

void FtpSteps::ftpAbort(bool stop)
{
    if (!stop)
        m_outcome = FtpOutcome{};
    m_session->ftpAbort(stop);
}

bool FtpSteps::ftpTransferStep(const BackupSet& set, const std::string& storeRoot)
{
    if (!set.cbFTP)
        return false;
    FtpSession& session = *m_session;
    m_ctx.logLine(kFtpOpen);
    logStamp();
    m_host.setButton5(false, ftptext::kButtonFtp);
    m_host.setTrayAnimated(true);
    m_ftpHost->setBrowserEnabled(false);
    // Upload and remote purge together have one deadline; ftpPurgeStep ends
    // it (or this step, when no purge follows).
    session.beginStepDeadline();

    // Both local forms of the store root: the versioned files of a root
    // with blanks lie below its "¯" form, plain copies below the root as
    // written. Both go into the one remote tree.
    std::vector<std::string> roots{storeRoot};
    const std::string encoded = EncodeSpaces(storeRoot);
    if (encoded != storeRoot && fileSystem().kind(encoded) == FileKind::Directory)
        roots.push_back(encoded);

    const RewrittenStoreFiles rewritten(set.ZS);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        session.ftpDisconnect();
        Status s = session.openftp(set);
        if (s && set.CBNoFTP && !session.dirServiceReady) {
            m_outcome.uploadRefused = true;
            m_ctx.logLine(ftptext::kNoFtpWithoutService);
            logStamp();
            m_ctx.logLine(kFtpClose);
            m_ftpHost->setBrowserEnabled(true);
            session.endStepDeadline();
            return false;
        }
        StoreMirror mirror(session, rewritten);
        for (std::size_t i = 0; s && i < roots.size() && !stopped(); ++i) {
            if (session.dirServiceReady)
                s = mirror.uploadTreeWithDirList(roots[i], std::string(), set.eVerzeichnis);
            else
                s = mirror.uploadTreeWithoutDirList(roots[i], std::string(), set.eVerzeichnis);
        }
        m_outcome.filesSent += mirror.filesSent();
        // a second attempt tries them again
        m_outcome.filesFailed = mirror.filesFailed();
        m_outcome.foldersFailed = mirror.foldersFailed();
        if (stopped()) {
            // "Sicherung abbrechen": no second attempt.
            m_outcome.aborted = true;
            m_outcome.uploadFailed = false;
            break;
        }
        if (s && !session.limitMissed) {
            m_outcome.uploadFailed = false;
            break;
        }
        m_outcome.uploadFailed = true;
        m_ctx.logLine(ftptext::kTransferError);
        // A limit that ran out is the reason, whatever the walk made of it
        // afterwards; the server is not tried a second time.
        const Error& why = session.limitMissed ? *session.limitMissed : s.error();
        m_ctx.logLine(hideSecret(why.describe(), set.EFTPpassw));
        if (session.limitMissed) {
            m_outcome.timedOut = true;
            break;
        }
    }
    m_outcome.uploadTried = true;
    useUpStop();

    m_ftpHost->setBrowserEnabled(true);
    session.ftpDisconnect();
    logStamp();
    m_ctx.logLine(kFtpClose);
    return true;
}

bool FtpSteps::stopped() const
{
    return m_session->transferAborted || m_ctx.aborted();
}

// A stop that reached the step (through a transfer or between files) ends
// there: the session forgets it, so the purge, the browser and later
// sessions list and transfer again, and where the program wants it
// (clearAbortRequested set: the button) the run's flag is lowered too, so
// the purge step and the mail still come. A signal keeps the run's flag.
void FtpSteps::useUpStop()
{
    if (!stopped())
        return;
    m_outcome.aborted = true;
    if (m_ctx.aborted())
        m_ftpHost->clearAbortRequested();
    m_session->ftpAbort(false);
}

void FtpSteps::ftpPurgeStep(const BackupSet& set, const std::string& storeRoot)
{
    (void)storeRoot;
    if (!set.cbFTP)
        return;
    FtpSession& session = *m_session;
    m_host.setButton5(false, ftptext::kButtonPurge);
    m_host.setTrayAnimated(true);
    m_ctx.logLine(kPurgeOpen);
    logStamp();
    m_ftpHost->setBrowserEnabled(false);

    if (m_ctx.aborted()) {
        // A stop the run still holds (a signal; the button's is used up by
        // the upload): no new session for the purge.
        m_outcome.aborted = true;
    } else if (session.limitMissed && (set.VOpt == kVOptByAge || set.VOpt == kVOptByCount)) {
        // The server let a limit pass during the upload: not asked again.
        m_outcome.purgeFailed = true;
        m_ctx.logLine(kPurgeError);
        m_ctx.logLine(hideSecret(session.limitMissed->describe(), set.EFTPpassw));
    } else if (set.VOpt == kVOptByAge || set.VOpt == kVOptByCount) {
        Status s;
        if (session.dirServiceReady) {
            auto connection = session.newServiceConnection();
            requestRemotePurge(*m_ftpHost, *connection, set.EFTPHost, set.EFTPUsername, set.eVerzeichnis, set.VOpt,
                               set.VOpt == kVOptByAge ? set.ETage : set.EAnz, session.serviceLimits);
        } else {
            s = session.openPurgeftp(set, set.eVerzeichnis);
            Result<int> count = settingToInt(set.EAnz);
            Result<int> days = settingToInt(set.ETage);
            if (s && !count)
                s = count.error();
            if (s && !days)
                s = days.error();
            if (s) {
                StoreMirror mirror(session);
                s = mirror.purgeRemoteTree(std::string(), set.VOpt, *count, *days);
            }
        }
        const bool stoppedHere = stopped();
        if (session.limitMissed && !stoppedHere) {
            m_outcome.purgeFailed = true;
            m_outcome.timedOut = true;
            m_ctx.logLine(kPurgeError);
            m_ctx.logLine(hideSecret(session.limitMissed->describe(), set.EFTPpassw));
        } else if (!s && !stoppedHere) {
            m_outcome.purgeFailed = true;
            m_ctx.logLine(kPurgeError);
            m_ctx.logLine(hideSecret(s.error().describe(), set.EFTPpassw));
        }
        useUpStop();
    }

    m_ftpHost->setBrowserEnabled(true);
    session.ftpDisconnect();
    session.endStepDeadline();
    logStamp();
    m_ctx.logLine(kPurgeClose);
}

}  // namespace tessaro
