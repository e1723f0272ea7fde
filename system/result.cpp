/*
 * Turns errors into log text: describe appends the path when one is set, and errnoError maps an
 * errno to an ErrorCode and adds the system's text.
 */
#include "system/result.h"

#include <cerrno>
#include <cstring>

namespace tessaro {

std::string Error::describe() const
{
    if (path.empty())
        return message;
    return message + ": " + path;
}

Error errnoError(const std::string& what, const std::string& path, int err)
{
    Error e;
    e.sysError = err;
    e.path = path;
    // Missing entries become NotFound, a full disk or quota NoSpace, anything else Io.
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        e.code = ErrorCode::NotFound;
        break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        e.code = ErrorCode::NoSpace;
        break;
    default:
        e.code = ErrorCode::Io;
        break;
    }
    e.message = what + " (" + std::strerror(err) + ")";
    return e;
}

}  // namespace tessaro
