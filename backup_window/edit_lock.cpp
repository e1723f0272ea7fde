/*
 * Makes and checks the settings password's stored form, "scheme$iterations$salthex$hashhex". parse
 * splits and validates such a value. settingsEditPasswordFrom uses parse to classify a value as
 * None, Set or Invalid, and ReadSettingsEditPassword feeds it from the INI file.
 * hashSettingsEditPassword builds a new value from random salt bytes and a PBKDF2 derivation.
 * checkSettingsEditPassword derives again with the stored salt and iteration count and compares
 * the result in constant time. All cryptography comes from the editlock functions.
 */
#include "backup_window/edit_lock.h"

#include <charconv>
#include <optional>
#include <vector>

#include "backup_window/edit_lock_crypto.h"
#include "sets/ini_file.h"

namespace tessaro {
namespace {

struct ParsedHash {
    int iterations = 0;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
};

std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        // High nibble first, lower-case: byte 0xA7 becomes "a7".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text, std::size_t bytes)
{
    // Exactly two digits per byte; for the 16-byte salt that is 32 digits, anything longer or
    // shorter fails.
    if (text.size() != 2 * bytes)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "a7" gives 10 * 16 + 7 = 167.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// "pbkdf2-sha256$ITERATIONS$SALTHEX$HASHHEX", nothing else.
std::optional<ParsedHash> parse(std::string_view stored)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running to i == size pushes the last field; a trailing '$' adds an empty fifth field, so the
    // value is refused.
    for (std::size_t i = 0; i <= stored.size(); ++i) {
        if (i == stored.size() || stored[i] == '$') {
            parts.push_back(stored.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 4 || parts[0] != kEditPasswordScheme)
        return std::nullopt;
    ParsedHash p;
    const std::string_view n = parts[1];
    // Leading zeros such as "0600000", and "0" itself, are refused before parsing.
    if (n.empty() || n.front() == '0')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), p.iterations);
    // Trailing characters ("600000x") leave end short; overflow sets ec; a parsed "-5" fails the
    // minimum.
    if (ec != std::errc() || end != n.data() + n.size() || p.iterations < kEditPasswordMinIterations
        || p.iterations > kEditPasswordMaxIterations)
        return std::nullopt;
    auto salt = fromHex(parts[2], editlock::kSaltBytes);
    auto hash = fromHex(parts[3], editlock::kHashBytes);
    if (!salt || !hash)
        return std::nullopt;
    p.salt = std::move(*salt);
    p.hash = std::move(*hash);
    return p;
}

}  // namespace

SettingsEditPassword settingsEditPasswordFrom(std::string_view stored)
{
    SettingsEditPassword p;
    p.stored = std::string(stored);
    // Only an empty value means None; any non-empty text that does not parse is Invalid.
    if (stored.empty())
        p.state = SettingsEditPassword::State::None;
    else if (parse(stored))
        p.state = SettingsEditPassword::State::Set;
    else
        p.state = SettingsEditPassword::State::Invalid;
    return p;
}

SettingsEditPassword ReadSettingsEditPassword(const std::string& fn)
{
    auto ini = IniFile::load(fn);
    // A missing or unreadable file gives the default, State::None.
    if (!ini)
        return {};
    return settingsEditPasswordFrom(ini->readString(kEditPasswordSection, kEditPasswordKey, ""));
}

Result<std::string> hashSettingsEditPassword(std::string_view password, int iterations)
{
    if (iterations < kEditPasswordMinIterations || iterations > kEditPasswordMaxIterations)
        return Error{ErrorCode::Invalid, "Ungültige Zahl der Durchläufe: " + std::to_string(iterations), {}};
    const auto salt = editlock::randomBytes(editlock::kSaltBytes);
    // An empty or short salt (no random source, or a build without cryptography) ends with
    // Unsupported.
    if (salt.size() != editlock::kSaltBytes)
        return Error{ErrorCode::Unsupported, "Kein Zufallsgenerator für das Passwort verfügbar", {}};
    const auto hash = editlock::pbkdf2Sha256(password, salt, iterations);
    if (hash.size() != editlock::kHashBytes)
        return Error{ErrorCode::Unsupported, "Das Passwort kann in diesem Build nicht verschlüsselt werden", {}};
    // E.g. "pbkdf2-sha256$600000$" followed by 32 and 64 hex digits.
    return std::string(kEditPasswordScheme) + "$" + std::to_string(iterations) + "$" + toHex(salt) + "$"
           + toHex(hash);
}

bool checkSettingsEditPassword(std::string_view password, std::string_view stored)
{
    const auto p = parse(stored);
    // An Invalid stored value never matches, and no derivation is run for it.
    if (!p)
        return false;
    // Uses the stored count, so hashes made with other counts within range still verify.
    const auto hash = editlock::pbkdf2Sha256(password, p->salt, p->iterations);
    return editlock::equalInConstantTime(hash, p->hash);
}

}  // namespace tessaro
