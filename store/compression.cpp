// The zlib wrapper TZIP and the file helpers built on it.

#include "store/compression.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "store/block_sink.h"
#include "store/body_codec.h"
#include "store/key_stream.h"
#include "store/worker_pool.h"
#include "system/file_system.h"

namespace tessaro {

namespace {

// Large blocks keep the per-call overhead of zlib and of the file system
// small; memory stays at two blocks whatever the file size.
constexpr std::size_t kBlock = 1024 * 1024;

const std::string kOverwriteTitle = "überschreiben?";

// Sources of at least this size are deflated in blocks of kBlock bytes, on
// several threads when the TZIP has helpers (docs/store-format.md); the
// bytes do not depend on how many threads there are. Smaller sources give
// exactly the bytes of one deflate pass, as ever.
constexpr std::uint64_t kBlocksFrom = 4ull * 1024 * 1024;
// Each block is deflated with the 32 KiB before it as its dictionary.
constexpr std::size_t kDictionary = 32 * 1024;

// One block of a large source, deflated on a helper thread into raw
// deflate data that ends on a byte boundary (or, for the last block, with
// the final block).
struct DeflateBlock {
    BodyDeflater kind = BodyDeflater::Zlib;
    std::vector<unsigned char> input;
    std::vector<unsigned char> dictionary;
    bool last = false;
    std::vector<unsigned char> output;
    bool failed = false;
    bool done = false;  // guarded by the owner's mutex
};

void deflateBlock(DeflateBlock& b)
{
    b.failed = !DeflateBodyBlock(b.kind, b.input, b.dictionary, b.last, b.output);
}

Error corrupt(const std::string& what, const std::string& path)
{
    return Error{ErrorCode::Corrupt, what, path};
}

Error aborted(const std::string& path)
{
    return Error{ErrorCode::Aborted, "abgebrochen", path};
}

Error changedWhileRead(const std::string& path)
{
    return Error{ErrorCode::Io, "Datei wurde während des Lesens verändert", path};
}

// Whether the source stayed as it was from opening to the end of reading:
// same size, same modification time, and every byte of it read.
Status unchangedSince(InputFile& in, const Result<FileState>& before, std::uint64_t bytesRead,
                      const std::string& path)
{
    if (!before)
        return before.error();
    auto after = in.state();
    if (!after)
        return after.error();
    if (*after != *before || bytesRead != before->size)
        return changedWhileRead(path);
    return {};
}

// What a store file may be open to: at most its source's bits, never
// executable. Hosts without bits get the folder's rules.
CreateMode storeModeFor(const Result<FileState>& source)
{
    if (source && source->permissionBits)
        return CreateMode::atMost(*source->permissionBits & 0666);
    return CreateMode::Normal;
}

Status createParent(const std::string& path)
{
    const std::string parent = parentPath(path);
    if (parent.empty())
        return {};
    return fileSystem().createDirs(parent);
}

// "Exists" as the helpers mean it: the file can be opened for reading.
bool canOpen(const std::string& path)
{
    return fileSystem().openRead(path).has_value();
}

// Applies an overwrite mode to an existing `name`: true when the work may go
// on (mode 1 never replaces, mode 2 asks, any other mode replaces).
bool mayReplace(const std::string& name, int mode, const OverwriteQuestion& ask)
{
    if (mode != 1 && mode != 2)
        return true;
    if (!canOpen(name))
        return true;
    if (mode == 1)
        return false;
    return ask && ask(name, kOverwriteTitle);
}

}  // namespace

struct TZIP::Impl {
    BodyDeflateStream deflater;
    BodyInflateStream inflater;
    std::unique_ptr<unsigned char[]> inBuf;
    WorkerPool* helpers = nullptr;

    void ensureBuffers()
    {
        if (!inBuf)
            inBuf.reset(new unsigned char[kBlock]);
    }

    // Source -> deflate -> (cipher) -> out. `source` names the input in
    // error texts. With ctx: pumps after every block and stops (Aborted)
    // when the abort flag is set then. `bytesRead` (when given) receives
    // what was read from `in`. The deflater is the program's choice at the
    // start of the file.
    Status compress(InputFile& in, BlockSink& out, KeyStream* cipher, const RunContext* ctx,
                    const std::string& source, std::uint64_t* bytesRead = nullptr)
    {
        const BodyDeflater kind = CurrentBodyDeflater();
        if (in.size() >= kBlocksFrom)
            return compressInBlocks(kind, in, out, cipher, ctx, source, bytesRead);
        ensureBuffers();
        if (auto s = deflater.start(kind, source); !s)
            return s;
        const BodyOutput write = [&](unsigned char* data, std::size_t n) -> Status {
            if (cipher)
                cipher->apply(data, n);
            return out.write(data, n);
        };
        std::uint64_t total = 0;
        for (;;) {
            auto got = in.read(inBuf.get(), kBlock);
            if (!got)
                return got.error();
            total += *got;
            if (bytesRead)
                *bytesRead = total;
            const bool finish = *got == 0;
            if (auto s = deflater.deflate(inBuf.get(), *got, finish, write); !s)
                return s;
            if (ctx) {
                ctx->processEvents();
                if (!finish && ctx->aborted())
                    return aborted(source);
            }
            if (finish)
                return {};
        }
    }

    // The same stream from blocks deflated on the helpers: the zlib header,
    // the raw deflate data of every block in order (each block primed with
    // the 32 KiB before it, all but the last ended by a sync flush), and the
    // Adler-32 of the whole source. Any zlib inflate reads it as one stream.
    // At most a few blocks are out at a time, so memory stays flat.
    Status compressInBlocks(BodyDeflater kind, InputFile& in, BlockSink& out, KeyStream* cipher,
                            const RunContext* ctx, const std::string& source, std::uint64_t* bytesRead)
    {
        // Without helpers every block is deflated here, in turn: the bytes
        // are the same whoever deflates them.
        const std::size_t maxOut = helpers ? static_cast<std::size_t>(helpers->size()) + 1 : 1;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<DeflateBlock>> queue;
        std::uint32_t adler = 1;
        std::uint64_t total = 0;
        std::vector<unsigned char> tail;  // the last 32 KiB read
        bool readAll = false;
        bool wroteHeader = false;

        auto emit = [&](unsigned char* data, std::size_t n) -> Status {
            if (cipher)
                cipher->apply(data, n);
            return out.write(data, n);
        };
        // Waits for the oldest block and writes it out.
        auto writeOldest = [&]() -> Status {
            std::shared_ptr<DeflateBlock> b = queue.front();
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return b->done; });
            }
            queue.pop_front();
            if (b->failed)
                return Error{ErrorCode::Io, "Komprimierung fehlgeschlagen", source};
            if (!wroteHeader) {
                unsigned char header[2] = {0x78, 0x01};
                if (auto s = emit(header, 2); !s)
                    return s;
                wroteHeader = true;
            }
            return b->output.empty() ? Status() : emit(b->output.data(), b->output.size());
        };
        // Blocks still out when this returns early must end before the
        // locals they use go away.
        struct Drain {
            std::deque<std::shared_ptr<DeflateBlock>>& queue;
            std::mutex& mutex;
            std::condition_variable& changed;
            ~Drain()
            {
                for (auto& b : queue) {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return b->done; });
                }
            }
        } drain{queue, mutex, changed};

        while (!readAll) {
            auto b = std::make_shared<DeflateBlock>();
            b->kind = kind;
            b->input.resize(kBlock);
            // A block is read full; a short one is the end of the file, and
            // the stream ends with it (an empty one when the size was a
            // multiple of the block).
            std::size_t filled = 0;
            while (filled < kBlock) {
                auto got = in.read(b->input.data() + filled, kBlock - filled);
                if (!got)
                    return got.error();
                if (*got == 0)
                    break;
                filled += *got;
            }
            b->input.resize(filled);
            total += filled;
            if (bytesRead)
                *bytesRead = total;
            readAll = filled < kBlock;
            b->last = readAll;
            adler = BodyAdler32(adler, b->input.data(), b->input.size());
            b->dictionary = tail;
            if (b->input.size() >= kDictionary) {
                tail.assign(b->input.end() - static_cast<std::ptrdiff_t>(kDictionary), b->input.end());
            } else {
                tail.insert(tail.end(), b->input.begin(), b->input.end());
                if (tail.size() > kDictionary)
                    tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(kDictionary));
            }
            queue.push_back(b);
            if (helpers) {
                helpers->post([b, &mutex, &changed] {
                    deflateBlock(*b);
                    // Notified under the lock: once the writer sees the last
                    // block done it may return and the mutex and condition
                    // (its locals) go away.
                    std::lock_guard lock(mutex);
                    b->done = true;
                    changed.notify_all();
                });
            } else {
                deflateBlock(*b);
                b->done = true;
            }
            while (queue.size() >= maxOut || (readAll && !queue.empty()))
                if (auto s = writeOldest(); !s)
                    return s;
            if (ctx) {
                ctx->processEvents();
                if (!readAll && ctx->aborted())
                    return aborted(source);
            }
        }
        unsigned char trailer[4] = {static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
                                          static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
        return emit(trailer, 4);
    }

    // In -> (decipher) -> inflate -> out. Fails with Corrupt unless the
    // input is exactly one complete zlib stream whose check value matches.
    Status expand(InputFile& in, BlockSink& out, KeyStream* cipher, const RunContext* ctx, const std::string& source)
    {
        ensureBuffers();
        if (!inflater.start())
            return Error{ErrorCode::Io, "Entpacken kann nicht beginnen", source};
        const BodyOutput write = [&](unsigned char* data, std::size_t n) { return out.write(data, n); };
        for (;;) {
            auto got = in.read(inBuf.get(), kBlock);
            if (!got)
                return got.error();
            if (*got == 0)
                break;
            if (cipher)
                cipher->apply(inBuf.get(), *got);
            Status written;
            switch (inflater.inflate(inBuf.get(), *got, write, &written)) {
            case BodyInflateStream::Step::More:
            case BodyInflateStream::Step::Ended:
                break;
            case BodyInflateStream::Step::Trailing:
                return corrupt("Daten nach dem Ende des komprimierten Inhalts", source);
            case BodyInflateStream::Step::Corrupt:
                return corrupt("Datei lässt sich nicht entpacken (beschädigt oder falscher Schlüssel)", source);
            case BodyInflateStream::Step::NoMemory:
                return Error{ErrorCode::Io, "Entpacken fehlgeschlagen (kein Speicher)", source};
            case BodyInflateStream::Step::OutputFailed:
                return written;
            }
            if (ctx)
                ctx->processEvents();
        }
        if (!inflater.ended())
            return corrupt("Datei ist unvollständig (komprimierter Inhalt bricht ab)", source);
        return {};
    }
};

TZIP::TZIP() : m_impl(std::make_unique<Impl>()) {}
TZIP::~TZIP() = default;

void TZIP::SetHelpers(WorkerPool* helpers)
{
    m_impl->helpers = helpers;
}

Status TZIP::Shrink(const std::string& from, const std::string& too)
{
    auto in = fileSystem().openRead(from);
    if (!in)
        return in.error();
    auto out = AtomicFile::create(too);
    if (!out)
        return out.error();
    BlockSink sink(*out, true);
    if (auto s = m_impl->compress(**in, sink, nullptr, nullptr, from); !s)
        return s;
    in->reset();
    return sink.commit();
}

Status TZIP::Expand(const std::string& from, const std::string& too)
{
    auto in = fileSystem().openRead(from);
    if (!in)
        return in.error();
    auto out = AtomicFile::create(too);
    if (!out)
        return out.error();
    BlockSink sink(*out, false);
    if (auto s = m_impl->expand(**in, sink, nullptr, nullptr, from); !s)
        return s;
    in->reset();
    return sink.commit();
}

namespace {

// What both directions of a version file need: the input open, the
// target's temporary file beside it, and with a key the cipher, its status
// text and the busy display (put back when the pass ends).
struct VersionPass {
    std::string absTarget;
    std::unique_ptr<InputFile> in;
    Result<FileState> before = FileState{};  // the input when it was opened
    std::optional<AtomicFile> out;
    std::optional<KeyStream> cipher;
    std::optional<CipherProgress> busy;

    KeyStream* keyStream() { return cipher ? &*cipher : nullptr; }
};

// `mode` unset: the target gets at most the input's permission bits.
Status openVersionPass(VersionPass& p, const std::string& from, const std::string& target, const std::string& key,
                       CipherDirection direction, const std::string& statusPath, const RunContext& ctx,
                       std::optional<CreateMode> mode, TargetFolder folder = TargetFolder::MakeMissing)
{
    const std::vector<std::uint8_t> keyBytes = cipherKeyBytes(key);
    p.absTarget = absolutePath(target);
    if (folder == TargetFolder::MakeMissing) {
        if (auto s = createParent(p.absTarget); !s)
            return s;
    }
    auto in = fileSystem().openRead(from);
    if (!in)
        return in.error();
    p.in = std::move(*in);
    p.before = p.in->state();
    auto out = AtomicFile::create(p.absTarget, mode ? *mode : storeModeFor(p.before));
    if (!out)
        return out.error();
    p.out.emplace(std::move(*out));
    if (!keyBytes.empty()) {
        ctx.setStatus((direction == CipherDirection::Encipher ? "verschlüsseln: " : "entschlüsseln: ") + statusPath);
        ctx.processEvents();
        p.cipher.emplace(keyBytes, direction);
        p.busy.emplace(ctx.progress);
    }
    return {};
}

// The body of a new version from the pass's source into `sink`: refused
// when the source changed since the caller looked at it (the version would
// carry a date that is not its content's) or while it was read; the source
// is closed afterwards.
template <class Zip>
Status deflateSource(Zip& zip, VersionPass& p, BlockSink& sink, const std::string& source, const RunContext& ctx,
                     const LocalDateTime* sourceDate)
{
    if (sourceDate && p.before && !p.before->modTime.isZero()
        && p.before->modTime != sourceDate->toDosResolution())
        return changedWhileRead(source);
    std::uint64_t bytesRead = 0;
    if (auto s = zip.compress(*p.in, sink, p.keyStream(), &ctx, source, &bytesRead); !s)
        return s;
    if (auto s = unchangedSince(*p.in, p.before, bytesRead, source); !s)
        return s;
    p.in.reset();
    return {};
}

}  // namespace

Status TZIP::WriteVersion(const std::string& source, const std::string& target, const std::string& key,
                          const LocalDateTime& modTime, const RunContext& ctx, VersionBatch* batch,
                          std::function<void(const Status&)> placed, const LocalDateTime* sourceDate,
                          TargetFolder folder)
{
    if (batch) {
        auto prepared = PrepareVersion(source, target, key, modTime, ctx, sourceDate, folder);
        if (!prepared)
            return prepared.error();
        batch->add(std::move(prepared->temp), std::move(prepared->target), prepared->bytes, std::move(placed));
        return {};
    }
    VersionPass p;
    if (auto s = openVersionPass(p, source, target, key, CipherDirection::Encipher, target, ctx, std::nullopt, folder);
        !s)
        return s;
    BlockSink sink(*p.out, true);
    if (auto s = deflateSource(*m_impl, p, sink, source, ctx, sourceDate); !s)
        return s;
    // The date goes on before the rename: a version file visible under its
    // name is complete, enciphered and dated.
    return sink.commit(modTime);
}

Result<TZIP::Prepared> TZIP::PrepareVersion(const std::string& source, const std::string& target,
                                            const std::string& key, const LocalDateTime& modTime,
                                            const RunContext& ctx, const LocalDateTime* sourceDate,
                                            TargetFolder folder)
{
    VersionPass p;
    if (auto s = openVersionPass(p, source, target, key, CipherDirection::Encipher, target, ctx, std::nullopt, folder);
        !s)
        return s.error();
    BlockSink sink(*p.out, true);
    if (auto s = deflateSource(*m_impl, p, sink, source, ctx, sourceDate); !s)
        return s.error();
    const std::uint64_t bytes = sink.written();
    auto temp = p.out->closeForLaterCommit(modTime);
    if (!temp)
        return temp.error();
    return Prepared{std::move(*temp), p.absTarget, bytes};
}

Status TZIP::ReadVersion(const std::string& versionFile, const std::string& target, const std::string& key,
                         const LocalDateTime& modTime, const RunContext& ctx, CreateMode mode)
{
    VersionPass p;
    if (auto s = openVersionPass(p, versionFile, target, key, CipherDirection::Decipher, versionFile, ctx, mode); !s)
        return s;
    BlockSink sink(*p.out, false);
    if (auto s = m_impl->expand(*p.in, sink, p.keyStream(), &ctx, versionFile); !s)
        return s;
    p.in.reset();
    // A restored file is worth more than its date: kept, and the date fault reported.
    return sink.commit(modTime, AtomicFile::DateFault::KeepFile);
}

TZIP& theZip()
{
    static TZIP zip;
    return zip;
}

Result<int> ShrinkFile(const std::string& source, const std::string& target, int mode, const OverwriteQuestion& ask)
{
    const std::string absTarget = absolutePath(target);
    if (auto s = createParent(absTarget); !s)
        return s.error();
    if (!mayReplace(absTarget, mode, ask))
        return -1;
    if (auto s = theZip().Shrink(source, absTarget); !s)
        return s.error();
    return 0;
}

int ExpandFile(const std::string& source, const std::string& target, int mode, const OverwriteQuestion& ask,
               Error* why)
{
    const std::string absTarget = absolutePath(target);
    Status s = createParent(absTarget);
    if (s) {
        if (!mayReplace(absTarget, mode, ask))
            return -1;
        s = theZip().Expand(source, absTarget);
    }
    if (!s) {
        if (why)
            *why = s.error();
        return -1;
    }
    return 0;
}

int RestoreCopy(const std::string& source, const std::string& target, bool plain, int mode,
                const OverwriteQuestion& ask, const PlainCopy& options)
{
    const std::string absTarget = absolutePath(target);
    if (options.folder == TargetFolder::MakeMissing && !createParent(absTarget))
        return 1;
    const bool underscoreTarget = !absTarget.empty() && absTarget.back() == '_';
    const std::string checkName = underscoreTarget ? absTarget.substr(0, absTarget.size() - 1) : absTarget;
    if (!mayReplace(checkName, mode, ask))
        return 0;

    if (!canOpen(source)) {
        if (options.why)
            *options.why = Error{ErrorCode::NotFound, "Datei kann nicht geöffnet werden", source};
        return 2;
    }
    if (source.empty() || source.back() != '_' || plain) {
        // A read-only target would refuse the replacement on Windows.
        if (fileSystem().kind(absTarget) == FileKind::File)
            (void)fileSystem().makeWritable(absTarget);
        return CopyPlain(source, absTarget, options) == 0 ? 0 : 1;
    }
    const std::string expanded = absTarget.substr(0, absTarget.size() - 1);
    if (auto s = theZip().Expand(source, expanded); !s)
        return s.error().code == ErrorCode::Corrupt ? 2 : 1;
    return 0;
}

int CopyPlain(const std::string& source, const std::string& target, const PlainCopy& options)
{
    const Status s = [&]() -> Status {
        auto in = fileSystem().openRead(source);
        if (!in)
            return in.error();
        const Result<FileState> before = (*in)->state();
        if (options.sourceDate && before && !before->modTime.isZero()
            && before->modTime != options.sourceDate->toDosResolution())
            return changedWhileRead(source);
        auto out = AtomicFile::create(target, options.mode ? *options.mode : storeModeFor(before));
        if (!out)
            return out.error();
        BlockSink sink(*out, true);
        static const std::unique_ptr<unsigned char[]> buf(new unsigned char[kBlock]);
        std::uint64_t total = 0;
        for (;;) {
            auto got = (*in)->read(buf.get(), kBlock);
            if (!got)
                return got.error();
            if (*got == 0)
                break;
            total += *got;
            if (auto w = sink.write(buf.get(), *got); !w)
                return w;
            if (options.ctx) {
                options.ctx->processEvents();
                if (options.ctx->aborted())
                    return aborted(source);
            }
        }
        if (auto u = unchangedSince(**in, before, total, source); !u)
            return u;
        in->reset();
        // The copy takes the source's date with it, as the system's copy does.
        LocalDateTime stamp = before ? before->modTime : LocalDateTime{};
        if (stamp.isZero()) {
            if (auto t = fileSystem().modTime(source))
                stamp = *t;
        }
        return sink.commit(stamp, options.keepOnDateFault ? AtomicFile::DateFault::KeepFile
                                                          : AtomicFile::DateFault::Discard);
    }();
    if (!s) {
        if (options.why)
            *options.why = s.error();
        return -1;
    }
    return 0;
}

std::string FileNameWithoutExt(const std::string& path)
{
    const std::size_t sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

}  // namespace tessaro

namespace tessaro {

namespace {

struct LentZips {
    std::mutex mutex;
    std::vector<std::unique_ptr<TZIP>> idle;
};

LentZips& lentZips()
{
    static LentZips zips;
    return zips;
}

}  // namespace

TZIPLease::TZIPLease()
{
    LentZips& zips = lentZips();
    {
        std::lock_guard<std::mutex> lock(zips.mutex);
        if (!zips.idle.empty()) {
            m_zip = std::move(zips.idle.back());
            zips.idle.pop_back();
        }
    }
    if (!m_zip)
        m_zip = std::make_unique<TZIP>();
}

TZIPLease::~TZIPLease()
{
    m_zip->SetHelpers(nullptr);
    LentZips& zips = lentZips();
    std::lock_guard<std::mutex> lock(zips.mutex);
    zips.idle.push_back(std::move(m_zip));
}

}  // namespace tessaro
