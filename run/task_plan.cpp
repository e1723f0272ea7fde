/*
 * Turns a set's schedule and paths into the text of a systemd timer unit and service unit.
 * onCalendarFor samples the scheduler's own isScheduleDue for every minute of one day and folds
 * the due minutes into one OnCalendar expression. systemdEscapePath and taskUnitName derive the
 * unit name from the set's path. planTaskUnits checks both paths, then assembles both files,
 * doubling "%" in free text and quoting the ExecStart words with systemdQuoteWord; nothing here
 * touches the file system.
 */
#include "run/task_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "run/schedule.h"
#include "system/text_codec.h"

namespace tessaro {
namespace {

std::string twoDigits(int n)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string hexByte(unsigned char c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    return buf;
}

// A list that covers the whole range (24 hours or 60 minutes) collapses to "*"; otherwise the
// values become two-digit numbers joined by commas, so {0,15,30,45} gives "00,15,30,45". The
// callers pass distinct values.
std::string list(const std::vector<int>& values, std::size_t all)
{
    if (values.size() == all)
        return "*";
    std::string out;
    for (int v : values) {
        if (!out.empty())
            out += ',';
        out += twoDigits(v);
    }
    return out;
}

// Specifiers ("%") doubled, as in every unit-file value.
std::string escapeSpecifiers(std::string_view text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

bool hasControl(std::string_view text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

std::string fileNameOf(const std::string& path)
{
    const auto cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

Result<std::string> onCalendarFor(std::string_view schedule, std::string_view minuteOffset)
{
    // Every minute of one fixed day is sampled, so a schedule is planned only as it falls on that
    // day. Hours arrive in rising order. Minutes are kept in order of first appearance and sorted
    // at the end.
    bool due[24][60] = {};
    std::vector<int> hours, minutes;
    for (int h = 0; h < 24; ++h) {
        for (int m = 0; m < 60; ++m) {
            due[h][m] = isScheduleDue(schedule, minuteOffset, LocalDateTime{2000, 1, 1, h, m, 0});
            if (due[h][m]) {
                if (hours.empty() || hours.back() != h)
                    hours.push_back(h);
                bool known = false;
                for (int x : minutes)
                    known = known || x == m;
                if (!known)
                    minutes.push_back(m);
            }
        }
    }
    if (hours.empty())
        return Error{ErrorCode::Invalid, "Der Zeitplan \"" + std::string(schedule) + "\" mit dem Zeitversatz \"" +
                                             std::string(minuteOffset) +
                                             "\" startet nie eine Sicherung; planbar sind \"täglich um ...\", "
                                             "\"stündlich\" und \"15min\""};
    // One OnCalendar line can only express a full grid of hours by minutes, so every pairing must
    // be due. Due at 7:30 and 8:15 would also ask for 7:15 and 8:30, and is refused. "15min" with
    // offset "00" gives all 24 hours and minutes 0, 15, 30 and 45, which becomes "*-*-*
    // *:00,15,30,45:00".
    for (int h : hours) {
        for (int m : minutes) {
            // The three schedule kinds are all hours x minutes; anything else
            // would need several OnCalendar lines.
            if (!due[h][m])
                return Error{ErrorCode::Invalid, "Der Zeitplan \"" + std::string(schedule) + "\" ist nicht planbar"};
        }
    }
    std::vector<int> sortedMinutes = minutes;
    std::sort(sortedMinutes.begin(), sortedMinutes.end());
    return "*-*-* " + list(hours, 24) + ":" + list(sortedMinutes, 60) + ":00";
}

std::string systemdEscapePath(std::string_view path)
{
    // Without leading, trailing and doubled slashes; "/" alone is "-".
    std::string clean;
    // A slash is skipped when nothing is kept yet or the kept text already ends in one, which
    // drops leading and doubled slashes; the loop after it drops a trailing slash. "//a//b/"
    // becomes "a/b", then "a-b".
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && (clean.empty() || clean.back() == '/'))
            continue;
        clean += path[i];
    }
    while (!clean.empty() && clean.back() == '/')
        clean.pop_back();
    if (clean.empty())
        return "-";
    std::string out;
    // A dot is kept only after the first character. A leading dot, like any byte other than a
    // letter, a digit, ":" or "_", becomes \xNN.
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const auto c = static_cast<unsigned char>(clean[i]);
        if (c == '/')
            out += '-';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                 c == '_' || (c == '.' && i > 0))
            out += static_cast<char>(c);
        else
            out += hexByte(c);
    }
    return out;
}

std::string taskUnitName(const std::string& setPath)
{
    std::string name = "tessaro-" + systemdEscapePath(setPath);
    // A unit name holds at most 255 characters, suffix included.
    if (name.size() + std::string_view(".service").size() <= 255)
        return name;
    // A path too long for a name falls back to a 64-bit FNV-1a hash of its raw bytes, printed as
    // 16 hex digits, so such names are always 24 characters long.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : setPath) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return std::string("tessaro-") + buf;
}

std::string systemdQuoteWord(std::string_view word)
{
    std::string out = "\"";
    for (char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        // Backslash and quote get a backslash, "%" and "$" are doubled so systemd expands neither
        // a specifier nor a variable, and control bytes become \xNN.
        if (ch == '\\' || ch == '"')
            out += '\\', out += ch;
        else if (ch == '%')
            out += "%%";
        else if (ch == '$')
            out += "$$";
        else if (c < 0x20 || c == 0x7F)
            out += hexByte(c);
        else
            out += ch;
    }
    return out + "\"";
}

Result<TaskUnits> planTaskUnits(const std::string& setPath, const std::string& tessaroPath, const BackupSet& set)
{
    for (const std::string* p : {&setPath, &tessaroPath}) {
        // Both paths are checked first. A control character such as a line break in a path would
        // split a line of the line-based unit files.
        if (hasControl(*p) || !isValidUtf8(*p))
            return Error{ErrorCode::Invalid, "Der Pfad enthält Steuerzeichen oder ungültige Zeichen", *p};
    }
    if (setPath.empty() || setPath[0] != '/')
        return Error{ErrorCode::Invalid, "Der Pfad des Sicherungssets ist nicht absolut", setPath};
    // systemd takes an absolute program path or a plain name it looks up.
    if (tessaroPath.empty() || (tessaroPath[0] != '/' && tessaroPath.find('/') != std::string::npos))
        return Error{ErrorCode::Invalid, "Das Programm ist weder ein absoluter Pfad noch ein bloßer Name",
                     tessaroPath};
    Result<std::string> calendar = onCalendarFor(set.edIntervall, set.mi);
    if (!calendar)
        return calendar.error();

    TaskUnits units;
    units.name = taskUnitName(setPath);
    units.onCalendar = *calendar;
    // systemd expands specifiers in Description= as well, hence the doubled "%" in the set name
    // and the schedule.
    const std::string setName = escapeSpecifiers(fileNameOf(setPath));
    std::string schedule = escapeSpecifiers(set.edIntervall);
    // A schedule that still holds control characters is shown as "?", so the Description line
    // cannot break.
    if (hasControl(schedule))
        schedule = "?";
    units.timerText = "[Unit]\n"
                      "Description=tessaro: Zeitplan der Datensicherung " +
                      setName + " (" + schedule + ", Zeitversatz " +
                      escapeSpecifiers(normalizedMinuteOffset(set.edIntervall, set.mi)) +
                      ")\n"
                      "\n"
                      "[Timer]\n"
                      "OnCalendar=" +
                      units.onCalendar +
                      "\n"
                      "Persistent=true\n"
                      "\n"
                      "[Install]\n"
                      "WantedBy=timers.target\n";
    units.serviceText = "[Unit]\n"
                        "Description=tessaro: Datensicherung " +
                        setName +
                        "\n"
                        "\n"
                        "[Service]\n"
                        "Type=oneshot\n"
                        "ExecStart=" +
                        systemdQuoteWord(tessaroPath) + " " + systemdQuoteWord(setPath) + " -i\n";
    return units;
}

}  // namespace tessaro
