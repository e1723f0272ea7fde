/*
 * Decides whether one target folder of a set may take the store and, in the one allowed case,
 * makes that folder. prepareTarget gathers the facts from the file system and from the caller's
 * knowledge of earlier runs. judgeTarget turns those facts into a verdict without side effects,
 * and targetVerdictReason gives the German reason line for the unusable verdicts. Only the Create
 * verdict leads to a createDir call.
 */
#include "run/target_choice.h"

#include "store/store_root.h"

namespace tessaro {

TargetVerdict judgeTarget(const TargetFacts& f)
{
    if (!f.absolute)
        return TargetVerdict::NotAbsolute;
    switch (f.kind) {
    // A folder is usable unless the store was there after an earlier run and its trees are empty
    // now: heldDataBefore true with holdsData false gives StoreEmpty.
    case FileKind::Directory:
        // An empty mount point where the drive with the store used to be.
        return f.heldDataBefore && !f.holdsData ? TargetVerdict::StoreEmpty : TargetVerdict::Usable;
    case FileKind::Missing:
        // A store known from earlier runs decides before the parent does, so nothing is made even
        // when the parent is there.
        if (f.heldDataBefore)
            return TargetVerdict::StoreMissing;
        return f.parentIsFolder ? TargetVerdict::Create : TargetVerdict::NoParent;
    case FileKind::File:
    case FileKind::Other:
        break;
    }
    return TargetVerdict::NotAFolder;
}

std::string targetVerdictReason(TargetVerdict verdict)
{
    switch (verdict) {
    case TargetVerdict::Usable:
    case TargetVerdict::Create:
        return {};
    case TargetVerdict::NotAbsolute:
        return "kein vollständiger Pfad dieses Rechners";
    case TargetVerdict::NotAFolder:
        return "kein Ordner";
    case TargetVerdict::NoParent:
        return "der übergeordnete Ordner fehlt (Laufwerk nicht angeschlossen?), es wird kein Ordner angelegt";
    case TargetVerdict::StoreMissing:
        return "die Sicherung früherer Läufe fehlt (Laufwerk nicht angeschlossen?), "
               "es wird keine neue Sicherung begonnen";
    case TargetVerdict::StoreEmpty:
        return "der Ordner ist leer, frühere Läufe haben dort gesichert (Laufwerk nicht eingehängt?), "
               "es wird keine neue Sicherung begonnen";
    }
    return {};
}

TargetCheck prepareTarget(const std::string& path, bool heldDataBefore)
{
    TargetFacts facts;
    facts.absolute = isAbsoluteHostPath(path);
    facts.heldDataBefore = heldDataBefore;
    if (facts.absolute) {
        // Facts are read only as far as judgeTarget uses them. The parent is looked at only for a
        // missing target, and the store contents only for a folder that held data before;
        // otherwise holdsData stays false and is not consulted.
        facts.kind = fileSystem().kind(path);
        if (facts.kind == FileKind::Missing)
            facts.parentIsFolder = fileSystem().kind(parentPath(normalPath(path))) == FileKind::Directory;
        else if (facts.kind == FileKind::Directory && heldDataBefore)
            facts.holdsData = StoreHoldsData(path);
    }
    TargetCheck check;
    const TargetVerdict verdict = judgeTarget(facts);
    if (verdict == TargetVerdict::Usable) {
        check.usable = true;
    } else if (verdict == TargetVerdict::Create) {
        if (Status made = fileSystem().createDir(path, 0777); made) {
            // A reported success is checked again by looking at the path, and created is set only
            // when a folder is really there.
            check.usable = fileSystem().kind(path) == FileKind::Directory;
            check.created = check.usable;
        } else {
            check.reason = made.error().message;
        }
        // Covers a call that reported success but left no folder, and a failure that came with an
        // empty message.
        if (!check.usable && check.reason.empty())
            check.reason = "Ordner kann nicht angelegt werden";
    } else {
        check.reason = targetVerdictReason(verdict);
    }
    return check;
}

}  // namespace tessaro
