#pragma once
// The TLS sessions a login's data connections resume (RFC 4217 servers
// that insist on it check that the data connection resumes the control
// connection's session: vsftpd with require_ssl_reuse, ProFTPD's mod_tls by
// default).
//
// Under TLS 1.3 a session is a ticket the server sends after a handshake:
// two after the control connection's, one after each data connection on
// which the server writes (a listing, a download; an upload gets none).
// Servers with tickets of their own keeping (ProFTPD) take each ticket only
// once, as RFC 8446 asks of clients; others take one again and again. The
// pool collects every ticket of the login's TLS context (OpenSSL's
// new-session callback), hands out the newest unused one first, and the one
// handed out last when none is left. Under TLS 1.2 that is the control
// connection's session throughout.
//
// Network builds only (Poco NetSSL, OpenSSL).

#include <Poco/Net/Context.h>
#include <Poco/Net/Session.h>

#include <vector>

namespace tessaro {

class TlsSessionPool {
public:
    // Collects the sessions of connections made with `context` from now on.
    explicit TlsSessionPool(Poco::Net::Context::Ptr context);
    ~TlsSessionPool();
    TlsSessionPool(const TlsSessionPool&) = delete;
    TlsSessionPool& operator=(const TlsSessionPool&) = delete;

    // The session for the next data connection: the newest one not handed
    // out yet, else the one handed out last (null before any).
    Poco::Net::Session::Ptr take();
    // No session left that was not handed out already.
    bool exhausted() const { return m_fresh.empty(); }

private:
    static int onNewSession(SSL* ssl, SSL_SESSION* session);

    Poco::Net::Context::Ptr m_context;
    std::vector<Poco::Net::Session::Ptr> m_fresh;
    Poco::Net::Session::Ptr m_last;
};

}  // namespace tessaro
