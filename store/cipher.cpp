// The additive key cipher: key bytes, the stream transform and the in-place
// file cipher.

#include <algorithm>
#include <memory>

#include "store/block_sink.h"
#include "store/compression.h"
#include "store/key_stream.h"
#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

std::vector<std::uint8_t> cipherKeyBytes(const std::string& keyUtf8)
{
    // The key is counted in UTF-16 code units (a character outside the BMP
    // gives two) and only the low byte of each unit takes part.
    const std::u16string units = utf8ToUtf16(keyUtf8);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size());
    for (char16_t u : units)
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    return bytes;
}

std::string weakKeyReason(const std::string& keyUtf8)
{
    const std::vector<std::uint8_t> bytes = cipherKeyBytes(keyUtf8);
    if (bytes.empty())
        return {};
    // A key byte of 0 leaves every byte at its positions as it was: with
    // half of them or more, most of a version stays readable zlib.
    const auto zeros = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), std::uint8_t{0}));
    if (zeros * 2 < bytes.size())
        return {};
    return keytext::kWeakKey;
}

const std::vector<unsigned char>& KeyStream::patternFor(const std::vector<std::uint8_t>& key,
                                                       CipherDirection direction)
{
    struct Cached {
        std::vector<std::uint8_t> key;
        std::vector<unsigned char> pattern;
    };
    static thread_local Cached cache[2];
    Cached& c = cache[direction == CipherDirection::Encipher ? 0 : 1];
    if (c.key != key || c.pattern.empty()) {
        c.key = key;
        c.pattern.resize(kSpan + key.size());
        for (std::size_t i = 0; i < key.size(); ++i)
            c.pattern[i] = direction == CipherDirection::Encipher ? key[i] : static_cast<unsigned char>(256 - key[i]);
        // Repeat the first period by doubling copies.
        for (std::size_t filled = key.size(); filled < c.pattern.size();) {
            const std::size_t n = std::min(filled, c.pattern.size() - filled);
            std::copy_n(c.pattern.begin(), n, c.pattern.begin() + static_cast<std::ptrdiff_t>(filled));
            filled += n;
        }
    }
    return c.pattern;
}

KeyStream::KeyStream(const std::vector<std::uint8_t>& key, CipherDirection direction)
    : m_pattern(patternFor(key, direction).data()), m_length(key.size())
{
}

namespace {

// d[i] += k[i] mod 256. Written as fixed 64-byte rounds without aliasing so
// that even the cautious vectoriser of -O2 turns the inner loop into vector
// additions.
void addBytes(unsigned char* __restrict d, const unsigned char* __restrict k, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (std::size_t j = 0; j < 64; ++j)
            d[i + j] = static_cast<unsigned char>(d[i + j] + k[i + j]);
    for (; i < n; ++i)
        d[i] = static_cast<unsigned char>(d[i] + k[i]);
}

}  // namespace

void KeyStream::apply(unsigned char* data, std::size_t n)
{
    while (n > 0) {
        const std::size_t m = std::min(n, kSpan);
        addBytes(data, m_pattern + m_pos, m);
        m_pos = (m_pos + m % m_length) % m_length;
        data += m;
        n -= m;
    }
}

namespace {

constexpr std::size_t kCipherBlock = 1024 * 1024;

// The cipher's block buffer lives as long as the program: one cipher
// operation runs at a time, and a fresh megabyte per file would cost a page
// fault per page on every file.
unsigned char* cipherBuffer()
{
    static const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCipherBlock]);
    return buffer.get();
}

Status cipherFile(CipherDirection direction, const std::string& path, const std::string& key,
                  const RunContext& ctx)
{
    const std::vector<std::uint8_t> keyBytes = cipherKeyBytes(key);
    if (keyBytes.empty())
        return {};
    ctx.setStatus((direction == CipherDirection::Encipher ? "verschlüsseln: " : "entschlüsseln: ") + path);
    ctx.processEvents();
    if (path.empty())
        return {};

    auto opened = fileSystem().openRead(path);
    if (!opened)
        return opened.error();
    std::unique_ptr<InputFile> in = std::move(*opened);
    auto created = AtomicFile::create(path);
    if (!created)
        return created.error();
    AtomicFile file = std::move(*created);
    BlockSink out(file, direction == CipherDirection::Encipher);

    CipherProgress busy(ctx.progress);
    KeyStream stream(keyBytes, direction);
    unsigned char* buf = cipherBuffer();
    // Only what the file held when it was opened, as a growing log file
    // would otherwise never end.
    std::uint64_t remaining = in->size();
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kCipherBlock));
        auto got = in->read(buf, want);
        if (!got)
            return got.error();  // `file` removes the temporary file
        if (*got == 0)
            break;
        stream.apply(buf, *got);
        if (auto s = out.write(buf, *got); !s)
            return s;
        remaining -= *got;
        ctx.processEvents();
    }
    // Closed before the rename: Windows does not replace an open file.
    in.reset();
    return out.commit();
}

}  // namespace

Status EncipherFile(const std::string& path, const std::string& key, const RunContext& ctx)
{
    return cipherFile(CipherDirection::Encipher, path, key, ctx);
}

Status DecipherFile(const std::string& path, const std::string& key, const RunContext& ctx)
{
    return cipherFile(CipherDirection::Decipher, path, key, ctx);
}

}  // namespace tessaro
