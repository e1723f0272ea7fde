/*
 * Computes and formats save progress. It averages the share of files done with the share of bytes
 * done to get a percentage, and from that and the elapsed time it estimates the time left.
 */
#include "run/save_progress.h"

#include <algorithm>
#include <cmath>

#include "system/german_format.h"

namespace tessaro {

SaveProgress saveProgressOf(std::uint64_t filesDone, std::uint64_t bytesDone, std::uint64_t filesTotal,
                            std::uint64_t bytesTotal, bool totalKnown, double elapsedSeconds)
{
    SaveProgress p;
    p.filesDone = filesDone;
    p.bytesDone = bytesDone;
    p.filesTotal = filesTotal;
    p.bytesTotal = bytesTotal;
    p.totalKnown = totalKnown;
    if (!totalKnown)
        return p;
    // Files that appeared meanwhile can make done exceed the count.
    const double files = filesTotal == 0 ? 1.0 : std::min(1.0, double(filesDone) / double(filesTotal));
    // With no bytes expected, the byte share follows the file share.
    const double bytes = bytesTotal == 0 ? files : std::min(1.0, double(bytesDone) / double(bytesTotal));
    // The cap of 0.99 keeps the display at 99 % until the run is finished, whatever the counts
    // say.
    const double fraction = std::min(0.99, (files + bytes) / 2.0);
    p.percent = static_cast<int>(std::floor(fraction * 100.0));
    if (elapsedSeconds >= 2.0 && fraction >= 0.01)
        p.secondsLeft = std::lround(elapsedSeconds * (1.0 - fraction) / fraction);
    return p;
}

std::string saveProgressText(const SaveProgress& p)
{
    const auto files = [](std::uint64_t n) { return groupedNumber(n) + (n == 1 ? " Datei" : " Dateien"); };
    // Without a known total, the text shows the counts so far and the running tally.
    if (!p.totalKnown)
        return files(p.filesDone) + ", " + sizeText(p.bytesDone) + " (gezählt: " + files(p.filesTotal) + ", "
               + sizeText(p.bytesTotal) + ")";
    std::string text = groupedNumber(p.filesDone) + " von " + files(p.filesTotal) + ", " + sizeText(p.bytesDone)
                       + " von " + (p.bytesEstimated ? "ca. " : "") + sizeText(p.bytesTotal) + ", " + std::to_string(p.finished ? 100 : p.percent) + " %";
    // A negative secondsLeft means no estimate yet, so no time is shown.
    if (!p.finished && p.secondsLeft >= 0)
        text += ", noch " + durationText(static_cast<std::uint64_t>(p.secondsLeft));
    return text;
}

}  // namespace tessaro
