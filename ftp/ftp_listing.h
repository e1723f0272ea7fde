#pragma once
// The lines of a detailed FTP listing (LIST, RFC 959) as entries: name,
// kind, size and modification date in the server's clock.
//
// Two forms are understood:
// - Unix ("ls -l"): permissions, [links], [owner], [group], size, month,
//   day, then "hh:mm" (entries of the last six months, no year given) or
//   the year; exactly one blank, then the name, which may itself begin or
//   end with blanks. Days are written "06" by some servers and " 6" by
//   others. A link's " -> target" is not part of its name.
// - DOS/IIS: "mm-dd-yy" or "mm-dd-yyyy", "hh:mmAM"/"hh:mmPM" or "hh:mm",
//   then "<DIR>" or the size, then the name.
// Everything else (the "total" line, blank lines, unknown forms) is no
// entry. Pure functions; nothing here touches the network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/clock.h"

namespace tessaro {

enum class FtpEntryType {
    Directory,
    File,
    Other,  // a link, a device: counts as a file everywhere in the FTP code
};

struct FtpListEntry {
    std::string name;
    FtpEntryType type = FtpEntryType::File;
    std::uint64_t size = 0;
    LocalDateTime modified;  // server clock, minute precision

    bool isDirectory() const { return type == FtpEntryType::Directory; }
    bool operator==(const FtpListEntry&) const = default;
};

// One listing line (a trailing CR or LF is ignored). `now` decides the year
// of entries listed without one: the latest year that does not put the
// entry more than a day after `now`.
std::optional<FtpListEntry> parseListLine(std::string_view line, const LocalDateTime& now);

// Every line that is an entry, in listing order.
std::vector<FtpListEntry> parseListing(const std::vector<std::string>& lines, const LocalDateTime& now);

}  // namespace tessaro
