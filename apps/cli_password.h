#pragma once
// tessarocli password-hash: the stored form of the settings password.
//
//   tessarocli password-hash
//
// Reads the password from standard input: on a terminal typed twice
// without echo, otherwise the first line. Prints the line
// "EditPasswortHash=pbkdf2-sha256$..." for section [PROG] of the defaults
// file tessaro.ini, which makes "bearbeiten" in the backup window ask for
// this password. The password itself is never an argument (others see the
// process list) and is written nowhere.
//
// Exit codes: 0 printed; 1 no password read, the two entries differ, or the
// build cannot make the hash; 2 wrong arguments.

#include <cstdio>
#include <string>
#include <vector>

namespace tessaro::cli {

int passwordHashCommand(const std::vector<std::string>& args);
void printPasswordHashUsage(std::FILE* out);

}  // namespace tessaro::cli
