// Verifying a store: the folder walk on the caller's thread, the checks on
// worker threads.

#include "store/store_verify.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "store/body_codec.h"
#include "store/compression.h"
#include "store/store_paths.h"
#include "store/versioned_copy.h"
#include "system/file_lock.h"
#include "system/file_system.h"

namespace tessaro {

namespace {

// Large blocks keep zlib's and the file system's per-call cost small; each
// worker holds three of them.
constexpr std::size_t kBlock = 1024 * 1024;

// Reasons set by Checker; fail keeps only the first one per file, so a later failure never
// replaces these.
const char* const kNotInflatable = "Datei lässt sich nicht entpacken (beschädigt oder falscher Schlüssel)";
const char* const kTruncated = "Datei ist unvollständig (komprimierter Inhalt bricht ab)";
const char* const kTrailing = "Daten nach dem Ende des komprimierten Inhalts";

// One store file to read, collected by Walk on the caller's thread and handed to the workers by
// index.
struct Job {
    std::string path;
    VerifyKind kind = VerifyKind::Version;
    std::uint64_t size = 0;     // from the listing: for the progress only
    LocalDateTime modTime;      // from the listing, DOS resolution
    // Set only for the newest content of a source: the highest member of a series, a single
    // version file given as a root, or any copy when the request compares; Checker then opens the
    // source.
    bool compare = false;
};

// The source file a store file holds the newest content of; "" when the
// name does not lead back to one.
std::string sourceOf(const Job& job)
{
    // Version files follow the space rule over their whole path, so "¯" goes back to blanks after
    // the reader's rule; copies lie under the root as written and are decoded without
    // DecodeSpaces.
    if (job.kind == VerifyKind::Version)
        return DecodeSpaces(DecodeStorePath(job.path));
    // The reader's rule would cut a plain name ending in ".bkz" short.
    if (job.path.size() >= 4 && job.path.compare(job.path.size() - 4, 4, ".bkz") == 0)
        return {};
    return DecodeStorePath(job.path);
}

// The decipher pattern: the negated key repeated over a block plus one key
// length, so that a block starting at any key position is one byte-wise
// addition. Built once, read by every worker.
class Decipher {
public:
    // Pattern byte i is 256 minus key[i mod length]; adding it subtracts the key byte modulo 256,
    // e.g. key byte 3 gives 253, and cipher byte 10 + 253 = 263 wraps to 7.
    explicit Decipher(const std::vector<std::uint8_t>& key) : m_length(key.size())
    {
        // Empty key: no pattern and active() is false; apply must then not be called, as it
        // reduces modulo a zero length.
        if (key.empty())
            return;
        // One extra key length lets a block of up to kBlock bytes start at any position below the
        // key length and still stay inside the pattern.
        m_pattern.resize(kBlock + key.size());
        for (std::size_t i = 0; i < m_pattern.size(); ++i)
            m_pattern[i] = static_cast<unsigned char>(256 - key[i % key.size()]);
    }
    bool active() const { return m_length > 0; }
    // Block of at most kBlock bytes at key position `pos`; returns the next position.
    std::size_t apply(unsigned char* __restrict d, std::size_t n, std::size_t pos) const
    {
        const unsigned char* __restrict k = m_pattern.data() + pos;
        for (std::size_t i = 0; i < n; ++i)
            d[i] = static_cast<unsigned char>(d[i] + k[i]);
        // The key position of the byte after the block, e.g. length 7, pos 5, n 10: (5 + 10 % 7) %
        // 7 = 1, as byte 15 lies at 15 % 7 = 1.
        return (pos + n % m_length) % m_length;
    }

private:
    std::vector<unsigned char> m_pattern;
    std::size_t m_length;
};

// Reads up to n bytes, as many as the file gives until its end.
Result<std::size_t> readFull(InputFile& in, unsigned char* buf, std::size_t n)
{
    // Short reads are retried; a zero read ends the loop, so the count is below n only at the end
    // of the file.
    std::size_t have = 0;
    while (have < n) {
        auto got = in.read(buf + have, n - have);
        if (!got)
            return got.error();
        if (*got == 0)
            break;
        have += *got;
    }
    return have;
}

// The source side of a comparison: the bytes of the store file's content
// are fed in as they come and matched against the source's.
class SourceMatch {
public:
    // buf is a kBlock buffer owned by the Checker (m_src); the match reads through it and must not
    // outlive it.
    SourceMatch(std::unique_ptr<InputFile> in, unsigned char* buf) : m_in(std::move(in)), m_buf(buf) {}

    // False (and from then on) once a byte differs, the source ends early
    // or cannot be read.
    bool feed(const unsigned char* data, std::size_t n)
    {
        // The content is taken in slices of at most kBlock, and the same count is read from the
        // source; once a slice differs, the rest is dropped without reading.
        while (m_same && n > 0) {
            const std::size_t want = std::min(n, kBlock);
            auto got = readFull(*m_in, m_buf, want);
            // A short read means the source ended before the store content did.
            if (!got || *got != want || std::memcmp(m_buf, data, want) != 0)
                m_same = false;
            data += want;
            n -= want;
        }
        return m_same;
    }
    // At the end of the content: the source must end too.
    bool finish()
    {
        if (m_same) {
            unsigned char probe;
            auto got = m_in->read(&probe, 1);
            // The source must give zero bytes now; one more byte or a read error makes it differ.
            m_same = got && *got == 0;
        }
        return m_same;
    }

private:
    std::unique_ptr<InputFile> m_in;
    unsigned char* m_buf;
    bool m_same = true;
};

// One worker: its own inflate stream and buffers.
class Checker {
public:
    // Each worker has its own Checker, so the inflater and both kBlock buffers are never shared;
    // the decipher pattern and the stop flag are shared and only read.
    Checker(const Decipher& decipher, const std::atomic<bool>& stop)
        : m_decipher(decipher),
          m_stop(stop),
          m_in(new unsigned char[kBlock]),
          m_src(new unsigned char[kBlock])
    {
    }

    // False when the check was cut by the stop flag (the item is then not
    // reported).
    bool check(const Job& job, VerifyItem& item)
    {
        item.path = job.path;
        item.kind = job.kind;
        // A file that cannot be opened is a reported item (true), not a stop.
        auto opened = fileSystem().openRead(job.path);
        if (!opened) {
            fail(item, opened.error().describe());
            return true;
        }
        std::unique_ptr<InputFile> in = std::move(*opened);
        std::optional<SourceMatch> match;
        // When openSource gives nothing (no source, or dated otherwise), the comparison stays
        // NotCompared and is no error.
        if (job.compare)
            match = openSource(job, item);
        // Plain copies are only read to the end; ended starts true for them so the truncation test
        // after the loop passes.
        const bool compressed = job.kind != VerifyKind::PlainCopy;
        if (compressed && !m_inflater.start()) {
            fail(item, "Entpacken kann nicht beginnen");
            return true;
        }
        std::size_t keyPos = 0;
        bool ended = !compressed;
        for (;;) {
            // Polled once per block; relaxed order suffices as the flag only has to be seen
            // eventually, and a cut check returns false so the worker drops the item.
            if (m_stop.load(std::memory_order_relaxed))
                return false;
            auto got = in->read(m_in.get(), kBlock);
            if (!got) {
                fail(item, got.error().describe());
                return true;
            }
            if (*got == 0)
                break;
            // Raw store bytes, before deciphering; the progress share and the summary count these.
            item.bytes += *got;
            if (!compressed) {
                if (match)
                    match->feed(m_in.get(), *got);
                continue;
            }
            // More blocks after the stream ended in an earlier block are data past its end.
            if (ended) {
                fail(item, kTrailing);
                return true;
            }
            // The key position runs on across blocks, so the block boundaries do not shift the
            // key.
            if (m_decipher.active())
                keyPos = m_decipher.apply(m_in.get(), *got, keyPos);
            // Inflated output goes straight into the comparison and always returns success, so the
            // inflater never reports OutputFailed through it.
            const BodyOutput compare = [&match](unsigned char* data, std::size_t n) -> Status {
                if (match)
                    match->feed(data, n);
                return {};
            };
            switch (m_inflater.inflate(m_in.get(), *got, compare, nullptr)) {
            case BodyInflateStream::Step::More:
                break;
            case BodyInflateStream::Step::Ended:
                // Any block still to come is caught as trailing data at the top of the next turn.
                ended = true;
                break;
            case BodyInflateStream::Step::Trailing:
                fail(item, kTrailing);
                return true;
            case BodyInflateStream::Step::NoMemory:
                fail(item, "Entpacken fehlgeschlagen (kein Speicher)");
                return true;
            case BodyInflateStream::Step::Corrupt:
            case BodyInflateStream::Step::OutputFailed:  // comparing does not fail
                fail(item, kNotInflatable);
                return true;
            }
        }
        // The file ended before its zlib stream did: cut short.
        if (!ended) {
            fail(item, kTruncated);
            return true;
        }
        // Reached only when the store file itself is sound; a differing source becomes the item's
        // problem and an error.
        if (match) {
            if (match->finish()) {
                item.comparison = VerifyComparison::Same;
            } else {
                item.comparison = VerifyComparison::Differs;
                fail(item, verifytext::kDiffers);
            }
        }
        return true;
    }

private:
    // Keeps the first problem only, so a comparison result never hides a read or inflate failure.
    static void fail(VerifyItem& item, std::string problem)
    {
        if (item.ok) {
            item.ok = false;
            item.problem = std::move(problem);
        }
    }

    // The source when it still carries the date the store file has; else
    // nothing is compared.
    std::optional<SourceMatch> openSource(const Job& job, VerifyItem& item)
    {
        // Without a name that leads back to a source, or without a store date, nothing is
        // compared.
        const std::string source = sourceOf(job);
        if (source.empty() || job.modTime.isZero())
            return std::nullopt;
        auto in = fileSystem().openRead(source);
        if (!in)
            return std::nullopt;
        auto state = (*in)->state();
        // The source's date is reduced to DOS resolution to match the listing's; a source dated
        // otherwise, e.g. changed since the backup, is not compared.
        if (!state || state->modTime.isZero() || state->modTime.toDosResolution() != job.modTime)
            return std::nullopt;
        item.source = source;
        // The match reads through m_src, this Checker's second buffer.
        return SourceMatch(std::move(*in), m_src.get());
    }

    const Decipher& m_decipher;
    const std::atomic<bool>& m_stop;
    BodyInflateStream m_inflater;
    std::unique_ptr<unsigned char[]> m_in;
    std::unique_ptr<unsigned char[]> m_src;
};

// The walk over the roots: jobs for the workers, and the items that need no
// reading (leftovers, orphaned series, folders that cannot be listed).
class Walk {
public:
    // Runs entirely on the caller's thread before any worker starts; jobs and found are read only
    // after the walk.
    Walk(const VerifyRequest& request, const RunContext& ctx) : m_request(request), m_ctx(ctx) {}

    std::vector<Job> jobs;
    std::vector<VerifyItem> found;

    // A root is either one store file to check, or a folder walked with an explicit stack.
    void root(const std::string& path)
    {
        const FileKind kind = fileSystem().kind(path);
        if (kind == FileKind::File && AtomicFile::isTempName(fileNamePart(path))) {
            leftover(path);
            return;
        }
        if (kind == FileKind::File) {
            const auto t = fileSystem().modTime(path);
            const auto size = fileSystem().fileSize(path);
            // A failed date or size query gives zero values; a zero date disables the comparison
            // and the size only weighs the progress.
            file(path, fileNamePart(path), t ? *t : LocalDateTime{}, size ? *size : 0, false);
            // A single version file stands for the newest state of its source.
            if (m_request.compare)
                jobs.back().compare = true;
            return;
        }
        // pending is a stack, so the last folder found is listed next; an abort stops the walk
        // between folders, and events are pumped after each one.
        std::vector<std::string> pending{path};
        while (!pending.empty() && !m_ctx.aborted()) {
            const std::string dir = std::move(pending.back());
            pending.pop_back();
            // Only the store root's own lock file is skipped, not one with that name in a
            // subfolder.
            folder(dir, dir == m_request.storeRoot, pending);
            m_ctx.processEvents();
        }
    }

private:
    // Per base name within one folder: whether 00001 exists and which job holds the highest
    // number; highestJob -1 means none seen yet.
    struct Series {
        bool hasFirst = false;
        int highest = 0;
        long highestJob = -1;
    };

    void leftover(const std::string& path)
    {
        VerifyItem item;
        item.path = path;
        item.kind = VerifyKind::Leftover;
        item.ok = false;
        item.problem = verifytext::kLeftover;
        found.push_back(std::move(item));
    }

    void notAFile(const std::string& path, const DirEntry& e)
    {
        VerifyItem item;
        item.path = path;
        item.kind = VerifyKind::NotAFile;
        item.ok = false;
        item.problem = e.isSymlink                         ? verifytext::kLinkNotVersion
                       : e.kind == FileKind::Directory ? verifytext::kFolderNotVersion
                                                       : verifytext::kSpecialNotVersion;
        found.push_back(std::move(item));
    }

    void folder(const std::string& dir, bool isStoreRoot, std::vector<std::string>& pending)
    {
        auto listed = fileSystem().listDir(dir, true);
        // A folder that cannot be listed becomes one Folder item and its content is not walked.
        if (!listed) {
            VerifyItem item;
            item.path = dir;
            item.kind = VerifyKind::Folder;
            item.ok = false;
            item.problem = listed.error().describe();
            found.push_back(std::move(item));
            return;
        }
        // Per folder, because a version name is its store path plus a suffix, so a series lies
        // within one folder.
        std::map<std::string, Series> series;
        for (const DirEntry& e : *listed) {
            const std::string path = joinPath(dir, e.name);
            // tessaro writes versions as regular files only: anything else
            // under such a name stands where a version should be.
            const bool versionName = ParseVersionName(e.name).has_value();
            // A folder under a version name is reported and still walked below; a link under one
            // is reported and not followed.
            if (versionName && (e.isSymlink || e.kind != FileKind::File))
                notAFile(path, e);
            if (e.isSymlink)
                continue;
            if (e.kind == FileKind::Directory) {
                pending.push_back(path);
                continue;
            }
            if (e.kind != FileKind::File)
                continue;
            if (isStoreRoot && e.name == kStoreLockName)
                continue;
            if (AtomicFile::isTempName(e.name)) {
                leftover(path);
                continue;
            }
            // Five non-digit characters count as number 1 but never as the first version: hasFirst
            // needs the digits 00001.
            if (const auto v = ParseVersionName(e.name)) {
                Series& s = series[std::string(v->base)];
                if (v->numeric && v->number == 1)
                    s.hasFirst = true;
                // Taken before file() appends, so the index names this file's job.
                const long index = static_cast<long>(jobs.size());
                file(path, e.name, e.modTime, e.size, true);
                // Ties keep the first listed; e.g. 00001, 00003, 00002 in that order give highest
                // 3 at the second job.
                if (s.highestJob < 0 || v->number > s.highest) {
                    s.highest = v->number;
                    s.highestJob = index;
                }
                continue;
            }
            file(path, e.name, e.modTime, e.size, false);
        }
        // The map yields orphan items in base-name order.
        for (const auto& [base, s] : series) {
            if (!s.hasFirst) {
                VerifyItem item;
                item.path = joinPath(dir, base);
                item.kind = VerifyKind::OrphanSeries;
                item.ok = false;
                item.problem = verifytext::kOrphan;
                found.push_back(std::move(item));
            }
            // Only the highest version is compared; older ones hold earlier states of the source.
            if (m_request.compare && s.highestJob >= 0)
                jobs[static_cast<std::size_t>(s.highestJob)].compare = true;
        }
    }

    void file(const std::string& path, const std::string& name, const LocalDateTime& modTime, std::uint64_t size,
              bool version)
    {
        Job job;
        job.path = path;
        job.size = size;
        job.modTime = modTime;
        // Even with version false a parsing name makes a Version job, as when a single version
        // file is given as a root.
        if (version || ParseVersionName(name)) {
            job.kind = VerifyKind::Version;
        } else {
            // The "*:" entries tell compressed copies by their path; every copy is compared when
            // the request compares, as a copy is the only content of its source.
            const bool compressed = m_request.kinds.holdsVersionBody(path);
            job.kind = compressed ? VerifyKind::CompressedCopy : VerifyKind::PlainCopy;
            job.compare = m_request.compare;
        }
        jobs.push_back(std::move(job));
    }

    const VerifyRequest& m_request;
    const RunContext& m_ctx;
};

}  // namespace

VerifyRequest verifyRequestFor(const std::string& storeRoot, const std::string& folder, const std::string& key,
                               const std::vector<std::string>& entries, bool compare)
{
    VerifyRequest r;
    r.storeRoot = storeRoot;
    r.key = key;
    r.compare = compare;
    // A given folder replaces the whole store; StoreRoots adds its "¯" form when the folder holds
    // a blank.
    r.roots = folder.empty() ? StoreRoots(storeRoot) : StoreRoots(folder);
    r.kinds = StoreFileKinds(entries);
    return r;
}

Result<VerifySummary> VerifyStore(const VerifyRequest& request, const RunContext& ctx,
                                  const std::function<void(const VerifyItem&)>& onItem)
{
    std::vector<std::string> roots;
    // Roots that are neither folder nor file are dropped, as are repeats, so no tree is read
    // twice.
    for (const std::string& r : request.roots) {
        const FileKind k = fileSystem().kind(r);
        if ((k == FileKind::Directory || k == FileKind::File)
            && std::find(roots.begin(), roots.end(), r) == roots.end())
            roots.push_back(r);
    }
    if (roots.empty())
        return Error{ErrorCode::NotFound, verifytext::kNoStore + (request.roots.empty() ? std::string() : request.roots.front()),
                     request.roots.empty() ? std::string() : request.roots.front()};

    // A run working on the store meanwhile has its ".tessaro-part" files
    // open and renames versions into place: the check would report them.
    // Holding the store's lock keeps runs out (they refuse at once); a
    // store where no lock file can be made (read-only) is checked as it is.
    FileLock storeLock;
    // storeLock lives until VerifyStore returns, over the walk and all workers; only Busy refuses,
    // any other state goes on unlocked.
    if (!request.storeRoot.empty() && fileSystem().kind(request.storeRoot) == FileKind::Directory) {
        storeLock = FileLock::tryLock(joinPath(request.storeRoot, kStoreLockName));
        if (storeLock.state() == FileLock::State::Busy)
            return Error{ErrorCode::Invalid, verifytext::kStoreBusy + request.storeRoot + verifytext::kStoreBusyTail,
                         request.storeRoot};
    }

    VerifySummary summary;
    // Leftovers, orphan series, unlistable folders and misnamed non-files count as errors but not
    // as files read.
    const auto report = [&](const VerifyItem& item) {
        if (!item.ok)
            ++summary.errors;
        if (item.kind != VerifyKind::Leftover && item.kind != VerifyKind::OrphanSeries
            && item.kind != VerifyKind::Folder && item.kind != VerifyKind::NotAFile) {
            ++summary.files;
            summary.bytes += item.bytes;
        }
        if (item.comparison != VerifyComparison::NotCompared)
            ++summary.compared;
        if (onItem)
            onItem(item);
    };

    Walk walk(request, ctx);
    for (const std::string& r : roots)
        walk.root(r);
    // Items from the walk are reported before any file check; an abort during the walk returns
    // here without starting a worker.
    for (const VerifyItem& item : walk.found)
        report(item);
    if (ctx.aborted()) {
        summary.aborted = true;
        return summary;
    }

    const std::vector<Job>& jobs = walk.jobs;
    std::uint64_t totalBytes = 0;
    // From the listing sizes; used only for the progress share.
    for (const Job& j : jobs)
        totalBytes += j.size;

    const Decipher decipher(cipherKeyBytes(request.key));
    std::atomic<bool> stop{false};
    // Workers take jobs by atomic increment, so each job is checked at most once, in no fixed
    // order.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<VerifyItem> done;
    unsigned running = 0;

    const unsigned wanted = std::max(1u, request.threads);
    // No more workers than jobs, and at least one: e.g. threads 4 with 3 jobs gives 3 workers; 0
    // jobs gives 1 worker that exits at once, so running reaches 0.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(wanted, std::max<std::size_t>(jobs.size(), 1)));
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set before any thread starts, so the collector cannot see 0 before the workers have run.
        running = count;
    }
    for (unsigned w = 0; w < count; ++w) {
        workers.emplace_back([&] {
            Checker checker(decipher, stop);
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= jobs.size() || stop.load())
                    break;
                VerifyItem item;
                // A check cut by the stop flag ends this worker without reporting the item.
                if (!checker.check(jobs[i], item))
                    break;
                std::lock_guard<std::mutex> lock(mutex);
                done.push_back(std::move(item));
                wake.notify_one();
            }
            // The last worker to leave wakes the collector so it can finish.
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            wake.notify_one();
        });
    }

    std::uint64_t bytesDone = 0;
    int shownPercent = -1;
    for (;;) {
        std::deque<VerifyItem> batch;
        bool finished = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits at most 50 ms so events and the abort flag are served even while no file
            // finishes; the batch is taken under the lock and reported outside it.
            wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return !done.empty() || running == 0; });
            batch.swap(done);
            // Read under the same lock as the swap: each worker pushes its items before it counts
            // down, so once running is 0 every item is in this batch.
            finished = running == 0;
        }
        for (const VerifyItem& item : batch) {
            bytesDone += item.bytes;
            if (ctx.showsStatus())
                ctx.setStatus(verifytext::kStatus + item.path);
            report(item);
        }
        if (ctx.progress && totalBytes > 0) {
            // Capped at 100 because item bytes are bytes actually read and may exceed the listed
            // sizes; e.g. 150 of 200 bytes gives 75.
            const int percent = static_cast<int>(std::min<std::uint64_t>(100, bytesDone * 100 / totalBytes));
            if (percent != shownPercent) {
                ctx.progress->setPosition(percent);
                shownPercent = percent;
            }
        }
        if (finished)
            break;
        ctx.processEvents();
        // The abort is passed on once; workers see it after their current block.
        if (!stop.load() && ctx.aborted())
            stop.store(true);
    }
    for (std::thread& t : workers)
        t.join();
    summary.aborted = stop.load();
    // The progress is reset once the check is over.
    if (ctx.progress)
        ctx.progress->setPosition(0);
    return summary;
}

Result<VerifySummary> VerifyStoreIntoLog(const VerifyRequest& request, const RunContext& ctx)
{
    ctx.logLine(verifytext::kLogStart);
    std::string roots;
    for (const std::string& r : request.roots)
        roots += (roots.empty() ? "" : ", ") + r;
    ctx.logLine(formatGerman(ctx.now()) + "  " + roots);
    // Only failed items reach the log; sound files are just counted.
    auto summary = VerifyStore(request, ctx, [&ctx](const VerifyItem& item) {
        if (!item.ok)
            ctx.logLine("FEHLER: " + item.path + ": " + item.problem);
    });
    if (!summary) {
        ctx.logLine("FEHLER: " + summary.error().message);
        ctx.setStatus(summary.error().message);
        return summary;
    }
    const std::string line = verifySummaryLine(*summary);
    ctx.logLine(line);
    // The banner again closes the block in the log.
    ctx.logLine(verifytext::kLogStart);
    ctx.setStatus(line);
    return summary;
}

std::string verifySummaryLine(const VerifySummary& s)
{
    // "Datei" only for exactly one file, "Dateien" otherwise, including zero.
    std::string line = "geprüft: " + std::to_string(s.files) + (s.files == 1 ? " Datei, " : " Dateien, ")
                       + std::to_string(s.bytes) + " Bytes, " + std::to_string(s.errors) + " Fehler";
    if (s.compared > 0)
        line += ", " + std::to_string(s.compared) + " mit der Quelle verglichen";
    if (s.aborted)
        line += " - abgebrochen";
    return line;
}

}  // namespace tessaro
