#pragma once
// The FTP browser of both programs without its window: what the buttons,
// the double click on a tree node and the menus of the page "FTP-Ütra" do
// on the program's FtpSession. The page (ftp_browser_page.h) only shows
// what comes back and asks its questions through FtpBrowserHost.
//
// - connect: openftp, then the base folder listed (tree built afresh);
// - openTreeNodeDir: from remoteBase through the node's ancestors into the
//   node's folder; showRemoteDir lists the current folder as grid rows
//   (files, first 499) and tree nodes (folders other than "." and "..");
// - download: a version file (".bkz", exact case) is fetched into
//   "tmp.tmp" in the private temporary folder, deciphered with the set's
//   key and expanded into "§tmp" + the backed-up file's extension there; so
//   is a "*:" copy (a version body under a plain name, told by the backup
//   list of the set given to connect); any other file is fetched unchanged
//   into "§tmp" + its extension;
// - deleteFile / deleteDirectory: after a confirmation, in the folder the
//   grid shows / in the node's parent.
//
// The grid's commands act on the folder the grid shows: the browser
// remembers its path and walks there again first, since a test of the
// connection, a removed folder or the run may have moved the session.
//
// Safety beyond the plain commands:
// - One command at a time: while one runs (a transfer pumps the window's
//   events) the host disables the page's commands and a second one is
//   refused; the program's abort command stops a running transfer.
// - Names from the server are not trusted: a name with a slash, "." or
//   ".." is no tree node and cannot be downloaded, and the local file is
//   built from the extension only after it is checked, so nothing is ever
//   written outside the temporary folder.
// - Deleting asks first (the remote copy may be the only one off-site), and
//   a directory is removed in the parent of the node that was clicked, not
//   in whatever folder the session last showed.
// - A download that failed says so; nothing claims success.
//
// Everything runs on the caller's thread. No Qt.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/ftptools.h"
#include "sets/backup_set.h"
#include "store/store_kinds.h"
#include "system/result.h"

namespace tessaro {

namespace browsertext {
// "Datei wurde nach " + target + " heruntergeladen"
inline constexpr const char* kDownloadedTo = "Datei wurde nach ";
inline constexpr const char* kDownloaded = " heruntergeladen";
inline constexpr const char* kExpandFailed = "Fehler beim entschlüsseln der gesicherten Datei";
// + name + ": " + reason
inline constexpr const char* kDownloadFailed = "Fehler beim Herunterladen von ";
inline constexpr const char* kTransferAborted = "Übertragung abgebrochen";
// + name
inline constexpr const char* kUnsafeName = "Der Server nennt einen unzulässigen Namen: ";
// + path
inline constexpr const char* kCannotOpen = "Die Datei kann nicht geöffnet werden: ";
// "Datei " / "Verzeichnis " + name + " auf dem FTP-Server löschen?"
std::string deleteFileQuestion(const std::string& name);
std::string deleteDirQuestion(const std::string& name);
// + name + ": " + reason
inline constexpr const char* kDeleteFailed = "Fehler beim Löschen von ";
// + path
inline constexpr const char* kDirUnreachable = "Verzeichnis nicht erreichbar: ";
inline constexpr const char* kBusyWithRun = "Während einer Datensicherung ist das FTP-Verzeichnis gesperrt";
// + host
inline constexpr const char* kTestOk = "Verbindung hergestellt mit: ";
inline constexpr const char* kTestFailed = "Keine Verbindung mit: ";
}  // namespace browsertext

// Grid columns 1, 2, 3 and 5 of one file entry.
struct BrowserRow {
    std::string name;
    std::string attributes;  // the listing's permission text ("-rw-r--r--"), or empty
    std::string size;        // "12,500 kB"
    std::string date;        // "dd.mm.yyyy hh:mm"
};

// What showRemoteDir found in the session's current folder.
struct RemoteDirView {
    bool listed = false;              // the listing worked (else: header only)
    std::vector<BrowserRow> rows;     // files, in listing order, at most kMaxRows
    std::vector<std::string> dirs;    // folder names that may become tree nodes
};

inline constexpr std::size_t kMaxBrowserRows = 499;

// ---- pure helpers

// Bytes as the size column shows them: kB with three decimals and a
// decimal comma, exact for every 64-bit size ("3145728,000 kB").
std::string browserSizeText(std::uint64_t bytes);
// A name the browser may act on: not empty, not "." or "..", no slash, no
// backslash, no control character.
bool isPlainRemoteName(std::string_view name);
// Whether `name` is a version file (extension exactly ".bkz").
bool isBrowserVersionFile(std::string_view name);
// The name of the local file a download of `name` gives below `tempDir`
// (with its trailing separator): "§tmp" + the extension of the backed-up
// file (a version file) or of `name`. Unsafe when the name or the
// extension could lead anywhere else.
Result<std::string> browserDownloadTarget(std::string_view tempDir, std::string_view name);
// The grid rows and tree nodes of a listing.
RemoteDirView remoteDirView(const std::vector<std::string>& listingLines, const LocalDateTime& now);

// What the browser needs from the window that shows it.
class FtpBrowserHost {
public:
    virtual ~FtpBrowserHost() = default;
    // The page's buttons, tree and grid: off while a command runs.
    virtual void setCommandsEnabled(bool enabled) { (void)enabled; }
    virtual void setBusyCursor(bool busy) { (void)busy; }
    virtual void message(const std::string& text) { (void)text; }
    // A yes/no question; false unless the user says yes.
    virtual bool confirm(const std::string& text) { (void)text; return false; }
    virtual bool openDocument(const std::string& path) { (void)path; return false; }
    // False while the program may not touch the session (a backup run is in
    // progress); commands are then refused.
    virtual bool mayStart() const { return true; }
    // Lowers the program's abort flag (a request left from before, or the
    // one that stopped the transfer).
    virtual void clearAbortRequest() {}
    // A downloaded file was opened (it holds deciphered data).
    virtual void fileOpened(const std::string& path) { (void)path; }
    // A command ended (the window may close now, a waiting run may start).
    virtual void commandFinished() {}
};

class FtpBrowser {
public:
    // Both must outlive the browser.
    FtpBrowser(FtpSession& session, FtpBrowserHost& host);

    // A command is running.
    bool busy() const { return m_busy; }

    // "FTP-Verbindung herstellen": openftp with `set`, then the base folder.
    // A failure is returned (and nothing listed).
    Result<RemoteDirView> connect(const BackupSet& set);
    // "FTP-Verbindung trennen".
    void disconnect();
    // "Verbindung testen": ftpconnect only (the session stays open); the text
    // to show.
    std::string testConnection(const BackupSet& set);
    // Lists the session's current folder.
    RemoteDirView showRemoteDir();
    // The double click: `path` holds the names from the top-level node down
    // to the clicked one. True when the session is now in that folder; then
    // `view` (when given) receives its listing.
    bool openTreeNodeDir(const std::vector<std::string>& path, RemoteDirView* view = nullptr);
    // "diese Datei herunterladen" (open false) and "… und temp. öffnen"
    // (open true) of the grid entry `name` in the current folder. The local
    // file on success, else empty (the host was told why).
    std::string download(const std::string& name, const std::string& key, bool open);
    // "löschen": after the question; true when the file was removed. `view`
    // then receives the new listing of the folder.
    bool deleteFile(const std::string& name, RemoteDirView* view = nullptr);
    // "Verzeichnis löschen" of the node at `path` (top-level first): after
    // the question, into its parent and RMD. True when it was removed.
    bool deleteDirectory(const std::vector<std::string>& path);

private:
    class Command;
    bool walkTo(const std::vector<std::string>& path, std::size_t count, bool logged);
    bool toGridFolder();
    RemoteDirView list();

    FtpSession& m_session;
    FtpBrowserHost& m_host;
    bool m_busy = false;
    // The folder the grid shows, below remoteBase; valid after connect and
    // after a node was opened.
    std::vector<std::string> m_gridPath;
    bool m_gridValid = false;
    // The "*:" entries of the set connected with (store/store_kinds.h).
    StoreFileKinds m_kinds;
};

}  // namespace tessaro
