#pragma once
// The client side of the two companion services on the FTP host (plain
// TCP, one request line, reply lines; RFC-less, as their Windows
// counterparts speak it):
// - the directory service (port 86) writes "Aktdir.zip" with the remote
//   directory list into the set's remote folder and answers "fertig";
// - the purge service (port 87) accepts an order to remove old versions
//   there ("Purge-Auftrag angenommen").
//
// The request line is user name, set folder and, for the purge service,
// "?1?" + days or "?2?" + count, all as typed, then CR LF; characters
// outside printable ASCII are sent as "?" (the line can carry nothing
// else, and a line break in a setting must not start a second line).
// Replies are read one line at a time, each read waiting at most 100 ms,
// and the host's events are pumped after every read. Inside a run's FTP
// steps the exchange also ends at the steps' deadline (a service that keeps
// sending progress lines would otherwise never end); it then counts as not
// answered. A reply that is
// longer than 255 characters, contains control characters, or a connection
// that is reset or closed, ends the exchange as a refusal.
//
// Test-only overrides of the ports: the environment variables
// TESSARO_DIRSERVICE_PORT and TESSARO_PURGESERVICE_PORT.

#include <chrono>
#include <cstddef>
#include <string>

#include "ftp/transfer_pace.h"

#include "ftp/ftp_host.h"
#include "ftp/line_connection.h"

namespace tessaro {

struct ServiceLimits {
    std::chrono::milliseconds readTimeout{100};
    int maxEmptyReads = 10000;  // directory service: about 1000 s of silence
    int purgeMaxReads = 1001;   // purge service: about 100 s in all
    std::size_t maxLineLength = 255;
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    DeadlinePoint deadline = kNoDeadline;  // the FTP steps' deadline
};

int directoryServicePort();  // 86
int purgeServicePort();      // 87

std::string directoryRequestLine(const std::string& user, const std::string& dir);
// `policy` 1 (by age, `value` = days) or 2 (by count, `value` = versions).
std::string purgeRequestLine(const std::string& user, const std::string& dir, int policy, const std::string& value);

// `requestDirectoryList`: true when the service answered "fertig". The
// restore program writes its three result texts without the leading blank.
// The wait also ends when the host's abort flag is raised.
bool requestDirectoryList(FtpHost& host, LineConnection& connection, const std::string& server,
                          const std::string& user, const std::string& dir, bool restoreProgram = false,
                          const ServiceLimits& limits = {});

// `requestRemotePurge`: orders the purge; the answer goes to the run log.
// True when the order was accepted.
bool requestRemotePurge(FtpHost& host, LineConnection& connection, const std::string& server,
                        const std::string& user, const std::string& dir, int policy, const std::string& value,
                        const ServiceLimits& limits = {});

}  // namespace tessaro
