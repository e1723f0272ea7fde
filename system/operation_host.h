#pragma once
// What every long operation of a program (a backup run, a restore, an FTP
// transfer) reports to the program that hosts it: the status line, the byte
// progress of a transfer, the event pump and errors for the user. The run's
// host (RunHost) and the restore's host (RestoreHost) both build on it, so a
// step that only needs these parts (the FTP transfer, used by both programs)
// takes an OperationHost.
//
// Every member has a default that shows nothing. All calls come on the
// thread that runs the operation; pump() is the one place where the host may
// process its pending events (and with them a click on "Sicherung
// abbrechen" / "Aktion abbrechen").

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

// Byte progress as the windows show it: the progress bar's range and
// position, "pro" and "total". An unknown total (0) counts as 1, so nothing
// is divided by zero; numbers carry the German decimal comma.
struct TransferProgressText {
    std::uint64_t maximum = 1;  // the expected byte count (at least 1)
    std::uint64_t position = 0;
    std::string pro;    // "12,50 %"
    std::string total;  // "512,000kB von 2048,000"
};
TransferProgressText transferProgressText(std::uint64_t done, std::uint64_t total);

class OperationHost {
public:
    virtual ~OperationHost() = default;

    // Panel 0 of the status bar. A host without one says so (showsStatus()
    // false), and callers then build no status texts at all.
    virtual void setStatus(std::string_view text) { (void)text; }
    virtual bool showsStatus() const { return true; }

    // Byte progress of a transfer (FTP upload or download): `done` of `total`
    // bytes of the current file; `total` 0 means not known yet. The windows
    // show it in pb, pro ("… %") and total ("…kB von …"); the command line
    // as one line on a terminal. End of a transfer: clearTransferProgress().
    virtual void setTransferProgress(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }
    virtual void clearTransferProgress() {}

    // Processes pending events (window messages). Called at safe points only
    // (between files, after a block, every 25 ms of a network wait).
    virtual void pump() {}

    // An error for the user that the operation's log does not carry by
    // itself (the window: an error box; the command line: standard error).
    virtual void showError(const std::string& text) { (void)text; }
};

}  // namespace tessaro
