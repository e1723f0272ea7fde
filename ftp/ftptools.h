#pragma once
// The FTP session helpers both programs stand on: setting up a session from
// the set's FTP settings (ftpconnect), opening it at the remote base folder
// (openftp, openPurgeftp), listing the current remote folder, entering and
// creating folders, reconnecting, measuring the clock difference between
// server and workstation, aborting and disconnecting; and the session state
// that lives for the whole program run.
//
// One FtpSession per program. It owns the FTP client and asks its FtpHost
// to show status texts, append to the run log, pump events and show
// transfer progress. Everything runs on the caller's thread; transfers pump
// the host's events every 25 ms, other network waits are bounded by the
// time-out (two minutes without progress by default).
//
// Safety beyond the plain operations:
// - With "Verschlüsselt übertragen" the session speaks explicit TLS; the
//   server certificate must verify against the system's trusted
//   certificates (plus the PEM file named by the environment variable
//   TESSARO_CA_FILE, for private CAs and tests) and name the host in
//   EFTPHost. A server without TLS or with a certificate that does not
//   verify never sees the user name or the password.
// - The password never appears in the log, the status line or an error.
// - A failed connect is swallowed as the operations require, but its reason
//   is written to the run log ("FTP-Verbindung fehlgeschlagen: ...").
// - A listing that fails leaves no entries behind (never those of the
//   folder listed before).
// - "Aktdir.zip" is read through aktdir_zip.h (root "aktdir.txt" only,
//   bounded, nothing extracted to disk).
// - openPurgeftp fails when the set's remote folder cannot be entered, so a
//   purge never walks the base folder of all sets.
// - Time limits (ftp/transfer_pace.h): a whole reply within `timeout`, no
//   transfer below `minRate` over `timeout` (nor without any progress for
//   that long), and inside a run's FTP steps a deadline for both steps
//   together (beginStepDeadline). Once a limit has run out inside the
//   steps, the session makes no new login and starts no transfer until
//   endStepDeadline(): a server that let a limit pass is not asked again in
//   this run, so a stalling server costs one time-out, not one per file and
//   attempt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/ftp_client.h"
#include "ftp/ftp_host.h"
#include "ftp/ftp_listing.h"
#include "ftp/line_connection.h"
#include "ftp/remote_dir_list.h"
#include "ftp/services.h"
#include "ftp/transfer_pace.h"
#include "sets/backup_set.h"
#include "sets/defaults_file.h"
#include "system/clock.h"
#include "system/result.h"

namespace tessaro {

// Texts of the session that callers and tests refer to.
namespace ftptext {
inline constexpr const char* kNoTempDir = "Kann Pfad zu den temporären Dateien nicht finden";
inline constexpr const char* kConnecting = "verbinden mit: ";
inline constexpr const char* kConnected = "verbunden mit: ";
inline constexpr const char* kWithoutDirService = " OHNE Verzeichnisdienst";
inline constexpr const char* kMeasuring = "Zeitdifferent ermittlen";
inline constexpr const char* kTimeDifference = "Zeitdifferenz: ";
inline constexpr const char* kLoadingDir = "Lade Verzeichnis ";
inline constexpr const char* kLoadingDirFrom = "Lade Verzeichnis von ";
inline constexpr const char* kUnpacking = "Verzeichnis entpacken";
inline constexpr const char* kDisconnected = "Verbindung getrennt";
inline constexpr const char* kListTimeout = "Fehler Zeitüberschreitung bei FTPDir";
inline constexpr const char* kReconnectFailed = "Fehler bei ReConnect nach ";
inline constexpr const char* kConnectFailed = "FTP-Verbindung fehlgeschlagen: ";
inline constexpr const char* kTimecheck = "Timecheck";
inline constexpr const char* kNoServiceWithoutTempDir = " Verzeichnisdienst nicht genutzt: kein temporärer Ordner";
inline constexpr const char* kFolderError = "FEHLER bei FTP-Ordner: ";
}  // namespace ftptext

// The environment variable naming extra trusted CAs (PEM).
inline constexpr const char* kCaFileVariable = "TESSARO_CA_FILE";

class FtpSession {
public:
    using LineConnectionFactory = std::function<std::unique_ptr<LineConnection>()>;

    // `host` must outlive the session.
    explicit FtpSession(FtpHost& host, std::unique_ptr<FtpClient> client = makeFtpClient(),
                        LineConnectionFactory services = makeLineConnection);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // ---- options (set once by the program)
    bool restoreProgram = false;  // the restore program's texts and behaviour
    // The reply time-out; also the window of the floor rate and the
    // longest a transfer may move nothing.
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    // The floor rate of transfers, bytes a second (0: none).
    std::uint64_t minRate = kDefaultFtpMinRate;
    // The base of the FTP steps' deadline (0: none); each file sent adds
    // the time its bytes take at the floor rate.
    std::chrono::milliseconds stepBase{std::chrono::seconds(kDefaultFtpStepBaseSeconds)};
    ServiceLimits serviceLimits;

    // The three limits from the defaults file ([PROG] "FtpZeitlimit",
    // "FtpMindestrate", "FtpFrist").
    void applyDefaults(const ProgramDefaults& defaults);

    // ---- the deadline of a run's FTP steps
    // Starts it now (stepBase, growing with every file sent); a session
    // without a deadline still has its reply time-out and floor.
    void beginStepDeadline();
    // Ends it and forgets limitMissed.
    void endStepDeadline();
    // The limit that ran out since beginStepDeadline() (the first one),
    // with its reason; empty while none did.
    std::optional<Error> limitMissed;

    // ---- session state
    std::string remoteBase;        // login folder + EBasis, no separator added
    std::string currentRemoteDir;  // as last retrieved by ftpListCurrent
    std::int64_t timeDifference = 0;  // local clock minus server clock, seconds
    bool dirServiceReady = false;
    bool transferAborted = false;
    std::vector<std::string> listingLines;  // raw lines of the last listing
    long fileCounter = 0;                   // files handled by uploads, never reset
    int purgeDepth = 1;
    bool listTimedOut = false;
    RemoteDirList mv;  // the remote directory list
    // The last listing of ftpListCurrent failed (its entries are empty),
    // and why.
    bool lastListingFailed = false;
    std::string lastListingError;
    // Why the login of the last ftpconnect failed (swallowed there); empty
    // when it worked.
    std::optional<Error> lastConnectError;

    // The parsed entries of the last listing made by ftpListCurrent.
    const std::vector<FtpListEntry>& entries() const { return m_entries; }

    // ---- operations
    // Sets up the session (see the algorithm in ftptools.cpp). Fails only
    // for a port or proxy port that is no number and when the remote
    // directory list cannot be loaded after the service said "fertig";
    // every other failure is swallowed and shows in the operations after it.
    // A fresh session has no stop left over: transferAborted is cleared.
    // Without the private temporary folder the directory service is not
    // asked (its list would have to be written somewhere else).
    Status ftpconnect(const BackupSet& set);
    // ftpconnect, then into remoteBase (a failure is returned), then a
    // listing.
    Status openftp(const BackupSet& set);
    // openftp, then into the folder `dirName` below the base (created when
    // missing), listed.
    Status openPurgeftp(const BackupSet& set, const std::string& dirName);
    // Lists the current folder into listingLines and entries(). False only
    // when a listing that timed out could not be retried.
    bool ftpListCurrent();
    // 1: the last listing has a folder `name`; 2: an entry of another kind;
    // -1: none.
    int ftpEntryKind(const std::string& name) const;
    // Enters the remote folder of a set path (creating it when the current
    // listing lacks it) and lists it.
    bool enterRemoteDir(const std::string& setPath, const std::string& name);
    // Logs in again and changes to `dir`; true when both worked.
    bool ftpReconnect(const std::string& reason, const std::string& dir);
    // Remakes the folder "Timecheck" in `dir` and compares its listing date
    // with the local clock; the difference in seconds.
    Result<std::int64_t> measureTimeDifference(const std::string& dir);
    // The date of `name` in the last listing as "dd.mm.yyyy hh:mm", or
    // "01.01.1900 00:00".
    std::string listingFileDate(const std::string& name) const;
    void ftpDisconnect();
    // Sets or clears transferAborted; setting it stops the running transfer.
    void ftpAbort(bool stop);
    // German date and time; on failure the notice "ERROR StrToDate ..." and
    // the zero date.
    LocalDateTime parseGermanDateTime(const std::string& text);
    static std::string remoteDirPath(std::string_view setPath);
    static std::string trimLeadingBlanks(std::string_view text);

    // ---- transfers with byte progress to the host (every 25 ms), the
    // host's events pumped, and abortRequested stopping them (the flag is
    // then cleared and transferAborted set).
    Status put(const std::string& localPath, const std::string& remoteName);
    Status get(const std::string& remoteName, const std::string& localPath);

    // The client, as the session guards it (the limits above apply to
    // every operation made through it).
    FtpClient& client() { return *m_client; }
    FtpHost& host() { return m_host; }
    // The settings of the last ftpconnect.
    const BackupSet& settings() const { return m_set; }
    bool debug() const { return m_set.cbdebug; }
    // A diagnostic line, written only with the set's "Debug" option.
    void debugLog(const std::string& line);
    void log(const std::string& line) { m_host.log(line); }
    void logTimed(const std::string& text);
    void setStatus(std::string_view text) { m_host.setStatus(text); }
    std::unique_ptr<LineConnection> newServiceConnection() { return m_services(); }

private:
    class GuardedClient;
    friend class GuardedClient;

    Status listInto(std::vector<std::string>& lines);
    // Pumps, watches the abort flag and, with `showBytes`, shows the
    // byte progress (listings pump without showing theirs).
    FtpProgress progressFunction(bool showBytes);
    bool reconnectUnlessConnected();
    // Connects (fresh: with the endpoint of this session; else again with
    // the client's last one) on a helper thread while the host's events are
    // pumped here: a server that does not answer leaves the window live up
    // to the time-out.
    Status loginPumping(bool fresh);
    Status loadDirectoryList(const std::string& tempDir);

    FtpHost& m_host;
    std::unique_ptr<FtpClient> m_client;  // a GuardedClient around the real one
    LineConnectionFactory m_services;
    StepDeadline m_stepDeadline;
    BackupSet m_set;
    FtpEndpoint m_endpoint;
    std::vector<FtpListEntry> m_entries;
};

// Reads a decimal setting as Delphi's StrToInt would accept it; the error
// text names the value ("'x' ist kein gültiger ganzzahliger Wert").
Result<int> settingToInt(const std::string& text);

}  // namespace tessaro
