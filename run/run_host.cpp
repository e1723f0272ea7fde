/*
 * Gives runs a blocking wait for a number of milliseconds.
 */
#include "run/run_host.h"

#include <chrono>
#include <thread>

namespace tessaro {

void RunHost::waitMs(int ms)
{
    // Zero or negative waits return at once.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tessaro
