#pragma once
// The progress of a SAVE step as people read it: the fraction done and the
// time left from what the walk examined and what the count ahead found,
// and the German line the window and tessarocli show
// ("1.234 von 5.678 Dateien, 120,3 MB von 536,0 MB, 22 %, noch 1 min 05 s").

#include <cstdint>
#include <string>

#include "system/run_host.h"

namespace tessaro {

// `elapsedSeconds`: since the walk began. The fraction is the mean of the
// files' and the bytes' fractions (an unchanged file costs about the same
// whatever its size, a changed one about its bytes), below 100 % until the
// walk is through; the time left is given once the total is known, two
// seconds have passed and at least 1 % is done.
SaveProgress saveProgressOf(std::uint64_t filesDone, std::uint64_t bytesDone, std::uint64_t filesTotal,
                            std::uint64_t bytesTotal, bool totalKnown, double elapsedSeconds);

// While the total is counted: "1.234 Dateien, 120,3 MB (gezählt: 5.000
// Dateien, 480,0 MB)"; then "1.234 von 5.678 Dateien, 120,3 MB von 536,0
// MB, 22 %" and ", noch 1 min 05 s" once known ("von ca. 536,0 MB" for an
// estimated byte total).
std::string saveProgressText(const SaveProgress& p);

}  // namespace tessaro
