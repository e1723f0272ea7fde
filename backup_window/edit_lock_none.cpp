// A build without a cryptography library: no hash can be made or checked,
// so a configured settings password never matches (the lock stays shut).

#include "backup_window/edit_lock_crypto.h"

namespace tessaro::editlock {

std::vector<std::uint8_t> randomBytes(std::size_t)
{
    return {};
}

std::vector<std::uint8_t> pbkdf2Sha256(std::string_view, const std::vector<std::uint8_t>&, int)
{
    return {};
}

bool equalInConstantTime(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&)
{
    return false;
}

}  // namespace tessaro::editlock
