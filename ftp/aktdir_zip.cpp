/*
 * Opens a zip archive read-only, walks its entries in index order and returns the decompressed
 * bytes of the first entry named aktdir.txt at the root, in any letter case. The archive and entry
 * handles are held by unique_ptr with the closers below, so every early return releases them.
 * zip_discard drops the archive without writing anything back. The size limit is checked twice:
 * against the size the directory states, before the entry is opened, and against the bytes
 * actually read.
 */
#include "ftp/aktdir_zip.h"

#include <zip.h>

#include <algorithm>
#include <memory>

#include "system/text_codec.h"

namespace tessaro {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool isRootAktdir(const char* name)
{
    if (!name)
        return false;
    const std::string_view n(name);
    // A slash, backslash or colon means a folder or drive part, so only a bare root name passes.
    if (n.find_first_of("/\\:") != std::string_view::npos)
        return false;
    return equalsIgnoreCaseAscii(n, "aktdir.txt");
}

}  // namespace

Result<std::string> readAktdirFromZip(const std::string& zipPath, std::size_t maxSize)
{
    int err = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &err));
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return Error{ErrorCode::Corrupt, "Verzeichnisliste nicht lesbar (" + text + ")", zipPath};
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry whose stat fails is skipped instead of failing the whole read.
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !isRootAktdir(st.name))
            continue;
        if ((st.valid & ZIP_STAT_SIZE) && st.size > maxSize)
            return Error{ErrorCode::Invalid, "aktdir.txt ist zu groß", zipPath};
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!entry)
            return Error{ErrorCode::Corrupt,
                         std::string("aktdir.txt nicht lesbar (") + zip_strerror(archive.get()) + ")", zipPath};
        // Read straight into the text; the size in the archive's directory
        // can lie, so the bound holds for what really comes out.
        std::string text;
        std::size_t used = 0;
        // One byte above the stated size means a truthful entry never fills the buffer, so the
        // next read returns 0 without any growth; with maxSize 100 and a stated size of 10, the
        // buffer is 11 bytes.
        text.resize((st.valid & ZIP_STAT_SIZE) ? static_cast<std::size_t>(st.size) + 1 : 64 * 1024);
        for (;;) {
            if (used == text.size()) {
                if (text.size() > maxSize)
                    return Error{ErrorCode::Invalid, "aktdir.txt ist zu groß", zipPath};
                // The buffer doubles but stops at maxSize + 1. If the stated 10 bytes are really
                // 300, the buffer grows 11, 22, 44, 88, 101; once 101 bytes are read, the check
                // below fails.
                text.resize(std::min(text.size() * 2, maxSize + 1));
            }
            const zip_int64_t n = zip_fread(entry.get(), text.data() + used, text.size() - used);
            if (n < 0)
                return Error{ErrorCode::Corrupt,
                             std::string("aktdir.txt nicht lesbar (") + zip_file_strerror(entry.get()) + ")", zipPath};
            if (n == 0)
                break;
            used += static_cast<std::size_t>(n);
            if (used > maxSize)
                return Error{ErrorCode::Invalid, "aktdir.txt ist zu groß", zipPath};
        }
        text.resize(used);
        return text;
    }
    // Reached only when no entry passed the name test.
    return Error{ErrorCode::NotFound, "aktdir.txt fehlt im Archiv", zipPath};
}

}  // namespace tessaro
