// Host services on POSIX.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "system/file_system.h"
#include "system/host.h"

extern char** environ;

namespace tessaro {
namespace {

// lstat does not follow links, so a symbolic link to a folder fails the check; the folder must
// belong to the real user id and grant nothing to group or others.
bool isPrivateFolder(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<std::string> TempPath()
{
    // Kept with its trailing separator across calls and checked again on each call with the
    // separator cut off, so a folder that was removed or altered since is replaced.
    static std::string cached;
    if (!cached.empty() && isPrivateFolder(cached.substr(0, cached.size() - 1)))
        return cached;

    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t)
        base = t;
    // Trailing separators go, but a lone "/" stays: "/var/tmp//" becomes "/var/tmp".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();

    const std::string dir = base + "/tessaro-" + std::to_string(::getuid());
    // An entry that already exists is accepted here and judged by isPrivateFolder below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return errnoError("Temporärer Ordner kann nicht angelegt werden", dir, errno);
    if (isPrivateFolder(dir)) {
        cached = dir + "/";
        return cached;
    }
    // Somebody else holds that name: take a fresh folder of our own.
    std::string templ = dir + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
    if (::mkdtemp(templ.data()) == nullptr)
        return errnoError("Temporärer Ordner kann nicht angelegt werden", templ, errno);
    cached = templ + "/";
    return cached;
}

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::string defaultsFilePath()
{
    if (const char* p = std::getenv("TESSARO_INI"); p && *p)
        return p;
    return "/etc/tessaro.ini";
}

namespace {

// Returns kShellOk once the intermediate child has been reaped; a failing chdir or exec in the
// grandchild shows only as its exit code 127.
int spawnDetached(const std::vector<std::string>& argv, const std::string& workDir)
{
    // Double fork so the started program is not left as our zombie.
    const pid_t child = ::fork();
    if (child < 0)
        return kShellFailed;
    if (child == 0) {
        if (::fork() != 0)
            ::_exit(0);
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Standard input reads from /dev/null; standard output and error stay inherited.
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // Waiting is retried when a signal interrupts it; the intermediate child exits at once, so
    // this does not block on the started program.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return kShellOk;
}

}  // namespace

int StartDetached(const std::vector<std::string>& argv, const std::string& workDir)
{
    if (argv.empty() || argv[0].empty())
        return kShellFileNotFound;
    struct stat st {};
    // Only names with a separator are checked here; bare names are looked up in PATH by execvp.
    if (argv[0].find('/') != std::string::npos && ::stat(argv[0].c_str(), &st) != 0)
        return kShellFileNotFound;
    return spawnDetached(argv, workDir);
}

int ShellOpen(const std::string& file, const std::string& parameters, const std::string& workDir, int /*showCmd*/)
{
    if (file.empty())
        return kShellFileNotFound;
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) {
        // A name without a separator gets "./", else execvp would search PATH instead of taking
        // the file itself.
        std::vector<std::string> argv{file.find('/') == std::string::npos ? "./" + file : file};
        for (auto& p : splitParameters(parameters))
            argv.push_back(std::move(p));
        return spawnDetached(argv, workDir);
    }
    // Text containing "://" is handed to xdg-open as a link even though no such file exists;
    // parameters are not passed on for documents.
    if (!exists && file.find("://") == std::string::npos)
        return kShellFileNotFound;
    return spawnDetached({"xdg-open", file}, workDir);
}

int ShellOpenAsAdmin(const std::string& file, const std::string& parameters, const std::string& workDir, int showCmd)
{
    return ShellOpen(file, parameters, workDir, showCmd);
}

}  // namespace tessaro
