/*
 * Implements the password-hash subcommand, which takes no arguments. It reads the password through
 * readSecretLine and, on a terminal only, reads it a second time to catch typing mistakes. It
 * prints the key=hash line built by hashSettingsEditPassword on standard output; every error goes
 * to standard error.
 */
#include "apps/cli_password.h"

#include <optional>

#include "apps/cli_common.h"
#include "apps/cli_input.h"
#include "backup_window/edit_lock.h"

namespace tessaro::cli {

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
    // End of input and an empty line are both refused, because an empty value stands for no
    // password at all.
    if (!password || password->empty()) {
        complain("kein Passwort eingegeben (ein leerer Wert bedeutet: kein Passwort)");
        return kExitFailed;
    }
    // Piped input is read once, so a script sends the password only a single time.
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
