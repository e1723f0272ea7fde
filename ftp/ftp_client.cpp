/*
 * Replaces every occurrence of the secret with eight asterisks; an empty secret leaves the text as
 * it is.
 */
#include "ftp/ftp_client.h"

namespace tessaro {

std::string hideSecret(std::string text, const std::string& secret)
{
    if (secret.empty())
        return text;
    std::size_t pos = 0;
    while ((pos = text.find(secret, pos)) != std::string::npos) {
        text.replace(pos, secret.size(), "********");
        pos += 8;
    }
    return text;
}

}  // namespace tessaro
