#include "report/run_log.h"

#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

std::string runLogTimeStamp(const LocalDateTime& t)
{
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return formatGermanDate(t);
    return formatGerman(t);
}

void RunLog::append(const std::string& line)
{
    const std::size_t cost = line.size() + kLineCharge;
    if (m_used + cost > m_capacity)
        return;
    m_used += cost;
    m_lines.push_back(line);
    if (onAppend)
        onAppend(line);
}

void RunLog::clear()
{
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_used = 0;
    if (onClear)
        onClear();
}

void RunLog::appendTimeStamp(const LocalDateTime& now)
{
    append(runLogTimeStamp(now));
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
    auto f = AtomicFile::create(path, CreateMode::Private);
    if (!f)
        return f.error();
    const std::string bytes = toCp1252Lossy(wholeText());
    if (auto s = f->write(bytes.data(), bytes.size()); !s)
        return s;
    return f->commit(false);
}

}  // namespace tessaro
