#pragma once
// The two cryptographic pieces the settings lock needs, from the build's
// cryptography library (edit_lock_openssl.cpp) or, without one, from
// edit_lock_none.cpp, which fails every call. Internal to edit_lock.cpp.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tessaro::editlock {

inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kHashBytes = 32;

// `n` bytes from the system's cryptographic random source; empty on failure.
std::vector<std::uint8_t> randomBytes(std::size_t n);

// PBKDF2-HMAC-SHA256 (RFC 8018) of `password` with `salt`, kHashBytes long;
// empty on failure.
std::vector<std::uint8_t> pbkdf2Sha256(std::string_view password, const std::vector<std::uint8_t>& salt,
                                       int iterations);

// Compares in a time that does not depend on where the bytes differ.
bool equalInConstantTime(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace tessaro::editlock
