/*
 * Starts a real SMTP server as a child process for mail tests and reads what it recorded from a
 * shared spool folder. The constructor passes the spool folder and the chosen options to the
 * Python script, sends the script's output to a log, and blocks until the script writes a "port"
 * file. The destructor stops and reaps the child. The query methods only read files the script
 * leaves in the spool: events.log, and n.txt, n.body and n.eml for message n.
 */
#pragma once
// A real SMTP server on loopback for the mail tests: tests/support/smtpd.py
// (aiosmtpd) started with Debian's /usr/bin/python3 on a free port. The
// test PKI is in test_pki.h.
//
// The test program must define TESSARO_SMTPD_SCRIPT as the script's path.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

extern char** environ;

namespace tessaro::test {

class SmtpTestServer {
public:
    // An empty cert leaves out "--tls" and an empty user leaves out "--auth", so key and password
    // are only passed along with them.
    struct Options {
        std::string cert, key;       // set: STARTTLS offered
        std::string user, password;  // the one account AUTH accepts
        bool authRequired = false;   // mail without AUTH is refused
    };

    SmtpTestServer() : SmtpTestServer(Options{}) {}
    explicit SmtpTestServer(const Options& o) : m_spool("tessaro-smtpd")
    {
        std::vector<std::string> args = {"/usr/bin/python3", TESSARO_SMTPD_SCRIPT, m_spool.path()};
        if (!o.cert.empty())
            args.insert(args.end(), {"--tls", o.cert, o.key});
        if (!o.user.empty())
            args.insert(args.end(), {"--auth", o.user, o.password});
        if (o.authRequired)
            args.push_back("--auth-required");
        // The char pointers point into the strings of args, which stay alive until posix_spawn has
        // copied them.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string logFile = m_spool.file("server.log");
        // Stdout opens server.log, then stderr is duplicated onto it, so both streams go to one
        // log that the start-up errors quote.
        posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            throw std::runtime_error("cannot start the SMTP test server");

        // Polls every 20 ms for up to 20 seconds for the port file, which marks the server as
        // ready.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(m_spool.file("port"))) {
            int status = 0;
            // With WNOHANG, waitpid returns the pid only if the child has already ended. Resetting
            // m_pid keeps the destructor from signalling a process that has already been reaped.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                throw std::runtime_error("SMTP test server ended: " + readText(logFile));
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("SMTP test server did not start: " + readText(logFile));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // std::stoi throws if the port file does not start with a number.
        m_port = std::stoi(readText(m_spool.file("port")));
    }
    ~SmtpTestServer()
    {
        // Only a child that is still owned gets SIGTERM, followed by a blocking wait so no zombie
        // is left.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    int port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }

    // The session steps seen so far (see smtpd.py).
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        std::istringstream in(readText(m_spool.file("events.log")));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool sawEvent(const std::string& prefix) const
    {
        // rfind(prefix, 0) only matches at position 0, so this is a starts-with test on each event
        // line.
        for (const auto& e : events())
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    int messageCount() const
    {
        int n = 0;
        // Counts consecutive files from 1.txt: with 1.txt, 2.txt and 4.txt present, the result is
        // 2.
        while (std::filesystem::exists(m_spool.file(std::to_string(n + 1) + ".txt")))
            ++n;
        return n;
    }
    // Message n (1-based): the decoded fields, key -> values in order.
    std::map<std::string, std::vector<std::string>> fields(int n) const
    {
        std::map<std::string, std::vector<std::string>> out;
        std::istringstream in(readText(m_spool.file(std::to_string(n) + ".txt")));
        // "To: a@b" adds "a@b" under "To". "Cc:" adds an empty value under "Cc". Lines without a
        // colon are skipped, and repeated keys keep their order.
        for (std::string line; std::getline(in, line);) {
            const auto colon = line.find(": ");
            if (colon != std::string::npos)
                out[line.substr(0, colon)].push_back(line.substr(colon + 2));
            else if (!line.empty() && line.back() == ':')
                out[line.substr(0, line.size() - 1)].push_back("");
        }
        return out;
    }
    std::string field(int n, const std::string& key) const
    {
        const auto f = fields(n);
        const auto it = f.find(key);
        return it == f.end() || it->second.empty() ? std::string("<none>") : it->second.front();
    }
    std::string body(int n) const { return readText(m_spool.file(std::to_string(n) + ".body")); }
    std::string raw(int n) const { return readText(m_spool.file(std::to_string(n) + ".eml")); }

private:
    ScratchDir m_spool;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace tessaro::test
