#include "restore/restore_engine.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <unordered_map>
#include <random>

#include "sets/set_file.h"
#include "store/key_stream.h"
#include "store/ordered_pipeline.h"
#include "store/store_paths.h"
#include "system/file_system.h"
#include "system/host.h"

namespace tessaro {

namespace restoretext {

std::string replaceQuestion(const std::string& target)
{
    return "Datei " + target + " ersetzen?";
}

std::string notRestoredLine(const std::string& path)
{
    return std::string(kErrorPrefix) + path + kNotRestored;
}

}  // namespace restoretext

namespace {

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

constexpr std::string_view kFirstSuffix = ".00001.bkz";

bool isSep(char c, bool windowsRules)
{
    return c == '/' || (windowsRules && c == '\\');
}

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

Error unsafe(const std::string& message, const std::string& path)
{
    return Error{ErrorCode::Unsafe, message, path};
}

// What the walk reports, in its order: at once, or after the versions
// the workers still restore before it.
template <class F>
void inOrder(RestoreRun& run, F&& report)
{
    if (run.pipeline)
        run.pipeline->addNote(std::forward<F>(report));
    else
        report();
}

// "Written": shown in the status line and appended to the log.
void writeLineNow(const RestoreRun& run, const std::string& line)
{
    run.ctx.setStatus(line);
    run.ctx.logLine(line);
}

void writeLine(RestoreRun& run, const std::string& line)
{
    inOrder(run, [&run, line] { writeLineNow(run, line); });
}

void failNow(RestoreRun& run, const std::string& linePath, const Error& why)
{
    if (why.code == ErrorCode::DateNotKept && !run.datesNotKeptNoted) {
        run.datesNotKeptNoted = true;
        writeLineNow(run, restoretext::kDatesNotKept + parentPath(why.path));
    }
    writeLineNow(run, restoretext::notRestoredLine(linePath));
    ++run.failed;
    if (run.onError)
        run.onError(why);
}

void fail(RestoreRun& run, const std::string& linePath, const Error& why)
{
    inOrder(run, [&run, linePath, why] { failNow(run, linePath, why); });
}

// Before a target is looked at: a worker that still writes it ends first.
void settle(RestoreRun& run, const std::string& target)
{
    if (run.pipeline && run.targetsInFlight.count(target))
        run.pipeline->finishAll();
}

LocalDateTime dateFromText(std::string_view text)
{
    if (text.empty())
        return {};
    const auto t = parseGerman(text);
    return t ? *t : LocalDateTime{};
}

// The permission bits a restored file gets: those of the file it replaces,
// exactly; for a new file what the store allows (the version's folder,
// which mirrors its source folder, and the version file itself), never more
// than 0644. Hosts without such bits ignore them.
CreateMode restoredMode(const std::string& target, const std::string& storeFile)
{
    if (fileSystem().kind(target) == FileKind::File && !fileSystem().isSymlink(target))
        if (const auto bits = fileSystem().permissionBits(target))
            return CreateMode::exactly(*bits);
    std::uint32_t bits = 0644;
    if (const auto folder = fileSystem().permissionBits(parentPath(storeFile)))
        bits &= *folder;
    if (const auto file = fileSystem().permissionBits(storeFile))
        bits &= *file;
    return CreateMode::atMost(bits);
}

// ReadVersion into the final target (no further decoding).
int restoreVersionTo(const std::string& versionFile, const std::string& target, const std::string& key,
                     const RunContext& ctx, const std::string& dateText, Error* why)
{
    const Status s = theZip().ReadVersion(versionFile, target, key, dateFromText(dateText), ctx,
                                          restoredMode(target, versionFile));
    if (!s) {
        if (why)
            *why = s.error();
        return -1;
    }
    return 0;
}

// What two targets are compared as: on Windows without regard to ASCII
// case, as its file systems name files.
std::size_t targetKey(const std::string& target)
{
    std::string key = target;
    if (kWindowsHost)
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    return std::hash<std::string>{}(key);
}

// The target of an entry, refused when unsafe, not absolute here, or shared
// with another store file of this restore.
Result<std::string> checkedTarget(const RestoreRun& run, const std::string& storeFile, const std::string& newFolder,
                                  const std::string& root, bool versioned)
{
    auto target = RestoreTarget(storeFile, newFolder, root, versioned);
    if (!target)
        return target;
    if (!isAbsoluteHostPath(*target))
        return unsafe("Zielpfad ist kein vollständiger Pfad dieses Rechners", *target);
    if (run.sharedTargets.count(targetKey(*target)))
        return Error{ErrorCode::Exists, restoretext::kSameTarget, *target};
    return target;
}

// Whether the walk restores `name` on its own, and as what: a series through
// its 00001 file (versioned target), or a plain name.
std::optional<bool> restoredAsVersioned(const std::string& name)
{
    if (AtomicFile::isTempName(name))
        return std::nullopt;
    if (const auto v = ParseVersionName(name))
        return endsWith(name, kFirstSuffix) ? std::optional<bool>(true) : std::nullopt;
    return endsWith(name, ".bkz") ? std::nullopt : std::optional<bool>(false);
}

// The targets of everything below `dir`, counted, so that two store files
// that decode to one target ("a§b" and "ab", a plain "a b" and a series
// "a¯b") are both reported instead of one replacing the other.
void countTargets(const std::string& dir, const std::string& newFolder, const std::string& root,
                  std::unordered_map<std::size_t, unsigned>& counts, const RunContext& ctx)
{
    auto listing = fileSystem().listDir(dir, false);
    if (!listing)
        return;
    for (const DirEntry& e : *listing) {
        if (e.isSymlink || ctx.aborted())
            continue;
        const std::string full = joinPath(dir, e.name);
        if (e.kind == FileKind::Directory) {
            countTargets(full, newFolder, root, counts, ctx);
            continue;
        }
        if (e.kind != FileKind::File)
            continue;
        const auto versioned = restoredAsVersioned(e.name);
        if (!versioned)
            continue;
        if (auto target = RestoreTarget(full, newFolder, root, *versioned))
            ++counts[targetKey(*target)];
    }
}

// The folder the user chose to restore into: the new folder, else the
// source folder of the restore root, else (one file) the target's folder.
std::string chosenBase(const std::string& newFolder, const std::string& root, const std::string& target)
{
    std::string base = newFolder;
    if (base.empty() && !root.empty())
        base = DecodeStoreDir(root);
    if (base.empty())
        base = parentPath(target);
    while (base.size() > 1 && (base.back() == '/' || base.back() == kPathSep))
        base.pop_back();
    return base;
}

bool isBelow(const std::string& path, const std::string& base)
{
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0
           && (path[base.size()] == '/' || path[base.size()] == kPathSep || base.back() == '/'
               || base.back() == kPathSep);
}

// Before the first file goes into a folder below the chosen target: no
// component between the target and the file may be a link (tessaro never
// makes one, so it leads where the user did not choose), and leftovers of
// an interrupted restore (".tessaro-part", regular files only) go. Each
// folder is prepared once per restore.
Status prepareTarget(RestoreRun& run, const std::string& target, const std::string& base)
{
    if (fileSystem().isSymlink(target))
        return unsafe("Verknüpfung im Ziel wird nicht verfolgt", target);
    const std::string folder = parentPath(target);
    if (run.preparedFolders.count(folder))
        return {};
    for (std::string p = folder; isBelow(p, base) && !run.preparedFolders.count(p); p = parentPath(p))
        if (fileSystem().isSymlink(p))
            return unsafe("Verknüpfung im Ziel wird nicht verfolgt", p);
    if (auto listing = fileSystem().listDir(folder, false)) {
        for (const DirEntry& e : *listing)
            if (e.kind == FileKind::File && !e.isSymlink && AtomicFile::isTempName(e.name))
                (void)fileSystem().removeFile(joinPath(folder, e.name));
    }
    run.preparedFolders.insert(folder);
    return {};
}

// Asks before replacing an existing target; true: go ahead.
bool mayReplace(const RestoreRun& run, const std::string& target)
{
    if (!run.ask || fileSystem().kind(target) == FileKind::Missing)
        return true;
    return run.askReplace && run.askReplace(restoretext::replaceQuestion(target), restoretext::kReplaceTitle);
}

// The members of the version series in one folder listing, by base name.
using SeriesIndex = std::map<std::string, std::vector<VersionInfo>, std::less<>>;

Result<FoundVersion> datedFile(const std::string& file)
{
    auto date = fileSystem().modTime(file);
    if (!date)
        return date.error();
    return FoundVersion{file, *date, formatGerman(*date)};
}

// The version of the series of `first` that the run's mode takes; `series`
// is the series from the folder listing, when there is one.
Result<FoundVersion> chooseVersion(const RestoreRun& run, const std::string& first,
                                   const std::vector<VersionInfo>* series)
{
    if (run.mode == kVersionFirst) {
        // The 00001 file itself, whatever the dates of later versions.
        if (series)
            for (const VersionInfo& v : *series)
                if (v.path == first)
                    return FoundVersion{v.path, v.date, formatGerman(v.date)};
        return datedFile(first);
    }
    if (!series)
        return FindVersion(run.mode, first, run.moment);
    if (series->empty())
        return datedFile(first);
    const VersionInfo& v = (*series)[ChooseVersion(run.mode, *series, run.moment)];
    return FoundVersion{v.path, v.date, formatGerman(v.date)};
}

EntryResult restoreSeries(RestoreRun& run, const std::string& first, const std::string& newFolder,
                          const std::string& root, const std::vector<VersionInfo>* series)
{
    auto target = checkedTarget(run, first, newFolder, root, true);
    if (!target) {
        fail(run, first, target.error());
        return EntryResult::Failed;
    }

    auto found = chooseVersion(run, first, series);
    if (!found) {
        fail(run, first, found.error());
        return EntryResult::Failed;
    }
    const FoundVersion& chosen = *found;

    settle(run, *target);
    if (!mayReplace(run, *target)) {
        inOrder(run, [&run, line = restoretext::notRestoredLine(chosen.path)] {
            writeLineNow(run, line);
            ++run.declined;
        });
        return EntryResult::Declined;
    }
    if (Status ready = prepareTarget(run, *target, chosenBase(newFolder, root, *target)); !ready) {
        fail(run, chosen.path, ready.error());
        return EntryResult::Failed;
    }

    const std::string done = chosen.path + restoretext::kArrow + chosen.dateText + " " + *target;
    if (run.pipeline) {
        // What ReadVersion shows on this thread before it reads.
        if (!run.key.empty()) {
            run.ctx.setStatus("entschlüsseln: " + chosen.path);
            run.ctx.processEvents();
            CipherProgress busy(run.ctx.progress);
        }
        struct Outcome {
            Status status;
        };
        auto outcome = std::make_shared<Outcome>();
        run.targetsInFlight.insert(*target);
        run.pipeline->submit(
            [outcome, path = chosen.path, target = *target, key = run.key, date = dateFromText(chosen.dateText),
             mode = restoredMode(*target, chosen.path)](const std::atomic<bool>&) {
                TZIPLease zip;
                outcome->status = zip->ReadVersion(path, target, key, date, RunContext{}, mode);
            },
            [&run, outcome, path = chosen.path, target = *target, done] {
                run.targetsInFlight.erase(target);
                if (!outcome->status) {
                    failNow(run, path, outcome->status.error());
                    return;
                }
                writeLineNow(run, done);
                ++run.seriesRestored;
            });
        return EntryResult::Restored;
    }
    Error why;
    if (restoreVersionTo(chosen.path, *target, run.key, run.ctx, chosen.dateText, &why) != 0) {
        fail(run, chosen.path, why);
        return EntryResult::Failed;
    }
    writeLine(run, done);
    ++run.seriesRestored;
    return EntryResult::Restored;
}

// A "*:" copy: a version body under the plain name (blanks kept), restored
// as a version is, dated as the store file.
EntryResult restoreCompressedCopy(RestoreRun& run, const std::string& file, const std::string& newFolder,
                                  const std::string& root)
{
    auto target = checkedTarget(run, file, newFolder, root, false);
    if (!target) {
        fail(run, file, target.error());
        return EntryResult::Failed;
    }
    settle(run, *target);
    if (!mayReplace(run, *target)) {
        inOrder(run, [&run] { ++run.declined; });
        return EntryResult::Declined;
    }
    if (Status ready = prepareTarget(run, *target, chosenBase(newFolder, root, *target)); !ready) {
        fail(run, file, ready.error());
        return EntryResult::Failed;
    }
    auto dated = datedFile(file);
    if (!dated) {
        fail(run, file, dated.error());
        return EntryResult::Failed;
    }
    Error why;
    if (restoreVersionTo(file, *target, run.key, run.ctx, dated->dateText, &why) != 0) {
        fail(run, file, why);
        return EntryResult::Failed;
    }
    inOrder(run, [&run] { ++run.filesCopied; });
    return EntryResult::Copied;
}

EntryResult restorePlain(RestoreRun& run, const std::string& file, const std::string& newFolder,
                         const std::string& root)
{
    auto target = checkedTarget(run, file, newFolder, root, false);
    if (!target) {
        fail(run, file, target.error());
        return EntryResult::Failed;
    }
    settle(run, *target);
    if (!mayReplace(run, *target)) {
        inOrder(run, [&run] { ++run.declined; });
        return EntryResult::Declined;
    }
    if (Status ready = prepareTarget(run, *target, chosenBase(newFolder, root, *target)); !ready) {
        fail(run, file, ready.error());
        return EntryResult::Failed;
    }
    run.ctx.setStatus(*target);
    Error why;
    PlainCopy options;
    options.mode = restoredMode(*target, file);
    options.why = &why;
    const int r = RestoreCopy(file, *target, true, -1, {}, options);
    if (r != 0) {
        if (why.message.empty())
            why = Error{r == 2 ? ErrorCode::NotFound : ErrorCode::Io,
                        r == 2 ? "Datei kann nicht geöffnet werden" : "Ziel kann nicht geschrieben werden",
                        r == 2 ? file : *target};
        fail(run, file, why);
        return EntryResult::Failed;
    }
    inOrder(run, [&run] { ++run.filesCopied; });
    return EntryResult::Copied;
}

EntryResult restoreEntryOnce(RestoreRun& run, const std::string& storeFile, const std::string& newFolder,
                             const std::string& root, const SeriesIndex* index)
{
    try {
        const std::string name = fileNamePart(storeFile);
        if (AtomicFile::isTempName(name))
            return EntryResult::Skipped;
        const auto version = ParseVersionName(name);
        if (!version) {
            // The reader's rule cuts ten characters from any name ending in
            // ".bkz": "abcdefgh.bkz" would become "ab" and replace that.
            if (endsWith(name, ".bkz")) {
                fail(run, storeFile,
                     Error{ErrorCode::Invalid, "Name endet auf \".bkz\", ist aber keine Versionsdatei", storeFile});
                return EntryResult::Failed;
            }
            if (run.kinds.holdsVersionBody(storeFile))
                return restoreCompressedCopy(run, storeFile, newFolder, root);
            return restorePlain(run, storeFile, newFolder, root);
        }
        if (!endsWith(name, kFirstSuffix))
            return EntryResult::Skipped;
        const std::vector<VersionInfo>* series = nullptr;
        static const std::vector<VersionInfo> kNone;
        if (index) {
            const auto it = index->find(version->base);
            series = it != index->end() ? &it->second : &kNone;
        }
        return restoreSeries(run, storeFile, newFolder, root, series);
    } catch (const std::exception& e) {
        fail(run, storeFile, Error{ErrorCode::Io, e.what(), storeFile});
        return EntryResult::Failed;
    }
}

// One entry, then the window gets its turn.
EntryResult restoreEntry(RestoreRun& run, const std::string& storeFile, const std::string& newFolder,
                         const std::string& root, const SeriesIndex* index)
{
    const EntryResult r = restoreEntryOnce(run, storeFile, newFolder, root, index);
    if (r != EntryResult::Skipped)
        run.ctx.processEvents();
    return r;
}

void restoreTree(RestoreRun& run, const std::string& dir, const std::string& newFolder, const std::string& root)
{
    auto listing = fileSystem().listDir(dir, true);
    if (!listing) {
        fail(run, dir, listing.error());
        return;
    }
    std::vector<DirEntry>& entries = *listing;
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });

    // One listing serves the version choice of every series in the folder.
    SeriesIndex index;
    for (const DirEntry& e : entries) {
        if (e.kind != FileKind::File || e.isSymlink || AtomicFile::isTempName(e.name))
            continue;
        if (const auto v = ParseVersionName(e.name))
            index[std::string(v->base)].push_back({joinPath(dir, e.name), e.modTime});
    }
    for (auto& [base, series] : index)
        SortVersions(series);

    for (const DirEntry& e : entries) {
        const std::string full = joinPath(dir, e.name);
        try {
            if (AtomicFile::isTempName(e.name)) {
                // A leftover of an interrupted write: never a file of its own.
            } else if (e.isSymlink) {
                fail(run, full, unsafe("symbolische Verknüpfung im Sicherungsordner, nicht verfolgt", full));
            } else if (e.kind == FileKind::Directory) {
                restoreTree(run, full, newFolder, root);
            } else if (e.kind == FileKind::File) {
                restoreEntry(run, full, newFolder, root, &index);
            }
            // Anything else (a FIFO, a device, a file gone since the
            // listing) holds nothing to restore.
        } catch (const std::exception& ex) {
            fail(run, full, Error{ErrorCode::Io, ex.what(), full});
        }
        if (run.ctx.aborted()) {
            run.aborted = true;
            return;
        }
    }
}

}  // namespace

Result<std::string> TempFileName()
{
    auto dir = TempPath();
    if (!dir)
        return dir.error();
    static std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
        const std::string path = *dir + "~tm" + suffix + ".tmp";
        if (fileSystem().kind(path) != FileKind::Missing)
            continue;
        auto out = fileSystem().createFile(path, CreateMode::Private);
        if (!out)
            return out.error();
        if (auto s = (*out)->close(); !s)
            return s.error();
        return path;
    }
    return Error{ErrorCode::Io, "Temporäre Datei kann nicht angelegt werden", *dir};
}

bool SetFileDateFromText(const std::string& path, std::string_view dateText)
{
    const auto t = parseGerman(dateText);
    if (!t)
        return false;
    return static_cast<bool>(setModTimeChecked(path, *t));
}

int RestoreVersionFile(const std::string& versionFile, const std::string& target, const std::string& key,
                       const RunContext& ctx, const std::string& dateText, Error* why)
{
    return restoreVersionTo(versionFile, DecodeSpaces(target), key, ctx, dateText, why);
}

int RestoreCompressedCopy(const std::string& storeFile, const std::string& target, const std::string& key,
                          const RunContext& ctx, Error* why)
{
    auto dated = datedFile(storeFile);
    if (!dated) {
        if (why)
            *why = dated.error();
        return -1;
    }
    return restoreVersionTo(storeFile, target, key, ctx, dated->dateText, why);
}

Result<std::string> RestoreTarget(std::string_view storeFile, std::string_view newFolder, std::string_view root,
                                  bool versioned)
{
    const std::string source = DecodeStorePath(storeFile);
    if (source.empty())
        return Error{ErrorCode::Invalid, "Datei liegt in keiner Sicherung (kein \"$\" im Pfad)", std::string(storeFile)};
    // The cut path names another file (two deep files may meet on it).
    if (DecodeCutsPath(storeFile))
        return Error{ErrorCode::Invalid, restoretext::kPathCut, std::string(storeFile)};
    const bool windowsRules = kWindowsHost || isWindowsFormPath(source) || isWindowsFormPath(newFolder);

    std::size_t relStart = 0;
    if (!root.empty()) {
        const std::string rootSource = DecodeStoreDir(root);
        if (rootSource.empty())
            return Error{ErrorCode::Invalid, "Wiederherstellungspfad liegt in keiner Sicherung", std::string(root)};
        const bool below = source.size() > rootSource.size() && source.compare(0, rootSource.size(), rootSource) == 0
                           && (isSep(rootSource.back(), windowsRules) || isSep(source[rootSource.size()], windowsRules));
        if (!below)
            return unsafe("Zielpfad liegt nicht unter dem gewählten Sicherungsordner", source);
        relStart = rootSource.size();
    } else if (!newFolder.empty()) {
        return Error{ErrorCode::Invalid, "kein Wiederherstellungspfad für das neue Verzeichnis", std::string(storeFile)};
    }

    if (newFolder.empty()) {
        const std::string target = versioned ? DecodeSpaces(source) : source;
        if (hasDotComponent(target, windowsRules))
            return unsafe("Zielpfad enthält \".\" oder \"..\"", target);
        return target;
    }

    std::string rel = source.substr(relStart);
    if (versioned)
        rel = DecodeSpaces(rel);
    const std::size_t firstChar = [&] {
        std::size_t i = 0;
        while (i < rel.size() && isSep(rel[i], windowsRules))
            ++i;
        return i;
    }();
    rel.erase(0, firstChar);
    if (rel.empty())
        return unsafe("Zielpfad liegt nicht unter dem neuen Verzeichnis", std::string(newFolder));
    if (hasDotComponent(rel, windowsRules))
        return unsafe("Zielpfad enthält \".\" oder \"..\"", rel);

    std::string target(newFolder);
    if (!isSep(target.back(), windowsRules))
        target += isWindowsFormPath(newFolder) ? '\\' : kPathSep;
    return target + rel;
}

EntryResult RestoreEntry(RestoreRun& run, const std::string& storeFile, const std::string& newFolder,
                         const std::string& root)
{
    return restoreEntry(run, storeFile, newFolder, root, nullptr);
}

void RestoreTree(RestoreRun& run, const std::string& dir, const std::string& newFolder, const std::string& root)
{
    struct Release {
        RestoreRun& run;
        bool own = false;
        ~Release()
        {
            if (own) {
                run.pipeline.reset();
                run.targetsInFlight.clear();
            }
        }
    } release{run};
    if (run.workers > 1 && !run.pipeline) {
        // A waiting walk keeps the window alive; the workers never look at
        // the abort flag (a restore ends the entry at hand).
        run.pipeline = std::make_shared<OrderedPipeline>(run.workers, static_cast<std::size_t>(run.workers) * 4,
                                                         [&run] { run.ctx.processEvents(); });
        release.own = true;
    }
    try {
        // Targets that several store files share are known before the
        // first file is written.
        std::unordered_map<std::size_t, unsigned> counts;
        countTargets(dir, newFolder, root, counts, run.ctx);
        run.sharedTargets.clear();
        for (const auto& [key, n] : counts)
            if (n > 1)
                run.sharedTargets.insert(key);
        restoreTree(run, dir, newFolder, root);
        if (release.own)
            run.pipeline->finishAll();
    } catch (const std::exception& e) {
        if (release.own)
            run.pipeline->finishAll();
        fail(run, dir, Error{ErrorCode::Io, e.what(), dir});
    }
}

}  // namespace tessaro
