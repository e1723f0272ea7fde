#include "store/versioned_copy.h"

#include <algorithm>
#include <optional>

#include "store/compression.h"
#include "store/store_dir_index.h"
#include "store/store_paths.h"
#include "system/file_system.h"

namespace tessaro {
namespace {

constexpr const char* kErrorAt = "FEHLER bei: ";
constexpr const char* kCopyError = "FEHLER beim Kopieren: ";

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

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == kPathSep)
        path.pop_back();
    return path;
}

// The source path of every file written; a log that refuses the line (full)
// is cleared so the run's later lines still get in.
void logSaved(StoreRun& run, const std::string& source)
{
    LogSink* log = run.ctx.log;
    if (!log)
        return;
    const std::size_t before = log->lineCount();
    log->append(source);
    if (log->lineCount() <= before)
        log->clear();
}

CopyOutcome fail(StoreRun& run, const char* prefix, const std::string& source)
{
    run.ctx.logLine(prefix + source);
    // Telling a vanished source from other errors only costs on this path.
    if (fileSystem().kind(source) == FileKind::Missing) {
        ++run.filesVanished;
        return CopyOutcome::Vanished;
    }
    ++run.filesFailed;
    return CopyOutcome::Failed;
}

// A version file of `source`: in place at once, or (batched) handed to the
// run's batch, which logs and counts the source when the file is in place.
bool writeVersion(StoreRun& run, const std::string& source, const std::string& target,
                  const LocalDateTime& sourceTime, bool batched)
{
    if (!batched)
        return static_cast<bool>(theZip().WriteVersion(source, target, run.key, sourceTime, run.ctx));
    auto placed = [&run, source](const Status& s) {
        if (s) {
            ++run.filesWritten;
            logSaved(run, source);
        } else {
            fail(run, kErrorAt, source);
        }
    };
    return static_cast<bool>(
        theZip().WriteVersion(source, target, run.key, sourceTime, run.ctx, &run.pending, std::move(placed)));
}

// CopyVersioned with what the walk already knows: the index of the store
// folder (reused while it matches) and the source's date from the listing.
// Batched (the folder walk): a version file written goes into the run's
// batch and the result is Written before it is in place.
CopyOutcome copyOne(StoreRun& run, const std::string& source, std::string storePath, bool newestOnly, bool original,
                    std::optional<StoreDirIndex>& index, const LocalDateTime* listedTime, bool batched = false)
{
    if (!original)
        storePath = EncodeSpaces(storePath);
    ++run.copyCounter;
    if (run.ctx.showsStatus())
        run.ctx.setStatus(std::to_string(run.copyCounter) + "  " + source);
    run.ctx.processEvents();

    LocalDateTime sourceTime;
    if (listedTime) {
        sourceTime = *listedTime;
    } else {
        auto t = fileSystem().modTime(source);
        if (!t)
            return fail(run, kErrorAt, source);
        sourceTime = *t;
    }
    sourceTime = sourceTime.toDosResolution();

    const std::string dir = parentPath(storePath);
    const std::string name = fileNamePart(storePath);
    if (!index || index->dir() != dir)
        index.emplace(dir);
    if (!index->usable())
        return fail(run, kErrorAt, source);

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
    if (sourceTime <= storedTime.toDosResolution())
        return CopyOutcome::Unchanged;

    if (newestOnly) {
        const std::string target = original ? storePath : VersionName(storePath, 1);
        if (!writeVersion(run, source, target, sourceTime, batched))
            return fail(run, kErrorAt, source);
        if (original)
            index->notePlain(name, sourceTime);
        else
            index->noteVersion(name, 1, sourceTime);
        if (batched)
            return CopyOutcome::Written;
    } else if (original) {
        // The copy takes the source's date with it (CopyPlain), before it
        // is renamed into place.
        if (RestoreCopy(source, storePath, true, 0) != 0)
            return fail(run, kCopyError, source);
        index->notePlain(name, sourceTime);
    } else {
        if (highest >= kMaxVersion)
            return fail(run, kErrorAt, source);
        if (!writeVersion(run, source, VersionName(storePath, highest + 1), sourceTime, batched))
            return fail(run, kErrorAt, source);
        index->noteVersion(name, highest + 1, sourceTime);
        if (batched)
            return CopyOutcome::Written;
    }
    ++run.filesWritten;
    logSaved(run, source);
    return CopyOutcome::Written;
}

void backupFile(StoreRun& run, const std::string& sourceFolder, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original, std::optional<StoreDirIndex>& index,
                const LocalDateTime* listedTime, bool batched)
{
    const std::string source = joinPath(sourceFolder, relative);
    if (IsExcluded(source, run.exclusions))
        return;
    copyOne(run, source, joinPath(storeFolder, relative), newestOnly, original, index, listedTime, batched);
    if (batched && run.pending.full())
        run.pending.flush();
}

bool isStoreRoot(const StoreRun& run, const std::string& folder)
{
    return !run.storeRoot.empty() && withoutTrailingSeparators(folder) == run.storeRoot;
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
                const std::string& storeFolder, bool newestOnly, bool original)
{
    const std::string folder = relative.empty() ? sourceRoot : joinPath(sourceRoot, relative);
    if (IsExcluded(folder, run.exclusions))
        return;
    auto listing = fileSystem().listDir(folder, true);
    if (!listing) {
        run.ctx.logLine("FEHLER bei " + joinPath(folder, "*.*"));
        ++run.foldersFailed;
        return;
    }
    // Built when the first file of this folder needs it, dropped on return:
    // one store listing per folder level.
    std::optional<StoreDirIndex> index;
    for (const DirEntry& e : *listing) {
        if (run.ctx.aborted())
            break;
        const std::string childRelative = relative + kPathSep + e.name;
        switch (e.kind) {
        case FileKind::File:
            backupFile(run, sourceRoot, childRelative, storeFolder, newestOnly, original, index, &e.modTime, true);
            break;
        case FileKind::Directory:
            if (e.isSymlink || isStoreRoot(run, joinPath(folder, e.name)))
                break;
            backupTree(run, sourceRoot, childRelative, storeFolder, newestOnly, original);
            break;
        case FileKind::Missing:
            // Gone between the listing and its date: it reads as a folder
            // and ends with that folder's listing error line. A dangling
            // link has nothing to save.
            if (!e.isSymlink)
                backupTree(run, sourceRoot, childRelative, storeFolder, newestOnly, original);
            break;
        case FileKind::Other:
            break;  // FIFOs, sockets, devices
        }
    }
}

}  // namespace

void BackupTree(StoreRun& run, const std::string& sourceRoot, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original)
{
    backupTree(run, sourceRoot, relative, storeFolder, newestOnly, original);
    // Everything this walk wrote is in place (and logged) when it returns.
    run.pending.flush();
}

void BackupFile(StoreRun& run, const std::string& sourceFolder, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original)
{
    std::optional<StoreDirIndex> index;
    backupFile(run, sourceFolder, relative, storeFolder, newestOnly, original, index, nullptr, false);
}

CopyOutcome CopyVersioned(StoreRun& run, const std::string& source, const std::string& storePath, bool newestOnly,
                          bool original)
{
    std::optional<StoreDirIndex> index;
    return copyOne(run, source, storePath, newestOnly, original, index, nullptr);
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
    run.storeRoot = withoutTrailingSeparators(absolutePath(storeRoot));
    const FileKind kind = fileSystem().kind(m.path);
    if (kind == FileKind::Directory || kind == FileKind::Missing) {
        BackupTree(run, m.path, std::string(), StoreFolderFor(storeRoot, m.path), m.newestOnly, m.original);
        return;
    }
    if (kind == FileKind::Other) {
        // A FIFO or device named in the list: reading it could block.
        fail(run, kErrorAt, m.path);
        return;
    }
    std::string folder = parentPath(m.path);
    if (!folder.empty() && folder.back() != kPathSep)
        folder.push_back(kPathSep);
    BackupFile(run, folder, fileNamePart(m.path), StoreFolderFor(storeRoot, folder), m.newestOnly, m.original);
}

}  // namespace tessaro
