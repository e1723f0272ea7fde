#pragma once
// The small reporting interfaces through which long operations of the core
// talk to whoever runs them: the run log, the status line, the progress
// display, the "process pending events" hook, the abort flag and the clock.
// Every member has a no-op default, so a caller sets only what it shows.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "system/clock.h"

namespace tessaro {

// The line after an error line of the run log ("FEHLER bei: " + path and
// the like) that says why: "Grund: " + the reason.
inline constexpr const char* kReasonLinePrefix = "Grund: ";

// An ordered list of text lines (the run log). A sink may refuse a line
// (when full); callers that care compare lineCount() before and after.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(const std::string& line) = 0;
    virtual std::size_t lineCount() const = 0;
    virtual void clear() = 0;
};

// The progress bar: a busy (marquee) display or a position 0..100.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setBusy(bool busy) = 0;
    virtual void setPosition(int percent) = 0;
};

struct RunContext {
    LogSink* log = nullptr;
    ProgressSink* progress = nullptr;
    std::function<void(std::string_view)> status;  // panel 0 of the status bar
    std::function<void()> pump;                    // process pending window events
    std::function<bool()> abortRequested;          // read between entries
    const Clock* clock = nullptr;                  // nullptr: the system clock
    // Told about every file or folder that failed, with the reason (the log
    // line itself only names the path): the status line and the command
    // line's summary show it.
    std::function<void(const std::string& path, const std::string& reason)> fileError;

    void logLine(const std::string& line) const
    {
        if (log)
            log->append(line);
    }
    void setStatus(std::string_view text) const
    {
        if (status)
            status(text);
    }
    // Whether anybody shows the status line (saves building texts per file).
    bool showsStatus() const { return static_cast<bool>(status); }
    void processEvents() const
    {
        if (pump)
            pump();
    }
    void reportFileError(const std::string& path, const std::string& reason) const
    {
        if (fileError)
            fileError(path, reason);
    }
    bool aborted() const { return abortRequested && abortRequested(); }
    LocalDateTime now() const { return clock ? clock->now() : systemClock().now(); }
};

}  // namespace tessaro
