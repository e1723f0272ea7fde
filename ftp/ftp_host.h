#pragma once
// How the FTP session, the services and the upload talk to the program
// that runs them: the backup run (FtpSteps adapts its RunHost and
// RunContext), the browser pages of both programs, or a test. Every member
// has a default that shows nothing.
//
// All calls come on the thread that called the FTP operation; pump() is
// the one place where the host may process its pending events (it is
// called between files, after every read of a service reply and at least
// every 25 ms of a transfer).

#include <cstdint>
#include <string>
#include <string_view>

#include "system/clock.h"

namespace tessaro {

class FtpHost {
public:
    virtual ~FtpHost() = default;

    // Panel 0 of the status bar; a host without one says so, and the walks
    // then build no status texts.
    virtual void setStatus(std::string_view text) { (void)text; }
    virtual bool showsStatus() const { return true; }
    // Appends a line to the run log (the browser's log page in the restore
    // program).
    virtual void log(const std::string& line) { (void)line; }
    // Processes pending events.
    virtual void pump() {}
    // The program-wide stop flag (abortRequested) and its reset: a transfer
    // that sees the flag aborts and clears it (the walk then stops through
    // the session's own flag).
    virtual bool abortRequested() const { return false; }
    virtual void clearAbortRequested() {}
    // Byte progress of the running transfer: `done` of `total` bytes
    // (`total` 0 when unknown).
    virtual void setTransferProgress(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }
    // The transfer ended (the command line removes its progress line).
    virtual void clearTransferProgress() {}
    // A notice for the user that the program would show in a message box.
    virtual void message(const std::string& text) { (void)text; }
    // The session was closed: the browser empties its grid and tree.
    virtual void sessionClosed() {}
    // The browser's tree and grid are disabled while the steps of a run
    // move the session's current folder.
    virtual void setBrowserEnabled(bool enabled) { (void)enabled; }
    virtual LocalDateTime now() const { return systemClock().now(); }
};

}  // namespace tessaro
