#pragma once
// An FTP client that passes every operation to a real one (talking to a
// real server) and lets a test make any of them fail: refused with a
// reply, as a server would, or with the connection gone (the inner client
// is disconnected first, so the session sees what a reset or a dead server
// leaves). Every operation is recorded as "op arg", so a test can count
// commands or cut at each point of a run in turn.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ftp/ftp_client.h"

namespace tessaro::test {

class FaultyFtpClient final : public FtpClient {
public:
    // Returns the error an operation is to fail with, or nothing to let it
    // through. `op` is one of connect reconnect pwd cwd mkd rmd dele rename
    // size type list put get; `arg` its argument ("from -> to" for rename).
    using Fault = std::function<std::optional<Error>(const std::string& op, const std::string& arg)>;

    explicit FaultyFtpClient(std::unique_ptr<FtpClient> inner) : m_inner(std::move(inner)) {}

    Fault fault;
    std::vector<std::string> ops;  // every operation asked for, in order

    FtpClient& inner() { return *m_inner; }

    // A fault result: the connection is gone (inner client disconnected).
    std::optional<Error> cut()
    {
        m_inner->disconnect();
        return Error{ErrorCode::Network, "Verbindung vom Test getrennt"};
    }
    // A fault result: the server refuses with `reply`.
    static std::optional<Error> refuse(const std::string& reply) { return Error{ErrorCode::Network, reply}; }

    Status connect(const FtpEndpoint& endpoint) override
    {
        return pass("connect", endpoint.host, [&] { return m_inner->connect(endpoint); });
    }
    Status reconnect() override { return pass("reconnect", "", [&] { return m_inner->reconnect(); }); }
    bool connected() const override { return m_inner->connected(); }
    void disconnect() override { m_inner->disconnect(); }
    void setDeadline(std::chrono::steady_clock::time_point deadline) override { m_inner->setDeadline(deadline); }
    Result<std::string> currentDirectory() override
    {
        return pass("pwd", "", [&] { return m_inner->currentDirectory(); });
    }
    Status changeDirectory(const std::string& path) override
    {
        return pass("cwd", path, [&] { return m_inner->changeDirectory(path); });
    }
    Status makeDirectory(const std::string& path) override
    {
        return pass("mkd", path, [&] { return m_inner->makeDirectory(path); });
    }
    Status removeDirectory(const std::string& path) override
    {
        return pass("rmd", path, [&] { return m_inner->removeDirectory(path); });
    }
    Status removeFile(const std::string& path) override
    {
        return pass("dele", path, [&] { return m_inner->removeFile(path); });
    }
    Status rename(const std::string& from, const std::string& to) override
    {
        return pass("rename", from + " -> " + to, [&] { return m_inner->rename(from, to); });
    }
    Result<std::uint64_t> fileSize(const std::string& path) override
    {
        return pass("size", path, [&] { return m_inner->fileSize(path); });
    }
    Status setAsciiType(bool ascii) override
    {
        return pass("type", ascii ? "A" : "I", [&] { return m_inner->setAsciiType(ascii); });
    }
    Result<std::vector<std::string>> list(const FtpProgress& progress) override
    {
        return pass("list", "", [&] { return m_inner->list(progress); });
    }
    Status put(const std::string& localPath, const std::string& remoteName, const FtpProgress& progress) override
    {
        return pass("put", remoteName, [&] { return m_inner->put(localPath, remoteName, progress); });
    }
    Status get(const std::string& remoteName, const std::string& localPath, const FtpProgress& progress) override
    {
        return pass("get", remoteName, [&] { return m_inner->get(remoteName, localPath, progress); });
    }
    void requestAbort() override { m_inner->requestAbort(); }
    void clearAbort() override { m_inner->clearAbort(); }

    int count(const std::string& op) const
    {
        int n = 0;
        for (const std::string& o : ops)
            if (o == op || o.rfind(op + " ", 0) == 0)
                ++n;
        return n;
    }

private:
    template <typename F>
    auto pass(const std::string& op, const std::string& arg, F&& f) -> decltype(f())
    {
        ops.push_back(arg.empty() ? op : op + " " + arg);
        if (fault) {
            if (std::optional<Error> e = fault(op, arg))
                return *e;
        }
        return f();
    }

    std::unique_ptr<FtpClient> m_inner;
};

}  // namespace tessaro::test
