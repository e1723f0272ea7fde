#pragma once
// A TCP proxy on loopback that stands between the FTP client and a real
// server (tests/support/ftp_servers.h) and cuts connections the way a
// network or a dying server does: with a reset, in the middle of a
// transfer.
//
// It forwards the control port (127.0.0.1:port() to the server) and, for
// passive mode, the server's one passive port: the server listens on
// another loopback address (FtpServerConfig::listenAddress, e.g.
// 127.0.0.2) with a fixed passive port (FtpServerConfig::passivePort =
// dataPort()), and the proxy listens on 127.0.0.1 with that same port. The
// client asks for EPSV, which names the port only, and so connects to the
// proxy's address: both connections pass through here, TLS and all, with
// nothing rewritten. (In active mode the server connects to the client
// itself; only the control connection passes.)
//
// A cut is armed with a Plan: once a data connection has carried
// `afterBytes` from the client (an upload under way; a listing's data
// connection carries only its TLS handshake that way), the data
// connection, the control connections, or both are reset. With `refuse`
// every connection after the cut is closed at once (the server is gone)
// until allow(). With `everyTime` the plan stays armed (the server breaks
// every upload off), else it fires once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

class CuttingProxy {
public:
    enum class Cut { Data, Control, Both };
    struct Plan {
        Cut cut = Cut::Data;
        std::uint64_t afterBytes = 256 * 1024;
        bool refuse = false;     // the server is gone after the cut
        bool everyTime = false;  // every upload is cut, not just the first
    };

    // Listens on 127.0.0.1: a free port for the control connection, and
    // a free port for data connections (dataPort(); the server's passive
    // port must be set to it). Both forward to `serverAddress`.
    CuttingProxy(std::string serverAddress, int serverControlPort)
        : m_serverAddress(std::move(serverAddress)), m_serverControlPort(serverControlPort)
    {
        m_controlListener = listenOn(0);
        m_dataListener = listenOn(0);
        m_port = localPort(m_controlListener);
        m_dataPort = localPort(m_dataListener);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    // Picks the data port before the server exists (it must know its
    // passive port when it starts); connect() then names the server.
    CuttingProxy() : CuttingProxy(std::string(), 0) {}
    ~CuttingProxy()
    {
        m_stop = true;
        m_acceptor.join();
        std::vector<std::shared_ptr<Pair>> pairs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pairs.swap(m_pairs);
        }
        for (auto& p : pairs)
            p->cut = true;
        for (auto& p : pairs)
            p->join();
        ::close(m_controlListener);
        ::close(m_dataListener);
    }
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    // The server behind the proxy (its address and control port).
    void connect(const std::string& serverAddress, int serverControlPort)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serverAddress = serverAddress;
        m_serverControlPort = serverControlPort;
    }
    int port() const { return m_port; }
    int dataPort() const { return m_dataPort; }

    void arm(const Plan& plan)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_plan = plan;
        m_armed = true;
    }
    // No more cuts, and connections pass again.
    void allow()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        m_refusing = false;
    }
    int cuts() const { return m_cuts; }

private:
    struct Pair {
        int client = -1, server = -1;
        bool data = false;
        std::atomic<bool> cut{false};      // reset it
        std::atomic<int> finished{0};      // directions that have ended
        std::atomic<std::uint64_t> up{0};  // bytes from the client
        std::thread toServer, toClient;
        void join()
        {
            if (toServer.joinable())
                toServer.join();
            if (toClient.joinable())
                toClient.join();
            // A reset, not an orderly end, when the pair was cut.
            if (cut)
                for (int fd : {client, server})
                    resetOnClose(fd);
            ::close(client);
            ::close(server);
        }
    };

    static void resetOnClose(int fd)
    {
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

    static int listenOn(int port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
            ::close(s);
            throw std::runtime_error("proxy cannot listen");
        }
        return s;
    }

    static int localPort(int s)
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    static int connectTo(const std::string& address, int port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }

    void acceptLoop()
    {
        while (!m_stop) {
            reap();
            pollfd fds[2] = {{m_controlListener, POLLIN, 0}, {m_dataListener, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const int client = ::accept(fds[i].fd, nullptr, nullptr);
                if (client < 0)
                    continue;
                std::string address;
                int port = 0;
                bool refusing = false;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    address = m_serverAddress;
                    port = i == 0 ? m_serverControlPort : m_dataPort;
                    refusing = m_refusing;
                }
                const int server = refusing ? -1 : connectTo(address, port);
                if (server < 0) {
                    resetOnClose(client);
                    ::close(client);
                    continue;
                }
                auto pair = std::make_shared<Pair>();
                pair->client = client;
                pair->server = server;
                pair->data = i == 1;
                Pair* p = pair.get();
                p->toServer = std::thread([this, p] { forward(*p, p->client, p->server, true); });
                p->toClient = std::thread([this, p] { forward(*p, p->server, p->client, false); });
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pairs.push_back(std::move(pair));
            }
        }
    }

    // Pairs whose both directions have ended.
    void reap()
    {
        std::vector<std::shared_ptr<Pair>> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_pairs.begin(); it != m_pairs.end();) {
                if ((*it)->finished == 2) {
                    done.push_back(*it);
                    it = m_pairs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& p : done)
            p->join();
    }

    // One direction of a pair. An orderly end (EOF) is passed on as a
    // half-close, so that an upload's end and a TLS close_notify arrive as
    // the client sent them.
    void forward(Pair& p, int from, int to, bool up)
    {
        char buf[16 * 1024];
        while (!p.cut) {
            pollfd in{from, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(from, buf, sizeof buf);
            if (n <= 0) {
                ::shutdown(to, SHUT_WR);
                break;
            }
            if (!writeAll(p, to, buf, static_cast<std::size_t>(n)))
                break;
            if (up && p.data) {
                p.up += static_cast<std::uint64_t>(n);
                maybeCut(p);
            }
        }
        ++p.finished;
    }

    bool writeAll(Pair& p, int to, const char* data, std::size_t n)
    {
        while (n > 0 && !p.cut) {
            pollfd out{to, POLLOUT, 0};
            if (::poll(&out, 1, 20) <= 0)
                continue;
            const ssize_t w = ::send(to, data, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return n == 0;
    }

    void maybeCut(Pair& p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_armed || p.up < m_plan.afterBytes)
            return;
        if (!m_plan.everyTime)
            m_armed = false;
        if (m_plan.refuse)
            m_refusing = true;
        ++m_cuts;
        for (auto& other : m_pairs) {
            const bool hit = other.get() == &p ? m_plan.cut != Cut::Control
                                               : (!other->data && m_plan.cut != Cut::Data)
                                                     || (m_plan.refuse && other->data);
            if (hit)
                other->cut = true;
        }
    }

    std::string m_serverAddress;
    int m_serverControlPort = 0;
    int m_controlListener = -1, m_dataListener = -1;
    int m_port = 0, m_dataPort = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Pair>> m_pairs;
    Plan m_plan;
    bool m_armed = false;
    bool m_refusing = false;
    std::atomic<int> m_cuts{0};
};

}  // namespace tessaro::test
