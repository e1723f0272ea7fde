// Host services that are the same on every host.

#include "system/host.h"

namespace tessaro {

std::vector<std::string> splitParameters(const std::string& parameters)
{
    std::vector<std::string> out;
    std::string cur;
    bool inQuotes = false, have = false;
    for (char c : parameters) {
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if (c == ' ' && !inQuotes) {
            if (have)
                out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur.push_back(c);
            have = true;
        }
    }
    if (have)
        out.push_back(cur);
    return out;
}

}  // namespace tessaro
