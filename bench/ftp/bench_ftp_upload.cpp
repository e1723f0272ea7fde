// One FTP step of a backup run, as the run makes it, for the FTP bench:
// uploads the store below STORE to the FTP server and prints how long it
// took and what it sent. bench/ftp/run_ftp_bench.py drives it.
//
//   bench_ftp_upload STORE PORT (--passive|--active) [--dirlist]
//
// Host localhost, base "private/", set folder "DS", TLS on; user and
// password from TESSARO_BENCH_FTP_USER and TESSARO_BENCH_FTP_PASSWORD
// ("tester" and "geheim" without them). Trust and the directory service's
// port come from TESSARO_CA_FILE and TESSARO_DIRSERVICE_PORT.
// Output: "seconds=S files=N bytes=B errors=E" (bytes of the files sent).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ftp/ftp_steps.h"
#include "system/file_system.h"

using namespace tessaro;

namespace {

// Counts the files the step sent and keeps the lines that report errors.
class CountingLog : public LogSink {
public:
    void append(const std::string& line) override
    {
        ++m_lines;
        const std::size_t put = line.rfind(" put");
        if (put != std::string::npos && (put + 4 == line.size() || line.compare(put, 9, " put von:") == 0)) {
            ++files;
            if (auto size = fileSystem().fileSize(line.substr(0, put)))
                bytes += *size;
        }
        if (line.find("FEHLER") != std::string::npos || line.find("reconnect") != std::string::npos
            || line.find("fehlgeschlagen") != std::string::npos) {
            ++errors;
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    std::size_t lineCount() const override { return m_lines; }
    void clear() override { m_lines = 0; }

    long files = 0;
    unsigned long long bytes = 0;
    long errors = 0;

private:
    std::size_t m_lines = 0;
};

class QuietHost : public RunHost {
public:
    bool showsStatus() const override { return false; }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_ftp_upload STORE PORT (--passive|--active) [--dirlist]\n");
        return 2;
    }
    BackupSet set;
    set.cbFTP = true;
    set.EFTPHost = "localhost";
    set.EFTPPort = argv[2];
    const char* user = std::getenv("TESSARO_BENCH_FTP_USER");
    const char* password = std::getenv("TESSARO_BENCH_FTP_PASSWORD");
    set.EFTPUsername = user ? user : "tester";
    set.EFTPpassw = password ? password : "geheim";
    set.EBasis = "private/";
    set.eVerzeichnis = "DS";
    set.CBPassive = std::strcmp(argv[3], "--passive") == 0;
    set.MitSSL = true;
    set.MitVZ = argc > 4 && std::strcmp(argv[4], "--dirlist") == 0;
    set.CBNoFTP = set.MitVZ;

    QuietHost host;
    CountingLog log;
    RunContext ctx;
    ctx.log = &log;
    FtpSteps steps(host, ctx);
    const auto start = std::chrono::steady_clock::now();
    const bool tried = steps.ftpTransferStep(set, argv[1]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.3f files=%ld bytes=%llu errors=%ld\n", seconds, log.files, log.bytes, log.errors);
    return tried && log.errors == 0 ? 0 : 1;
}
