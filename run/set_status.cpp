/*
 * Keeps a set's run status in a file named after the set file plus a suffix: a [Status] section of
 * key=value lines, held in SetStatus as an ordered list and written back with CRLF line ends. Keys
 * compare case-insensitively in ASCII and keep their first spelling and place. updateSetStatus is
 * the read, change and write cycle callers use; the free functions read and write single keys
 * within it: the last saved stamp, which path each target slot holds data in, the report mail, the
 * walk totals and the last run's result.
 */
#include "run/set_status.h"

#include <algorithm>
#include <charconv>

#include "sets/ini_file.h"
#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {

constexpr std::string_view kSection = "[Status]";
constexpr const char* kLastSaved = "Gesichert";
constexpr const char* kTarget = "Ziel";
constexpr const char* kReplacement = "Ersatz";
constexpr const char* kMail = "Mail";
constexpr const char* kMailError = "MailFehler";

const char* slotKey(TargetSlot slot)
{
    return slot == TargetSlot::Target ? kTarget : kReplacement;
}

}  // namespace

std::string setStatusPath(const std::string& setFile)
{
    return setFile + std::string(kStatusFileSuffix);
}

SetStatus SetStatus::parse(std::string_view bytes)
{
    // IniFile decodes (UTF-8, or Windows-1252 for a file edited by hand)
    // and splits the lines; the keys are taken here in file order.
    const IniFile ini = IniFile::parse(bytes);
    SetStatus s;
    bool inSection = false;
    for (const std::string& raw : ini.lines()) {
        const std::string_view line = trimBlanks(raw);
        // Any section header ends [Status]; only one equal to it in any letter case starts it
        // again.
        if (!line.empty() && line.front() == '[') {
            inSection = equalsIgnoreCaseAscii(line, kSection);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos)
            continue;
        const std::string_view key = trimBlanks(line.substr(0, eq));
        // The first line of a key wins; later duplicates in any case are dropped, as are lines
        // without '=' or with an empty key.
        if (!key.empty() && !s.get(key))
            s.m_entries.emplace_back(std::string(key), std::string(trimBlanks(line.substr(eq + 1))));
    }
    return s;
}

std::string SetStatus::text() const
{
    std::string out = std::string(kSection) + "\r\n";
    for (const auto& [key, value] : m_entries)
        out += key + "=" + value + "\r\n";
    return out;
}

std::optional<std::string> SetStatus::get(std::string_view key) const
{
    for (const auto& [k, v] : m_entries)
        if (equalsIgnoreCaseAscii(k, key))
            return v;
    return std::nullopt;
}

void SetStatus::set(std::string_view key, std::string_view value)
{
    std::string clean(trimBlanks(value));
    // text() writes one entry per line, so a line break in a value would be read back as a line of
    // its own, possibly a separate key; it becomes a blank instead.
    std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    for (auto& [k, v] : m_entries) {
        // An existing key keeps its place and its spelling; only the value changes.
        if (equalsIgnoreCaseAscii(k, key)) {
            v = std::move(clean);
            return;
        }
    }
    m_entries.emplace_back(std::string(key), std::move(clean));
}

void SetStatus::remove(std::string_view key)
{
    std::erase_if(m_entries, [key](const auto& e) { return equalsIgnoreCaseAscii(e.first, key); });
}

LocalDateTime SetStatus::date(std::string_view key) const
{
    // A missing key and a text that is no German date both give the zero time, which setDate
    // treats as no date.
    const auto text = get(key);
    if (!text)
        return {};
    const auto t = parseGerman(*text);
    return t ? *t : LocalDateTime{};
}

void SetStatus::setDate(std::string_view key, const LocalDateTime& t, bool dateOnly)
{
    // A zero time removes the key rather than writing it, so date() gives zero again.
    if (t.isZero())
        remove(key);
    else
        set(key, dateOnly ? formatGermanDate(t) : formatGerman(t));
}

Result<SetStatus> readSetStatus(const std::string& setFile)
{
    auto bytes = readWholeFile(setStatusPath(setFile));
    if (!bytes)
        return bytes.error();
    return SetStatus::parse(*bytes);
}

Status updateSetStatus(const std::string& setFile, const std::function<void(SetStatus&)>& change)
{
    // An empty set file name has no status file: nothing is read or written and the call succeeds.
    if (setFile.empty())
        return {};
    auto read = readSetStatus(setFile);
    // A missing file starts from an empty status; any other read error returns before writing, so
    // a file that could not be read is not replaced by one holding only this change.
    if (!read && read.error().code != ErrorCode::NotFound)
        return read.error();
    SetStatus status = read ? std::move(*read) : SetStatus{};
    change(status);
    const std::string text = status.text();
    auto file = AtomicFile::create(setStatusPath(setFile));
    if (!file)
        return file.error();
    if (auto s = file->write(text.data(), text.size()); !s)
        return s;
    return file->commit(true);
}

std::optional<std::string> lastSavedRun(const SetStatus& status)
{
    return status.get(kLastSaved);
}

void setLastSavedRun(SetStatus& status, const std::string& stamp)
{
    // An empty stamp is stored as kNoRunStamp, so this key is never written empty.
    status.set(kLastSaved, stamp.empty() ? std::string(kNoRunStamp) : stamp);
}

std::string lastSavedStamp(const std::string& setFile, const std::string& lastRun)
{
    if (!setFile.empty()) {
        // The status value wins; an empty set file name, an unreadable status or a missing key
        // fall back to the set's own lastRun.
        if (auto status = readSetStatus(setFile)) {
            if (auto saved = lastSavedRun(*status))
                return *saved;
        }
    }
    return lastRun;
}

bool storeHeldData(const SetStatus& status, TargetSlot slot, const std::string& path)
{
    const auto known = status.get(slotKey(slot));
    // An empty path never matches, even an empty stored value.
    return known && !path.empty() && *known == path;
}

void setStoreHeldData(SetStatus& status, TargetSlot slot, const std::string& path, bool heldData)
{
    // Clearing removes the slot only when it records this very path: with "/mnt/a" stored,
    // clearing for "/mnt/b" leaves it.
    if (heldData)
        status.set(slotKey(slot), path);
    else if (storeHeldData(status, slot, path))
        status.remove(slotKey(slot));
}

ReportMailRecord reportMailRecord(const SetStatus& status)
{
    ReportMailRecord r;
    const auto mail = status.get(kMail);
    if (!mail)
        return r;
    // Any nonzero integer counts as delivered (written as "-1"); a value that is no integer means
    // not delivered but still known.
    const auto flag = parseSettingInteger(*mail);
    r.known = true;
    r.delivered = flag && *flag != 0;
    r.reason = status.get(kMailError).value_or("");
    return r;
}

void setReportMailRecord(SetStatus& status, bool delivered, const std::string& reason)
{
    status.set(kMail, delivered ? "-1" : "0");
    // An earlier reason is removed once a mail goes out or no reason is given.
    if (delivered || reason.empty())
        status.remove(kMailError);
    else
        status.set(kMailError, reason);
}

namespace {

constexpr const char* kOutcome = "Ergebnis";
constexpr const char* kErrorCount = "Fehlerzahl";
constexpr const char* kReason = "Grund";
constexpr const char* kStart = "Beginn";
constexpr const char* kEnd = "Ende";
constexpr const char* kFiles = "Dateien";
constexpr const char* kBytes = "Bytes";
constexpr const char* kSeconds = "Dauer";

struct OutcomeName {
    LastOutcome outcome;
    const char* name;
};
constexpr OutcomeName kOutcomeNames[] = {
    {LastOutcome::Saved, "erfolgreich"},
    {LastOutcome::SavedWithErrors, "Fehler"},
    {LastOutcome::Failed, "fehlgeschlagen"},
    {LastOutcome::Aborted, "abgebrochen"},
};

std::uint64_t count(const SetStatus& status, const char* key)
{
    const auto text = status.get(key);
    // Only plain digit strings of at most 19 digits are read; 19 nines stay below
    // 18446744073709551615, so std::stoull cannot overflow, while blanks, signs or 20 digits give
    // 0.
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos || text->size() > 19)
        return 0;
    return std::stoull(*text);
}

}  // namespace

std::optional<WalkTotals> walkTotals(const SetStatus& status)
{
    const auto text = status.get("Untersucht");
    if (!text)
        return std::nullopt;
    WalkTotals t;
    const char* p = text->data();
    const char* end = p + text->size();
    // The text is "<files> <bytes>" with exactly one blank: "1234 567890" gives 1234 files and
    // 567890 bytes; "1234", "1234  5" or text after the bytes give nullopt.
    auto r = std::from_chars(p, end, t.files);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ')
        return std::nullopt;
    r = std::from_chars(r.ptr + 1, end, t.bytes);
    if (r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return t;
}

void setWalkTotals(SetStatus& status, const WalkTotals& totals)
{
    status.set("Untersucht", std::to_string(totals.files) + " " + std::to_string(totals.bytes));
}

LastResult lastResult(const SetStatus& status)
{
    LastResult r;
    const auto name = status.get(kOutcome);
    if (!name)
        return r;
    // Matched in any letter case; a name not in kOutcomeNames leaves None, and every other field
    // keeps its default.
    for (const OutcomeName& n : kOutcomeNames)
        if (equalsIgnoreCaseAscii(*name, n.name))
            r.outcome = n.outcome;
    if (r.outcome == LastOutcome::None)
        return r;
    r.errors = count(status, kErrorCount);
    r.reason = status.get(kReason).value_or("");
    r.start = status.date(kStart);
    r.end = status.date(kEnd);
    r.files = count(status, kFiles);
    r.bytes = count(status, kBytes);
    r.seconds = count(status, kSeconds);
    return r;
}

void setLastResult(SetStatus& status, const LastResult& result)
{
    // All eight keys go first so nothing of an earlier result survives, such as the error count of
    // a run with errors after a clean run.
    for (const char* key : {kOutcome, kErrorCount, kReason, kStart, kEnd, kFiles, kBytes, kSeconds})
        status.remove(key);
    const char* name = nullptr;
    for (const OutcomeName& n : kOutcomeNames)
        if (n.outcome == result.outcome)
            name = n.name;
    // An outcome with no name in the table (None) leaves the result keys removed.
    if (!name)
        return;
    status.set(kOutcome, name);
    // The error count is stored only for SavedWithErrors, the reason only when there is one.
    if (result.outcome == LastOutcome::SavedWithErrors)
        status.set(kErrorCount, std::to_string(result.errors));
    if (!result.reason.empty())
        status.set(kReason, result.reason);
    // setDate removes a zero start or end instead of writing it.
    status.setDate(kStart, result.start);
    status.setDate(kEnd, result.end);
    status.set(kFiles, std::to_string(result.files));
    status.set(kBytes, std::to_string(result.bytes));
    status.set(kSeconds, std::to_string(result.seconds));
}

}  // namespace tessaro
