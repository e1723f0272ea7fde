#pragma once
// Reads the folders of a backup walk ahead of it, on a thread of its own:
// the listing of a source folder (names, kinds, dates) and the index of the
// matching store folder. A run without changes is nothing but these two
// reads per folder, so with two cores the walk compares while the next
// folders are read. Internal to store/ (versioned_copy.cpp).
//
// The walk asks for the folders it is about to enter (ahead), in its own
// order; a scan it takes before the scanner got to it is done on the
// walk's thread at once. At most kAhead scans wait unclaimed, so memory
// stays flat however wide the tree. Whatever the walk decides (exclusions,
// links, the store root, pseudo file systems) stays with the walk: a scan
// it never takes is thrown away.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "store/store_dir_index.h"
#include "system/file_system.h"

namespace tessaro {

class FolderScanner {
public:
    struct Scan {
        Result<std::vector<DirEntry>> listing = std::vector<DirEntry>{};
        // The store folder's index, when the listing holds a file.
        std::optional<StoreDirIndex> index;
    };
    struct Request {
        std::string folder;    // the source folder
        std::string storeDir;  // the store folder its files go into
    };

    // `foldCase`: the store's file system ignores case (StoreDirIndex).
    explicit FolderScanner(bool foldCase = false);
    ~FolderScanner();
    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;

    // The folders the walk enters next, in its order, before anything
    // asked for earlier (the walk goes depth first).
    void ahead(std::vector<Request> folders);
    // The scan of `folder`: the scanner's, or made here.
    Scan take(const std::string& folder, const std::string& storeDir);

    static Scan scan(const std::string& folder, const std::string& storeDir, bool foldCase = false);

private:
    static constexpr std::size_t kAhead = 32;
    enum class State { Queued, Running, Done };
    struct Task {
        Request request;
        State state = State::Queued;
        Scan result;
    };
    void work();

    const bool m_foldCase;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Task>> m_queue;                         // not started, next first
    std::unordered_map<std::string, std::shared_ptr<Task>> m_byFolder;  // every unclaimed task
    std::size_t m_doneUnclaimed = 0;
    bool m_stopping = false;
    std::thread m_thread;  // last: started when the rest is ready
};

}  // namespace tessaro
