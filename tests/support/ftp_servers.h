/*
 * Starts one real FTP server per FtpTestServer as a child process and stops it again when the
 * object goes. The constructor checks missing(), fills in the certificate, makes the root folder,
 * picks the login and the owning uid for the server kind, runs handOver() and then start().
 * start() takes a free port, has the builder for that kind write its configuration files and
 * return a command line, and spawns it in a process group of its own. It then waits until the port
 * accepts a connection, and tries a new port up to five times when the process exits first. stop()
 * ends the whole group, and log() collects whatever files the server wrote into the scratch
 * folder.
 */
#pragma once
// Real FTP servers on loopback for the tests: pyftpdlib (tests/ftp/ftpd.py,
// Debian's /usr/bin/python3), vsftpd, ProFTPD with mod_tls and Pure-FTPd
// (taken out of their Debian packages by scripts/setup_test_ftpd.sh: the
// packages conflict, and would run their own services).
//
// Each FtpTestServer runs one server in the foreground with a configuration
// of its own in a scratch folder, on 127.0.0.1 (or another loopback
// address) and a free port. TLS is required for the login and for every
// data connection, and TLS session reuse on data connections wherever the
// server can insist on it (vsftpd, ProFTPD). The server's user lands in
// root(), which it sees as "/". Files the test puts into root() itself
// belong to root: handOver() gives the tree to the server's user, so that
// the server may change it.
//
// vsftpd, ProFTPD and Pure-FTPd need root; missing(kind) says what is
// missing to run one (empty: it can run). A test program that wants
// pyftpdlib defines TESSARO_FTPD_SCRIPT as the path of ftpd.py.
//
// The certificate is the one of test_pki.h unless the config names another;
// clients trust it through TESSARO_CA_FILE = TestPki::get().caFile.

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

// Declared so that start() can copy the test's own environment into the server's.
extern char** environ;

namespace tessaro::test {

enum class FtpServerKind { Pyftpdlib, Vsftpd, Proftpd, PureFtpd };

// Used in error messages; values outside the enum give "?".
inline const char* ftpServerName(FtpServerKind kind)
{
    switch (kind) {
    case FtpServerKind::Pyftpdlib:
        return "pyftpdlib";
    case FtpServerKind::Vsftpd:
        return "vsftpd";
    case FtpServerKind::Proftpd:
        return "proftpd";
    case FtpServerKind::PureFtpd:
        return "pureftpd";
    }
    return "?";
}

// Where scripts/setup_test_ftpd.sh puts the servers and the login of vsftpd.
inline constexpr const char* kTestFtpdDir = "/opt/tessaro-test-ftpd";

// Read once by the constructor; start() and the command builders use the copy kept in m_config.
struct FtpServerConfig {
    FtpServerKind kind = FtpServerKind::Pyftpdlib;
    // "" offers TLS 1.2 and 1.3 (1.3 is then agreed); "1.2" or "1.3" only
    // that version.
    std::string tlsVersion;
    // Also used by freePort() and answers() through inet_pton with AF_INET, so it must be a dotted
    // IPv4 address.
    std::string listenAddress = "127.0.0.1";
    // Every passive data connection on this one port (0: any free port).
    int passivePort = 0;
    // pyftpdlib only: further options of ftpd.py (--stall-after N, ...).
    std::vector<std::string> extraArgs;
    // Only an empty cert brings in TestPki's pair: a cert given without a key keeps the empty key.
    std::string cert, key;  // default: TestPki's certificate for localhost
};

class FtpTestServer {
public:
    // What is missing to run a server of this kind ("" when it can run).
    static std::string missing(FtpServerKind kind)
    {
        // Pyftpdlib needs no root, only python3 and the script path known at compile time; the
        // other kinds need root and their unpacked binary.
        const std::string d = kTestFtpdDir;
        switch (kind) {
        case FtpServerKind::Pyftpdlib:
#ifdef TESSARO_FTPD_SCRIPT
            return ::access("/usr/bin/python3", X_OK) == 0 ? "" : "/usr/bin/python3";
#else
            return "TESSARO_FTPD_SCRIPT";
#endif
        case FtpServerKind::Vsftpd:
            if (::geteuid() != 0)
                return "root";
            if (::access((d + "/vsftpd/usr/sbin/vsftpd").c_str(), X_OK) != 0)
                return d + "/vsftpd (scripts/setup.sh)";
            // vsftpd also needs the file that holds its system login, read by the constructor.
            return ::access((d + "/vsftpd-user").c_str(), R_OK) == 0 ? "" : d + "/vsftpd-user (scripts/setup.sh)";
        case FtpServerKind::Proftpd:
            if (::geteuid() != 0)
                return "root";
            return ::access((d + "/proftpd/usr/sbin/proftpd").c_str(), X_OK) == 0 ? "" : d + "/proftpd (scripts/setup.sh)";
        case FtpServerKind::PureFtpd:
            if (::geteuid() != 0)
                return "root";
            return ::access((d + "/pure-ftpd/usr/sbin/pure-ftpd").c_str(), X_OK) == 0
                       ? ""
                       : d + "/pure-ftpd (scripts/setup.sh)";
        }
        return "?";
    }

    // The order matters: missing() throws before anything is created, and handOver() runs before
    // start() so the server's user already owns root().
    explicit FtpTestServer(FtpServerConfig config) : m_config(std::move(config)), m_work("tessaro-ftpd")
    {
        if (const std::string m = missing(m_config.kind); !m.empty())
            throw std::runtime_error(std::string(ftpServerName(m_config.kind)) + " cannot run here: missing " + m);
        if (m_config.cert.empty()) {
            m_config.cert = TestPki::get().serverCert;
            m_config.key = TestPki::get().serverKey;
        }
        // The servers' users must reach their folder below the scratch folder.
        ::chmod(m_work.path().c_str(), 0755);
        m_root = m_work.file("root");
        std::filesystem::create_directories(m_root);
        m_user = "tester";
        // Letters and digits only, so the unquoted shell commands in output() take it as one word.
        m_password = randomText(16);
        // Proftpd and Pure-FTPd keep these: the passwd lines their builders write also name
        // 65534:65534.
        m_uid = m_gid = 65534;  // nobody, nogroup
        switch (m_config.kind) {
        case FtpServerKind::Pyftpdlib:
            // -1 means no owner change: pyftpdlib runs as the test's own user, and handOver()
            // returns at once.
            m_uid = m_gid = static_cast<unsigned>(-1);
            break;
        case FtpServerKind::Vsftpd: {
            // The file holds the user on its first line and the password on its second. For
            // "u\np\n", nl is 1, the user is "u" and the password is substr(2, 3 - 1 - 1) = "p".
            // Without a second newline, find gives npos and the password runs to the end of the
            // text.
            const std::string login = readText(std::string(kTestFtpdDir) + "/vsftpd-user");
            const auto nl = login.find('\n');
            m_user = login.substr(0, nl);
            m_password = login.substr(nl + 1, login.find('\n', nl + 1) - nl - 1);
            // The uid and gid come from the system account, which vsftpd logs in as.
            const passwd* pw = ::getpwnam(m_user.c_str());
            if (!pw)
                throw std::runtime_error("no user " + m_user + " (scripts/setup.sh)");
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            break;
        }
        case FtpServerKind::Proftpd:
        case FtpServerKind::PureFtpd:
            break;
        }
        handOver();
        start();
    }
    // Stops the server, and with it its sessions, when the test's object goes out of scope.
    ~FtpTestServer() { stop(); }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    FtpServerKind kind() const { return m_config.kind; }
    const char* name() const { return ftpServerName(m_config.kind); }
    int port() const { return m_port; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    // The folder the user sees as "/".
    const std::string& root() const { return m_root; }
    // Gives everything below root() to the server's user.
    void handOver() const
    {
        if (m_uid == static_cast<unsigned>(-1))
            return;
        (void)::chown(m_root.c_str(), m_uid, m_gid);
        // lchown changes symlinks themselves rather than their targets; failures are ignored, as
        // for the chown of root().
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_root))
            (void)::lchown(e.path().c_str(), m_uid, m_gid);
    }
    // What the server wrote to its logs (not every server logs much).
    std::string log() const
    {
        std::string all;
        // Files that a server kind never writes are simply skipped, so the same list serves every
        // kind.
        for (const char* f : {"server.out", "vsftpd.log", "system.log", "tls.log", "commands.log"})
            if (std::filesystem::exists(m_work.file(f)))
                all += "== " + std::string(f) + "\n" + readText(m_work.file(f));
        return all;
    }

    void stop()
    {
        // m_pid is 0 both before start() and after the process has been reaped.
        if (m_pid <= 0)
            return;
        // The server and the session processes it forked.
        ::kill(-m_pid, SIGTERM);
        // Waits up to 200 × 10 ms, about two seconds, for SIGTERM to work before SIGKILL.
        for (int i = 0; i < 200; ++i) {
            // m_pid is cleared once reaped, so the group is addressed through m_groupOf, which
            // keeps the same id.
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = 0;
                ::kill(-m_groupOf, SIGKILL);  // sessions that outlived it
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    static std::string randomText(std::size_t n)
    {
        // Leaves out l, o, I, O, 0 and 1, so there are 24 + 24 + 8 = 56 characters.
        static const char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        std::random_device rd;
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += kChars[rd() % (sizeof kChars - 1)];
        return out;
    }

    // Runs cmd through the shell and returns its standard output without trailing line breaks; it
    // throws when popen fails or the command exits with a non-zero status.
    static std::string output(const std::string& cmd)
    {
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p)
            throw std::runtime_error("failed: " + cmd);
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        if (::pclose(p) != 0)
            throw std::runtime_error("failed: " + cmd);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // The stream is a temporary, so the file is written and closed before chmod sets the mode.
    static void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ::chmod(path.c_str(), mode);
    }

    // Binds port 0 so the kernel picks a free port, reads it back and closes the socket, leaving
    // the port free for the server to bind.
    int freePort() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_config.listenAddress.c_str(), &a.sin_addr);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

    // True once a TCP connect to the address and port succeeds; start() uses it as the sign that
    // the server is listening.
    bool answers(int port) const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, m_config.listenAddress.c_str(), &a.sin_addr);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    // An OpenSSL configuration that allows only the asked TLS version (for
    // the servers that have no setting of their own for it).
    std::string opensslConfig() const
    {
        // Without a version no file is written, and start() then adds no OPENSSL_CONF.
        if (m_config.tlsVersion.empty())
            return {};
        // For "1.2" both the minimum and the maximum become "TLSv1.2", so only that version can be
        // agreed.
        const std::string v = "TLSv" + m_config.tlsVersion;
        const std::string path = m_work.file("openssl.cnf");
        writeFile(path, "openssl_conf = tessaro_test\n[tessaro_test]\nssl_conf = tessaro_ssl\n"
                        "[tessaro_ssl]\nsystem_default = tessaro_tls\n[tessaro_tls]\nMinProtocol = "
                            + v + "\nMaxProtocol = " + v + "\n");
        return path;
    }

    // Written again on each attempt of start(), since the port is part of the file.
    std::vector<std::string> vsftpdCommand(int port) const
    {
        const std::string empty = m_work.file("empty");
        std::filesystem::create_directories(empty);
        std::string conf =
            "listen=YES\nlisten_address=" + m_config.listenAddress + "\nlisten_port=" + std::to_string(port)
            + "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
              "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root="
            + m_root + "\nsecure_chroot_dir=" + empty
            + "\npam_service_name=tessaro-test-ftpd\nutf8_filesystem=YES\nseccomp_sandbox=NO\n"
              "ssl_enable=YES\nrsa_cert_file="
            + m_config.cert + "\nrsa_private_key_file=" + m_config.key
            + "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=YES\n"
              "data_connection_timeout=60\nxferlog_enable=YES\nvsftpd_log_file="
            + m_work.file("vsftpd.log") + "\nlog_ftp_protocol=YES\ndebug_ssl=YES\n";
        // A minimum equal to the maximum gives a passive range of exactly one port.
        if (m_config.passivePort != 0)
            conf += "pasv_min_port=" + std::to_string(m_config.passivePort)
                    + "\npasv_max_port=" + std::to_string(m_config.passivePort) + "\n";
        writeFile(m_work.file("vsftpd.conf"), conf);
        return {std::string(kTestFtpdDir) + "/vsftpd/usr/sbin/vsftpd", m_work.file("vsftpd.conf")};
    }

    // Proftpd gets its own passwd and group files with a SHA-512 crypt hash from openssl, so it
    // needs no system account for the login.
    std::vector<std::string> proftpdCommand(int port) const
    {
        const std::string d = std::string(kTestFtpdDir) + "/proftpd";
        const std::string hash = output("openssl passwd -6 " + m_password);
        writeFile(m_work.file("passwd"), m_user + ":" + hash + ":65534:65534::" + m_root + ":/bin/sh\n", 0600);
        writeFile(m_work.file("group"), "nogroup:x:65534:\n", 0600);
        std::string conf = "ServerType standalone\nServerName \"tessaro-test\"\nDefaultAddress "
                           + m_config.listenAddress + "\nSocketBindTight on\nPort " + std::to_string(port)
                           + "\nUseIPv6 off\nUser nobody\nGroup nogroup\nPidFile " + m_work.file("proftpd.pid")
                           + "\nScoreboardFile " + m_work.file("proftpd.scoreboard")
                           + "\nDelayEngine off\nWtmpLog off\nUseReverseDNS off\nSystemLog "
                           + m_work.file("system.log") + "\nTransferLog none\nAuthOrder mod_auth_file.c\n"
                           + "AuthUserFile " + m_work.file("passwd") + "\nAuthGroupFile " + m_work.file("group")
                           + "\nRequireValidShell off\nDefaultRoot ~\nUmask 022\nAllowOverwrite on\n"
                           + "ModulePath " + d + "/usr/lib/proftpd\nLoadModule mod_tls.c\nTLSEngine on\n"
                           + "TLSRequired on\nTLSRSACertificateFile " + m_config.cert
                           + "\nTLSRSACertificateKeyFile " + m_config.key + "\nTLSProtocol "
                           + (m_config.tlsVersion.empty() ? std::string("TLSv1.2 TLSv1.3")
                                                          : "TLSv" + m_config.tlsVersion)
                           + "\nTLSVerifyClient off\nTLSLog " + m_work.file("tls.log") + "\n";
        if (m_config.passivePort != 0)
            conf += "PassivePorts " + std::to_string(m_config.passivePort) + " "
                    + std::to_string(m_config.passivePort) + "\n";
        writeFile(m_work.file("proftpd.conf"), conf);
        // The server runs in the foreground, so m_pid stays the process that listens.
        return {d + "/usr/sbin/proftpd", "-n", "-q", "-c", m_work.file("proftpd.conf")};
    }

    // The login goes through a text file that pure-pw turns into the puredb file named on the
    // command line.
    std::vector<std::string> pureFtpdCommand(int port) const
    {
        const std::string d = std::string(kTestFtpdDir) + "/pure-ftpd/usr";
        // A quick hash: the tool's own (argon2) costs seconds per login.
        const std::string hash = output("openssl passwd -6 " + m_password);
        writeFile(m_work.file("pw.txt"), m_user + ":" + hash + ":65534:65534::" + m_root + "/./::::::::::::\n", 0600);
        output(d + "/bin/pure-pw mkdb " + m_work.file("pw.pdb") + " -f " + m_work.file("pw.txt"));
        std::vector<std::string> cmd = {d + "/sbin/pure-ftpd",
                                        "-S", m_config.listenAddress + "," + std::to_string(port),
                                        "-l", "puredb:" + m_work.file("pw.pdb"),
                                        "-E", "-4", "-H", "-A", "-Y", "3",
                                        "-2", m_config.cert + "," + m_config.key};
        // Like the other kinds, a single passive port is given as a range from that port to
        // itself.
        if (m_config.passivePort != 0)
            cmd.insert(cmd.end(), {"-p", std::to_string(m_config.passivePort) + ":"
                                             + std::to_string(m_config.passivePort)});
        return cmd;
    }

    // Without the script this returns an empty command; the constructor never gets there, since
    // missing() then reports the script and it throws.
    std::vector<std::string> pyftpdlibCommand(int port) const
    {
#ifdef TESSARO_FTPD_SCRIPT
        std::vector<std::string> cmd = {"/usr/bin/python3", TESSARO_FTPD_SCRIPT, m_root, m_work.file("port"),
                                        "--cmdlog", m_work.file("commands.log"), "--user", m_user,
                                        "--password", m_password, "--tls", m_config.cert, m_config.key,
                                        "--listen", m_config.listenAddress, "--port", std::to_string(port)};
        if (!m_config.tlsVersion.empty())
            cmd.insert(cmd.end(), {"--tls-version", m_config.tlsVersion});
        if (m_config.passivePort != 0)
            cmd.insert(cmd.end(), {"--passive-port", std::to_string(m_config.passivePort)});
        // Extra arguments go last, after every option built here.
        cmd.insert(cmd.end(), m_config.extraArgs.begin(), m_config.extraArgs.end());
        return cmd;
#else
        (void)port;
        return {};
#endif
    }

    void start()
    {
        std::string lastOutput;
        // Each attempt takes a new port and builds the configuration again, since another process
        // may grab a port between freePort() and the server's bind.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = freePort();
            std::vector<std::string> cmd;
            std::vector<std::string> env;
            for (char** e = environ; *e; ++e)
                env.emplace_back(*e);
            switch (m_config.kind) {
            case FtpServerKind::Pyftpdlib:
                cmd = pyftpdlibCommand(port);
                break;
            case FtpServerKind::Vsftpd:
                cmd = vsftpdCommand(port);
                break;
            case FtpServerKind::Proftpd:
                cmd = proftpdCommand(port);
                break;
            case FtpServerKind::PureFtpd:
                cmd = pureFtpdCommand(port);
                break;
            }
            // Only these two kinds get the OpenSSL file: proftpd sets TLSProtocol in its
            // configuration and pyftpdlib gets --tls-version.
            if (m_config.kind == FtpServerKind::Vsftpd || m_config.kind == FtpServerKind::PureFtpd)
                if (const std::string c = opensslConfig(); !c.empty())
                    env.push_back("OPENSSL_CONF=" + c);
            spawn(cmd, env);
            // The 60-second limit holds for each attempt on its own.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool ended = false;
            // A process that exits before the port answers counts as a failed attempt; if it
            // neither exits nor answers in time, it is stopped and the constructor throws with the
            // logs.
            while (!answers(port)) {
                if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    ended = true;
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    stop();
                    throw std::runtime_error(std::string(name()) + " did not start: " + log());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended) {
                m_port = port;
                return;
            }
            // waitpid has already reaped the process, so m_pid is cleared without calling stop().
            m_pid = 0;
            lastOutput = log();  // the port was taken meanwhile, or the configuration is wrong
        }
        throw std::runtime_error(std::string(name()) + " did not start: " + lastOutput);
    }

    // cmd and env are taken by value, so the char pointers taken from their strings stay valid
    // until posix_spawn returns.
    void spawn(std::vector<std::string> cmd, std::vector<std::string> env)
    {
        std::vector<char*> argv;
        for (auto& a : cmd)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string out = m_work.file("server.out");
        // Standard input comes from /dev/null; standard output is appended to server.out, and
        // standard error is duplicated onto it, which is why log() shows server.out.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group: stop() ends its sessions too
        // A group id of 0 makes the child lead a new group whose id is its own pid, which is what
        // m_groupOf records.
        posix_spawnattr_setpgroup(&attr, 0);
        // posix_spawn uses argv[0] as a path without searching PATH and reports failure through
        // its return value, not errno.
        const int rc = ::posix_spawn(&m_pid, argv[0], &fa, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            throw std::runtime_error(std::string("cannot start ") + argv[0]);
        // Kept apart from m_pid because stop() clears m_pid before it kills the rest of the group.
        m_groupOf = m_pid;
    }

    FtpServerConfig m_config;
    ScratchDir m_work;
    std::string m_root, m_user, m_password;
    // The value static_cast<unsigned>(-1) means there is no owner to hand root() to.
    unsigned m_uid = 0, m_gid = 0;
    pid_t m_pid = 0;
    pid_t m_groupOf = 0;
    // Stays 0 until an attempt of start() sees the server answer.
    int m_port = 0;
};

}  // namespace tessaro::test
