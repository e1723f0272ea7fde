/*
 * Wraps an FTP client in a session that connects to a backup set's server, keeps a run's time
 * limits, lists remote folders and moves files. ftpconnect reads the endpoint from the set. It
 * optionally asks the directory service for a list, logs in on a helper thread while pumping host
 * events, and fixes remoteBase. It then measures the clock difference with a scratch folder and,
 * when the service answered, loads the directory list. Every client call passes through
 * GuardedClient, which records a missed limit in limitMissed. ftpListCurrent refills listingLines,
 * m_entries and currentRemoteDir, so ftpEntryKind and listingFileDate answer from the latest
 * listing only.
 */
#include "ftp/ftptools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <future>

#include "ftp/aktdir_zip.h"
#include "ftp/ftp_dates.h"
#include "system/file_system.h"
#include "system/host.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {

// The set's remote folder as part of a local file name: no separators, so
// the temporary files stay in the temporary folder whatever the setting
// holds.
std::string localNameOf(const std::string& dir)
{
    // Replaces '/', '\' and ':' with '_'; for example "a/b:c" becomes "a_b_c".
    std::string out = dir;
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
    return out;
}

// A timeout is recognised by ETIMEDOUT or by the German timeout text in the message, so an error
// that carries only a message still counts.
bool isTimeout(const Error& e)
{
    return e.sysError == ETIMEDOUT || e.message.find("Zeitüberschreitung") != std::string::npos;
}

}  // namespace

// Accepts blanks, an optional sign and decimal digits, nothing else. Empty text, a lone sign or
// trailing characters ("12a" stops at 'a', so i != size) are rejected. Example: " -42 " trims to
// "-42", reads 42 and returns -42. "-2147483648" reads 2147483648, which is above the limit, so it
// is rejected.
Result<int> settingToInt(const std::string& text)
{
    const std::string_view t = trimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    long long v = 0;
    const std::size_t digits = i;
    for (; i < t.size(); ++i) {
        // Stopping once v is past the int range keeps v below roughly 2.2e10, far inside long
        // long, however many digits follow; the check after the loop then rejects it.
        if (t[i] < '0' || t[i] > '9' || v > 2147483647LL)
            break;
        v = v * 10 + (t[i] - '0');
    }
    // i == digits means no digit was read at all.
    if (i == digits || i != t.size() || v > 2147483647LL)
        return Error{ErrorCode::Invalid, "'" + text + "' ist kein gültiger ganzzahliger Wert"};
    return static_cast<int>(negative ? -v : v);
}

// The client as the session hands it out: every operation passes through
// to the real one, and inside a run's FTP steps the limits are kept here.
// A limit that ran out (an error with ETIMEDOUT, or the steps' deadline
// passed) is recorded in limitMissed; from then on no login and no transfer
// is started, and once the deadline has passed nothing at all, until the
// steps end. Each file sent moves the deadline on by its time at the floor
// rate.
class FtpSession::GuardedClient final : public FtpClient {
public:
    GuardedClient(FtpSession& session, std::unique_ptr<FtpClient> inner)
        : m_session(session), m_inner(std::move(inner))
    {
    }

    // connect, reconnect, list, put and get pass with starts = true: once a limit is missed they
    // are refused at once. The other calls are refused only after the step deadline has passed.
    Status connect(const FtpEndpoint& endpoint) override
    {
        return pass(true, [&] { return m_inner->connect(endpoint); });
    }
    Status reconnect() override { return pass(true, [&] { return m_inner->reconnect(); }); }
    bool connected() const override { return m_inner->connected(); }
    void disconnect() override { m_inner->disconnect(); }
    Result<std::string> currentDirectory() override
    {
        return pass(false, [&] { return m_inner->currentDirectory(); });
    }
    Status changeDirectory(const std::string& path) override
    {
        return pass(false, [&] { return m_inner->changeDirectory(path); });
    }
    Status makeDirectory(const std::string& path) override
    {
        return pass(false, [&] { return m_inner->makeDirectory(path); });
    }
    Status removeDirectory(const std::string& path) override
    {
        return pass(false, [&] { return m_inner->removeDirectory(path); });
    }
    Status removeFile(const std::string& path) override
    {
        return pass(false, [&] { return m_inner->removeFile(path); });
    }
    Status rename(const std::string& from, const std::string& to) override
    {
        return pass(false, [&] { return m_inner->rename(from, to); });
    }
    Result<std::uint64_t> fileSize(const std::string& path) override
    {
        return pass(false, [&] { return m_inner->fileSize(path); });
    }
    Status setAsciiType(bool ascii) override
    {
        return pass(false, [&] { return m_inner->setAsciiType(ascii); });
    }
    Result<std::vector<std::string>> list(const FtpProgress& progress) override
    {
        return pass(true, [&] { return m_inner->list(progress); });
    }
    Status put(const std::string& localPath, const std::string& remoteName, const FtpProgress& progress) override
    {
        // While a deadline runs, each put first extends it by the file's time at the floor rate (a
        // size that cannot be read adds 0) and hands the new deadline to the inner client. This
        // runs inside pass, so a refused put does not extend it.
        return pass(true, [&] {
            if (m_session.m_stepDeadline.active()) {
                auto size = fileSystem().fileSize(localPath);
                m_session.m_stepDeadline.addFile(size ? *size : 0);
                m_inner->setDeadline(m_session.m_stepDeadline.deadline());
            }
            return m_inner->put(localPath, remoteName, progress);
        });
    }
    Status get(const std::string& remoteName, const std::string& localPath, const FtpProgress& progress) override
    {
        return pass(true, [&] { return m_inner->get(remoteName, localPath, progress); });
    }
    // Abort and deadline calls bypass pass, so they reach the inner client even after a limit was
    // missed.
    void requestAbort() override { m_inner->requestAbort(); }
    void clearAbort() override { m_inner->clearAbort(); }
    void setDeadline(DeadlinePoint deadline) override { m_inner->setDeadline(deadline); }
    std::string tlsVersion() const override { return m_inner->tlsVersion(); }

private:
    // `starts`: the operation logs in or moves data.
    template <typename F>
    auto pass(bool starts, F&& f) -> decltype(f())
    {
        // A passed deadline is recorded as missed even if no operation timed out, so the next
        // check can refuse.
        if (m_session.m_stepDeadline.passed(DeadlineClock::now()) && !m_session.limitMissed) {
            m_session.limitMissed =
                Error{ErrorCode::Network, stepDeadlineText(m_session.m_stepDeadline.allowedSeconds()), {}, ETIMEDOUT};
        }
        // After a missed limit, directory, rename and remove calls still run until the deadline
        // itself passes; only logins and transfers stop at once.
        if (m_session.limitMissed && (starts || m_session.m_stepDeadline.passed(DeadlineClock::now())))
            return *m_session.limitMissed;
        auto result = f();
        // Only the first timeout while a deadline runs is recorded. If the deadline has passed by
        // then, its message becomes the step-deadline text so the log names the step limit.
        if (!result && result.error().sysError == ETIMEDOUT && m_session.m_stepDeadline.active()
            && !m_session.limitMissed) {
            Error e = result.error();
            if (m_session.m_stepDeadline.passed(DeadlineClock::now()))
                e.message = stepDeadlineText(m_session.m_stepDeadline.allowedSeconds());
            m_session.limitMissed = e;
        }
        return result;
    }

    FtpSession& m_session;
    std::unique_ptr<FtpClient> m_inner;
};

// The session always talks to the guard around the given client, and the guard reads and writes
// this session's deadline and limitMissed.
FtpSession::FtpSession(FtpHost& host, std::unique_ptr<FtpClient> client, LineConnectionFactory services)
    : m_host(host), m_client(std::make_unique<GuardedClient>(*this, std::move(client))),
      m_services(std::move(services))
{
}

FtpSession::~FtpSession() = default;

// Clamps the program defaults: the timeout is at least 1 s, and minRate and stepBase are at least
// 0. For example FtpZeitlimit 0 gives 1 s and FtpMindestrate -5 gives 0.
void FtpSession::applyDefaults(const ProgramDefaults& defaults)
{
    timeout = std::chrono::seconds(std::max(1, defaults.FtpZeitlimit));
    minRate = static_cast<std::uint64_t>(std::max(0, defaults.FtpMindestrate));
    stepBase = std::chrono::seconds(std::max(0, defaults.FtpFrist));
}

void FtpSession::beginStepDeadline()
{
    // A missed limit from an earlier run is cleared, so the new steps start unblocked.
    limitMissed.reset();
    m_stepDeadline.start(DeadlineClock::now(), stepBase, minRate);
    m_client->setDeadline(m_stepDeadline.deadline());
}

void FtpSession::endStepDeadline()
{
    m_stepDeadline.stop();
    limitMissed.reset();
    m_client->setDeadline(kNoDeadline);
}

void FtpSession::debugLog(const std::string& line)
{
    if (debug())
        m_host.log(line);
}

void FtpSession::logTimed(const std::string& text)
{
    m_host.log(logTimeStamp(m_host.now()) + text);
}

// The order matters: the endpoint must exist before login, login before remoteBase is read from
// the server, and remoteBase before the clock measurement and the list download.
Status FtpSession::ftpconnect(const BackupSet& set)
{
    m_set = set;

    // 1. The temporary folder.
    std::string tempDir;
    if (auto t = TempPath())
        tempDir = *t;
    else
        m_host.message(ftptext::kNoTempDir);

    // 2.-6. The endpoint.
    m_host.setStatus(ftptext::kConnecting + set.EFTPHost);
    auto port = settingToInt(set.EFTPPort);
    // A port that does not read as a number, or lies outside 1..65535, ends the set-up before any
    // connection is tried.
    if (!port)
        return port.error();
    if (*port < 1 || *port > 65535)
        return Error{ErrorCode::Invalid, "'" + set.EFTPPort + "' ist kein gültiger Port"};
    if (!trimBlanks(set.EproxyPort).empty()) {
        // The proxy is never used; a proxy port that is no number still
        // stops the set-up, as it always did.
        auto proxyPort = settingToInt(set.EproxyPort);
        if (!proxyPort)
            return proxyPort.error();
    }
    m_endpoint = FtpEndpoint{};
    m_endpoint.host = set.EFTPHost;
    m_endpoint.port = static_cast<std::uint16_t>(*port);
    m_endpoint.user = set.EFTPUsername;
    m_endpoint.password = set.EFTPpassw;
    m_endpoint.passive = set.CBPassive;
    m_endpoint.tls = set.MitSSL;
    if (const char* ca = std::getenv(kCaFileVariable))
        m_endpoint.extraCaFile = ca;
    m_endpoint.timeout = timeout;
    m_endpoint.minRate = minRate;
    // The rate window equals the timeout, so the floor rate is judged over the same span as a
    // single stall.
    m_endpoint.rateWindow = timeout;

    // 7. The directory service. Its list comes as a file, and the private
    // temporary folder is the only place of this program to put it.
    if (set.MitVZ && tempDir.empty()) {
        logTimed(ftptext::kNoServiceWithoutTempDir);
        m_host.setStatus(ftptext::kNoServiceWithoutTempDir);
        dirServiceReady = false;
    } else if (set.MitVZ) {
        auto connection = m_services();
        dirServiceReady = requestDirectoryList(m_host, *connection, set.EFTPHost, set.EFTPUsername,
                                               set.eVerzeichnis, restoreProgram, serviceLimits);
    } else {
        logTimed(ftptext::kWithoutDirService);
        m_host.setStatus(ftptext::kWithoutDirService);
        dirServiceReady = false;
    }

    // 8. Connect and log in; a failure is swallowed (the steps after it fail
    // one by one), but its reason goes to the log.
    // A stop used up by an earlier transfer must not stop this session.
    transferAborted = false;
    m_client->clearAbort();
    lastConnectError.reset();
    // The password is hidden in the message, the path and the logged text. lastConnectError keeps
    // the cleaned error for later callers, while ftpconnect itself goes on.
    if (Status s = loginPumping(true); !s) {
        Error e = s.error();
        e.message = hideSecret(e.message, set.EFTPpassw);
        e.path = hideSecret(e.path, set.EFTPpassw);
        lastConnectError = e;
        m_host.log(ftptext::kConnectFailed + hideSecret(s.error().describe(), set.EFTPpassw));
    }

    // 9. The remote base.
    if (auto pwd = m_client->currentDirectory())
        remoteBase = *pwd + set.EBasis;
    else
        remoteBase = set.EBasis;

    // 10. The clock difference.
    m_host.setStatus(ftptext::kMeasuring);
    // Only a successful measurement is logged; measureTimeDifference stores timeDifference itself.
    if (auto diff = measureTimeDifference(remoteBase))
        m_host.log(ftptext::kTimeDifference + formatTimeOfDifference(timeDifference));

    // 11.-12.
    (void)m_client->setAsciiType(false);
    m_host.setStatus(ftptext::kConnected + set.EFTPHost);

    // 13. The remote directory list.
    if (dirServiceReady)
        return loadDirectoryList(tempDir);
    return {};
}

Status FtpSession::loadDirectoryList(const std::string& tempDir)
{
    // Files from earlier runs are removed first, so a failed download cannot leave an old zip or
    // text to be read. The get result is ignored; a missing zip shows as readAktdirFromZip
    // failing. The zip is named tempDir + "a_b.zip" for the set folder "a/b".
    const std::string& dir = m_set.eVerzeichnis;
    m_host.setStatus(ftptext::kLoadingDir);
    m_host.log(ftptext::kLoadingDirFrom + dir);
    const std::string zipPath = tempDir + localNameOf(dir) + ".zip";
    (void)fileSystem().removeFile(zipPath);
    (void)fileSystem().removeFile(tempDir + "Aktdir.txt");
    (void)fileSystem().removeFile(tempDir + "aktdir.txt");
    (void)fileSystem().removeFile(tempDir + localNameOf(dir) + ".txt");
    (void)get(dir + "/Aktdir.zip", zipPath);
    m_host.setStatus(ftptext::kUnpacking);
    auto text = readAktdirFromZip(zipPath);
    (void)fileSystem().removeFile(zipPath);
    if (!text)
        return text.error();
    mv.loadText(std::move(*text));
    m_host.log("Verzeichnis von " + dir + " geladen");
    return {};
}

Status FtpSession::openftp(const BackupSet& set)
{
    if (Status s = ftpconnect(set); !s)
        return s;
    // ftpconnect succeeds even when login failed, so the change into remoteBase is the first step
    // here that needs a working server session.
    if (Status s = m_client->changeDirectory(remoteBase); !s)
        return s;
    ftpListCurrent();
    return {};
}

Status FtpSession::openPurgeftp(const BackupSet& set, const std::string& dirName)
{
    if (Status s = openftp(set); !s)
        return s;
    // dirName serves as both the set path and the listed entry name, so it must be a direct child
    // of remoteBase. On success enterRemoteDir has already listed it.
    purgeDepth = 0;
    if (!dirName.empty() && !enterRemoteDir(dirName, dirName))
        return Error{ErrorCode::NotFound, "Verzeichnis " + remoteBase + dirName + " nicht erreichbar"};
    ftpListCurrent();
    return {};
}

Status FtpSession::listInto(std::vector<std::string>& lines)
{
    // Listing runs in ASCII mode. Binary mode is restored whatever the outcome, so later puts send
    // unchanged bytes; the original error s is kept.
    Status s = m_client->setAsciiType(true);
    if (s) {
        m_host.pump();
        auto listed = m_client->list(progressFunction(false));
        if (listed)
            lines = std::move(*listed);
        else
            s = listed.error();
    }
    (void)m_client->setAsciiType(false);
    return s;
}

bool FtpSession::ftpListCurrent()
{
    // If the server folder cannot be read, currentRemoteDir keeps its previous value, which the
    // retry below uses.
    if (auto pwd = m_client->currentDirectory())
        currentRemoteDir = *pwd;
    listTimedOut = false;
    debugLog("List ...");
    listingLines.clear();
    m_entries.clear();
    Status s = listInto(listingLines);
    lastListingFailed = !s;
    lastListingError = s ? std::string() : s.error().message;
    // Only a timeout gets the retry; any other listing error just leaves lastListingFailed set.
    if (!s && isTimeout(s.error())) {
        // A listing that hung is cut off, and tried once more on a fresh
        // session in the same folder.
        m_host.log(ftptext::kListTimeout);
        listTimedOut = true;
        ftpDisconnect();
    }
    if (listTimedOut) {
        // Returns false only when the fresh session cannot reach the folder. A second listing that
        // fails still returns true, with lastListingFailed set and, since the lines were cleared,
        // no entries.
        if (!ftpReconnect("chd", currentRemoteDir)) {
            debugLog("chdir 2. Fehler");
            lastListingFailed = true;
            lastListingError = "Keine Verbindung zum FTP-Server";
            return false;
        }
        listingLines.clear();
        s = listInto(listingLines);
        lastListingFailed = !s;
        lastListingError = s ? std::string() : s.error().message;
        debugLog("List 2. Versuch...");
    }
    m_entries = parseListing(listingLines, m_host.now());
    return true;
}

// Returns 1 for a directory, 2 for any other entry and -1 for a name missing from the last
// listing; the first entry with that name decides.
int FtpSession::ftpEntryKind(const std::string& name) const
{
    for (const FtpListEntry& e : m_entries)
        if (e.name == name)
            return e.isDirectory() ? 1 : 2;
    return -1;
}

// The 25 ms wait keeps the host responsive. fresh chooses connect with the stored endpoint over
// reconnect with the client's previous one.
Status FtpSession::loginPumping(bool fresh)
{
    // Name lookup, connection, TLS handshake and login block; they run on a
    // helper while this thread only pumps, so nothing else touches the
    // client until they are done.
    std::future<Status> pending = std::async(std::launch::async, [this, fresh] {
        return fresh ? m_client->connect(m_endpoint) : m_client->reconnect();
    });
    while (pending.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready)
        m_host.pump();
    return pending.get();
}

bool FtpSession::reconnectUnlessConnected()
{
    // "Connect again" on a session that is still open fails, as the client
    // refuses to connect twice; that counts as the second attempt failing.
    if (m_client->connected())
        return false;
    return static_cast<bool>(loginPumping(false));
}

bool FtpSession::enterRemoteDir(const std::string& setPath, const std::string& name)
{
    // The target is absolute: remoteBase plus the set path with slashes, e.g. "S\a" becomes
    // remoteBase + "S/a". mkdir, by contrast, uses the bare name in the current folder.
    const std::string p = remoteDirPath(setPath);
    const std::string target = remoteBase + p;
    if (ftpEntryKind(name) == 1) {
        debugLog("chdir " + name);
        // currentRemoteDir is set before the change, so it already names the target if both
        // attempts fail.
        currentRemoteDir = target;
        if (!m_client->changeDirectory(target)) {
            if (!reconnectUnlessConnected() || !m_client->changeDirectory(target))
                return false;
        }
    } else {
        debugLog("mkdir " + name);
        // An empty name skips mkdir and only tries the change.
        if (!name.empty() && !m_client->makeDirectory(name)) {
            debugLog("mkdir FEHLER " + name);
            return false;
        }
        debugLog("chdir " + name);
        if (!m_client->changeDirectory(target)) {
            debugLog("mkdir FEHLER. 2. Versuch " + name);
            if (!reconnectUnlessConnected() || !m_client->changeDirectory(target)) {
                debugLog("mkdir FEHLER. 2. Versuch fehlgeschlagen " + name);
                return false;
            }
        }
    }
    debugLog("Listdir ");
    return ftpListCurrent();
}

// Drops the connection first, reconnects without a new connect, then re-enters dir, so a hung
// session is never reused.
bool FtpSession::ftpReconnect(const std::string& reason, const std::string& dir)
{
    m_host.log(reason + " reconnect");
    m_client->disconnect();
    bool ok = static_cast<bool>(loginPumping(false));
    if (ok) {
        m_host.log("chd reconnect to " + dir);
        ok = static_cast<bool>(m_client->changeDirectory(dir));
    }
    if (!ok)
        m_host.log(ftptext::kReconnectFailed + dir);
    return ok;
}

// Makes a scratch folder, lists it and takes local now minus its remote date, in seconds. Example:
// local 12:02:30 and remote 12:00:00 give 150, positive when the server clock is behind. If the
// folder is not in the listing, 0 is returned and timeDifference is left as it was.
Result<std::int64_t> FtpSession::measureTimeDifference(const std::string& dir)
{
    (void)m_client->changeDirectory(dir);
    (void)m_client->removeDirectory(ftptext::kTimecheck);
    Status made = m_client->makeDirectory(ftptext::kTimecheck);
    std::int64_t difference = 0;
    if (made) {
        std::vector<std::string> lines;
        (void)listInto(lines);
        const LocalDateTime now = m_host.now();
        for (const FtpListEntry& e : parseListing(lines, now)) {
            if (e.name == ftptext::kTimecheck) {
                difference = calendarSeconds(now) - calendarSeconds(e.modified);
                timeDifference = difference;
            }
        }
    }
    // The scratch folder is removed even when listing found nothing. A failed make is reported
    // before a failed removal.
    Status removed = m_client->removeDirectory(ftptext::kTimecheck);
    if (!made)
        return made.error();
    if (!removed)
        return removed.error();
    return difference;
}

// Gives the date as minutes, or kNoRemoteDate for a name missing from the last listing.
std::string FtpSession::listingFileDate(const std::string& name) const
{
    for (const FtpListEntry& e : m_entries)
        if (e.name == name)
            return formatMinute(e.modified);
    return kNoRemoteDate;
}

void FtpSession::ftpDisconnect()
{
    if (m_client->connected())
        m_client->disconnect();
    // The host is told the session closed even when the client was already disconnected.
    m_host.setStatus(ftptext::kDisconnected);
    m_host.sessionClosed();
}

void FtpSession::ftpAbort(bool stop)
{
    transferAborted = stop;
    if (stop)
        m_client->requestAbort();
    else
        m_client->clearAbort();
}

LocalDateTime FtpSession::parseGermanDateTime(const std::string& text)
{
    if (auto t = parseGerman(text))
        return *t;
    // A date that does not parse is shown to the user and yields a default LocalDateTime instead
    // of an error.
    m_host.message("ERROR StrToDate " + text);
    return LocalDateTime{};
}

std::string FtpSession::remoteDirPath(std::string_view setPath)
{
    std::string out(setPath);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// Only spaces are skipped, not tabs.
std::string FtpSession::trimLeadingBlanks(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return std::string(text.substr(i));
}

FtpProgress FtpSession::progressFunction(bool showBytes)
{
    using Clock = std::chrono::steady_clock;
    // The last-update time is shared by every copy of the callback. It starts at the clock's
    // epoch, so the first call always pumps.
    auto last = std::make_shared<Clock::time_point>();
    return [this, last, showBytes](std::uint64_t done, std::uint64_t total) {
        const auto now = Clock::now();
        // Updates are limited to one per 25 ms, except the final call where done equals a non-zero
        // total.
        if (now - *last >= std::chrono::milliseconds(25) || (total != 0 && done == total)) {
            *last = now;
            if (showBytes)
                m_host.setTransferProgress(done, total);
            m_host.pump();
        }
        // A host abort request is consumed: it becomes transferAborted and is cleared, so it takes
        // effect once and later returns keep stopping through transferAborted.
        if (m_host.abortRequested()) {
            ftpAbort(true);
            m_host.clearAbortRequested();
            return false;
        }
        return !transferAborted;
    };
}

Status FtpSession::put(const std::string& localPath, const std::string& remoteName)
{
    // The progress display is cleared after a transfer whether it succeeded or not.
    Status s = m_client->put(localPath, remoteName, progressFunction(true));
    m_host.clearTransferProgress();
    return s;
}

Status FtpSession::get(const std::string& remoteName, const std::string& localPath)
{
    Status s = m_client->get(remoteName, localPath, progressFunction(true));
    m_host.clearTransferProgress();
    return s;
}

}  // namespace tessaro
