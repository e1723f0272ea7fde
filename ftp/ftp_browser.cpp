#include "ftp/ftp_browser.h"

#include <algorithm>

#include "ftp/ftp_dates.h"
#include "ftp/ftp_listing.h"
#include "store/compression.h"
#include "system/file_system.h"
#include "system/host.h"

namespace tessaro {

namespace browsertext {

std::string deleteFileQuestion(const std::string& name)
{
    return "Datei " + name + " auf dem FTP-Server löschen?";
}

std::string deleteDirQuestion(const std::string& name)
{
    return "Verzeichnis " + name + " auf dem FTP-Server löschen?";
}

}  // namespace browsertext

namespace {

const char* const kTempPrefix = "§tmp";
const char* const kTransferFile = "tmp.tmp";

bool hasControlCharacter(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// The extension of a name from its last dot on, "" without one.
std::string_view extensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The permission text of a Unix listing line ("drwxr-xr-x", "-rw-r--r--"),
// or empty for other forms.
std::string attributesOf(std::string_view line)
{
    const std::size_t end = line.find(' ');
    const std::string_view first = line.substr(0, end);
    if (first.size() < 10 || std::string_view("-dlbcps").find(first[0]) == std::string_view::npos)
        return {};
    for (char c : first.substr(1, 9))
        if (std::string_view("rwxsStTl-").find(c) == std::string_view::npos)
            return {};
    return std::string(first);
}

}  // namespace

std::string browserSizeText(std::uint64_t bytes)
{
    // bytes / 1024 with three decimals, rounded half up, in integers so that
    // no size loses digits.
    std::uint64_t whole = bytes / 1024;
    std::uint64_t thousandths = ((bytes % 1024) * 1000 + 512) / 1024;
    if (thousandths == 1000) {
        ++whole;
        thousandths = 0;
    }
    std::string frac = std::to_string(thousandths);
    frac.insert(0, 3 - frac.size(), '0');
    return std::to_string(whole) + "," + frac + " kB";
}

bool isPlainRemoteName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return false;
    return !hasControlCharacter(name);
}

bool isBrowserVersionFile(std::string_view name)
{
    return extensionOf(name) == ".bkz";
}

Result<std::string> browserDownloadTarget(std::string_view tempDir, std::string_view name)
{
    if (!isPlainRemoteName(name))
        return Error{ErrorCode::Unsafe, browsertext::kUnsafeName + std::string(name)};
    std::string_view ext;
    if (isBrowserVersionFile(name)) {
        // The dot, the five-digit number and ".bkz" go; what is left names
        // the file that was backed up.
        const std::string_view original = name.substr(0, name.size() >= 10 ? name.size() - 10 : 0);
        ext = extensionOf(original);
    } else {
        ext = extensionOf(name);
    }
    // The extension comes from a plain name, so it holds no separator; a
    // colon (a Windows stream or drive) is refused as well.
    if (ext.find(':') != std::string_view::npos || ext == "." || ext == "..")
        return Error{ErrorCode::Unsafe, browsertext::kUnsafeName + std::string(name)};
    return std::string(tempDir) + kTempPrefix + std::string(ext);
}

RemoteDirView remoteDirView(const std::vector<std::string>& listingLines, const LocalDateTime& now)
{
    RemoteDirView view;
    view.listed = true;
    for (const std::string& line : listingLines) {
        const auto entry = parseListLine(line, now);
        if (!entry)
            continue;
        if (entry->isDirectory()) {
            std::string name = FtpSession::trimLeadingBlanks(entry->name);
            if (isPlainRemoteName(name))
                view.dirs.push_back(std::move(name));
        } else if (view.rows.size() < kMaxBrowserRows) {
            view.rows.push_back(
                BrowserRow{entry->name, attributesOf(line), browserSizeText(entry->size), formatMinute(entry->modified)});
        }
    }
    return view;
}

// One command of the page: refused while another runs or while the program
// may not touch the session; the page's commands are off meanwhile.
class FtpBrowser::Command {
public:
    explicit Command(FtpBrowser& b) : m_b(b)
    {
        if (m_b.m_busy)
            return;
        if (!m_b.m_host.mayStart()) {
            m_b.m_session.setStatus(browsertext::kBusyWithRun);
            return;
        }
        m_started = true;
        m_b.m_busy = true;
        m_b.m_host.setCommandsEnabled(false);
    }
    ~Command()
    {
        if (!m_started)
            return;
        m_b.m_busy = false;
        m_b.m_host.setCommandsEnabled(true);
        m_b.m_host.commandFinished();
    }
    explicit operator bool() const { return m_started; }

private:
    FtpBrowser& m_b;
    bool m_started = false;
};

FtpBrowser::FtpBrowser(FtpSession& session, FtpBrowserHost& host) : m_session(session), m_host(host) {}

RemoteDirView FtpBrowser::list()
{
    m_session.debugLog("list");
    m_session.host().pump();
    m_session.ftpListCurrent();
    if (m_session.lastListingFailed) {
        m_session.debugLog("list Fehler");
        m_session.debugLog("list ready");
        return RemoteDirView{};
    }
    m_session.debugLog("list ready");
    return remoteDirView(m_session.listingLines, m_session.host().now());
}

Result<RemoteDirView> FtpBrowser::connect(const BackupSet& set)
{
    Command cmd(*this);
    if (!cmd)
        return Error{ErrorCode::Invalid, browsertext::kBusyWithRun};
    if (Status s = m_session.openftp(set); !s) {
        // Without a login every later step fails; its reason says more.
        if (m_session.lastConnectError)
            return *m_session.lastConnectError;
        return s.error();
    }
    if (m_session.lastConnectError)
        return *m_session.lastConnectError;
    m_gridPath.clear();
    m_gridValid = true;
    m_kinds = StoreFileKinds(set.ZS);
    return list();
}

void FtpBrowser::disconnect()
{
    Command cmd(*this);
    if (!cmd)
        return;
    m_gridValid = false;
    m_session.ftpDisconnect();
}

std::string FtpBrowser::testConnection(const BackupSet& set)
{
    Command cmd(*this);
    if (!cmd)
        return browsertext::kBusyWithRun;
    Status s = m_session.ftpconnect(set);
    if (!s)
        return browsertext::kTestFailed + set.EFTPHost + "\n" + s.error().describe();
    if (m_session.lastConnectError || !m_session.client().connected()) {
        const std::string why = m_session.lastConnectError ? m_session.lastConnectError->describe() : std::string();
        return browsertext::kTestFailed + set.EFTPHost + (why.empty() ? "" : "\n" + why);
    }
    return browsertext::kTestOk + set.EFTPHost;
}

RemoteDirView FtpBrowser::showRemoteDir()
{
    Command cmd(*this);
    if (!cmd)
        return RemoteDirView{};
    return list();
}

bool FtpBrowser::walkTo(const std::vector<std::string>& path, std::size_t count, bool logged)
{
    FtpClient& client = m_session.client();
    const std::string& base = m_session.remoteBase;
    if (logged)
        m_session.log("chdir " + base);
    if (!client.changeDirectory(base) && logged)
        m_session.debugLog("chdir " + base);
    for (std::size_t i = 0; i < count; ++i) {
        // Node names were checked when they became nodes; a path that is
        // not made of plain names never leaves the base here.
        if (!isPlainRemoteName(path[i]))
            return false;
        if (logged)
            m_session.debugLog("chdir " + path[i]);
        if (!client.changeDirectory(path[i]))
            return false;
        if (logged)
            m_session.debugLog(">chdir " + path[i]);
    }
    return true;
}

bool FtpBrowser::toGridFolder()
{
    if (m_gridValid && walkTo(m_gridPath, m_gridPath.size(), false))
        return true;
    std::string shown;
    for (const std::string& p : m_gridPath)
        shown += (shown.empty() ? "" : "/") + p;
    m_host.message(browsertext::kDirUnreachable + m_session.remoteBase + shown);
    return false;
}

bool FtpBrowser::openTreeNodeDir(const std::vector<std::string>& path, RemoteDirView* view)
{
    if (path.empty())
        return false;
    Command cmd(*this);
    if (!cmd)
        return false;
    m_gridValid = false;
    if (!walkTo(path, path.size(), true)) {
        // The grid must not show (and its commands act on) another folder.
        std::string shown;
        for (const std::string& p : path)
            shown += (shown.empty() ? "" : "/") + p;
        m_session.setStatus(browsertext::kDirUnreachable + m_session.remoteBase + shown);
        return false;
    }
    m_gridPath = path;
    m_gridValid = true;
    if (view)
        *view = list();
    return true;
}

std::string FtpBrowser::download(const std::string& gridName, const std::string& key, bool open)
{
    Command cmd(*this);
    if (!cmd)
        return {};
    const std::string name = FtpSession::trimLeadingBlanks(gridName);
    if (name.empty())
        return {};
    auto temp = TempPath();
    if (!temp) {
        // Deciphered data go nowhere but the private temporary folder.
        m_host.message(ftptext::kNoTempDir);
        return {};
    }
    auto target = browserDownloadTarget(*temp, name);
    if (!target) {
        m_host.message(target.error().message);
        return {};
    }
    if (!toGridFolder())
        return {};
    // A "*:" copy holds a version body under its plain name; the set's list
    // says which (the remote tree mirrors the store below the set's folder).
    std::string remoteFile;
    for (const std::string& part : m_gridPath)
        remoteFile += part + "/";
    const bool version = isBrowserVersionFile(name) || m_kinds.holdsVersionBody(remoteFile + name);
    const std::string transferFile = *temp + kTransferFile;

    if (!open)
        m_host.setBusyCursor(true);
    m_session.host().pump();
    (void)fileSystem().removeFile(transferFile);
    (void)fileSystem().removeFile(*target);
    // A request left from before must not stop this transfer.
    m_host.clearAbortRequest();
    m_session.ftpAbort(false);
    Status got = m_session.get(name, version ? transferFile : *target);
    const bool aborted = !got && (got.error().code == ErrorCode::Aborted || m_session.transferAborted);
    if (aborted) {
        // The request is used up by the transfer it stopped.
        m_host.clearAbortRequest();
        m_session.ftpAbort(false);
    }
    if (got && version) {
        RunContext ctx;
        ctx.status = [this](std::string_view text) { m_session.setStatus(text); };
        ctx.pump = [this] { m_session.host().pump(); };
        got = theZip().ReadVersion(transferFile, *target, key, LocalDateTime{}, ctx);
        if (!got)
            got = Error{got.error().code, browsertext::kExpandFailed};
    }
    (void)fileSystem().removeFile(transferFile);
    if (!open)
        m_host.setBusyCursor(false);

    if (!got) {
        const Error& e = got.error();
        if (aborted)
            m_host.message(browsertext::kTransferAborted);
        else if (e.message == browsertext::kExpandFailed)
            m_host.message(browsertext::kExpandFailed);
        else
            m_host.message(browsertext::kDownloadFailed + name + ": " + e.describe());
        return {};
    }
    if (open) {
        m_host.fileOpened(*target);
        if (!m_host.openDocument(*target))
            m_host.message(browsertext::kCannotOpen + *target);
    } else {
        m_host.message(browsertext::kDownloadedTo + *target + browsertext::kDownloaded);
    }
    return *target;
}

bool FtpBrowser::deleteFile(const std::string& gridName, RemoteDirView* view)
{
    Command cmd(*this);
    if (!cmd)
        return false;
    const std::string name = FtpSession::trimLeadingBlanks(gridName);
    if (!isPlainRemoteName(name)) {
        if (!name.empty())
            m_host.message(browsertext::kUnsafeName + name);
        return false;
    }
    if (!m_host.confirm(browsertext::deleteFileQuestion(name)))
        return false;
    if (!toGridFolder())
        return false;
    Status s = m_session.client().removeFile(name);
    if (!s)
        m_host.message(browsertext::kDeleteFailed + name + ": " + s.error().describe());
    if (view)
        *view = list();
    return static_cast<bool>(s);
}

bool FtpBrowser::deleteDirectory(const std::vector<std::string>& path)
{
    if (path.empty())
        return false;
    Command cmd(*this);
    if (!cmd)
        return false;
    const std::string& name = path.back();
    if (!isPlainRemoteName(name)) {
        m_host.message(browsertext::kUnsafeName + name);
        return false;
    }
    if (!m_host.confirm(browsertext::deleteDirQuestion(name)))
        return false;
    // In the parent of the node that was clicked, whatever folder the grid
    // showed last.
    if (!walkTo(path, path.size() - 1, false)) {
        m_host.message(browsertext::kDirUnreachable + name);
        return false;
    }
    Status s = m_session.client().removeDirectory(name);
    // The session has left the grid's folder; the grid's commands walk back.
    if (!s) {
        m_host.message(browsertext::kDeleteFailed + name + ": " + s.error().describe());
        return false;
    }
    if (m_gridValid && m_gridPath.size() >= path.size()
        && std::equal(path.begin(), path.end(), m_gridPath.begin()))
        m_gridValid = false;  // the grid showed the removed folder
    return true;
}

}  // namespace tessaro
