#pragma once
// "Aktdir.zip" as the directory service leaves it in the set's remote
// folder: a zip archive that holds the remote directory list "aktdir.txt"
// at its root. The archive comes from the network and is read as untrusted
// input: only a root entry of that name (any case, no folder part) is
// taken, its size is bounded, and nothing is extracted to disk.

#include <cstddef>
#include <string>

#include "system/result.h"

namespace tessaro {

// The largest "aktdir.txt" accepted (a list of several million files).
inline constexpr std::size_t kMaxAktdirSize = 512u * 1024 * 1024;

// The bytes of "aktdir.txt" in the zip file at `zipPath`. Fails when the
// file is no zip archive, holds no such entry, the entry is larger than
// `maxSize` or does not decompress.
Result<std::string> readAktdirFromZip(const std::string& zipPath, std::size_t maxSize = kMaxAktdirSize);

}  // namespace tessaro
