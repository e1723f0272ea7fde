/*
 * Implements a line-oriented TCP connection over a Poco stream socket, built through
 * makeLineConnection. Each instance holds one socket, a receive buffer and open/closed flags
 * shared by all methods. connect must succeed before writeLine or readLine, which otherwise return
 * a network error. writeLine appends CRLF to each line. readLine splits received bytes on LF and
 * strips one trailing CR. disconnect resets every piece of state so the object can connect again.
 */
#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "ftp/line_connection.h"

namespace tessaro {

namespace {

Poco::Timespan toTimespan(std::chrono::milliseconds ms)
{
    // Poco timespans count microseconds, so 250 ms becomes 250000.
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

class PocoLineConnection final : public LineConnection {
public:
    ~PocoLineConnection() override { disconnect(); }

    Status connect(const std::string& host, int port, std::chrono::milliseconds timeout) override
    {
        // Drops any earlier socket and buffered bytes, so reconnecting starts with an empty
        // buffer.
        disconnect();
        try {
            const Poco::Net::SocketAddress address(host, static_cast<Poco::UInt16>(port));
            m_socket.connect(address, toTimespan(timeout));
            m_socket.setSendTimeout(toTimespan(timeout));
            m_open = true;
            return {};
        } catch (const Poco::Exception& e) {
            return Error{ErrorCode::Network, host + ":" + std::to_string(port) + ": " + e.displayText()};
        }
    }

    Status writeLine(std::string_view text) override
    {
        if (!m_open)
            return Error{ErrorCode::Network, "keine Verbindung"};
        std::string line(text);
        line += "\r\n";
        try {
            std::size_t sent = 0;
            // sendBytes may send only part of the data, so the loop resends the remainder until
            // the whole line with its CRLF is written.
            while (sent < line.size()) {
                const int n = m_socket.sendBytes(line.data() + sent, static_cast<int>(line.size() - sent));
                if (n <= 0)
                    return Error{ErrorCode::Network, "Verbindung geschlossen"};
                sent += static_cast<std::size_t>(n);
            }
            return {};
        } catch (const Poco::Exception& e) {
            return Error{ErrorCode::Network, e.displayText()};
        }
    }

    Result<std::string> readLine(std::chrono::milliseconds timeout, std::size_t maxLength) override
    {
        if (!m_open)
            return Error{ErrorCode::Network, "keine Verbindung"};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Complete lines already buffered are returned before the closed flag is checked, so
            // data that arrived before the peer closed is still delivered.
            const std::size_t lf = m_buffer.find('\n');
            if (lf != std::string::npos) {
                std::string line = m_buffer.substr(0, lf);
                m_buffer.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.size() > maxLength)
                    return Error{ErrorCode::Invalid, "Antwortzeile länger als " + std::to_string(maxLength)
                                                         + " Zeichen"};
                return line;
            }
            // The extra byte allows for a trailing CR. With maxLength 4, the partial line "abcd\r"
            // (5 bytes) keeps reading, while 6 bytes without LF fail.
            if (m_buffer.size() > maxLength + 1)
                return Error{ErrorCode::Invalid, "Antwortzeile länger als " + std::to_string(maxLength)
                                                     + " Zeichen"};
            if (m_closed)
                return Error{ErrorCode::Network, "Verbindung vom Dienst geschlossen"};
            const auto now = std::chrono::steady_clock::now();
            // A timeout returns an empty string rather than an error, the same as an empty
            // received line.
            if (now >= deadline)
                return std::string();
            try {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
                if (!m_socket.poll(toTimespan(left), Poco::Net::Socket::SELECT_READ))
                    return std::string();
                char buf[512];
                const int n = m_socket.receiveBytes(buf, sizeof buf);
                // A zero or negative receive marks the peer as closed. The next pass drains
                // buffered lines, then reports the close.
                if (n <= 0)
                    m_closed = true;
                else
                    m_buffer.append(buf, static_cast<std::size_t>(n));
            } catch (const Poco::Exception& e) {
                return Error{ErrorCode::Network, e.displayText()};
            }
        }
    }

    void disconnect() override
    {
        if (m_open) {
            try {
                m_socket.close();
            } catch (...) {
            }
        }
        // Replaces the socket with a fresh object so a later connect does not reuse the closed
        // one.
        m_socket = Poco::Net::StreamSocket();
        m_open = false;
        m_closed = false;
        m_buffer.clear();
    }

private:
    Poco::Net::StreamSocket m_socket;
    std::string m_buffer;
    bool m_open = false;
    bool m_closed = false;
};

}  // namespace

std::unique_ptr<LineConnection> makeLineConnection()
{
    return std::make_unique<PocoLineConnection>();
}

}  // namespace tessaro
