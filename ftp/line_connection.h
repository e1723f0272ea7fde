#pragma once
// A plain TCP connection that speaks in text lines: what the directory and
// purge services need. makeLineConnection() gives the real one (Poco
// sockets); tests put scripted peers behind a real socket instead.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "system/result.h"

namespace tessaro {

class LineConnection {
public:
    virtual ~LineConnection() = default;
    // Connects within `timeout`.
    virtual Status connect(const std::string& host, int port, std::chrono::milliseconds timeout) = 0;
    // Sends the text followed by CR LF.
    virtual Status writeLine(std::string_view text) = 0;
    // One line ended by LF, without the LF and a CR before it. An empty text
    // when no complete line arrived within `timeout` (what arrived stays for
    // the next read). Fails when a line grows beyond `maxLength` characters,
    // when the peer closed the connection or on a network error.
    virtual Result<std::string> readLine(std::chrono::milliseconds timeout, std::size_t maxLength) = 0;
    virtual void disconnect() = 0;
};

std::unique_ptr<LineConnection> makeLineConnection();

}  // namespace tessaro
