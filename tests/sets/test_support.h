#pragma once
// Small helpers shared by the sets tests: a private temporary folder per
// test, byte-exact file access (writeBytes, readBytes of test_host.h), and a
// scoped change of the current folder (Readini creates relative target
// folders relative to it).

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "tests/support/test_host.h"

namespace tessaro::test {

class TempDir {
public:
    TempDir()
    {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            m_path = base / ("tessaro-sets-" + std::to_string(rd()) + "-" + std::to_string(counter++));
            std::error_code ec;
            if (std::filesystem::create_directory(m_path, ec))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return utf8Of(m_path); }
    std::string file(const std::string& name) const { return utf8Of(m_path / fsPath(name)); }

private:
    std::filesystem::path m_path;
};

class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(fsPath(dir));
    }
    ~ScopedCurrentDir()
    {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
    }

private:
    std::filesystem::path m_previous;
};

inline std::string fixturePath(const std::string& name)
{
    return std::string(TESSARO_SETS_FIXTURES) + "/" + name;
}

}  // namespace tessaro::test
