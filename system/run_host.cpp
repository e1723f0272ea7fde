/*
 * Supplies RunHost's plain sleep and UnattendedHost's answers, which never allow switching off or
 * standby.
 */
#include "system/run_host.h"

#include <chrono>
#include <thread>

namespace tessaro {

void RunHost::waitMs(int ms)
{
    // Zero or negative waits return at once.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool UnattendedHost::ask(const Question& q)
{
    if (q.kind == QuestionKind::Shutdown || q.kind == QuestionKind::Standby) {
        if (note)
            note(q.caption + ": nicht ausgeführt (keine Bedienung am Gerät)");
        return false;
    }
    return q.defaultAnswer;
}

}  // namespace tessaro
