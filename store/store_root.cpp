/*
 * Reports whether a store root still holds backup data, by listing each tree from StoreRoots and
 * ignoring the lock file and temporary-write names; StoreVanished builds on StoreHoldsData.
 */
#include "store/store_root.h"

#include "store/store_paths.h"
#include "system/file_lock.h"
#include "system/file_system.h"

namespace tessaro {

bool StoreHoldsData(const std::string& root)
{
    for (const std::string& tree : StoreRoots(root)) {
        auto listing = fileSystem().listDir(tree, false);
        // A tree that cannot be listed counts as holding nothing.
        if (!listing)
            continue;
        for (const DirEntry& e : *listing)
            if (e.name != kStoreLockName && !AtomicFile::isTempName(e.name))
                return true;
    }
    return false;
}

bool StoreVanished(const std::string& root, bool heldData)
{
    // A root that is no longer a folder counts as vanished, whatever heldData says.
    if (fileSystem().kind(root) != FileKind::Directory)
        return true;
    return heldData && !StoreHoldsData(root);
}

}  // namespace tessaro
