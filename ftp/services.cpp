/*
 * Builds the request lines for the directory and purge services and runs each exchange over a
 * LineConnection, reporting progress and outcome through the FtpHost. Each exchange connects to a
 * port taken from the environment or its default, writes one ASCII-only line, then reads reply
 * lines until a final reply, a read limit, an abort or the deadline ends it, and disconnects in
 * every case. The directory exchange succeeds only when its last kept reply is "fertig". The purge
 * exchange succeeds only when the acceptance line arrives.
 */
#include "ftp/services.h"

#include <cstdlib>

#include "ftp/ftp_dates.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {

// Returns the fallback for an unset or empty variable, for trailing non-digits ("8086x") and for
// values outside 1..65535 ("0", "70000").
int portFromEnvironment(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    const long port = std::strtol(v, &end, 10);
    if (*end != '\0' || port < 1 || port > 65535)
        return fallback;
    return static_cast<int>(port);
}

// Keeps bytes 0x20..0x7E and turns controls (CR, LF, TAB included) into "?". Of the bytes from
// 0x80 up, only those that are not 10xxxxxx continuation bytes add a "?". So "ä" (C3 A4) becomes a
// single "?".
std::string asciiOnly(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            // one "?" per character, not per byte of its UTF-8 form
            if ((c & 0xC0) != 0x80)
                out += '?';
        } else {
            out += '?';
        }
    }
    return out;
}

// A tab passes, while every other byte below 0x20, and DEL, counts as a control character.
bool hasControlCharacters(const std::string& line)
{
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
    }
    return false;
}

// A reply that is not valid UTF-8 is read as Windows-1252 before it is shown in the status.
std::string forDisplay(const std::string& line)
{
    return isValidUtf8(line) ? line : cp1252ToUtf8(line);
}

// The replies are compared whole and exactly, with no trimming or case folding.
const char* const kFertig = "fertig";
const char* const kNixda = "nixda";
const char* const kAccepted = "Purge-Auftrag angenommen";

}  // namespace

int directoryServicePort()
{
    return portFromEnvironment("TESSARO_DIRSERVICE_PORT", 86);
}

int purgeServicePort()
{
    return portFromEnvironment("TESSARO_PURGESERVICE_PORT", 87);
}

std::string directoryRequestLine(const std::string& user, const std::string& dir)
{
    // User and folder are joined with no separator between them.
    return asciiOnly(user + dir);
}

std::string purgeRequestLine(const std::string& user, const std::string& dir, int policy, const std::string& value)
{
    // Any policy other than 1 is sent as "?2?".
    return asciiOnly(user + dir + (policy == 1 ? "?1?" : "?2?") + value);
}

bool requestDirectoryList(FtpHost& host, LineConnection& connection, const std::string& server,
                          const std::string& user, const std::string& dir, bool restoreProgram,
                          const ServiceLimits& limits)
{
    host.log(logTimeStamp(host.now()) + "Versuch Verzeichnisdienst zu starten");
    host.setStatus("verbinden mit Verzeichnisdienst");

    std::string reply;
    // The request is written only if the connect succeeded, and either failure skips the read
    // loop.
    Status s = connection.connect(server, directoryServicePort(), limits.connectTimeout);
    if (s)
        s = connection.writeLine(directoryRequestLine(user, dir));
    if (!s) {
        reply = kNixda;
    } else {
        // Empty lines are counted over the whole exchange and are never reset by a non-empty one.
        int emptyReads = 0;
        for (;;) {
            auto line = connection.readLine(limits.readTimeout, limits.maxLineLength);
            if (!line || hasControlCharacters(*line)) {
                reply = kNixda;
                break;
            }
            reply = *line;
            if (!reply.empty())
                host.setStatus("VD: " + forDisplay(reply));
            else
                ++emptyReads;
            host.pump();
            // With the defaults, the 10001st empty line ends the wait. The reply is then "", which
            // is not "fertig", so the call returns false.
            if (reply == kFertig || reply == kNixda || emptyReads > limits.maxEmptyReads)
                break;
            // These checks are reached only after a non-final line has been read and the host's
            // events pumped.
            if (host.abortRequested() || DeadlineClock::now() >= limits.deadline) {
                reply = kNixda;
                break;
            }
        }
    }
    // Reached on every path, including a failed connect.
    connection.disconnect();

    const std::string lead = restoreProgram ? "" : " ";
    if (reply == kFertig) {
        host.log(logTimeStamp(host.now()) + lead + "Verzeichnisdienst fertig");
        host.setStatus(lead + "Verzeichnisdienst erfolgreich");
        return true;
    }
    host.log(logTimeStamp(host.now()) + lead + "Verzeichnisdienst nicht erreichbar");
    host.setStatus(lead + "Verzeichnisdienst nicht erreichbar");
    return false;
}

bool requestRemotePurge(FtpHost& host, LineConnection& connection, const std::string& server,
                        const std::string& user, const std::string& dir, int policy, const std::string& value,
                        const ServiceLimits& limits)
{
    host.log(logTimeStamp(host.now()) + "Versuch Purgedienst zu starten");
    host.setStatus("verbinden mit Purgedienst");
    bool accepted = false;
    if (connection.connect(server, purgeServicePort(), limits.connectTimeout)) {
        host.log(logTimeStamp(host.now()) + " Verbindung zu PurgeService erfolgreich");
        bool failed = !connection.writeLine(purgeRequestLine(user, dir, policy, value));
        // With the defaults there are at most 1001 reads of up to 100 ms each.
        for (int reads = 0; !failed && reads < limits.purgeMaxReads; ++reads) {
            auto line = connection.readLine(limits.readTimeout, limits.maxLineLength);
            if (!line) {
                failed = true;
                break;
            }
            host.pump();
            if (*line == kAccepted) {
                accepted = true;
                break;
            }
            // Reaching the deadline leaves `failed` unset, so the time stamp is still logged
            // below.
            if (DeadlineClock::now() >= limits.deadline)
                break;
        }
        // A failed write or read logs nothing more. Otherwise the time stamp is logged, and the
        // banner only when the order was accepted.
        if (!failed) {
            host.log(logTimeStamp(host.now()));
            if (accepted)
                host.log("*******************FTP--Purge angenommen***********************");
        }
    }
    connection.disconnect();
    return accepted;
}

}  // namespace tessaro
