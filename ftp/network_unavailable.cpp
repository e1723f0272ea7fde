// Builds without network support (the Windows cross check without Poco and
// libzip): the FTP code compiles and reports at run time that it cannot
// connect.

#include "ftp/aktdir_zip.h"
#include "ftp/ftp_client.h"
#include "ftp/line_connection.h"

namespace tessaro {

namespace {

// Every stub operation fails with this one error, so a caller sees the Unsupported code and this
// text instead of a network failure it might retry.
Error unsupported()
{
    return Error{ErrorCode::Unsupported, "Dieses Programm wurde ohne Netzwerkunterstützung gebaut"};
}

// Every operation that talks to a server fails; connected() is always false, so callers that check
// it first never try; disconnect and the abort calls have nothing to stop and do nothing.
class NoFtpClient final : public FtpClient {
public:
    Status connect(const FtpEndpoint&) override { return unsupported(); }
    Status reconnect() override { return unsupported(); }
    bool connected() const override { return false; }
    void disconnect() override {}
    Result<std::string> currentDirectory() override { return unsupported(); }
    Status changeDirectory(const std::string&) override { return unsupported(); }
    Status makeDirectory(const std::string&) override { return unsupported(); }
    Status removeDirectory(const std::string&) override { return unsupported(); }
    Status removeFile(const std::string&) override { return unsupported(); }
    Status rename(const std::string&, const std::string&) override { return unsupported(); }
    Result<std::uint64_t> fileSize(const std::string&) override { return unsupported(); }
    Status setAsciiType(bool) override { return unsupported(); }
    Result<std::vector<std::string>> list(const FtpProgress&) override { return unsupported(); }
    Status put(const std::string&, const std::string&, const FtpProgress&) override { return unsupported(); }
    Status get(const std::string&, const std::string&, const FtpProgress&) override { return unsupported(); }
    void requestAbort() override {}
    void clearAbort() override {}
};

// Connect, write and read all fail, so a directory or purge service is never reached in this
// build.
class NoLineConnection final : public LineConnection {
public:
    Status connect(const std::string&, int, std::chrono::milliseconds) override { return unsupported(); }
    Status writeLine(std::string_view) override { return unsupported(); }
    Result<std::string> readLine(std::chrono::milliseconds, std::size_t) override { return unsupported(); }
    void disconnect() override {}
};

}  // namespace

// FtpSession takes this as its default client, so its connect fails and, swallowed there, leaves
// its reason in the run log.
std::unique_ptr<FtpClient> makeFtpClient()
{
    return std::make_unique<NoFtpClient>();
}

std::unique_ptr<LineConnection> makeLineConnection()
{
    return std::make_unique<NoLineConnection>();
}

// Fails for any path and size limit, without touching the file.
Result<std::string> readAktdirFromZip(const std::string&, std::size_t)
{
    return unsupported();
}

}  // namespace tessaro
