/*
 * Provides the pieces the FTP tests build on: private temporary folders, a certificate set made
 * once per program by the openssl tool, a pyftpdlib server run as a child process, a scripted TCP
 * service, and hosts and logs that record what the code under test shows. TestPki::get creates the
 * CA and server certificates on first use, and FtpServer takes its default certificate from there.
 * FtpServer writes every received command to a log that commands() reads anew each time and
 * clearCommands() empties. FakeService serves one connection at a time on its own thread,
 * recording each request line under a mutex.
 */
#pragma once
// Shared pieces of the FTP tests: a private temporary folder, a test PKI
// made with the openssl tool, the pyftpdlib server on loopback as a child
// process, a scripted TCP service, and hosts that record what the FTP code
// shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sets/backup_set.h"
#include "ftp/ftp_host.h"
#include "system/run_context.h"
#include "system/run_host.h"

namespace tessaro::ftp_test {

namespace fs = std::filesystem;

inline void useBerlinTime()
{
    // tzset makes the C time functions take up the new zone right away.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

inline std::string readText(const fs::path& p)
{
    // A missing file reads as an empty string, e.g. the command log before any command.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeText(const fs::path& p, const std::string& text)
{
    // Parent folders are made first, so tests write deep paths in one call.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Sets the modification time to `secondsAgo` before now (an even second,
// as store files have).
inline void setAge(const fs::path& p, long secondsAgo)
{
    // Clearing the lowest bit makes the second even, e.g. 1001 becomes 1000; a negative age gives
    // a time in the future.
    const std::time_t t = (std::time(nullptr) - secondsAgo) & ~static_cast<std::time_t>(1);
    // The access time is left as it is; only the modification time is set, with zero nanoseconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

class TempFolder {
public:
    TempFolder()
    {
        // TMPDIR is used when set and non-empty, otherwise /tmp.
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/tessaro-ftp-test-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        m_path = mkdtemp(buf.data());
    }
    ~TempFolder()
    {
        // The error_code overload keeps the destructor from throwing.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// A CA of the tests, a server certificate for localhost and 127.0.0.1
// signed by it, one for another host signed by it, and a self-signed one
// nobody trusts. Made once per test program.
struct TestPki {
    fs::path dir;
    fs::path ca, serverCert, serverKey, otherHostCert, otherHostKey, selfSignedCert, selfSignedKey;

    static const TestPki& get()
    {
        // Built on the first call only; every later call returns the same certificates.
        static TestPki pki = make();
        return pki;
    }

private:
    static void run(const std::string& cmd)
    {
        // Output is discarded; a non-zero exit throws with the command.
        const std::string full = cmd + " >/dev/null 2>&1";
        if (std::system(full.c_str()) != 0)
            throw std::runtime_error("failed: " + cmd);
    }
    static TestPki make()
    {
        TestPki p;
        // Static, so the files outlive every test that uses them.
        static TempFolder folder;  // lives until the program ends
        p.dir = folder.path();
        const std::string d = p.dir.string() + "/";
        p.ca = d + "ca.pem";
        p.serverCert = d + "server.pem";
        p.serverKey = d + "server.key";
        p.otherHostCert = d + "other.pem";
        p.otherHostKey = d + "other.key";
        p.selfSignedCert = d + "self.pem";
        p.selfSignedKey = d + "self.key";
        // The CA: self-signed, unencrypted key, valid for 30 days.
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "ca.key -out " + d
            + "ca.pem -days 30 -subj /CN=Tessaro-Test-CA");
        // Each leaf gets an extension file (its names, not a CA, server use) and is signed by the
        // CA; the CN is localhost for "server", other.example otherwise.
        auto leaf = [&](const std::string& name, const std::string& san) {
            writeText(d + name + ".cnf", "subjectAltName=" + san
                                             + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
            run("openssl req -newkey rsa:2048 -nodes -keyout " + d + name + ".key -out " + d + name
                + ".csr -subj /CN=" + (name == "server" ? "localhost" : "other.example"));
            run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d
                + "ca.key -CAcreateserial -out " + d + name + ".pem -days 30 -extfile " + d + name + ".cnf");
        };
        leaf("server", "DNS:localhost,IP:127.0.0.1");
        leaf("other", "DNS:other.example");
        // The same names as the server certificate but no CA signature, so only the trust check
        // can fail.
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "self.key -out " + d
            + "self.pem -days 30 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
        return p;
    }
};

// pyftpdlib on 127.0.0.1, started and stopped by the test.
class FtpServer {
public:
    struct Options {
        fs::path root;
        bool tls = true;
        fs::path cert, key;  // default: the test PKI's server certificate
        std::string user = "tester";
        std::string password = "geheim";
        fs::path failWritesFile;  // see ftpd.py
        std::vector<std::string> extraArgs;  // further options of ftpd.py (--stall-after N, ...)
    };

    explicit FtpServer(Options o) : m_options(std::move(o))
    {
        const fs::path work = m_work.path();
        m_portFile = work / "port";
        m_cmdLog = work / "commands.log";
        // Without TLS no certificate is needed; an explicit cert is kept as given.
        if (m_options.tls && m_options.cert.empty()) {
            m_options.cert = TestPki::get().serverCert;
            m_options.key = TestPki::get().serverKey;
        }
        std::vector<std::string> args = {"/usr/bin/python3", TESSARO_FTPD_SCRIPT, m_options.root.string(),
                                         m_portFile.string(), "--cmdlog", m_cmdLog.string(),
                                         "--user", m_options.user, "--password", m_options.password};
        if (m_options.tls) {
            args.insert(args.end(), {"--tls", m_options.cert.string(), m_options.key.string()});
        }
        if (!m_options.failWritesFile.empty())
            args.insert(args.end(), {"--fail-writes-file", m_options.failWritesFile.string()});
        args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
        const fs::path errLog = work / "ftpd.err";
        // The child sends stdout and stderr into ftpd.err; if execv fails, _exit leaves without
        // running the parent's destructors.
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The server writes its port file once it listens; waits up to 60 s, polling every 20 ms,
        // and on timeout shows the server's error output.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(m_portFile)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("FTP test server did not start: " + readText(errLog));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_port = std::stoi(readText(m_portFile));
    }
    ~FtpServer() { stop(); }

    // SIGTERM, then up to 250 polls of 20 ms (5 s) before SIGKILL; a pid of 0 makes repeated calls
    // do nothing.
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

    int port() const { return m_port; }
    // Every command line the server received, in order (PASS masked).
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        std::istringstream in(readText(m_cmdLog));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool received(const std::string& prefix) const
    {
        for (const auto& c : commands())
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // Opening a temporary stream with trunc empties the log, so commands() only sees what comes
    // later.
    void clearCommands() const { std::ofstream(m_cmdLog, std::ios::trunc); }

private:
    Options m_options;
    // The destructor body stops the process before this folder and its log files are removed.
    TempFolder m_work;
    fs::path m_portFile, m_cmdLog;
    pid_t m_pid = 0;
    int m_port = 0;
};

// A short form of a file's content for comparisons: small ones as they
// are, large ones by size and a checksum.
inline std::string digest(const std::string& content)
{
    // Small contents stay readable in failed comparisons.
    if (content.size() <= 64)
        return content;
    // Each byte is XORed in and the value multiplied, wrapping at 64 bits.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : content)
        h = (h ^ c) * 1099511628211ull;
    return std::to_string(content.size()) + " bytes, " + std::to_string(h);
}

// The relative paths and contents of all files below `dir` (Aktdir.zip
// left out).
inline std::map<std::string, std::string> treeOf(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    // A missing folder gives an empty map.
    if (!fs::exists(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "Aktdir.zip")
            out[fs::relative(e.path(), dir).string()] = digest(readText(e.path()));
    return out;
}

// What the directory service leaves in the set's remote folder: the list of
// folders and files with their dates in the server's clock (pyftpdlib lists
// in UTC), zipped as Aktdir.zip.
inline void writeAktdir(const fs::path& setFolder, const std::string& setDir)
{
    fs::create_directories(setFolder);
    std::string list = "\xEF\xBB\xBF";
    // Turns a path below the set folder into the set's backslash form, e.g. setFolder/$/d becomes
    // "DS\$\d"; the folder itself gives just setDir.
    auto setPathOf = [&](const fs::path& p) {
        std::string rel = fs::relative(p, setFolder).string();
        for (char& c : rel)
            if (c == '/')
                c = '\\';
        return rel == "." ? setDir : setDir + "\\" + rel;
    };
    // The set folder itself comes first, then each folder and file found below it.
    list += "DIR:/private/" + setDir + "\r\n";
    for (const auto& e : fs::recursive_directory_iterator(setFolder)) {
        if (e.is_directory()) {
            list += "DIR:/private/" + setPathOf(e.path()) + "\r\n";
        } else if (e.path().filename() != "Aktdir.zip") {
            struct stat st {};
            stat(e.path().c_str(), &st);
            std::tm tm{};
            // Dates are written in UTC, matching what pyftpdlib lists.
            gmtime_r(&st.st_mtime, &tm);
            char date[32];
            std::strftime(date, sizeof date, "%d.%m.%Y %H:%M:%S", &tm);
            list += "\"D:\\ftp\\tester\\private\\" + setPathOf(e.path()) + "\";\"" + date + "\"\r\n";
        }
    }
    const fs::path zipPath = setFolder / "Aktdir.zip";
    int err = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The buffer is not copied or freed by the zip source, so the list must live until zip_close
    // writes the archive.
    zip_source_t* src = zip_source_buffer(z, list.data(), list.size(), 0);
    zip_file_add(z, "aktdir.txt", src, ZIP_FL_ENC_UTF_8);
    zip_close(z);
}

// A set that copies to `server` as user "tester" below "private/DS" over
// explicit TLS.
inline BackupSet loopbackFtpSet(const FtpServer& server, const std::string& password, bool passive)
{
    BackupSet s;
    s.cbFTP = true;
    s.EFTPHost = "localhost";
    s.EFTPPort = std::to_string(server.port());
    s.EFTPUsername = "tester";
    s.EFTPpassw = password;
    s.EBasis = "private/";
    s.eVerzeichnis = "DS";
    s.CBPassive = passive;
    // TLS on and the directory service off; tests that need the service switch MitVZ and CBNoFTP
    // on.
    s.MitSSL = true;
    s.MitVZ = false;
    s.CBNoFTP = false;
    return s;
}

// A TCP service on 127.0.0.1 that plays a script for every connection:
// it reads the request line, then sends lines or raw bytes, waits, runs
// callbacks or closes, as told; after the script it stays silent until
// the client goes.
class FakeService {
public:
    struct Step {
        // Raw sends bytes, Sleep waits ms, Close ends the connection, Call runs a callback.
        enum class Kind { Raw, Sleep, Close, Call } kind;
        std::string text;
        int ms = 0;
        std::function<void()> call;
    };
    // line adds CRLF; raw sends the bytes exactly as given.
    static Step line(const std::string& text) { return {Step::Kind::Raw, text + "\r\n", 0, {}}; }
    static Step raw(const std::string& bytes) { return {Step::Kind::Raw, bytes, 0, {}}; }
    static Step sleep(int ms) { return {Step::Kind::Sleep, {}, ms, {}}; }
    static Step close() { return {Step::Kind::Close, {}, 0, {}}; }
    static Step call(std::function<void()> f) { return {Step::Kind::Call, {}, 0, std::move(f)}; }

    // A zeroed address has port 0, so the system picks a free port, which getsockname then reads
    // back.
    explicit FakeService(std::vector<Step> script) : m_script(std::move(script))
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 8);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeService()
    {
        // serve and handle check m_stop every 20 ms; join may still wait out a running sleep step
        // or request wait.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

    int port() const { return m_port; }
    std::vector<std::string> requests() const
    {
        // Returned as a copy under the lock, since the serving thread appends.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int connections() const { return m_connections; }

private:
    bool waitReadable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        // True when poll reports any event within ms milliseconds.
        return ::poll(&p, 1, ms) > 0;
    }
    // Connections are served one after another; a second client waits in the backlog until handle
    // returns.
    void serve()
    {
        while (!m_stop) {
            if (!waitReadable(m_listen, 20))
                continue;
            const int c = accept(m_listen, nullptr, nullptr);
            if (c < 0)
                continue;
            ++m_connections;
            handle(c);
            ::close(c);
        }
    }
    void handle(int c)
    {
        std::string request;
        // Reads until a newline, the client closes, or 5 s pass; the request is recorded even if
        // empty, so there is one entry per connection.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (request.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (!waitReadable(c, 20))
                continue;
            char buf[512];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        // Steps run in order; Close returns at once and serve then closes the socket.
        for (const Step& s : m_script) {
            if (m_stop)
                return;
            switch (s.kind) {
            case Step::Kind::Raw:
                send(c, s.text.data(), s.text.size(), MSG_NOSIGNAL);
                break;
            case Step::Kind::Sleep:
                std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
                break;
            case Step::Kind::Close:
                return;
            case Step::Kind::Call:
                s.call();
                break;
            }
        }
        // Silent until the client goes (or the test ends).
        while (!m_stop) {
            if (!waitReadable(c, 20))
                continue;
            char buf[64];
            if (recv(c, buf, sizeof buf, 0) <= 0)
                return;
        }
    }

    std::vector<Step> m_script;
    int m_listen = -1;
    int m_port = 0;
    // Shared between the test thread and the serving thread.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    // Mutable so the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// Records everything the FTP code shows.
class RecordingFtpHost : public FtpHost {
public:
    void setStatus(std::string_view text) override { statuses.emplace_back(text); }
    void log(const std::string& line) override { logs.push_back(line); }
    // Counts each pump and runs the hook, so a test can act while the code waits.
    void pump() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    bool abortRequested() const override { return abort; }
    // Counts how often the FTP code used up an abort request.
    void clearAbortRequested() override
    {
        abort = false;
        ++abortsCleared;
    }
    void setTransferProgress(std::uint64_t done, std::uint64_t total) override
    {
        // Recorded before the hook runs, so a hook that raises abort sees the report already
        // stored.
        progress.emplace_back(done, total);
        if (onProgress)
            onProgress(done, total);
    }
    void message(const std::string& text) override { messages.push_back(text); }
    void sessionClosed() override { ++closed; }

    bool logged(const std::string& line) const
    {
        for (const auto& l : logs)
            if (l == line)
                return true;
        return false;
    }
    bool loggedEnding(const std::string& tail) const
    {
        for (const auto& l : logs)
            if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    }
    int countLogged(const std::string& needle) const
    {
        int n = 0;
        for (const auto& l : logs)
            if (l.find(needle) != std::string::npos)
                ++n;
        return n;
    }
    // Every text shown anywhere (to look for secrets).
    std::string everything() const
    {
        std::string all;
        // Statuses, logs and messages; progress is not included.
        for (const auto* v : {&statuses, &logs, &messages})
            for (const auto& s : *v)
                all += s + "\n";
        return all;
    }

    std::vector<std::string> statuses, logs, messages;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    int pumps = 0;
    int closed = 0;
    bool abort = false;
    int abortsCleared = 0;
    std::function<void()> onPump;
    std::function<void(std::uint64_t, std::uint64_t)> onProgress;
};

}  // namespace tessaro::ftp_test

namespace tessaro::ftp_test {

// A run log in memory.
class MemoryLog : public LogSink {
public:
    void append(const std::string& line) override { lines.push_back(line); }
    std::size_t lineCount() const override { return lines.size(); }
    void clear() override { lines.clear(); }
    // Counts lines that contain the needle; has() below needs an exact line.
    int count(const std::string& needle) const
    {
        int n = 0;
        for (const auto& l : lines)
            if (l.find(needle) != std::string::npos)
                ++n;
        return n;
    }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::string text() const
    {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }
    std::vector<std::string> lines;
};

// The run's host as the FTP steps see it, recording.
class RecordingRunHost : public RunHost {
public:
    // Each call is recorded as (enabled, caption), in order.
    void setButton5(bool enabled, const std::string& caption) override { buttons.emplace_back(enabled, caption); }
    void setStatus(std::string_view text) override { statuses.emplace_back(text); }
    void setTrayAnimated(bool animated) override { trayAnimated = animated; }
    void setTransferProgress(std::uint64_t done, std::uint64_t total) override
    {
        progress.emplace_back(done, total);
        // Recorded first, then the hook, as in RecordingFtpHost.
        if (onProgress)
            onProgress(done, total);
    }
    void pump() override { ++pumps; }

    std::vector<std::pair<bool, std::string>> buttons;
    std::vector<std::string> statuses;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    bool trayAnimated = false;
    int pumps = 0;
    std::function<void(std::uint64_t, std::uint64_t)> onProgress;
};

}  // namespace tessaro::ftp_test
