#pragma once
// What a store file with a plain name holds. A version file (".NNNNN.bkz")
// always holds a version body; a file under a plain name holds either the
// source's bytes (":" entries) or a version body, compressed and with a key
// enciphered ("*:" entries). Nothing in the file says which: the set's
// backup list does, read the way the writer reads it.
//
// Rule: among the entries of the original-version mode (":" or "*:"), in
// list order, the first whose path is the file's source path or a folder
// above it decides; "*:" means a version body. The writer works through
// the list in that order too, so when two such entries cover one source
// the first writes it and the second finds it up to date. A file no such
// entry covers (an entry since removed, a reader without the set) is a
// plain copy.
//
// Source paths are compared as the reader decodes them (DecodeStoreDir):
// "/" and "\\" alike and without regard to ASCII case for Windows-form
// paths, repeated separators counted once. Pure text; nothing touches the
// disk.

#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

class StoreFileKinds {
public:
    // No set: every plain name is a plain copy.
    StoreFileKinds() = default;
    // From the backup list, entry texts with their marks ("*:", ":", ...).
    explicit StoreFileKinds(const std::vector<std::string>& entries);

    // Whether the store file `storeFile` (a plain name, no version suffix)
    // holds a version body rather than the source's bytes.
    bool holdsVersionBody(std::string_view storeFile) const;

private:
    struct Entry {
        std::string source;  // comparable form of the entry's source path
        bool windows = false;
        bool compressed = false;
    };
    std::vector<Entry> m_entries;
};

}  // namespace tessaro
