/*
 * Turns the raw lines of an FTP LIST reply into FtpListEntry values. parseListLine strips line
 * ends and picks a form by the first character: a digit means the DOS form (date, time, <DIR> or
 * size, name), anything else the Unix ls form. Both parsers split only as many blank-separated
 * tokens as they need and take the name from the rest of the line by offset, so names with inner
 * blanks survive. Year-less Unix dates get their year from the caller's `now`.
 */
#include "ftp/ftp_listing.h"

#include <array>
#include <cctype>

#include "ftp/ftp_dates.h"

namespace tessaro {

namespace {

// Half-open byte range [begin, end) of one blank-separated word in the line being parsed.
struct Token {
    std::size_t begin = 0;
    std::size_t end = 0;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// No sign or overflow handling; callers pass at most four checked digits.
int toInt(std::string_view s)
{
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// Saturates instead of wrapping: a size column beyond UINT64_MAX reads as UINT64_MAX.
std::uint64_t toU64(std::string_view s)
{
    std::uint64_t v = 0;
    for (char c : s) {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

// English month abbreviations in any letter case give 1 for jan to 12 for dec; anything else,
// including longer words, gives 0.
int monthNumber(std::string_view s)
{
    static const std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < 3; ++k)
            if (std::tolower(static_cast<unsigned char>(s[k])) != kMonths[i][k])
                same = false;
        if (same)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// "hh:mm" -> hour and minute.
bool parseClock(std::string_view s, int& hour, int& minute)
{
    const std::size_t colon = s.find(':');
    // The hour may have one or two digits and the minute exactly two: 9:05 and 09:05 pass, while
    // 123:45 and 9:5 fail.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() - colon - 1 != 2)
        return false;
    const std::string_view h = s.substr(0, colon);
    const std::string_view m = s.substr(colon + 1);
    if (!allDigits(h) || !allDigits(m))
        return false;
    hour = toInt(h);
    minute = toInt(m);
    return hour < 24 && minute < 60;
}

// Stops at maxTokens, leaving everything after the last token unsplit so callers can take a name
// with blanks from the line by offset.
std::vector<Token> tokenize(std::string_view line, std::size_t maxTokens)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size() && tokens.size() < maxTokens) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        Token t;
        t.begin = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        t.end = i;
        tokens.push_back(t);
    }
    return tokens;
}

bool looksLikeUnixMode(std::string_view s)
{
    // Only the first ten characters are checked, so a trailing marker such as + or @ after the
    // permissions is accepted.
    if (s.size() < 10)
        return false;
    if (std::string_view("-dlbcpsDn").find(s[0]) == std::string_view::npos)
        return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (std::string_view("rwxsStTl-").find(s[i]) == std::string_view::npos)
            return false;
    return true;
}

// The year of a year-less entry: this year, or the last one when the date
// would otherwise lie more than a day ahead of now. Feb 29 goes back to the
// last leap year.
int inferYear(int month, int day, int hour, int minute, const LocalDateTime& now)
{
    // Starts at this year and steps back at most eight years, enough to reach a leap year for 29
    // Feb. With now at 10.01.2024, Dec 31 12:00 lies past the one-day limit in 2024, so 2023 is
    // returned.
    int year = now.year > 0 ? now.year : 1970;
    const std::int64_t limit = calendarSeconds(now) + 86400;
    for (int tries = 0; tries < 8; ++tries, --year) {
        if (!isValidDate(year, month, day))
            continue;
        if (calendarSeconds(LocalDateTime{year, month, day, hour, minute, 0}) <= limit)
            return year;
    }
    return now.year;
}

std::optional<FtpListEntry> parseUnix(std::string_view line, const LocalDateTime& now)
{
    // Nine tokens: mode, links, owner, group, size, month, day, time or year, and the name's first
    // word; the rest of the line is never split.
    const std::vector<Token> tok = tokenize(line, 9);
    if (tok.size() < 5)
        return std::nullopt;
    auto text = [&](std::size_t i) { return line.substr(tok[i].begin, tok[i].end - tok[i].begin); };
    if (!looksLikeUnixMode(text(0)))
        return std::nullopt;

    // The month column: usually the sixth column (mode, links, owner, group,
    // size, month); servers that leave out the group or the link count put
    // it earlier. The usual places are tried first so that an owner called
    // "Dec" cannot mislead the search.
    const std::array<std::size_t, 4> order = {5, 4, 3, 2};
    for (std::size_t m : order) {
        // The day column and the time-or-year column must both exist after the month.
        if (m + 2 >= tok.size())
            continue;
        const int month = monthNumber(text(m));
        // The column before the month must be all digits, since it is read as the size.
        if (month == 0 || !allDigits(text(m - 1)))
            continue;
        const std::string_view dayText = text(m + 1);
        if (!allDigits(dayText) || dayText.size() > 2)
            continue;
        const int day = toInt(dayText);
        const std::string_view last = text(m + 2);
        int year = 0;
        int hour = 0;
        int minute = 0;
        // Four digits are a year, accepted only from 1900 to 2200; an hh:mm in this column means a
        // year-less date whose year is inferred.
        if (allDigits(last) && last.size() == 4) {
            year = toInt(last);
            if (year < 1900 || year > 2200)
                continue;
        } else if (parseClock(last, hour, minute)) {
            year = inferYear(month, day, hour, minute, now);
        } else {
            continue;
        }
        if (!isValidDate(year, month, day))
            continue;
        // Exactly one blank separates the date from the name.
        std::size_t nameStart = tok[m + 2].end;
        // Only one blank is skipped, so a name that itself starts with blanks keeps them.
        if (nameStart < line.size() && isBlank(line[nameStart]))
            ++nameStart;
        std::string name(line.substr(nameStart));
        if (name.empty())
            return std::nullopt;
        FtpListEntry e;
        const char kind = text(0)[0];
        // Links, devices and every other mode letter become Other.
        e.type = kind == 'd' ? FtpEntryType::Directory : kind == '-' ? FtpEntryType::File : FtpEntryType::Other;
        if (kind == 'l') {
            // A link line reads name -> target, and only the name part is kept.
            const std::size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos)
                name.resize(arrow);
        }
        e.name = std::move(name);
        e.size = toU64(text(m - 1));
        e.modified = LocalDateTime{year, month, day, hour, minute, 0};
        return e;
    }
    return std::nullopt;
}

std::optional<FtpListEntry> parseDos(std::string_view line)
{
    const std::vector<Token> tok = tokenize(line, 3);
    if (tok.size() < 3)
        return std::nullopt;
    auto text = [&](std::size_t i) { return line.substr(tok[i].begin, tok[i].end - tok[i].begin); };

    // mm-dd-yy or mm-dd-yyyy
    const std::string_view d = text(0);
    // The date must be mm-dd-yy or mm-dd-yyyy, with dashes at offsets 2 and 5.
    if (!(d.size() == 8 || d.size() == 10) || d[2] != '-' || d[5] != '-')
        return std::nullopt;
    const std::string_view mm = d.substr(0, 2);
    const std::string_view dd = d.substr(3, 2);
    const std::string_view yy = d.substr(6);
    if (!allDigits(mm) || !allDigits(dd) || !allDigits(yy))
        return std::nullopt;
    int year = toInt(yy);
    // Two-digit years pivot at 70: 03-15-69 is 2069, 03-15-70 is 1970.
    if (yy.size() == 2)
        year += year < 70 ? 2000 : 1900;
    const int month = toInt(mm);
    const int day = toInt(dd);
    if (!isValidDate(year, month, day))
        return std::nullopt;

    // hh:mm with an optional AM/PM
    std::string_view t = text(1);
    bool pm = false;
    bool twelveHour = false;
    if (t.size() > 2) {
        const std::string_view suffix = t.substr(t.size() - 2);
        if (suffix == "AM" || suffix == "am" || suffix == "PM" || suffix == "pm") {
            twelveHour = true;
            pm = suffix[0] == 'P' || suffix[0] == 'p';
            t.remove_suffix(2);
        }
    }
    int hour = 0;
    int minute = 0;
    if (!parseClock(t, hour, minute))
        return std::nullopt;
    if (twelveHour) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // 12 AM becomes hour 0, 12 PM stays 12, and 1 PM becomes 13.
        hour = hour % 12 + (pm ? 12 : 0);
    }

    const std::string_view what = text(2);
    FtpListEntry e;
    std::size_t nameStart = tok[2].end;
    if (what == "<DIR>") {
        e.type = FtpEntryType::Directory;
        // A directory's name follows padding of any width, so all blanks are skipped; after a size
        // only one blank is skipped, as in the Unix form.
        while (nameStart < line.size() && isBlank(line[nameStart]))
            ++nameStart;
    } else if (allDigits(what)) {
        e.type = FtpEntryType::File;
        e.size = toU64(what);
        if (nameStart < line.size() && isBlank(line[nameStart]))
            ++nameStart;
    } else {
        return std::nullopt;
    }
    e.name = std::string(line.substr(nameStart));
    if (e.name.empty())
        return std::nullopt;
    e.modified = LocalDateTime{year, month, day, hour, minute, 0};
    return e;
}

}  // namespace

std::optional<FtpListEntry> parseListLine(std::string_view line, const LocalDateTime& now)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return std::nullopt;
    // A leading digit can only be a DOS date, since a Unix line starts with its mode letter.
    if (std::isdigit(static_cast<unsigned char>(line[0])))
        return parseDos(line);
    return parseUnix(line, now);
}

std::vector<FtpListEntry> parseListing(const std::vector<std::string>& lines, const LocalDateTime& now)
{
    std::vector<FtpListEntry> entries;
    entries.reserve(lines.size());
    // Unparsable lines, such as a total line, are dropped; the rest keep their order.
    for (const std::string& l : lines)
        if (auto e = parseListLine(l, now))
            entries.push_back(std::move(*e));
    return entries;
}

}  // namespace tessaro
