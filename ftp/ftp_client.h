#pragma once
// The FTP client the session helpers stand on: one control connection with
// explicit TLS (RFC 4217: AUTH TLS before the login, PBSZ 0 and PROT P for
// the data connections), passive or active data connections (EPSV/PASV,
// EPRT/PORT, RFC 959 and 2428), and the handful of commands the store's
// mirror needs. makeFtpClient() gives the real one (Poco NetSSL); tests can
// put their own behind the same interface.
//
// Every operation returns an error value instead of throwing. No error text
// ever contains the password. Nothing waits for ever (ftp/transfer_pace.h):
// every server reply (a greeting of many lines, a command's reply, a TLS
// handshake) must be complete within the endpoint's time-out from when it
// is awaited, however slowly it trickles in; a transfer is cut when nothing
// moves for that long or when it stays below the endpoint's floor rate
// for a whole window; and no wait goes past the deadline set by
// setDeadline(). A wait that ran out fails with sysError ETIMEDOUT and a
// text that says which limit it was; a reply that ran out closes the
// session (the control connection is out of step).
//
// Transfers call their progress function after every block (at most a few
// hundred KiB); returning false aborts the transfer: the data connection is
// dropped, the server is told (ABOR), and the operation fails with
// ErrorCode::Aborted. requestAbort() asks the running or the next
// transfer to stop the same way.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/result.h"

namespace tessaro {

struct FtpEndpoint {
    std::string host;
    std::uint16_t port = 21;
    std::string user;
    std::string password;
    bool passive = false;
    // Explicit TLS on the control connection (AUTH TLS, required: a server
    // that refuses it gets no USER and no PASS) and on every data
    // connection. The server's certificate must verify against the
    // system's trusted certificates plus `extraCaFile` and name `host`.
    bool tls = true;
    std::string extraCaFile;  // PEM file of further trusted CAs, may be empty
    // Longest wait for a whole reply (and for connecting, and for a TLS
    // handshake); a transfer that moves nothing for this long is cut.
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    // A transfer that moves fewer than minRate bytes a second over a whole
    // `rateWindow` is cut (0: no floor).
    std::uint64_t minRate = 1024;
    std::chrono::milliseconds rateWindow{std::chrono::minutes(2)};
};

// done, total (0: unknown); false stops the transfer.
using FtpProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class FtpClient {
public:
    virtual ~FtpClient() = default;

    // Opens the control connection, sets up TLS when asked, logs in and
    // selects binary transfers. An open session is closed first.
    virtual Status connect(const FtpEndpoint& endpoint) = 0;
    // Logs in again with the endpoint of the last connect().
    virtual Status reconnect() = 0;
    // True while the control connection is open.
    virtual bool connected() const = 0;
    // Says QUIT (briefly) and closes; never fails.
    virtual void disconnect() = 0;

    virtual Result<std::string> currentDirectory() = 0;  // PWD
    virtual Status changeDirectory(const std::string& path) = 0;
    virtual Status makeDirectory(const std::string& path) = 0;
    virtual Status removeDirectory(const std::string& path) = 0;
    virtual Status removeFile(const std::string& path) = 0;
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    virtual Result<std::uint64_t> fileSize(const std::string& path) = 0;
    // TYPE A (true) or TYPE I.
    virtual Status setAsciiType(bool ascii) = 0;

    // LIST of the current directory: the raw lines without their line ends.
    virtual Result<std::vector<std::string>> list(const FtpProgress& progress) = 0;
    // STOR of a local file under `remoteName` (whole file, no append).
    // Succeeds only when the server confirmed the complete file.
    virtual Status put(const std::string& localPath, const std::string& remoteName, const FtpProgress& progress) = 0;
    // RETR into `localPath`, which appears complete or not at all.
    virtual Status get(const std::string& remoteName, const std::string& localPath, const FtpProgress& progress) = 0;

    // Stops the running transfer at its next block (or the next transfer
    // at its first); cleared by clearAbort() and by the next connect().
    virtual void requestAbort() = 0;
    virtual void clearAbort() = 0;

    // No wait of any operation lasts past `deadline` (steady clock;
    // DeadlinePoint::max() for none, the default). May be moved at any
    // time between operations; it holds until changed, across reconnects.
    virtual void setDeadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }

    // The TLS version the last login agreed on ("TLSv1.2", "TLSv1.3"; kept
    // after the disconnect), empty without TLS or before a login.
    virtual std::string tlsVersion() const { return {}; }
};

// The real client. Where the program was built without network support it
// returns a client whose every connect fails with ErrorCode::Unsupported.
std::unique_ptr<FtpClient> makeFtpClient();

// `text` with every occurrence of `secret` replaced by asterisks (for error
// texts that might echo a password).
std::string hideSecret(std::string text, const std::string& secret);

}  // namespace tessaro
