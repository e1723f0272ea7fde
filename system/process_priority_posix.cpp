#include "system/process_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <dirent.h>

#include <cstdlib>
#endif

namespace tessaro {
namespace {
constexpr int kIdleNice = 19;
}

Status lowerToIdlePriority()
{
#ifdef __linux__
    // On Linux a nice value belongs to a thread, not to the process: walk
    // the threads so helper threads started by libraries are lowered too.
    bool selfDone = false;
    const long self = static_cast<long>(::gettid());
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long tid = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end != '\0' || tid <= 0)
                continue;
            if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kIdleNice) == 0 && tid == self)
                selfDone = true;
        }
        ::closedir(d);
    }
    if (selfDone)
        return {};
#endif
    if (::setpriority(PRIO_PROCESS, 0, kIdleNice) != 0)
        return errnoError("Priorität nicht änderbar", "", errno);
    return {};
}

}  // namespace tessaro
