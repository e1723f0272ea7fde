#pragma once
// The store root as a whole: whether it holds anything, and whether it went
// away under a run (a backup drive pulled, a share unmounted).

#include <string>

namespace tessaro {

// True when one of the store's trees (StoreRoots: the root and its "¯"
// form) holds an entry other than the store's lock file and leftovers of an
// interrupted write.
bool StoreHoldsData(const std::string& root);

// True when the store root is no folder any more, or, when it held data
// (`heldData`), holds none now: the drive is gone and what is left is its
// empty mount point, which lies on another disk. A run must then write
// nothing more there.
bool StoreVanished(const std::string& root, bool heldData);

}  // namespace tessaro
