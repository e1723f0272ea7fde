/*
 * Reads single lines from standard input for the subcommands. On POSIX it turns terminal echo off
 * for the read and puts the saved settings back afterwards. stdinIsTerminal decides whether a
 * prompt is shown and whether echo is touched.
 */
#include "apps/cli_input.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace tessaro::cli {

bool stdinIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

std::optional<std::string> readSecretLine(const char* prompt, bool terminal)
{
#ifndef _WIN32
    termios saved {};
    // Echo is changed only when the current settings could be read, so that the restore below
    // always has real settings to put back.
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
    // any tells a lone "\n" (giving an empty string) apart from end of input before any byte
    // (giving nullopt).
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
    // A CRLF line end leaves '\r' behind after the loop stops at '\n', so "abc\r\n" yields "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!any)
        return std::nullopt;
    return line;
}

}  // namespace tessaro::cli
