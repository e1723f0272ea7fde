// The FTP client on Poco NetSSL (Poco::Net::FTPClientSession).
//
// Poco's own FTPSClientSession is not used: as shipped (1.11) it goes on in
// plain text when the server refuses AUTH, attaches TLS to the control and
// data sockets without the host name (no SNI, the certificate is checked
// against the peer's address text), loses data on endUpload() under TLS 1.3
// (it closes the data socket while the server's session tickets are unread,
// the kernel resets the connection and the server may store a shortened
// file yet answer 226), and writes uploads through a 1 KiB stream buffer.
// TlsFtpSession below takes the plain session and adds exactly what is
// missing: AUTH TLS that must succeed before USER, TLS with the host name
// on every socket (data connections resume the control connection's TLS
// session, as servers that insist on it require), and the transfers, which
// write the data socket directly in large blocks, end an upload with
// close_notify and wait for the server's final reply before the socket is
// closed. Command and reply handling, the EPSV/PASV/EPRT/PORT dialogue and
// the reply parsing stay Poco's.
//
// Time limits (ftp/transfer_pace.h): Poco's socket time-outs bound each
// read, and a server that sends a byte or a line now and then would never
// meet them. A DeadlineWatch therefore runs beside every wait: armed with
// the deadline of the reply awaited (or, during a transfer, with the moment
// the transfer would fall below its floor), it shuts the sockets down when
// that passes, which ends the blocked read at once; the operation then
// fails with the limit that ran out. Poco's login and rename, which await
// two or three replies in one call, are spelled out here, so that each
// reply gets its own deadline.

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/FTPClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ftp/deadline_watch.h"
#include "ftp/ftp_client.h"
#include "ftp/tls_session_pool.h"
#include "ftp/transfer_pace.h"
#include "system/file_system.h"

namespace tessaro {

namespace {

using Poco::Timespan;
using Poco::Net::Context;
using Poco::Net::SecureStreamSocket;
using Poco::Net::SecureStreamSocketImpl;
using Poco::Net::Socket;
using Poco::Net::StreamSocket;

constexpr std::size_t kBlock = 256 * 1024;
// One TLS record: a send that blocks holds at most this much, so the
// transfer's pace sees progress at a fine grain.
constexpr std::size_t kSendPiece = 16 * 1024;
constexpr std::size_t kMaxListing = 256u * 1024 * 1024;
// How long the end of an aborted transfer and the goodbye may take.
constexpr std::chrono::seconds kShortWait{10};
// Granularity of the waits on a data socket: the progress function (and
// through it the host's event pump) runs at least this often.
constexpr std::chrono::milliseconds kTick{25};

Timespan toTimespan(std::chrono::milliseconds ms)
{
    return Timespan(static_cast<Timespan::TimeDiff>(ms.count()) * 1000);
}

// Thrown inside a transfer when the progress function or requestAbort()
// stopped it.
struct TransferAborted {};
// Thrown inside an upload when the server replied before the end of the
// data (it refused to take more).
struct EarlyReply {};
// Thrown when a time limit ran out (the watch may have cut the sockets).
struct Expired {};

class TlsFtpSession : public Poco::Net::FTPClientSession {
public:
    TlsFtpSession(const StreamSocket& control, Timespan timeout)
        : FTPClientSession(control, false), m_timeout(timeout)
    {
        setTimeout(timeout);
        _pControlSocket->setSendTimeout(timeout);
    }

    void readGreeting()
    {
        std::string reply;
        const int status = _pControlSocket->receiveStatusMessage(reply);
        if (!isPositiveCompletion(status))
            throw Poco::Net::FTPException("Server nicht bereit", reply, status);
    }

    // AUTH TLS must be accepted (nothing else has been sent before); then
    // secureControl() makes the control connection speak TLS, checked
    // against `host` (the handshake happens there).
    void authTls()
    {
        std::string reply;
        const int status = sendCommand("AUTH TLS", reply);
        if (!isPositiveCompletion(status))
            throw Poco::Net::FTPException("Server bietet kein TLS an (AUTH TLS abgelehnt)", reply, status);
    }
    void secureControl(const std::string& host, Context::Ptr context)
    {
        m_sessions = std::make_unique<TlsSessionPool>(context);
        SecureStreamSocket secure = SecureStreamSocket::attach(*_pControlSocket, host, context);
        *_pControlSocket = secure;
        m_host = host;
        m_context = context;
        m_secure = true;
    }

    // PBSZ 0 and PROT P: every data connection is encrypted, or none is
    // made. `nextReply` runs before each command.
    void protectData(const std::function<void()>& nextReply)
    {
        std::string reply;
        nextReply();
        int status = sendCommand("PBSZ 0", reply);
        if (!isPositiveCompletion(status))
            throw Poco::Net::FTPException("PBSZ abgelehnt", reply, status);
        nextReply();
        status = sendCommand("PROT P", reply);
        if (!isPositiveCompletion(status))
            throw Poco::Net::FTPException("PROT P abgelehnt", reply, status);
    }

    bool secure() const { return m_secure; }

    // The protocol version of the control connection's TLS session.
    std::string tlsVersion() const
    {
        if (!m_secure || !_pControlSocket)
            return {};
        auto* s = dynamic_cast<SecureStreamSocketImpl*>(_pControlSocket->impl());
        Poco::Net::Session::Ptr session = s ? s->currentSession() : nullptr;
        if (!session)
            return {};
        switch (SSL_SESSION_get_protocol_version(session->sslSession())) {
        case TLS1_2_VERSION:
            return "TLSv1.2";
        case TLS1_3_VERSION:
            return "TLSv1.3";
        default:
            return "TLS (älter als 1.2)";
        }
    }

    // The end of an upload's data: close_notify under TLS, then a TCP
    // half-close. The receiving side of the socket stays open: a socket
    // shut down for reading answers data that still arrives (TLS 1.3
    // session tickets the server sends late) with a reset, and a server
    // that is reset drops what it has not read yet and may still call the
    // shortened file complete. Poco's own shutdown() closes both
    // directions; with the plain socket underneath switched to
    // non-blocking for the moment, it sends the close_notify only.
    void endUploadData(StreamSocket& data)
    {
        if (m_secure) {
            m_plainData.setBlocking(false);
            try {
                data.shutdown();
            } catch (...) {
                m_plainData.setBlocking(true);
                throw;
            }
            m_plainData.setBlocking(true);
        }
        m_plainData.shutdownSend();
    }

    // Opens the data connection for `command` (the preliminary reply has
    // arrived when this returns); from then on a final reply is due.
    StreamSocket openData(const std::string& command, const std::string& arg)
    {
        return establishDataConnection(command, arg);
    }
    bool finalReplyDue() const { return m_finalReplyDue; }

    // Whether a reply waits on the control connection (during a transfer:
    // the server gave up early).
    bool controlReadable()
    {
        return _pControlSocket
               && (_pControlSocket->available() > 0 || _pControlSocket->poll(Timespan(0), Socket::SELECT_READ));
    }

    // The final reply of a transfer (226 and the like).
    int readFinalReply(std::string& reply)
    {
        m_finalReplyDue = false;
        return _pControlSocket->receiveStatusMessage(reply);
    }
    void setReplyTimeout(Timespan t) { _pControlSocket->setReceiveTimeout(t); }
    void restoreReplyTimeout() { _pControlSocket->setReceiveTimeout(m_timeout); }

    // Closes the control connection without a goodbye (after it went out of
    // step with the server).
    void drop()
    {
        if (_pControlSocket) {
            try {
                if (auto* s = dynamic_cast<SecureStreamSocketImpl*>(_pControlSocket->impl()))
                    s->abort();
                else
                    _pControlSocket->close();
            } catch (...) {
            }
            delete _pControlSocket;
            _pControlSocket = nullptr;
        }
    }

    using FTPClientSession::isPositiveCompletion;
    using FTPClientSession::isPositiveIntermediate;

    // Told every new data connection (the plain socket) before its TLS
    // handshake, so that a time limit can cut it.
    std::function<void(const StreamSocket&)> onDataSocket;

protected:
    StreamSocket establishDataConnection(const std::string& command, const std::string& arg) override
    {
        StreamSocket data = FTPClientSession::establishDataConnection(command, arg);
        if (onDataSocket)
            onDataSocket(data);
        m_finalReplyDue = true;
        // Active-mode sockets come from accept() without time-outs.
        data.setReceiveTimeout(m_timeout);
        data.setSendTimeout(m_timeout);
        m_plainData = data;
        m_sessionRefused = false;
        if (!m_secure)
            return data;
        Poco::Net::Session::Ptr session = m_sessions->take();
        if (!session)
            if (auto* control = dynamic_cast<SecureStreamSocketImpl*>(_pControlSocket->impl()))
                session = control->currentSession();
        SecureStreamSocket secure = SecureStreamSocket::attach(data, m_host, m_context, session);
        m_sessionRefused = session && !secure.sessionWasReused();
        return secure;
    }

public:
    // The last data connection offered a TLS session and the server made a
    // new one instead (a server that takes each TLS 1.3 ticket once, asked
    // for one it had taken already). A server that insists on resumption
    // refuses such a data connection.
    bool sessionRefused() const { return m_sessionRefused; }
    // Every TLS session of this login has been offered once.
    bool sessionsExhausted() const { return m_sessions && m_sessions->exhausted(); }

private:
    Timespan m_timeout;
    std::string m_host;
    Context::Ptr m_context;
    bool m_secure = false;
    bool m_finalReplyDue = false;
    StreamSocket m_plainData;  // the TCP socket under the current data connection
    std::unique_ptr<TlsSessionPool> m_sessions;  // for the data connections
    bool m_sessionRefused = false;
};

Context::Ptr makeTlsContext(const std::string& extraCaFile)
{
    static std::once_flag once;
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
    Context::Params params;
    params.verificationMode = Context::VERIFY_STRICT;  // RELAXED skips the name check on loopback
    params.loadDefaultCAs = true;
    params.caLocation = extraCaFile;
    Context::Ptr context = new Context(Context::TLS_CLIENT_USE, params);
    context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
    context->enableExtendedCertificateVerification(true);
    context->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    context->enableSessionCache(true);
    return context;
}

// A line break or NUL in a name, the user name or the password would end the
// command early and start another one the server then carries out (RFC 959
// commands are lines); such a text is never sent.
bool breaksTheLine(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

Error unsendable(const std::string& what)
{
    return Error{ErrorCode::Invalid, "Zeilenumbruch im Namen, nicht an den FTP-Server gesendet: " + what};
}

bool isUncleanEof(const Poco::Exception& e)
{
    if (dynamic_cast<const Poco::Net::SSLConnectionUnexpectedlyClosedException*>(&e))
        return true;
    return e.displayText().find("unexpected eof") != std::string::npos;
}

class PocoFtpClient final : public FtpClient {
public:
    ~PocoFtpClient() override { disconnect(); }

    Status connect(const FtpEndpoint& endpoint) override
    {
        disconnect();
        m_endpoint = endpoint;
        m_abort = false;
        m_tlsVersion.clear();
        m_ticketsSingleUse = m_neverResumes = false;
        return reconnect();
    }

    Status reconnect() override
    {
        if (m_session)
            drop();
        m_abort = false;
        if (breaksTheLine(m_endpoint.user) || breaksTheLine(m_endpoint.password))
            return Error{ErrorCode::Invalid, "Zeilenumbruch im Benutzernamen oder Passwort: nicht gesendet"};
        const Timespan timeout = toTimespan(m_endpoint.timeout);
        std::string stage = "Verbindung zu " + m_endpoint.host + ":" + std::to_string(m_endpoint.port);
        bool fired = false;
        try {
            Watch watch(*this, fired);
            const Poco::Net::SocketAddress address(m_endpoint.host, m_endpoint.port);
            StreamSocket socket;
            socket.connect(address, toTimespan(untilDeadline(m_endpoint.timeout)));
            socket.setReceiveTimeout(timeout);
            socket.setSendTimeout(timeout);
            watchControl(socket);
            m_session = std::make_unique<TlsFtpSession>(socket, timeout);
            m_session->onDataSocket = [this](const StreamSocket& data) { watchData(data); };
            nextReply();  // the greeting, however many lines it has
            m_session->readGreeting();
            if (m_endpoint.tls) {
                stage = "TLS mit " + m_endpoint.host;
                nextReply();
                m_session->authTls();
                nextReply();  // the handshake
                m_session->secureControl(m_endpoint.host, makeTlsContext(m_endpoint.extraCaFile));
            }
            stage = "Anmeldung als " + m_endpoint.user;
            login();
            if (m_endpoint.tls)
                m_session->protectData([this] { nextReply(); });
            m_tlsVersion = m_session->tlsVersion();
            m_session->setPassive(m_endpoint.passive);
            m_ascii = false;  // the login selected binary transfers
        } catch (const Poco::Exception& e) {
            drop();
            return fired ? expired(stage) : fail(stage, e);
        } catch (const std::exception& e) {
            drop();
            return fired ? expired(stage) : Error{ErrorCode::Network, hide(stage + ": " + e.what())};
        }
        if (fired) {
            drop();
            return expired(stage);
        }
        return {};
    }

    bool connected() const override { return m_session && m_session->isOpen(); }

    void disconnect() override
    {
        if (!m_session)
            return;
        bool fired = false;
        try {
            if (m_session->isOpen()) {
                Watch watch(*this, fired, kShortWait);
                m_session->setReplyTimeout(Timespan(kShortWait.count(), 0));
                std::string reply;
                m_session->sendCommand("QUIT", reply);
                m_session->close();  // the socket (close_notify under TLS)
            }
        } catch (...) {
        }
        drop();
    }

    void setDeadline(DeadlinePoint deadline) override { m_deadline = deadline; }

    Result<std::string> currentDirectory() override
    {
        std::string dir;
        Status s = command("PWD", [&] { dir = m_session->getWorkingDirectory(); });
        if (!s)
            return s.error();
        return dir;
    }
    Status changeDirectory(const std::string& path) override
    {
        return command("CWD " + path, [&] { m_session->setWorkingDirectory(path); });
    }
    Status makeDirectory(const std::string& path) override
    {
        return command("MKD " + path, [&] { m_session->createDirectory(path); });
    }
    Status removeDirectory(const std::string& path) override
    {
        return command("RMD " + path, [&] { m_session->removeDirectory(path); });
    }
    Status removeFile(const std::string& path) override
    {
        return command("DELE " + path, [&] { m_session->remove(path); });
    }
    Status rename(const std::string& from, const std::string& to) override
    {
        return command("RNFR/RNTO " + from + " -> " + to, [&] {
            std::string reply;
            int status = m_session->sendCommand("RNFR", from, reply);
            if (!TlsFtpSession::isPositiveIntermediate(status))
                throw Poco::Net::FTPException("Cannot rename " + from, reply, status);
            nextReply();
            status = m_session->sendCommand("RNTO", to, reply);
            if (!TlsFtpSession::isPositiveCompletion(status))
                throw Poco::Net::FTPException("Cannot rename to " + to, reply, status);
        });
    }
    Result<std::uint64_t> fileSize(const std::string& path) override
    {
        std::uint64_t size = 0;
        Status s = command("SIZE " + path, [&] {
            std::string reply;
            const int status = m_session->sendCommand("SIZE", path, reply);
            if (status != 213)
                throw Poco::Net::FTPException("SIZE abgelehnt", reply, status);
            const std::string digits = reply.size() > 4 ? reply.substr(4) : std::string();
            size = std::stoull(digits);
        });
        if (!s)
            return s.error();
        return size;
    }
    Status setAsciiType(bool ascii) override
    {
        return command(ascii ? "TYPE A" : "TYPE I", [&] {
            m_session->setFileType(ascii ? Poco::Net::FTPClientSession::TYPE_TEXT
                                         : Poco::Net::FTPClientSession::TYPE_BINARY);
            m_ascii = ascii;
        });
    }

    Result<std::vector<std::string>> list(const FtpProgress& progress) override
    {
        std::string bytes;
        Status s = transfer("LIST", "", [&](StreamSocket& data) {
            receiveAll(data, 0, progress, [&](const char* p, std::size_t n) {
                if (bytes.size() + n > kMaxListing)
                    throw Poco::IOException("Verzeichnisliste zu groß");
                bytes.append(p, n);
            });
        });
        if (!s)
            return s.error();
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t end = bytes.find('\n', pos);
            if (end == std::string::npos)
                end = bytes.size();
            std::size_t stop = end;
            if (stop > pos && bytes[stop - 1] == '\r')
                --stop;
            lines.emplace_back(bytes, pos, stop - pos);
            pos = end + 1;
        }
        return lines;
    }

    Status put(const std::string& localPath, const std::string& remoteName, const FtpProgress& progress) override
    {
        auto in = fileSystem().openRead(localPath);
        if (!in)
            return in.error();
        const std::uint64_t total = (*in)->size();
        Status readError;
        Status s = transfer("STOR", remoteName, [&](StreamSocket& data) {
            std::vector<char> buf(kBlock);
            std::uint64_t done = 0;
            for (;;) {
                auto n = (*in)->read(buf.data(), buf.size());
                if (!n) {
                    readError = n.error();
                    throw TransferAborted{};
                }
                if (*n == 0)
                    break;
                sendAll(data, buf.data(), *n, done, total, progress);
                done += *n;
                if (!keepGoing(progress, done, total))
                    throw TransferAborted{};
            }
            // End of file for the server, then wait until it has read all
            // of it and closed its end; only then comes the final reply.
            waitReady(data, Socket::SELECT_WRITE, progress, done, total, true);
            m_session->endUploadData(data);
            // All sent: from here the server's confirmation is awaited.
            nextReply();
            drain(data, total, progress);
        });
        if (!readError)
            return readError;
        return s;
    }

    Status get(const std::string& remoteName, const std::string& localPath, const FtpProgress& progress) override
    {
        // The size, when the server tells it, shows the progress and finds a
        // download that ended early.
        std::uint64_t expected = 0;
        if (auto size = fileSize(remoteName))
            expected = *size;
        if (!connected())
            return notConnected();
        auto out = AtomicFile::create(localPath);
        if (!out)
            return out.error();
        Status writeError;
        std::uint64_t received = 0;
        Status s = transfer("RETR", remoteName, [&](StreamSocket& data) {
            receiveAll(data, expected, progress, [&](const char* p, std::size_t n) {
                Status w = out->write(p, n);
                if (!w) {
                    writeError = w;
                    throw TransferAborted{};
                }
                received += n;
            });
        });
        if (!writeError) {
            out->discard();
            return writeError;
        }
        if (!s) {
            out->discard();
            return s;
        }
        if (expected != 0 && received != expected) {
            out->discard();
            return Error{ErrorCode::Network, "Datei " + remoteName + " unvollständig empfangen: "
                                                 + std::to_string(received) + " von " + std::to_string(expected)
                                                 + " Bytes"};
        }
        return out->commit(false);
    }

    void requestAbort() override { m_abort = true; }
    void clearAbort() override { m_abort = false; }
    std::string tlsVersion() const override { return m_tlsVersion; }

private:
    Status notConnected() const { return Error{ErrorCode::Network, "Keine Verbindung zum FTP-Server"}; }

    std::string hide(std::string text) const { return hideSecret(std::move(text), m_endpoint.password); }

    Error fail(const std::string& what, const Poco::Exception& e) const
    {
        std::string detail;
        const bool timedOut = dynamic_cast<const Poco::TimeoutException*>(&e) != nullptr;
        if (timedOut)
            detail = replyTimeoutText(m_endpoint.timeout);
        else if (dynamic_cast<const Poco::Net::SSLException*>(&e))
            detail = "TLS-Fehler: " + e.displayText();
        else
            detail = e.displayText();
        Error err{ErrorCode::Network, hide(what + ": " + detail)};
        if (timedOut)
            err.sysError = ETIMEDOUT;
        return err;
    }

    void drop()
    {
        {
            std::lock_guard<std::mutex> lock(m_watchedMutex);
            m_watchedControl.reset();
            m_watchedData.reset();
        }
        if (m_session) {
            m_session->drop();
            m_session.reset();
        }
    }

    // ---- time limits

    // Arms the watch for the lifetime of the object: for one reply (or
    // `span`) from now; nextReply() and pace() move it on. Its end records
    // whether the watch fired; the caller reads that after the try block
    // (or in its catch handlers, which run after the end).
    class Watch {
    public:
        Watch(PocoFtpClient& client, bool& fired, std::optional<std::chrono::milliseconds> span = std::nullopt)
            : m_client(client), m_fired(fired)
        {
            m_client.armReply(span.value_or(m_client.m_endpoint.timeout));
        }
        ~Watch() { m_fired = m_client.m_watch.disarm() || m_fired; }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        PocoFtpClient& m_client;
        bool& m_fired;
    };

    // The next reply is awaited: due within the time-out, and never after
    // the deadline. A firing cuts the control and any data connection.
    void armReply(std::chrono::milliseconds span)
    {
        {
            std::lock_guard<std::mutex> lock(m_watchedMutex);
            m_dataOnly = false;
        }
        m_phaseData = false;
        m_watch.arm(std::min(deadlineAfter(DeadlineClock::now(), span), m_deadline));
    }
    void nextReply() { armReply(m_endpoint.timeout); }

    // A transfer moves data: the watch waits for the moment its pace would
    // fail (or the deadline), and a firing cuts the data connection only,
    // so the server's final reply can still be read.
    void pace()
    {
        {
            std::lock_guard<std::mutex> lock(m_watchedMutex);
            m_dataOnly = true;
        }
        m_phaseData = true;
        m_watch.arm(std::min(m_pace ? m_pace->nextCheck() : kNoDeadline, m_deadline));
    }
    void moved(std::size_t n)
    {
        if (m_pace && n > 0) {
            m_pace->moved(n, DeadlineClock::now());
            pace();
        }
    }
    // Throws Expired when a limit has run out (called between blocks and
    // every tick of a wait).
    void checkLimits()
    {
        if (m_watch.expired())
            throw Expired{};
        const DeadlinePoint now = DeadlineClock::now();
        if (now >= m_deadline)
            throw Expired{};
        if (m_phaseData && m_pace && m_pace->check(now) != TransferPace::Verdict::Fine)
            throw Expired{};
    }
    // What is left of `span` before the deadline (connecting takes no
    // longer than that).
    std::chrono::milliseconds untilDeadline(std::chrono::milliseconds span) const
    {
        if (m_deadline == kNoDeadline)
            return span;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - DeadlineClock::now());
        return std::max(std::chrono::milliseconds(1), std::min(span, left));
    }

    void watchControl(const StreamSocket& s)
    {
        std::lock_guard<std::mutex> lock(m_watchedMutex);
        m_watchedControl = s;
    }
    void watchData(const StreamSocket& s)
    {
        std::lock_guard<std::mutex> lock(m_watchedMutex);
        m_watchedData = s;
    }
    void unwatchData()
    {
        std::lock_guard<std::mutex> lock(m_watchedMutex);
        m_watchedData.reset();
    }
    // On the watch's thread: shut the plain sockets down (never the TLS
    // layer above them, which belongs to the blocked thread); the blocked
    // call then ends with an error or an end of data.
    void onExpiry()
    {
        std::lock_guard<std::mutex> lock(m_watchedMutex);
        for (std::optional<StreamSocket>* s : {&m_watchedData, &m_watchedControl}) {
            if (!*s || (s == &m_watchedControl && m_dataOnly))
                continue;
            try {
                (*s)->shutdown();
            } catch (...) {
            }
        }
    }

    // The error of a limit that ran out, for the operation `what`.
    Error expired(const std::string& what)
    {
        const DeadlinePoint now = DeadlineClock::now();
        std::string reason;
        if (now >= m_deadline)
            reason = stepDeadlineText(0);
        else if (m_phaseData && m_pace && m_pace->check(now) == TransferPace::Verdict::TooSlow)
            reason = tooSlowText(m_endpoint.minRate, m_endpoint.rateWindow);
        else if (m_phaseData)
            reason = stalledText(m_endpoint.timeout);
        else
            reason = replyTimeoutText(m_endpoint.timeout);
        Error err{ErrorCode::Network, hide(what + ": " + reason)};
        err.sysError = ETIMEDOUT;
        return err;
    }

    // A command on the control connection. A refusal (a reply that Poco
    // turned into an FTPException with its code) leaves the connection in
    // step; any other failure closes it, and so does a reply that did not
    // come in time.
    template <typename F>
    Status command(const std::string& what, F&& f)
    {
        if (breaksTheLine(what))
            return unsendable(what);
        if (!connected())
            return notConnected();
        bool fired = false;
        try {
            Watch watch(*this, fired);
            f();
        } catch (const Poco::Net::FTPException& e) {
            if (fired || e.code() == 0)
                drop();
            return fired ? expired(what) : fail(what, e);
        } catch (const Poco::Exception& e) {
            drop();
            return fired ? expired(what) : fail(what, e);
        } catch (const std::exception& e) {
            if (fired)
                drop();
            return fired ? expired(what) : Error{ErrorCode::Network, hide(what + ": " + e.what())};
        }
        if (fired) {
            drop();
            return expired(what);
        }
        return {};
    }

    // USER and PASS (RFC 959), then binary transfers; each reply with its
    // own deadline.
    void login()
    {
        std::string reply;
        nextReply();
        int status = m_session->sendCommand("USER", m_endpoint.user, reply);
        if (TlsFtpSession::isPositiveIntermediate(status)) {
            nextReply();
            status = m_session->sendCommand("PASS", m_endpoint.password, reply);
        }
        if (!TlsFtpSession::isPositiveCompletion(status))
            throw Poco::Net::FTPException("Cannot login to server", reply, status);
        nextReply();
        m_session->setFileType(Poco::Net::FTPClientSession::TYPE_BINARY);
    }

    bool keepGoing(const FtpProgress& progress, std::uint64_t done, std::uint64_t total)
    {
        if (m_abort)
            return false;
        if (progress && !progress(done, total))
            return false;
        return !m_abort;
    }

    // Waits until the socket can be read or written, calling the progress
    // function every tick; a limit that runs out meanwhile throws Expired.
    // With `watchControl` a reply on the control connection ends the wait
    // (EarlyReply): a server that stops reading an upload says so there.
    void waitReady(StreamSocket& data, int mode, const FtpProgress& progress, std::uint64_t done,
                   std::uint64_t total, bool watchControl = false)
    {
        if (mode == Socket::SELECT_READ && data.available() > 0)
            return;
        while (!data.poll(toTimespan(kTick), mode)) {
            if (watchControl && m_session->controlReadable())
                throw EarlyReply{};
            if (!keepGoing(progress, done, total))
                throw TransferAborted{};
            checkLimits();
        }
    }

    void sendAll(StreamSocket& data, const char* p, std::size_t n, std::uint64_t done, std::uint64_t total,
                 const FtpProgress& progress)
    {
        while (n > 0) {
            waitReady(data, Socket::SELECT_WRITE, progress, done, total, true);
            // Pieces small enough that a send rarely blocks for long: the
            // waits in between pump events and watch for a reply.
            const int sent = data.sendBytes(p, static_cast<int>(std::min(n, kSendPiece)));
            if (sent <= 0)
                throw Poco::IOException("Datenverbindung geschlossen");
            moved(static_cast<std::size_t>(sent));
            p += sent;
            n -= static_cast<std::size_t>(sent);
            done += static_cast<std::uint64_t>(sent);
        }
    }

    // Reads and drops what the server still sends on a data connection
    // until it closes its end or gives its final reply.
    void drain(StreamSocket& data, std::uint64_t total, const FtpProgress& progress)
    {
        char buf[4096];
        for (;;) {
            try {
                waitReady(data, Socket::SELECT_READ, progress, total, total, true);
            } catch (const EarlyReply&) {
                return;
            }
            try {
                if (data.receiveBytes(buf, sizeof buf) <= 0)
                    return;
            } catch (const Poco::Exception& e) {
                if (m_session->secure() && isUncleanEof(e))
                    return;
                if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&e))
                    return;
                throw;
            }
        }
    }

    template <typename Sink>
    void receiveAll(StreamSocket& data, std::uint64_t total, const FtpProgress& progress, Sink&& sink)
    {
        std::vector<char> buf(kBlock);
        std::uint64_t done = 0;
        for (;;) {
            waitReady(data, Socket::SELECT_READ, progress, done, total);
            int n = 0;
            try {
                n = data.receiveBytes(buf.data(), static_cast<int>(buf.size()));
            } catch (const Poco::Exception& e) {
                // Servers that close the data connection without close_notify:
                // the end of the data is then vouched for by the final reply
                // (and, for files, by the size).
                if (m_session->secure() && isUncleanEof(e))
                    break;
                throw;
            }
            if (n <= 0)
                break;
            moved(static_cast<std::size_t>(n));
            sink(buf.data(), static_cast<std::size_t>(n));
            done += static_cast<std::uint64_t>(n);
            if (!keepGoing(progress, done, total))
                throw TransferAborted{};
        }
    }

    // One data transfer: open the data connection, let `body` move the
    // bytes, then wait for the final reply before the socket goes. After an
    // abort or a failure the data socket is dropped and the final reply is
    // still read (briefly), so the control connection stays in step; when
    // that does not work either, the session is closed.
    template <typename Body>
    Status transfer(const std::string& cmd, const std::string& arg, Body&& body)
    {
        const std::string what = arg.empty() ? cmd : cmd + " " + arg;
        if (breaksTheLine(what))
            return unsendable(what);
        if (!connected())
            return notConnected();
        if (m_abort)
            return Error{ErrorCode::Aborted, "Übertragung abgebrochen: " + what};
        StreamSocket data;
        bool fired = false;
        m_pace.emplace(m_endpoint.minRate, m_endpoint.rateWindow, m_endpoint.timeout, DeadlineClock::now());
        try {
            // Opening the data connection (the command's first reply, the
            // connection, its TLS handshake) counts as one reply.
            Watch watch(*this, fired);
            data = openDataResuming(cmd, arg);
            m_pace.emplace(m_endpoint.minRate, m_endpoint.rateWindow, m_endpoint.timeout, DeadlineClock::now());
            pace();
            body(data);
            // The watch may have cut the data connection: what came is
            // then not all there is.
            checkLimits();
            // Our end of the data connection first (close_notify under
            // TLS, then the socket), the final reply after: servers that
            // wait for the client's close_notify before they confirm a
            // download or a listing (vsftpd) would otherwise wait for us
            // while we wait for them.
            nextReply();
            closeQuietly(data);
            unwatchData();
            std::string reply;
            const int status = m_session->readFinalReply(reply);
            if (!TlsFtpSession::isPositiveCompletion(status))
                return Error{ErrorCode::Network, hide(what + ": " + reply)};
            return {};
        } catch (const Expired&) {
            return endExpired(data, what);
        } catch (const TransferAborted&) {
        } catch (const EarlyReply&) {
            // The server stopped taking data: its reply says why.
            cutOff(data);
            unwatchData();
            std::string reply;
            bool late = false;
            try {
                Watch watch(*this, late);
                m_session->readFinalReply(reply);
            } catch (const Poco::Exception& e) {
                drop();
                return late ? expired(what) : fail(what, e);
            }
            if (late) {
                drop();
                return expired(what);
            }
            return Error{ErrorCode::Network, hide(what + ": " + reply)};
        } catch (const Poco::Net::FTPException& e) {
            if (fired)
                return endExpired(data, what);
            if (e.code() != 0 && !m_session->finalReplyDue())
                return fail(what, e);  // refused before any data moved; in step
            Error err = fail(what, e);
            endBroken(data);
            return err;
        } catch (const Poco::Exception& e) {
            if (fired)
                return endExpired(data, what);
            Error err = fail(what, e);
            if (m_session && m_session->finalReplyDue())
                endBroken(data);
            else
                drop();
            return err;
        }
        endBroken(data);
        return Error{ErrorCode::Aborted, "Übertragung abgebrochen: " + what};
    }

    // A transfer whose limit ran out: its error; the data connection goes,
    // and the control connection too unless it is still in step (the limit
    // was the transfer's own, not a reply's).
    Error endExpired(StreamSocket& data, const std::string& what)
    {
        Error err = expired(what);
        if (m_phaseData && m_session && DeadlineClock::now() < m_deadline) {
            endBroken(data);
        } else {
            cutOff(data);
            drop();
        }
        return err;
    }

    // Opens the data connection for a transfer so that it resumes a TLS
    // session the server still takes. A server that takes each TLS 1.3
    // ticket only once (ProFTPD) gives none on an upload's connection, so a
    // run of uploads uses up what the login and the listings brought; once
    // such a server has refused a ticket, a login that has none left logs
    // in again first (a fresh login brings fresh tickets). The first
    // refusal ends that data connection before any data moved, and the
    // command is given again after a fresh login. A server that never
    // resumes a session is not asked again.
    StreamSocket openDataResuming(const std::string& cmd, const std::string& arg)
    {
        if (m_ticketsSingleUse && !m_neverResumes && m_session->secure() && m_session->sessionsExhausted()) {
            refreshLogin();
            nextReply();
        }
        StreamSocket data = m_session->openData(cmd, arg);
        if (!m_session->sessionRefused() || m_neverResumes)
            return data;
        if (m_ticketsSingleUse) {
            m_neverResumes = true;  // refused even after a fresh login
            return data;
        }
        m_ticketsSingleUse = true;
        endBroken(data);
        if (!m_session)
            throw Poco::IOException("Verbindung nach abgelehnter TLS-Sitzung verloren");
        refreshLogin();
        nextReply();
        data = m_session->openData(cmd, arg);
        if (m_session->sessionRefused())
            m_neverResumes = true;
        return data;
    }

    // Logs in again and returns to the current folder and transfer type.
    void refreshLogin()
    {
        std::string dir;
        const int status = m_session->sendCommand("PWD", dir);
        if (status != 257)
            throw Poco::Net::FTPException("PWD abgelehnt", dir, status);
        dir = quotedPath(dir);
        const bool abort = m_abort;
        const bool ascii = m_ascii;
        Status s = reconnect();
        m_abort = abort;
        if (!s)
            throw Poco::IOException(s.error().message);
        nextReply();
        m_session->setWorkingDirectory(dir);
        if (ascii) {
            nextReply();
            m_session->setFileType(Poco::Net::FTPClientSession::TYPE_TEXT);
            m_ascii = true;
        }
    }

    // The folder of a 257 reply: the quoted text, "" inside standing for ".
    static std::string quotedPath(const std::string& reply)
    {
        const std::size_t open = reply.find('"');
        if (open == std::string::npos)
            return reply.size() > 4 ? reply.substr(4) : std::string();
        std::string out;
        for (std::size_t i = open + 1; i < reply.size(); ++i) {
            if (reply[i] == '"') {
                if (i + 1 < reply.size() && reply[i + 1] == '"') {
                    out += '"';
                    ++i;
                    continue;
                }
                break;
            }
            out += reply[i];
        }
        return out;
    }

    // Closes a data connection whose data has all been moved: under TLS
    // with close_notify (the peer's has arrived, or is not awaited), then
    // the socket.
    static void closeQuietly(StreamSocket& data)
    {
        try {
            data.close();
        } catch (...) {
            // close_notify could not go (the peer is gone): the socket
            // still closes with the object.
        }
    }

    // Ends a transfer that did not finish: the data connection is reset
    // (closed at once, without close_notify), so that the server stops
    // sending and gives its final reply (426, or 226 for an upload it took
    // as complete) at once. A connection only shut down would still take
    // what the server sends, and the server would go on until the end of
    // the file before it answers.
    static void cutOff(StreamSocket& data)
    {
        try {
            data.setLinger(true, 0);
        } catch (...) {
        }
        try {
            if (auto* s = dynamic_cast<SecureStreamSocketImpl*>(data.impl()))
                s->abort();  // no close_notify after a cut
        } catch (...) {
        }
        try {
            data.close();
        } catch (...) {
        }
    }

    void endBroken(StreamSocket& data)
    {
        cutOff(data);
        unwatchData();
        if (!m_session)
            return;
        if (!m_session->finalReplyDue())
            return;
        // Briefly: no longer than a reply may take.
        const std::chrono::milliseconds wait = std::min<std::chrono::milliseconds>(kShortWait, m_endpoint.timeout);
        bool fired = false;
        try {
            Watch watch(*this, fired, wait);
            m_session->setReplyTimeout(toTimespan(wait));
            std::string reply;
            m_session->readFinalReply(reply);
            m_session->restoreReplyTimeout();
        } catch (...) {
            drop();
            return;
        }
        if (fired)
            drop();
    }

    FtpEndpoint m_endpoint;
    std::unique_ptr<TlsFtpSession> m_session;
    std::string m_tlsVersion;
    bool m_ascii = false;              // TYPE A is selected
    bool m_ticketsSingleUse = false;   // the server takes each TLS session once
    bool m_neverResumes = false;       // the server resumes no TLS session
    std::atomic<bool> m_abort{false};

    DeadlinePoint m_deadline = kNoDeadline;  // setDeadline()
    std::optional<TransferPace> m_pace;      // of the running (or last) transfer
    bool m_phaseData = false;                // the watch waits on a transfer's pace, not a reply
    std::mutex m_watchedMutex;               // guards the three below (the watch's thread reads them)
    std::optional<StreamSocket> m_watchedControl, m_watchedData;  // the plain sockets
    bool m_dataOnly = false;                 // a firing cuts the data connection only
    // Last: its thread ends before the members its expiry function uses.
    DeadlineWatch m_watch{[this] { onExpiry(); }};
};

}  // namespace

std::unique_ptr<FtpClient> makeFtpClient()
{
    return std::make_unique<PocoFtpClient>();
}

}  // namespace tessaro
