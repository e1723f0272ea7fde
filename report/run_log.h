#pragma once
// The backup program's run log: an ordered list of text lines that every step
// of a run appends to, shown on the page "Log". Lives in memory only; the one
// file made from it is the temporary copy the mail report sends.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/result.h"
#include "system/run_context.h"

namespace tessaro {

// Banner lines of the run's sections (asterisk counts matter).
namespace banner {
inline constexpr const char* kSave = "*******************SAVE***********************";
inline constexpr const char* kPurge = "*******************PURGE***********************";
inline constexpr const char* kFtpOpen = "******************FTP************************";
inline constexpr const char* kFtpClose = "*******************FTP***********************";
inline constexpr const char* kFtpPurgeOpen = "******************FTPPurge************************";
inline constexpr const char* kFtpPurgeAccepted = "*******************FTP--Purge angenommen***********************";
inline constexpr const char* kFtpPurgeError = "*******************FTP--Purge***********************";
inline constexpr const char* kFtpPurgeClose = "*******************FTP-Purge***********************";
inline constexpr const char* kMail = "*******************MAIL***********************";
inline constexpr const char* kEndMail = "*******************EndMail***********************";
}  // namespace banner

// "dd.mm.yyyy hh:mm:ss"; a moment exactly at midnight is the date alone.
std::string runLogTimeStamp(const LocalDateTime& t);

// The line a full log writes before its next banner or time stamp: how
// many lines it could not take since the last such line.
std::string droppedLinesNote(std::size_t count);

class RunLog : public LogSink {
public:
    // What the log holds at most, counted as the text of its lines plus a
    // fixed charge per line; a line beyond it is refused (the store copy then
    // clears the log). The bound keeps memory flat however many files a run
    // copies.
    static constexpr std::size_t kDefaultCapacity = 16 * 1024 * 1024;
    static constexpr std::size_t kLineCharge = 48;
    // Room beyond the capacity kept for the lines that give the log its
    // shape: the section banners (banner::), time stamp lines and the note
    // of dropped lines. So a log that is full of file lines still shows
    // where each section ends, and says how many lines it refused.
    static constexpr std::size_t kStructureReserve = 256 * 1024;

    explicit RunLog(std::size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

    // A banner line goes into the reserve when the log is full; any other
    // line is then refused and counted. Before the next banner or time
    // stamp after refused lines, droppedLinesNote() is written.
    void append(const std::string& line) override;
    std::size_t lineCount() const override { return m_lines.size(); }
    void clear() override;

    // A line that gives the log its shape as a banner does (the summary
    // at the end of a run): it goes into the reserve when the log is full.
    void appendStructure(const std::string& line) { appendLine(line, true); }
    // A line holding only the current time stamp.
    void appendTimeStamp(const LocalDateTime& now);
    // The time stamp immediately followed by the text (no separator added).
    void appendTimed(const LocalDateTime& now, const std::string& text);

    const std::vector<std::string>& lines() const { return m_lines; }
    // Lines refused since the log was last cleared.
    std::size_t droppedLines() const { return m_dropped; }
    // All lines, each followed by CR LF.
    std::string wholeText() const;
    // Writes the whole text in Windows-1252 (characters it cannot hold become
    // "?"), CR LF, no byte-order mark, replacing the file.
    Status saveToFile(const std::string& path) const;

    // The view: told about every appended line and about clearing.
    std::function<void(const std::string&)> onAppend;
    std::function<void()> onClear;

private:
    void appendLine(const std::string& line, bool structure);
    bool take(const std::string& line, bool structure);

    std::vector<std::string> m_lines;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    std::size_t m_dropped = 0;
    std::size_t m_droppedSinceNote = 0;
};

}  // namespace tessaro
