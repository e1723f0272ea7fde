#include "apps/cli_password.h"

#include <optional>

#ifdef _WIN32
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include "apps/cli_common.h"
#include "backup_window/edit_lock.h"

namespace tessaro::cli {
namespace {

bool stdinIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

// One line of standard input without its line end; on a terminal the
// prompt goes to standard error and the typing is not echoed. nullopt at
// the end of the input.
std::optional<std::string> readSecretLine(const char* prompt, bool terminal)
{
#ifndef _WIN32
    termios saved {};
    const bool quiet = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
#endif
    if (terminal)
        std::fputs(prompt, stderr);
    std::string line;
    bool any = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
#ifndef _WIN32
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
#endif
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!any)
        return std::nullopt;
    return line;
}

}  // namespace

void printPasswordHashUsage(std::FILE* out)
{
    std::fputs("       tessarocli password-hash\n"
               "  password-hash     liest ein Passwort (am Terminal zweimal, ohne Anzeige) und\n"
               "                    gibt die Zeile \"EditPasswortHash=...\" für [PROG] in\n"
               "                    tessaro.ini aus (Passwort für \"bearbeiten\")\n",
               out);
}

int passwordHashCommand(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        printPasswordHashUsage(stderr);
        return kExitUsage;
    }
    const bool terminal = stdinIsTerminal();
    const auto password = readSecretLine("Passwort: ", terminal);
    if (!password || password->empty()) {
        complain("kein Passwort eingegeben (ein leerer Wert bedeutet: kein Passwort)");
        return kExitFailed;
    }
    if (terminal) {
        const auto again = readSecretLine("Passwort wiederholen: ", terminal);
        if (!again || *again != *password) {
            complain("die beiden Eingaben stimmen nicht überein");
            return kExitFailed;
        }
    }
    auto hash = hashSettingsEditPassword(*password);
    if (!hash) {
        complain(hash.error().describe());
        return kExitFailed;
    }
    std::printf("%s=%s\n", kEditPasswordKey, hash->c_str());
    return kExitOk;
}

}  // namespace tessaro::cli
