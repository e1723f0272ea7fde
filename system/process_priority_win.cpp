/*
 * Drops the whole process to the idle class and the calling thread to idle priority.
 */
#include "system/process_priority.h"

#include <windows.h>

namespace tessaro {

Status lowerToIdlePriority()
{
    const bool process = SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS) != 0;
    const bool thread = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0;
    // Succeeds if either call did; GetLastError then holds the thread call's failure.
    if (!process && !thread)
        return Error{ErrorCode::Io, "Priorität nicht änderbar", "", static_cast<int>(GetLastError())};
    return {};
}

}  // namespace tessaro
