// Host services that are the same on every host.

#include "system/host.h"

#include <string_view>

namespace tessaro {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The argument part of a Windows command line, as CommandLineToArgvW
// splits it, quirks included: after a double quote, a run of further
// double quotes counts on (every third one is a literal double quote, and
// the run ends quoting when it leaves the count at two), as Windows does.
std::vector<std::string> splitArgumentsWindowsRules(std::string_view s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    if (i == s.size())
        return out;
    std::string cur;
    int quotes = 0;           // 1 inside double quotes
    std::size_t slashes = 0;  // backslashes right before i
    while (i < s.size()) {
        const char c = s[i];
        if (isBlank(c) && quotes == 0) {
            out.push_back(cur);
            cur.clear();
            while (i < s.size() && isBlank(s[i]))
                ++i;
            slashes = 0;
            if (i == s.size())
                return out;
            continue;
        }
        if (c == '\\') {
            cur.push_back(c);
            ++slashes;
            ++i;
            continue;
        }
        if (c == '"') {
            // Half of the backslashes before it stay.
            cur.resize(cur.size() - (slashes + 1) / 2);
            if (slashes % 2 == 0)
                ++quotes;
            else
                cur.push_back('"');
            ++i;
            slashes = 0;
            while (i < s.size() && s[i] == '"') {
                if (++quotes == 3) {
                    cur.push_back('"');
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2)
                quotes = 0;
            continue;
        }
        cur.push_back(c);
        slashes = 0;
        ++i;
    }
    out.push_back(cur);
    return out;
}

}  // namespace

std::vector<std::string> splitParameters(const std::string& parameters)
{
    return splitArgumentsWindowsRules(parameters);
}

#ifndef _WIN32
std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    const std::string_view s = commandLine;
    std::size_t i = 0;
    std::string name;
    if (!s.empty() && s[0] == '"') {
        i = 1;
        while (i < s.size() && s[i] != '"')
            name.push_back(s[i++]);
        if (i < s.size())
            ++i;
    } else {
        while (i < s.size() && !isBlank(s[i]))
            name.push_back(s[i++]);
    }
    std::vector<std::string> out{name};
    for (auto& a : splitArgumentsWindowsRules(s.substr(i)))
        out.push_back(std::move(a));
    return out;
}
#endif

std::string quoteArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"')
            out.append(2 * slashes + 1, '\\');
        else
            out.append(slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    // Before the closing double quote every backslash is doubled.
    out.append(2 * slashes, '\\');
    out.push_back('"');
    return out;
}

std::string joinArguments(const std::vector<std::string>& arguments)
{
    std::string out;
    for (const auto& a : arguments) {
        if (!out.empty())
            out.push_back(' ');
        out += quoteArgument(a);
    }
    return out;
}

}  // namespace tessaro
