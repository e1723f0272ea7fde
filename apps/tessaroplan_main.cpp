// tessaroplan: plans the backup of a set as a systemd user timer.
//
//   tessaroplan [--enable] [--tessaro PROGRAM] SETFILE
//   tessaroplan --remove [--disable] SETFILE
//
// Reads the defaults file and SETFILE as the backup program does and
// writes two units into $XDG_CONFIG_HOME/systemd/user (default
// ~/.config/systemd/user): <name>.service runs "tessaro SETFILE -i" once,
// <name>.timer starts it on the set's schedule (run/task_plan.h), with
// Persistent=true so that a run missed while the computer was off is made
// up at the next start. Existing units of the set are replaced.
// --enable then runs "systemctl --user daemon-reload" and
// "systemctl --user enable --now <name>.timer"; without it nothing is
// switched on and the command to do so is printed. The backup program's
// button "aktuelles Set als Aufgabe in der Aufgabenplanung definieren"
// starts "tessaroplan SETFILE --enable".
// --remove deletes both units (and the timer's link in timers.target.wants
// left by an enable); --disable first runs "systemctl --user disable --now
// <name>.timer" and afterwards "systemctl --user daemon-reload".
// --tessaro names the backup program to run (default: "tessaro" beside
// tessaroplan, else "tessaro" as found in PATH).
//
// Exit codes: 0 done; 1 failed (set missing or unreadable, a schedule that
// never runs, a file that cannot be written, systemctl failed); 2 wrong
// arguments. Messages are German, on standard output and standard error.

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/task_plan.h"
#include "sets/defaults_file.h"
#include "sets/set_file.h"
#include "system/file_system.h"
#include "system/host.h"

using namespace tessaro;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void complain(const std::string& text)
{
    std::fprintf(stderr, "tessaroplan: %s\n", text.c_str());
}

int usage()
{
    std::fprintf(stderr,
                 "Aufruf: tessaroplan [--enable] [--tessaro PROGRAMM] SETDATEI\n"
                 "        tessaroplan --remove [--disable] SETDATEI\n");
    return kExitUsage;
}

std::string unitFolder()
{
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
        return joinPath(joinPath(c, "systemd"), "user");
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    return joinPath(home, ".config/systemd/user");
}

// "tessaro" beside this program, else the name for a PATH look-up.
std::string defaultTessaro()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        const std::string beside = joinPath(parentPath(self), "tessaro");
        if (::access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    // systemd wants an absolute path or a plain name it finds itself.
    return "tessaro";
}

// Runs systemctl --user with `args` and waits; true on exit code 0.
bool systemctl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"systemctl", "--user"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string shown;
    for (const auto& a : argv)
        shown += (shown.empty() ? "" : " ") + a;
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        complain("\"" + shown + "\" ist fehlgeschlagen");
        return false;
    }
    return true;
}

Status writeUnit(const std::string& path, const std::string& text)
{
    Result<AtomicFile> out = AtomicFile::create(path);
    if (!out)
        return out.error();
    if (Status s = out->write(text.data(), text.size()); !s)
        return s;
    return out->commit(true);
}

int plan(const std::string& setPath, const std::string& tessaro, bool enable)
{
    BackupSet set;
    ProgramDefaults defaults;
    (void)ReadTessaroIni(set, defaults, defaultsFilePath());
    if (Status s = Readini(set, setPath); !s) {
        complain("Sicherungsset nicht lesbar: " + s.error().describe());
        return kExitFailed;
    }
    Result<TaskUnits> units = planTaskUnits(setPath, tessaro, set);
    if (!units) {
        complain(units.error().describe());
        return kExitFailed;
    }
    const std::string folder = unitFolder();
    if (folder.empty()) {
        complain("Der Ordner für die systemd-Units ist nicht zu finden (HOME fehlt)");
        return kExitFailed;
    }
    if (Status s = fileSystem().createDirs(folder); !s) {
        complain(s.error().describe());
        return kExitFailed;
    }
    // The service first: a timer must never point at a missing service.
    for (const auto& [suffix, text] : {std::pair{".service", &units->serviceText}, {".timer", &units->timerText}}) {
        const std::string path = joinPath(folder, units->name + suffix);
        if (Status s = writeUnit(path, *text); !s) {
            complain(s.error().describe());
            return kExitFailed;
        }
        std::printf("geschrieben: %s\n", path.c_str());
    }
    std::printf("Zeitplan: %s (OnCalendar=%s)\n", set.edIntervall.c_str(), units->onCalendar.c_str());
    const std::string timer = units->name + ".timer";
    if (!enable) {
        std::printf("Einschalten mit: systemctl --user daemon-reload && systemctl --user enable --now '%s'\n",
                    timer.c_str());
        return kExitOk;
    }
    if (!systemctl({"daemon-reload"}) || !systemctl({"enable", "--now", timer}))
        return kExitFailed;
    return kExitOk;
}

int removePlan(const std::string& setPath, bool disable)
{
    const std::string folder = unitFolder();
    if (folder.empty()) {
        complain("Der Ordner für die systemd-Units ist nicht zu finden (HOME fehlt)");
        return kExitFailed;
    }
    const std::string name = taskUnitName(setPath);
    if (disable && !systemctl({"disable", "--now", name + ".timer"}))
        return kExitFailed;
    int rc = kExitOk;
    for (const std::string& path : {joinPath(joinPath(folder, "timers.target.wants"), name + ".timer"),
                                    joinPath(folder, name + ".timer"), joinPath(folder, name + ".service")}) {
        if (::unlink(path.c_str()) == 0) {
            std::printf("entfernt: %s\n", path.c_str());
        } else if (errno != ENOENT) {
            complain(errnoError("Datei kann nicht gelöscht werden", path, errno).describe());
            rc = kExitFailed;
        }
    }
    if (disable && !systemctl({"daemon-reload"}))
        rc = kExitFailed;
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    bool enable = false, disable = false, remove = false;
    std::string tessaro, setFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--enable")
            enable = true;
        else if (a == "--disable")
            disable = true;
        else if (a == "--remove")
            remove = true;
        else if (a == "--tessaro" && i + 1 < argc)
            tessaro = argv[++i];
        else if (a == "--help" || a == "-h")
            return usage(), kExitOk;
        else if (!a.empty() && a[0] == '-' && a != "-")
            return usage();
        else if (setFile.empty())
            setFile = a;
        else
            return usage();
    }
    if (setFile.empty() || (remove && (enable || !tessaro.empty())) || (!remove && disable))
        return usage();

    const std::string setPath = absolutePath(setFile);
    if (remove)
        return removePlan(setPath, disable);
    if (fileSystem().kind(setPath) != FileKind::File) {
        complain("Sicherungsset nicht gefunden: " + setPath);
        return kExitFailed;
    }
    return plan(setPath, tessaro.empty() ? defaultTessaro() : tessaro, enable);
}
