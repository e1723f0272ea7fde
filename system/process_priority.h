#pragma once
// Lowering the program's scheduling priority for a backup run, so that the
// copy and the compression give way to whatever the user is doing.

#include "system/result.h"

namespace tessaro {

// Moves the whole process to the idle priority class and the calling thread
// to idle priority. There is no way back: the program keeps this priority
// for the rest of its life. Windows: IDLE_PRIORITY_CLASS and
// THREAD_PRIORITY_IDLE. POSIX: every thread of the process gets the weakest
// nice value (19); threads started later inherit it from the thread that
// starts them. Fails only when not even the calling thread could be lowered.
Status lowerToIdlePriority();

}  // namespace tessaro
