#pragma once
// Whether a target folder of a set can take the run's store, and the one
// folder a run may make for it.
//
// A backup drive that is not plugged in (an NFS share not mounted) usually
// leaves an empty mount-point folder, or no folder at all, where the store
// was: writing there would put the whole backup on the system disk, where
// the drive hides it again once it is mounted. So:
// - a run makes at most the target folder itself, and only when its parent
//   is a folder (never a chain of folders: the mount folder of an unplugged
//   drive is usually gone and must not be made on the system disk);
// - a target that held the set's store after an earlier run (the set's
//   status, run/set_status.h) and is now missing or empty is not started
//   afresh: it is unusable, and the run says why.
// Reading a set never makes folders; only the run does, here.

#include <string>

#include "system/file_system.h"

namespace tessaro {

// What the file system shows of a target, and what the status knows.
struct TargetFacts {
    bool absolute = false;                // an absolute path of this host
    FileKind kind = FileKind::Missing;    // of the target itself
    bool parentIsFolder = false;          // its parent folder exists
    bool holdsData = false;               // its store trees hold anything (StoreHoldsData)
    bool heldDataBefore = false;          // the set's store was there after an earlier run
};

enum class TargetVerdict {
    Usable,        // an existing folder
    Create,        // missing, its parent exists, and no store was there: make the one folder
    NotAbsolute,   // no absolute path of this host (a relative or Windows-form name on POSIX)
    NotAFolder,    // a file or something else
    NoParent,      // missing, and so is its parent: nothing is made
    StoreMissing,  // the store of earlier runs is gone with its folder
    StoreEmpty,    // the folder is there, but the store of earlier runs is not
};

// The decision on the facts (pure).
TargetVerdict judgeTarget(const TargetFacts& facts);

// Why a target is unusable, as the log's reason line says it (German);
// empty for Usable and Create.
std::string targetVerdictReason(TargetVerdict verdict);

// What a run does with one target: the facts, the decision, and for
// Create the folder made (at most the user's default permissions). Usable
// when the target may take the store now; otherwise `reason` says why (the
// error of a folder that could not be made included).
struct TargetCheck {
    bool usable = false;
    bool created = false;
    std::string reason;
};
TargetCheck prepareTarget(const std::string& path, bool heldDataBefore);

}  // namespace tessaro
