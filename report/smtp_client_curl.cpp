// SMTP delivery through libcurl's multi interface, so that the caller's
// events are pumped while the client waits.

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "report/smtp_client.h"
#include "system/file_system.h"

namespace tessaro {
namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(25);
// Upper bound of a whole send, for a server that keeps the connection alive
// by trickling bytes; far above what a large log needs.
constexpr long kWholeSendSeconds = 30 * 60;
// How long an aborted send may take to wind down.
constexpr auto kAbortGrace = std::chrono::seconds(2);

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void initCurlOnce()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// The sockets libcurl has open, so that a send can be cut short.
struct Sockets {
    std::vector<curl_socket_t> open;

    // Nothing more is read: a wait for a reply ends at once (the socket
    // reads as closed), while commands can still go out.
    void stopReceiving()
    {
        for (curl_socket_t s : open) {
#ifdef _WIN32
            ::shutdown(s, SD_RECEIVE);
#else
            ::shutdown(s, SHUT_RD);
#endif
        }
    }
    // Nothing more is read or sent: the transfer fails at its next step.
    void stopAll()
    {
        for (curl_socket_t s : open) {
#ifdef _WIN32
            ::shutdown(s, SD_BOTH);
#else
            ::shutdown(s, SHUT_RDWR);
#endif
        }
    }
};

curl_socket_t openSocket(void* user, curlsocktype purpose, curl_sockaddr* address)
{
    (void)purpose;
    const curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
    if (s != CURL_SOCKET_BAD)
        static_cast<Sockets*>(user)->open.push_back(s);
    return s;
}

int closeSocket(void* user, curl_socket_t s)
{
    auto& open = static_cast<Sockets*>(user)->open;
    open.erase(std::remove(open.begin(), open.end(), s), open.end());
#ifdef _WIN32
    return ::closesocket(s);
#else
    return ::close(s);
#endif
}

struct Upload {
    const std::string* text = nullptr;
    std::size_t pos = 0;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, up->text->size() - up->pos);
    std::copy_n(up->text->data() + up->pos, n, buffer);
    up->pos += n;
    return n;
}

bool isHostChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c >= 0x80;  // bytes of an international domain name (UTF-8)
}

// The host part of the URL, or empty when the text is no host name: it must
// not be able to add a user, a port or a path to the URL.
std::string urlHost(std::string host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > 253)
        return {};
    if (host.find(':') != std::string::npos) {
        // An IPv6 address has at least two colons; "name:port" is refused.
        const bool ipv6 =
            std::count(host.begin(), host.end(), ':') >= 2 && std::all_of(host.begin(), host.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':'
                       || c == '.';
            });
        return ipv6 ? "[" + host + "]" : std::string();
    }
    const bool name = std::all_of(host.begin(), host.end(), [](char c) { return isHostChar(c); });
    return name ? host : std::string();
}

// The system's trusted certificates (libcurl's default bundle) followed by
// the extra file, as one PEM text: libcurl takes either a file or a blob,
// and the extra CAs must not replace the system's.
Result<std::string> trustedCertificates(CURL* h, const std::string& extraFile)
{
    auto extra = readWholeFile(extraFile);
    if (!extra)
        return Error{ErrorCode::Io, "CA-Datei nicht lesbar", extraFile, extra.error().sysError};
    std::string pem;
    char* systemBundle = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
        if (auto sys = readWholeFile(systemBundle))
            pem = std::move(*sys);
    }
    if (!pem.empty() && pem.back() != '\n')
        pem += '\n';
    return pem + *extra;
}

std::string reasonFor(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "SMTP-Server nicht gefunden";
    case CURLE_COULDNT_CONNECT:
        return "Keine Verbindung zum SMTP-Server";
    case CURLE_OPERATION_TIMEDOUT:
        return "SMTP-Server antwortet nicht (Zeitüberschreitung)";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Zertifikat des SMTP-Servers nicht vertrauenswürdig, keine Anmeldung gesendet";
    case CURLE_SSL_CONNECT_ERROR:
        return "Verschlüsselte Verbindung zum SMTP-Server fehlgeschlagen, keine Anmeldung gesendet";
    case CURLE_USE_SSL_FAILED:
        return "SMTP-Server bietet keine Verschlüsselung (STARTTLS) an, Passwort nicht gesendet "
               "(tessaro.ini [PROG] SMTPOhneTLS erlaubt es für einen genannten Server)";
    case CURLE_LOGIN_DENIED:
        return "Anmeldung am SMTP-Server abgelehnt";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return "Verbindung zum SMTP-Server gestört";
    default:
        return "SMTP-Fehler";
    }
}

// How one session uses TLS.
struct TlsUse {
    bool required = false;  // no STARTTLS offered: fail before any login or mail
    bool verify = true;     // certificate and host name checked
};

// What one session came to.
struct SessionEnd {
    CURLcode code = CURLE_OK;
    bool finished = false;
    bool aborted = false;
    std::string detail;  // libcurl's error text
};

// Everything a session's handles point to; declared before them, so that
// it outlives them: closing a connection may still call back or write the
// error text.
struct SessionData {
    Sockets sockets;
    Upload upload;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::string url;
    std::string from;
    std::string caPem;
    curl_blob blob{};
    std::unique_ptr<curl_slist, SlistDeleter> rcpt;
};

Status setUpSession(CURL* h, SessionData& d, const SmtpJob& job, const std::string& host, const TlsUse& tls)
{
    d.upload = Upload{&job.message, 0};
    d.url = "smtp://" + host + ":" + std::to_string(job.port);
    d.from = "<" + job.envelopeFrom + ">";
    for (const std::string& r : job.recipients) {
        curl_slist* next = curl_slist_append(d.rcpt.get(), ("<" + r + ">").c_str());
        if (!next)
            return Error{ErrorCode::Network, "SMTP-Client: kein Speicher", {}, 0};
        (void)d.rcpt.release();
        d.rcpt.reset(next);
    }
    if (!job.extraCaFile.empty()) {
        auto pem = trustedCertificates(h, job.extraCaFile);
        if (!pem)
            return pem.error();
        d.caPem = std::move(*pem);
        d.blob = curl_blob{d.caPem.data(), d.caPem.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &d.blob);
    }
    curl_easy_setopt(h, CURLOPT_URL, d.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d.errbuf);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &d.sockets);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &d.sockets);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, d.from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, d.rcpt.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &d.upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.message.size()));
    // STARTTLS when the server offers it (or required); a certificate that
    // does not verify ends the session before any login.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(tls.required ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, tls.verify ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, tls.verify ? 2L : 0L);
    if (!job.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, job.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, job.password.c_str());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(job.connectTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(job.replyTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(job.replyTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kWholeSendSeconds);
    return {};
}

// Drives the transfer, pumping every 25 ms; an abort shuts the connection
// down so that the transfer fails at once.
SessionEnd driveSession(CURLM* multi, CURL* h, Sockets& sockets, const SmtpWait& wait)
{
    SessionEnd end;
    auto lastPump = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point abortDeadline;
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0)
            break;
        if (!end.aborted && wait.aborted && wait.aborted()) {
            // Removing a transfer that is still under way makes libcurl end
            // the DATA phase and wait for the server's reply, without time
            // limit other than the reply time-out. Shutting the connection
            // down instead lets the transfer fail at once on its own, and no
            // further command reaches the server.
            end.aborted = true;
            if (sockets.open.empty())
                break;
            sockets.stopAll();
            abortDeadline = std::chrono::steady_clock::now() + kAbortGrace;
        }
        if (end.aborted && std::chrono::steady_clock::now() > abortDeadline)
            break;
        int ready = 0;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPumpInterval.count()), &ready);
        const auto now = std::chrono::steady_clock::now();
        if (wait.pump && now - lastPump >= kPumpInterval) {
            lastPump = now;
            wait.pump();
        }
    }
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
            end.code = msg->data.result;
            end.finished = true;
        }
    }
    return end;
}

// One SMTP session. `end` tells the caller how it ended (a second session
// may follow an unverified certificate).
Status sendOnce(const SmtpJob& job, const SmtpWait& wait, const std::string& host, const TlsUse& tls,
                SessionEnd& end)
{
    const std::string where = " (" + job.host + ":" + std::to_string(job.port) + ")";
    SessionData data;
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return Error{ErrorCode::Network, "SMTP-Client nicht verfügbar", {}, 0};
    if (Status s = setUpSession(easy.get(), data, job, host, tls); !s)
        return s;
    if (wait.aborted && wait.aborted())
        return Error{ErrorCode::Aborted, "Mailversand abgebrochen" + where, {}, 0};
    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        return Error{ErrorCode::Network, "SMTP-Client nicht verfügbar", {}, 0};
    end = driveSession(multi.get(), easy.get(), data.sockets, wait);
    end.detail = data.errbuf[0] ? std::string(data.errbuf) : std::string(curl_easy_strerror(end.code));
    // The connection stays open until the handles go: the QUIT that libcurl
    // then sends must not wait for a server that has stopped answering.
    data.sockets.stopReceiving();
    curl_multi_remove_handle(multi.get(), easy.get());
    multi.reset();
    easy.reset();

    if (end.aborted)
        return Error{ErrorCode::Aborted, "Mailversand abgebrochen" + where, {}, 0};
    if (!end.finished)
        return Error{ErrorCode::Network, "SMTP-Client: Versand nicht abgeschlossen" + where, {}, 0};
    if (end.code != CURLE_OK)
        return Error{ErrorCode::Network, reasonFor(end.code) + where + ": " + end.detail, {}, 0};
    return {};
}

}  // namespace

Status sendSmtp(const SmtpJob& job, const SmtpWait& wait, SmtpDelivery* delivery)
{
    const std::string host = urlHost(job.host);
    if (host.empty())
        return Error{ErrorCode::Invalid, "Ungültiger SMTP-Host: \"" + job.host + "\"", {}, 0};
    if (job.port < 1 || job.port > 65535)
        return Error{ErrorCode::Invalid, "Ungültiger SMTP-Port: " + std::to_string(job.port), {}, 0};
    initCurlOnce();

    const bool login = !job.user.empty();
    TlsUse tls;
    // A password goes out only over TLS, unless the server is named.
    tls.required = login && !job.plainLoginAllowed;
    SessionEnd end;
    Status sent = sendOnce(job, wait, host, tls, end);
    if (sent || login || end.aborted || end.code != CURLE_PEER_FAILED_VERIFICATION)
        return sent;
    // Nothing to protect: the report goes over the unverified TLS rather
    // than not at all (the server offered STARTTLS, so it is required now).
    const std::string why = end.detail;
    tls.required = true;
    tls.verify = false;
    sent = sendOnce(job, wait, host, tls, end);
    if (sent && delivery) {
        delivery->unverifiedTls = true;
        delivery->unverifiedReason = why;
    }
    return sent;
}

}  // namespace tessaro
