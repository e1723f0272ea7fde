#pragma once
// The password of the settings lock ("bearbeiten"): where it is kept and
// how a typed password is checked. Plain C++, no Qt; tessarocli uses it to
// make the stored form.
//
// The program has no built-in password. An administrator may set one
// program-wide in the defaults file, [PROG] "EditPasswortHash", and only as
// a salted, slow hash (PBKDF2-HMAC-SHA256), never in the clear:
//
//   EditPasswortHash=pbkdf2-sha256$600000$<salt, 32 hex digits>$<hash, 64 hex digits>
//
// `tessarocli password-hash` prints such a line for a typed password. The
// defaults file is readable by every user of the machine, so the hash is
// salted and slow to guess, and the comparison takes the same time however
// many leading bytes match.
//
// What the states mean for the lock (the window decides on them):
// - None: no key in the defaults file (or an empty value). "bearbeiten"
//   unlocks without asking: the lock then only keeps a user from changing
//   the settings by accident.
// - Set: "bearbeiten" asks; only the password that gives the stored hash
//   unlocks.
// - Invalid: the value is no hash of the form above. Nothing unlocks (a
//   typing error of the administrator must not open the lock).

#include <string>
#include <string_view>

#include "system/result.h"

namespace tessaro {

inline constexpr const char* kEditPasswordSection = "PROG";
inline constexpr const char* kEditPasswordKey = "EditPasswortHash";
inline constexpr const char* kEditPasswordScheme = "pbkdf2-sha256";
// The cost of a new hash (OWASP's figure for PBKDF2-HMAC-SHA256 in 2023):
// about a quarter of a second per check on an office machine.
inline constexpr int kEditPasswordIterations = 600000;
// Stored hashes outside this range are refused as Invalid, so that a
// damaged value cannot freeze the window for minutes.
inline constexpr int kEditPasswordMinIterations = 1;
inline constexpr int kEditPasswordMaxIterations = 10000000;

struct SettingsEditPassword {
    enum class State { None, Set, Invalid };
    State state = State::None;
    std::string stored;  // the value as the defaults file holds it
};

// Classifies a stored value (blanks at the ends already removed by the
// INI reader).
SettingsEditPassword settingsEditPasswordFrom(std::string_view stored);

// Reads [PROG] "EditPasswortHash" from the defaults file `fn`. A missing
// file or key is State::None.
SettingsEditPassword ReadSettingsEditPassword(const std::string& fn);

// The stored form of `password` (UTF-8 bytes) with a fresh random salt.
// Unsupported where the build has no cryptography library.
Result<std::string> hashSettingsEditPassword(std::string_view password,
                                             int iterations = kEditPasswordIterations);

// True when `password` gives the stored hash; false for a wrong password
// and for a stored value that is no valid hash.
bool checkSettingsEditPassword(std::string_view password, std::string_view stored);

}  // namespace tessaro
