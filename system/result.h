#pragma once
// Error values used by every core library instead of exceptions.
//
// Result<T> follows the member names of std::expected (has_value, value,
// error, operator bool) so it can be swapped for it once the project moves
// to C++23.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tessaro {

enum class ErrorCode {
    Io,           // read, write, open, create failed
    NotFound,     // file or folder does not exist
    Corrupt,      // data does not decode (damaged, truncated, wrong key)
    NoSpace,      // disk full
    Aborted,      // stopped by the user
    Invalid,      // bad input (set file, argument, server reply)
    Unsafe,       // refused because it would leave the allowed area
    Network,      // connection or protocol failure
    Unsupported,  // not available on this host
    DateNotKept,  // the file system did not keep the modification date given
    Exists,       // an exclusive create found the name taken
};

struct Error {
    ErrorCode code = ErrorCode::Io;
    std::string message;  // German or system text, ready for a log line
    std::string path;     // the file the error is about, may be empty
    int sysError = 0;     // errno / GetLastError, 0 when not from the OS

    // "message: path" or just the message.
    std::string describe() const;
};

// Build an Error from the current errno (or an explicit one).
Error errnoError(const std::string& what, const std::string& path, int err);

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool has_value() const { return m_v.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(m_v); }
    const T& value() const& { assert(has_value()); return std::get<0>(m_v); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { assert(!has_value()); return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) {}

    bool has_value() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error& error() const { assert(!m_ok); return m_error; }

private:
    Error m_error;
    bool m_ok = true;
};

using Status = Result<void>;

}  // namespace tessaro
