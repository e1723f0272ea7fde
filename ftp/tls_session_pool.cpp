#include "ftp/tls_session_pool.h"

#include <openssl/ssl.h>

#include <mutex>

namespace tessaro {

namespace {

// Poco's Session takes over an SSL_SESSION reference; its constructor is
// for Poco's sockets only.
class OwnedSession final : public Poco::Net::Session {
public:
    explicit OwnedSession(SSL_SESSION* session) : Session(session) {}
};

int poolIndex()
{
    static int index = -1;
    static std::once_flag once;
    std::call_once(once, [] { index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    return index;
}

// Sessions are kept per connection that brings them; enough for any run of
// data connections between two that bring new ones.
constexpr std::size_t kMaxFresh = 16;

}  // namespace

TlsSessionPool::TlsSessionPool(Poco::Net::Context::Ptr context) : m_context(std::move(context))
{
    SSL_CTX* ctx = m_context->sslContext();
    // Every new session goes to the callback; OpenSSL's own client cache is
    // of no use (it is never looked up on the client side).
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_ex_data(ctx, poolIndex(), this);
    SSL_CTX_sess_set_new_cb(ctx, &TlsSessionPool::onNewSession);
}

TlsSessionPool::~TlsSessionPool()
{
    // The context may outlive the pool (sockets still hold it).
    SSL_CTX_set_ex_data(m_context->sslContext(), poolIndex(), nullptr);
}

int TlsSessionPool::onNewSession(SSL* ssl, SSL_SESSION* session)
{
    auto* pool = static_cast<TlsSessionPool*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), poolIndex()));
    if (!pool || SSL_SESSION_is_resumable(session) != 1)
        return 0;  // OpenSSL keeps its reference
    if (pool->m_fresh.size() >= kMaxFresh)
        pool->m_fresh.erase(pool->m_fresh.begin());
    pool->m_fresh.emplace_back(new OwnedSession(session));
    return 1;  // the reference is ours now
}

Poco::Net::Session::Ptr TlsSessionPool::take()
{
    if (!m_fresh.empty()) {
        m_last = m_fresh.back();
        m_fresh.pop_back();
    }
    return m_last;
}

}  // namespace tessaro
