#include "store/versioned_copy.h"

#include <algorithm>
#include <optional>

#include "store/compression.h"
#include "store/folder_scanner.h"
#include "store/key_stream.h"
#include "store/ordered_pipeline.h"
#include "store/store_dir_index.h"
#include "store/store_paths.h"
#include "store/store_root.h"
#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {
namespace {

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

constexpr const char* kErrorAt = "FEHLER bei: ";
constexpr const char* kCopyError = "FEHLER beim Kopieren: ";
// Lines of what the walk leaves out on purpose, each followed by the path.
constexpr const char* kSkippedInStore = "übersprungen (liegt im Sicherungsziel): ";
constexpr const char* kSkippedSpecial = "übersprungen (keine gewöhnliche Datei): ";
constexpr const char* kSkippedLinkedFolder = "übersprungen (Verknüpfung auf einen Ordner): ";
constexpr const char* kSkippedDanglingLink = "übersprungen (Verknüpfung ins Leere): ";
// A source dated before its newest version (saved all the same).
constexpr const char* kOlderThanNewest = "Datum älter als die neueste Version (Uhr verstellt?), neu gesichert: ";

char upperAsciiChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Entries may be typed with either separator: Windows takes both, and sets
// written on Windows carry backslashes to every host.
bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Repeated separators as one: an entry typed "/a//b" names the same files
// as "/a/b".
std::string withSingleSeparators(const std::string& path)
{
    const auto sep = [](char c) { return c == '/' || (kWindowsHost && c == '\\'); };
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (!(sep(c) && !out.empty() && sep(out.back())))
            out.push_back(c);
    return out;
}

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == kPathSep)
        path.pop_back();
    return path;
}

// A line in the order of the walk: at once, or behind the version files
// that still wait for their batch (and are logged when it is placed).
void logInOrder(StoreRun& run, std::string line)
{
    if (run.pending.empty())
        run.ctx.logLine(line);
    else
        run.pending.addNote([&run, line = std::move(line)] { run.ctx.logLine(line); });
}

// What the walk reports about one entry, in the walk's order: at once, or,
// while the workers still write files that come before it, when their
// turn has come (store/ordered_pipeline.h).
template <class F>
void inOrder(StoreRun& run, F&& report)
{
    if (run.pipeline)
        run.pipeline->addNote(std::forward<F>(report));
    else
        report();
}

// Why something could not be saved goes to the host (status line, the
// command line's summary); the log line itself names only the path.
void reportReason(StoreRun& run, const std::string& line, const std::string& path, const std::string& reason)
{
    run.ctx.setStatus(line + " (" + reason + ")");
    run.ctx.reportFileError(path, reason);
}

// The source path of every file written; a log that refuses the line (full)
// is cleared so the run's later lines still get in.
void logSavedNow(StoreRun& run, const std::string& source)
{
    LogSink* log = run.ctx.log;
    if (!log)
        return;
    const std::size_t before = log->lineCount();
    log->append(source);
    if (log->lineCount() <= before)
        log->clear();
}

// The bytes of a file written: its source's, and what the store holds now.
void countWritten(StoreRun& run, const std::string& target, std::uint64_t sourceSize)
{
    run.bytesRead += sourceSize;
    if (auto size = fileSystem().fileSize(target))
        run.bytesWritten += *size;
}

void logSaved(StoreRun& run, const std::string& source)
{
    if (run.pending.empty())
        logSavedNow(run, source);
    else
        run.pending.addNote([&run, source] { logSavedNow(run, source); });
}

// An error line, the reason on the line after it, and the reason to the
// host.
void logFailure(StoreRun& run, const std::string& line, const std::string& path, const std::string& reason)
{
    logInOrder(run, line);
    logInOrder(run, kReasonLinePrefix + reason);
    reportReason(run, line, path, reason);
}

// Whether the store root went away under the run (StoreRun::storeTop).
bool storeGone(StoreRun& run)
{
    if (!run.storeLost && !run.storeTop.empty()
        && StoreVanished(run.storeTop, run.storeHeldData || run.filesWritten > 0))
        run.storeLost = true;
    return run.storeLost;
}

CopyOutcome failNow(StoreRun& run, const char* prefix, const std::string& source, const Error& why)
{
    if (why.code == ErrorCode::DateNotKept && !run.datesNotKeptNoted) {
        // Once per run: every later version on that drive fails the same way.
        run.datesNotKeptNoted = true;
        logInOrder(run, storetext::kDatesNotKept + (run.storeRoot.empty() ? parentPath(why.path) : run.storeRoot));
    }
    logFailure(run, prefix + source, source, why.message.empty() ? std::string("unbekannter Fehler") : why.message);
    // A write that failed because the drive went away: the walk stops.
    (void)storeGone(run);
    // Telling a vanished source from other errors only costs on this path.
    if (fileSystem().kind(source) == FileKind::Missing) {
        ++run.filesVanished;
        return CopyOutcome::Vanished;
    }
    ++run.filesFailed;
    return CopyOutcome::Failed;
}

// The error of one file, in the walk's order. While it waits behind the
// workers' files the outcome is given as Failed (only the folder walk,
// which does not look at it, has workers).
CopyOutcome fail(StoreRun& run, const char* prefix, const std::string& source, const Error& why)
{
    if (run.pipeline && run.pipeline->deferring()) {
        run.pipeline->addNote([&run, prefix, source, why] { failNow(run, prefix, source, why); });
        return CopyOutcome::Failed;
    }
    return failNow(run, prefix, source, why);
}

// The same path, or one below it (separators of this host; Windows without
// regard to ASCII case).
bool isSameOrBelow(const std::string& path, const std::string& root)
{
    if (root.empty() || path.size() < root.size())
        return false;
    const std::string_view head(path.data(), root.size());
    if (kWindowsHost ? !equalsIgnoreCaseAscii(head, root) : head != root)
        return false;
    return path.size() == root.size() || isSeparator(root.back()) || isSeparator(path[root.size()]);
}

// The path with its links resolved, as far as it exists; the rest is
// appended as written.
std::string resolvedPath(const std::string& path)
{
    std::string head = withoutTrailingSeparators(absolutePath(path));
    std::string tail;
    for (;;) {
        if (auto real = fileSystem().canonicalPath(head))
            return tail.empty() ? *real : joinPath(*real, tail);
        const std::string up = parentPath(head);
        if (up.empty() || up == head)
            return withoutTrailingSeparators(absolutePath(path));
        tail = tail.empty() ? fileNamePart(head) : joinPath(fileNamePart(head), tail);
        head = up;
    }
}

// What the walk knows about the source folder whose files it copies and
// about the matching store folder.
struct FolderPlace {
    std::optional<StoreDirIndex> index;
    bool indexChecked = false;  // the store folder's bits were looked at
    std::optional<std::uint32_t> sourceBits;  // the source folder's permission bits
    bool sourceBitsKnown = false;
};

std::optional<std::uint32_t> sourceFolderBits(FolderPlace& place, const std::string& sourceFolder)
{
    if (!place.sourceBitsKnown) {
        place.sourceBits = fileSystem().permissionBits(sourceFolder);
        place.sourceBitsKnown = true;
    }
    return place.sourceBits;
}

// A store folder is no more open than its source folder, and always usable
// by its owner.
std::uint32_t storeFolderBits(std::optional<std::uint32_t> sourceBits)
{
    return sourceBits ? ((*sourceBits | 0700) & 0777) : 0777;
}

// Creates the missing folders of `storeDir` from the top down, each with
// the bits of the source folder it stands for: the store folder of
// /home/anna/Daten is <root>/$/home/anna/Daten, so walking both paths up
// together pairs <root>/$/home/anna with /home/anna, <root>/$ with "/".
// Folders above that (the store root) get the user's default.
Status makeStoreFolders(StoreRun& run, const std::string& storeDir, const std::string& sourceDir,
                        std::optional<std::uint32_t> sourceBits)
{
    if (storeGone(run))
        return Error{ErrorCode::NotFound, "Sicherungsziel nicht mehr vorhanden", run.storeTop};
    // Nothing above the root's own trees is made (the "¯" tree of a root
    // with a blank lies beside the root, which is there).
    const std::vector<std::string> trees = run.storeTop.empty() ? std::vector<std::string>{}
                                                                 : StoreRoots(withoutTrailingSeparators(run.storeTop));
    const auto isTree = [&trees](const std::string& dir) {
        return std::find(trees.begin(), trees.end(), dir) != trees.end();
    };
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> missing;
    std::string store = storeDir;
    std::string source = sourceDir;
    bool first = true;
    while (!store.empty() && fileSystem().kind(store) == FileKind::Missing) {
        std::optional<std::uint32_t> bits;
        if (first)
            bits = sourceBits;
        else if (!source.empty())
            bits = fileSystem().permissionBits(source);
        missing.emplace_back(store, bits);
        const std::string up = parentPath(store);
        if (up == store || isTree(store))
            break;
        store = up;
        const std::string sourceUp = parentPath(source);
        source = sourceUp == source ? std::string() : sourceUp;
        first = false;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (auto s = fileSystem().createDir(it->first, storeFolderBits(it->second)); !s)
            return s;
    return {};
}

// An existing store folder more open than its source folder (made by an
// earlier version) is closed to what a new one would get.
void closeStoreFolder(const std::string& storeDir, std::optional<std::uint32_t> sourceBits)
{
    if (!sourceBits)
        return;
    const auto bits = fileSystem().permissionBits(storeDir);
    const std::uint32_t allowed = storeFolderBits(sourceBits);
    if (bits && (*bits & ~allowed) != 0)
        (void)fileSystem().setPermissionBits(storeDir, *bits & allowed);
}

// A version file of `source`: in place at once, or (batched) handed to the
// run's batch, which logs and counts the source when the file is in place.
Status writeVersion(StoreRun& run, const std::string& source, const std::string& target,
                    const LocalDateTime& sourceTime, std::uint64_t sourceSize, bool batched)
{
    if (!batched)
        return theZip().WriteVersion(source, target, run.key, sourceTime, run.ctx, nullptr, {}, &sourceTime,
                                     TargetFolder::MustExist);
    auto placed = [&run, source, target, sourceSize](const Status& s) {
        if (s) {
            ++run.filesWritten;
            countWritten(run, target, sourceSize);
            logSavedNow(run, source);
        } else {
            failNow(run, kErrorAt, source, s.error());
        }
    };
    if (run.pipeline) {
        // What WriteVersion shows on this thread before it writes.
        if (!run.key.empty()) {
            run.ctx.setStatus("verschlüsseln: " + target);
            run.ctx.processEvents();
            CipherProgress busy(run.ctx.progress);
        }
        struct Outcome {
            std::optional<TZIP::Prepared> file;
            Error error;
        };
        auto outcome = std::make_shared<Outcome>();
        run.pipeline->submit(
            [source, target, key = run.key, sourceTime, outcome,
             helpers = run.helpers.get()](const std::atomic<bool>& abort) {
                TZIPLease zip;
                zip->SetHelpers(helpers);
                // A file handed over before the abort is finished, as the
                // walk's earlier files are; one of several MiB is cut between
                // blocks once it has read four, so the abort is not held up.
                RunContext ctx;
                ctx.abortRequested = [&abort, blocks = 0]() mutable { return ++blocks > 4 && abort.load(); };
                auto file = zip->PrepareVersion(source, target, key, sourceTime, ctx, &sourceTime,
                                                TargetFolder::MustExist);
                if (file)
                    outcome->file = std::move(*file);
                else
                    outcome->error = file.error();
            },
            [&run, source, outcome, placed = std::move(placed)]() mutable {
                if (!outcome->file) {
                    failNow(run, kErrorAt, source, outcome->error);
                    return;
                }
                TZIP::Prepared& file = *outcome->file;
                run.pending.add(std::move(file.temp), std::move(file.target), file.bytes, std::move(placed));
                if (run.pending.full())
                    run.pending.advance();
            });
        return {};
    }
    return theZip().WriteVersion(source, target, run.key, sourceTime, run.ctx, &run.pending, std::move(placed),
                                 &sourceTime, TargetFolder::MustExist);
}

// CopyVersioned with what the walk already knows: the index of the store
// folder (reused while it matches) and the source's date from the listing.
// Batched (the folder walk): a version file written goes into the run's
// batch and the result is Written before it is in place.
CopyOutcome copyOne(StoreRun& run, const std::string& source, std::string storePath, bool newestOnly, bool original,
                    FolderPlace& place, const DirEntry* listed, bool batched = false)
{
    if (!original)
        storePath = EncodeSpaces(storePath);
    ++run.copyCounter;
    if (run.ctx.showsStatus())
        run.ctx.setStatus(std::to_string(run.copyCounter) + "  " + source);
    run.ctx.processEvents();

    LocalDateTime sourceTime;
    std::uint64_t sourceSize = 0;
    if (listed) {
        sourceTime = listed->modTime;
        sourceSize = listed->size;
    } else {
        auto t = fileSystem().modTime(source);
        if (!t)
            return fail(run, kErrorAt, source, t.error());
        sourceTime = *t;
        if (auto size = fileSystem().fileSize(source))
            sourceSize = *size;
    }
    run.bytesExamined += sourceSize;
    sourceTime = sourceTime.toDosResolution();

    const std::string dir = parentPath(storePath);
    const std::string name = fileNamePart(storePath);
    // A store that is no absolute path here would be written relative to
    // the current folder, anywhere.
    if (!isAbsoluteHostPath(dir))
        return fail(run, kErrorAt, source,
                    Error{ErrorCode::Invalid, "Sicherungsziel ist kein vollständiger Pfad dieses Rechners", dir});
    std::optional<StoreDirIndex>& index = place.index;
    if (!index || index->dir() != dir) {
        index.emplace(dir, run.traits && run.traits->namesIgnoreCase);
        place.indexChecked = false;
    }
    if (!place.indexChecked) {
        place.indexChecked = true;
        if (index->exists())
            closeStoreFolder(dir, sourceFolderBits(place, parentPath(source)));
        // Leftovers of an interrupted run go, unless this run wrote here
        // already (another source folder of the same store name, "a b"
        // and "a¯b"): its files may still wait under such names.
        if (run.storeDirsSeen.insert(withSingleSeparators(dir)).second)
            index->removeLeftovers();
    }
    if (!index->usable())
        return fail(run, kErrorAt, source, Error{ErrorCode::Io, "Ordner der Sicherung kann nicht gelesen werden", dir});

    // The candidate to compare with: the plain file, version 00001, or the
    // highest version of the series.
    int highest = 1;
    LocalDateTime storedTime;
    if (original)
        storedTime = index->plainTime(name);
    else if (newestOnly)
        storedTime = index->versionTime(name, 1);
    else {
        highest = index->highest(name);
        storedTime = index->versionTime(name, highest);
    }
    // Checked before the dates: an unchanged file holds its name too, and a
    // second source must not write into (or hide behind) its series.
    const bool ignoreCase = run.traits && run.traits->namesIgnoreCase;
    if (!run.names.claim(std::string(original ? "p:" : "v:") + withSingleSeparators(storePath),
                         withSingleSeparators(source), ignoreCase))
        return fail(run, kErrorAt, source, Error{ErrorCode::Exists, storetext::kNameTaken, storePath});
    // Any other date than the newest version's is a new state of the file,
    // also an older one: edited while the clock stood behind (a dead CMOS
    // battery), or a file put back from elsewhere.
    const LocalDateTime stored = storedTime.toDosResolution();
    if (sourceTime == stored)
        return CopyOutcome::Unchanged;
    if (!storedTime.isZero() && sourceTime < stored)
        inOrder(run, [&run, line = kOlderThanNewest + source] { logInOrder(run, line); });

    if (!original && !newestOnly && highest >= kMaxVersion)
        return fail(run, kErrorAt, source, Error{ErrorCode::Invalid, "Versionsreihe ist voll (99999)", storePath});
    if (!index->exists()) {
        if (auto s = makeStoreFolders(run, dir, parentPath(source), sourceFolderBits(place, parentPath(source))); !s)
            return fail(run, original && !newestOnly ? kCopyError : kErrorAt, source, s.error());
        index->noteCreated();
    }

    std::string target;
    if (newestOnly) {
        target = original ? storePath : VersionName(storePath, 1);
        if (auto s = writeVersion(run, source, target, sourceTime, sourceSize, batched); !s)
            return fail(run, kErrorAt, source, s.error());
        if (original)
            index->notePlain(name, sourceTime);
        else
            index->noteVersion(name, 1, sourceTime);
        if (batched)
            return CopyOutcome::Written;
    } else if (original) {
        // The copy takes the source's date with it (CopyPlain), before it
        // is renamed into place.
        Error why;
        PlainCopy options;
        options.ctx = &run.ctx;
        options.sourceDate = &sourceTime;
        options.why = &why;
        options.folder = TargetFolder::MustExist;
        if (RestoreCopy(source, storePath, true, 0, {}, options) != 0)
            return fail(run, kCopyError, source, why);
        target = storePath;
        index->notePlain(name, sourceTime);
    } else {
        target = VersionName(storePath, highest + 1);
        if (auto s = writeVersion(run, source, target, sourceTime, sourceSize, batched); !s)
            return fail(run, kErrorAt, source, s.error());
        index->noteVersion(name, highest + 1, sourceTime);
        if (batched)
            return CopyOutcome::Written;
    }
    inOrder(run, [&run, source, target, sourceSize] {
        ++run.filesWritten;
        countWritten(run, target, sourceSize);
        logSaved(run, source);
    });
    return CopyOutcome::Written;
}

void backupFile(StoreRun& run, const std::string& sourceFolder, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original, FolderPlace& place,
                const DirEntry* listed, bool batched)
{
    const std::string source = joinPath(sourceFolder, relative);
    if (IsExcluded(source, run.exclusions))
        return;
    copyOne(run, source, joinPath(storeFolder, relative), newestOnly, original, place, listed, batched);
    if (batched && run.pending.full())
        run.pending.advance();
}

// Whether the folder at `relative` below the walk's source root is the
// store root (compared with links resolved: the walk enters no linked
// folder below its root).
bool isStoreRoot(const StoreRun& run, const std::string& folder, const std::string& relative)
{
    if (run.storeRoot.empty())
        return false;
    const std::string real = run.sourceRealRoot.empty() ? folder : joinPath(run.sourceRealRoot, relative);
    return isSameOrBelow(real, run.storeRoot) && isSameOrBelow(run.storeRoot, real);
}

}  // namespace

bool IsExcluded(std::string_view path, const std::vector<std::string>& exclusions)
{
    const auto sameLetter = [](char a, char b) { return upperAsciiChar(a) == upperAsciiChar(b); };
    for (const std::string& line : exclusions) {
        if (line.empty())
            continue;
        if (std::search(path.begin(), path.end(), line.begin(), line.end(), sameLetter) != path.end())
            return true;
    }
    return false;
}

namespace {

void backupTree(StoreRun& run, const std::string& sourceRoot, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original,
                std::optional<std::uint32_t> folderBits, bool folderBitsKnown)
{
    const std::string folder = relative.empty() ? sourceRoot : joinPath(sourceRoot, relative);
    if (IsExcluded(folder, run.exclusions))
        return;
    // Kernel and process information (/proc, /sys, /dev, cgroups): nothing
    // of the user's, and files that read without end.
    if (const std::string pseudo = fileSystem().pseudoFileSystem(folder); !pseudo.empty()) {
        inOrder(run, [&run, line = "übersprungen (Systemdateisystem " + pseudo + "): " + folder] {
            logInOrder(run, line);
        });
        return;
    }
    const std::string storeDir = relative.empty() ? storeFolder : joinPath(storeFolder, relative);
    FolderScanner::Scan scanned;
    if (run.scanner)
        scanned = run.scanner->take(folder, original ? storeDir : EncodeSpaces(storeDir));
    else
        scanned.listing = fileSystem().listDir(folder, true);
    auto& listing = scanned.listing;
    if (!listing) {
        inOrder(run, [&run, folder, reason = listing.error().message] {
            logFailure(run, "FEHLER bei " + joinPath(folder, "*.*"), folder, reason);
            ++run.foldersFailed;
        });
        return;
    }
    // The index is built when the first file of this folder needs it and
    // dropped on return: one store listing per folder level.
    FolderPlace place;
    place.sourceBits = folderBits;
    place.sourceBitsKnown = folderBitsKnown;
    place.index = std::move(scanned.index);
    if (run.scanner) {
        // The folders this one leads to, read ahead while it is compared.
        std::vector<FolderScanner::Request> next;
        for (const DirEntry& e : *listing) {
            if (e.kind != FileKind::Directory || e.isSymlink)
                continue;
            const std::string childRelative = relative + kPathSep + e.name;
            const std::string child = joinPath(folder, e.name);
            if (IsExcluded(child, run.exclusions) || isStoreRoot(run, child, childRelative))
                continue;
            const std::string childStore = joinPath(storeFolder, childRelative);
            next.push_back({child, original ? childStore : EncodeSpaces(childStore)});
        }
        if (!next.empty())
            run.scanner->ahead(std::move(next));
    }
    for (const DirEntry& e : *listing) {
        if (run.ctx.aborted() || run.storeLost)
            break;
        const std::string childRelative = relative + kPathSep + e.name;
        const std::string child = joinPath(folder, e.name);
        switch (e.kind) {
        case FileKind::File:
            backupFile(run, sourceRoot, childRelative, storeFolder, newestOnly, original, place, &e, true);
            break;
        case FileKind::Directory:
            if (e.isSymlink) {
                // Not entered (loops, links to "/" or to another disk), but
                // named: its files are not in this backup.
                if (IsExcluded(child, run.exclusions))
                    break;
                inOrder(run, [&run, child] {
                    logInOrder(run, kSkippedLinkedFolder + child);
                    reportReason(run, kSkippedLinkedFolder + child, child,
                                 "Verknüpfung auf einen Ordner, nicht gesichert");
                    ++run.filesVanished;
                });
                break;
            }
            if (isStoreRoot(run, child, childRelative))
                break;  // the store inside a backed-up folder
            backupTree(run, sourceRoot, childRelative, storeFolder, newestOnly, original, e.permissionBits,
                       e.permissionBits.has_value());
            break;
        case FileKind::Missing:
            if (e.isSymlink) {
                // A link to nothing, perhaps a disk that is not there now.
                if (IsExcluded(child, run.exclusions))
                    break;
                inOrder(run, [&run, child] {
                    logInOrder(run, kSkippedDanglingLink + child);
                    reportReason(run, kSkippedDanglingLink + child, child, "Ziel der Verknüpfung fehlt");
                    ++run.filesVanished;
                });
                break;
            }
            // Gone between the listing and its date: it reads as a folder
            // and ends with that folder's listing error line.
            backupTree(run, sourceRoot, childRelative, storeFolder, newestOnly, original, std::nullopt, false);
            break;
        case FileKind::Other:
            // FIFOs, sockets, devices: nothing to read (a FIFO would block).
            if (!IsExcluded(child, run.exclusions))
                inOrder(run, [&run, child] { logInOrder(run, kSkippedSpecial + child); });
            break;
        }
    }
}

}  // namespace

void BackupTree(StoreRun& run, const std::string& sourceRoot, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original)
{
    run.sourceRealRoot = resolvedPath(sourceRoot);
    const std::string folder = relative.empty() ? sourceRoot : joinPath(sourceRoot, relative);
    // Workers only for a folder there is to walk: a missing entry ends
    // with its listing error at once, without starting threads.
    if (run.workers > 1 && !run.pipeline && fileSystem().kind(folder) == FileKind::Directory) {
        // A waiting walk pumps and passes the abort flag on to the workers.
        run.pipeline = std::make_shared<OrderedPipeline>(
            run.workers, static_cast<std::size_t>(run.workers) * 4, [&run] {
                run.ctx.processEvents();
                if (run.ctx.aborted() || run.storeLost)
                    run.pipeline->abort();
            });
        run.scanner = std::make_shared<FolderScanner>(run.traits && run.traits->namesIgnoreCase);
        run.helpers = std::make_shared<WorkerPool>(run.workers);
        struct Release {
            StoreRun& run;
            ~Release()
            {
                run.pipeline.reset();
                run.scanner.reset();
                run.helpers.reset();
            }
        } release{run};
        backupTree(run, sourceRoot, relative, storeFolder, newestOnly, original, std::nullopt, false);
        // After an abort the files handed over are finished; a large one
        // is cut between blocks, gets its error line and leaves nothing.
        if (run.ctx.aborted() || run.storeLost)
            run.pipeline->abort();
        run.pipeline->finishAll();
    } else {
        backupTree(run, sourceRoot, relative, storeFolder, newestOnly, original, std::nullopt, false);
    }
    // Everything this walk wrote is in place (and logged) when it returns.
    run.pending.flush();
}

void BackupFile(StoreRun& run, const std::string& sourceFolder, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original)
{
    FolderPlace place;
    backupFile(run, sourceFolder, relative, storeFolder, newestOnly, original, place, nullptr, false);
}

CopyOutcome CopyVersioned(StoreRun& run, const std::string& source, const std::string& storePath, bool newestOnly,
                          bool original)
{
    FolderPlace place;
    return copyOne(run, source, storePath, newestOnly, original, place, nullptr);
}

void StoreRun::startRun()
{
    copyCounter = 0;
    storeLost = false;
    filesWritten = filesFailed = filesVanished = foldersFailed = pruneFailed = 0;
    bytesExamined = bytesRead = bytesWritten = 0;
    datesNotKeptNoted = false;
    modesNotKeptNoted = false;
    names.clear();
    storeDirsSeen.clear();
    traits.reset();
    traitsRoot.clear();
}

EntryMode ParseEntry(std::string_view text)
{
    EntryMode m;
    if (!text.empty() && text.front() == '*') {
        m.newestOnly = true;
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == ':') {
        m.original = true;
        text.remove_prefix(1);
    }
    if (text.size() > 1 && isSeparator(text.back()))
        text.remove_suffix(1);
    m.path = std::string(text);
    return m;
}

void BackupEntry(StoreRun& run, std::string_view entryText, const std::string& storeRoot)
{
    const EntryMode m = ParseEntry(entryText);
    // Only a full path of this host names the same thing wherever the run
    // starts; "." and ".." could lead out of the store or into the source.
    const bool absolute = isAbsoluteHostPath(m.path);
    if (!absolute || hasDotComponent(m.path, kWindowsHost)) {
        logFailure(run, "FEHLER bei " + joinPath(m.path, "*.*"), m.path,
                   absolute ? "Pfad enthält \".\" oder \"..\"" : "kein vollständiger Pfad dieses Rechners");
        ++run.foldersFailed;
        return;
    }
    run.storeRoot = storeRoot.empty() ? std::string() : resolvedPath(storeRoot);
    if (!storeRoot.empty() && run.traitsRoot != storeRoot) {
        // Once per store root and run: what its file system keeps.
        run.traitsRoot = storeRoot;
        run.traits = ProbeStore(storeRoot);
        if (run.traits && !run.traits->keepsModes && !run.modesNotKeptNoted) {
            run.modesNotKeptNoted = true;
            logInOrder(run, storetext::kModesNotKept + storeRoot);
        }
    }
    // The store itself, or something in it: backing it up would put the
    // store into the store, again on every run.
    if (isSameOrBelow(resolvedPath(m.path), run.storeRoot)) {
        logInOrder(run, kSkippedInStore + m.path);
        reportReason(run, kSkippedInStore + m.path, m.path, "liegt im Sicherungsziel");
        ++run.foldersFailed;
        return;
    }
    const FileKind kind = fileSystem().kind(m.path);
    if (kind == FileKind::Directory || kind == FileKind::Missing) {
        BackupTree(run, m.path, std::string(), StoreFolderFor(storeRoot, m.path), m.newestOnly, m.original);
        return;
    }
    if (kind == FileKind::Other) {
        // A FIFO or device named in the list: reading it could block.
        fail(run, kErrorAt, m.path, Error{ErrorCode::Invalid, "keine gewöhnliche Datei", m.path});
        return;
    }
    std::string folder = parentPath(m.path);
    if (!folder.empty() && folder.back() != kPathSep)
        folder.push_back(kPathSep);
    BackupFile(run, folder, fileNamePart(m.path), StoreFolderFor(storeRoot, folder), m.newestOnly, m.original);
}

}  // namespace tessaro
