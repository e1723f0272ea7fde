#pragma once
// Reading from standard input for tessarocli's subcommands.

#include <optional>
#include <string>

namespace tessaro::cli {

bool stdinIsTerminal();

// One line of standard input without its line end; on a terminal the
// prompt goes to standard error and the typing is not echoed. nullopt at
// the end of the input.
std::optional<std::string> readSecretLine(const char* prompt, bool terminal);

}  // namespace tessaro::cli
