/*
 * Keeps the run log within a fixed budget. append marks a line as structure only when it is one of
 * the section banners; appendLine first writes any pending dropped-lines note, then offers the
 * line to take. take charges each line its length plus kLineCharge against the capacity, or
 * against the capacity plus the reserve for structure lines. clear resets the lines, the budget
 * and both counters; saveToFile writes the CR LF text in Windows-1252.
 */
#include "report/run_log.h"

#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

std::string runLogTimeStamp(const LocalDateTime& t)
{
    // For example, 01.02.2024 00:00:00 is written as the date alone, while 00:00:01 keeps its
    // time.
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return formatGermanDate(t);
    return formatGerman(t);
}

namespace {

bool isBanner(const std::string& line)
{
    static const char* const kBanners[] = {
        banner::kSave,          banner::kPurge,         banner::kFtpOpen,
        banner::kFtpClose,      banner::kFtpPurgeOpen,  banner::kFtpPurgeAccepted, banner::kFtpPurgeError,
        banner::kFtpPurgeClose, banner::kMail,          banner::kEndMail,
    };
    // Every banner holds a run of asterisks; most lines of a log do not.
    if (line.find("*****") == std::string::npos)
        return false;
    // Only an exact match counts, so a file line that merely contains asterisks or a banner is
    // still an ordinary line.
    for (const char* b : kBanners)
        if (line == b)
            return true;
    return false;
}

}  // namespace

std::string droppedLinesNote(std::size_t count)
{
    return "Log voll: " + std::to_string(count) + " Zeilen nicht aufgenommen";
}

void RunLog::append(const std::string& line)
{
    appendLine(line, isBanner(line));
}

void RunLog::appendLine(const std::string& line, bool structure)
{
    // The counter is reset before the note is taken, so each note counts only the lines refused
    // since the previous one; the note goes into the reserve ahead of the structure line.
    if (structure && m_droppedSinceNote > 0) {
        const std::size_t dropped = m_droppedSinceNote;
        m_droppedSinceNote = 0;
        (void)take(droppedLinesNote(dropped), true);
    }
    if (!take(line, structure)) {
        // A refused line is counted twice: in the total since clear and in the count for the next
        // note.
        ++m_dropped;
        ++m_droppedSinceNote;
    }
}

// Appends when there is room: up to the capacity for every line, into the
// reserve beyond it for the structure of the log.
bool RunLog::take(const std::string& line, bool structure)
{
    // A 100-character line costs 148 units of the budget.
    const std::size_t cost = line.size() + kLineCharge;
    const std::size_t limit = structure ? m_capacity + kStructureReserve : m_capacity;
    if (m_used + cost > limit)
        return false;
    m_used += cost;
    m_lines.push_back(line);
    if (onAppend)
        onAppend(line);
    return true;
}

void RunLog::clear()
{
    m_lines.clear();
    // Releases the vector's memory, not just its contents.
    m_lines.shrink_to_fit();
    m_used = 0;
    m_dropped = 0;
    m_droppedSinceNote = 0;
    if (onClear)
        onClear();
}

void RunLog::appendTimeStamp(const LocalDateTime& now)
{
    appendLine(runLogTimeStamp(now), true);
}

void RunLog::appendTimed(const LocalDateTime& now, const std::string& text)
{
    append(runLogTimeStamp(now) + text);
}

std::string RunLog::wholeText() const
{
    std::string out;
    for (const auto& l : m_lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

namespace {

// Windows-1252 with "?" for what it cannot hold, as the ANSI conversion of
// the system does.
std::string toCp1252Lossy(const std::string& utf8)
{
    // The whole text is tried first; the conversion per character below runs only when it fails.
    if (auto exact = utf8ToCp1252(utf8))
        return *exact;
    std::string out;
    const std::u16string units = utf8ToUtf16(utf8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size())
            ++i;  // one "?" for a pair
        const auto one = utf8ToCp1252(utf16ToUtf8(std::u16string(1, u)));
        out += one ? *one : std::string("?");
    }
    return out;
}

}  // namespace

Status RunLog::saveToFile(const std::string& path) const
{
    // When the file cannot be created, nothing is written and the error is returned.
    auto f = AtomicFile::create(path, CreateMode::Private);
    if (!f)
        return f.error();
    const std::string bytes = toCp1252Lossy(wholeText());
    if (auto s = f->write(bytes.data(), bytes.size()); !s)
        return s;
    return f->commit(false);
}

}  // namespace tessaro
