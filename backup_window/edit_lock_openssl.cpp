// The settings lock's cryptography from OpenSSL's libcrypto.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "backup_window/edit_lock_crypto.h"

namespace tessaro::editlock {

std::vector<std::uint8_t> randomBytes(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    // Only a return of 1 is success; on any other result the empty vector tells the caller it
    // failed.
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1)
        return {};
    return out;
}

std::vector<std::uint8_t> pbkdf2Sha256(std::string_view password, const std::vector<std::uint8_t>& salt,
                                       int iterations)
{
    std::vector<std::uint8_t> out(kHashBytes);
    // Output length is kHashBytes; a failure returns empty rather than a partly filled buffer.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          out.data())
        != 1)
        return {};
    return out;
}

bool equalInConstantTime(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    // Two empty vectors, as two failed derivations would give, never count as equal.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tessaro::editlock
