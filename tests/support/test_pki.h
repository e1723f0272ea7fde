#pragma once
// Test helpers shared by the programs that start real servers on loopback:
// a scratch folder removed with its object, and a small test PKI made with
// the openssl tool (a CA, a server certificate for localhost and 127.0.0.1
// signed by it, a self-signed one and one for another host name).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tessaro::test {

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary folder as the test program found it (tests point TMPDIR
// elsewhere for a while).
inline const std::string& tempBase()
{
    static const std::string base = [] {
        const char* t = std::getenv("TMPDIR");
        return std::string(t && *t ? t : "/tmp");
    }();
    return base;
}

// A fresh folder below tempBase(), removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix)
    {
        std::string tmpl = tempBase() + "/" + prefix + "-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Certificates for the TLS cases, made once per test program.
class TestPki {
public:
    static const TestPki& get()
    {
        static const TestPki pki;
        return pki;
    }
    std::string caFile;                         // the test CA
    std::string serverCert, serverKey;          // localhost, 127.0.0.1; signed by the CA
    std::string selfSignedCert, selfSignedKey;  // localhost, 127.0.0.1; its own issuer
    std::string otherHostCert, otherHostKey;    // other.example; signed by the CA

private:
    TestPki() : m_dir("tessaro-pki")
    {
        const std::string d = m_dir.path();
        caFile = d + "/ca.pem";
        serverCert = d + "/server.pem";
        serverKey = d + "/server.key";
        selfSignedCert = d + "/self.pem";
        selfSignedKey = d + "/self.key";
        otherHostCert = d + "/other.pem";
        otherHostKey = d + "/other.key";
        const std::string q = " >/dev/null 2>&1";
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + caFile
            + " -days 30 -subj /CN=Tessaro-Test-CA" + q);
        run("printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
            "extendedKeyUsage=serverAuth\\n' > "
            + d + "/local.cnf");
        run("printf 'subjectAltName=DNS:other.example\\nbasicConstraints=CA:FALSE\\n"
            "extendedKeyUsage=serverAuth\\n' > "
            + d + "/other.cnf");
        sign("server", "localhost", "local.cnf");
        sign("other", "other.example", "other.cnf");
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + selfSignedKey + " -out " + selfSignedCert
            + " -days 30 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1" + q);
    }
    void sign(const std::string& name, const std::string& cn, const std::string& ext)
    {
        const std::string d = m_dir.path();
        const std::string q = " >/dev/null 2>&1";
        run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/" + name + ".key -out " + d + "/" + name
            + ".csr -subj /CN=" + cn + q);
        run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + caFile + " -CAkey " + d
            + "/ca.key -CAcreateserial -out " + d + "/" + name + ".pem -days 30 -extfile " + d + "/" + ext + q);
    }
    static void run(const std::string& cmd)
    {
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("failed: " + cmd);
    }
    ScratchDir m_dir;
};

}  // namespace tessaro::test
