#pragma once
// Counts what a backup run will examine – the files of its backup list and
// their bytes – on a thread of its own, ahead of the walk, so the run can
// show how far it has come of a total that is known early. The copy never
// waits for it: the walk goes on whether or not the count is done, and a
// count that is not done yet is only a lower bound.
//
// The count follows the walk's rules (store/versioned_copy.h) as far as
// they decide what is examined: entries that are no absolute path of this
// host, hold "." or "..", or lie in the store are left out; folders that
// are excluded, linked (below an entry), on a pseudo file system, or are
// the store root are not entered; excluded files, FIFOs, sockets and
// devices are not counted. What cannot be listed counts nothing. Files
// that appear or vanish meanwhile make the count differ a little from
// what the walk examines; callers keep their fractions below one.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tessaro {

class TreeCounter {
public:
    // Starts counting the backup-list entries `entries` (with their mode
    // marks) at once. `storeRoot` may be empty. Without `sizes` only the
    // files are counted, from the folder listings alone (no stat per file:
    // a small part of what a run without changes costs); bytes() then
    // stays 0.
    TreeCounter(std::vector<std::string> entries, std::vector<std::string> exclusions, std::string storeRoot,
                bool sizes = true);
    // Stops the count (after the folder at hand) and waits for the thread.
    ~TreeCounter();
    TreeCounter(const TreeCounter&) = delete;
    TreeCounter& operator=(const TreeCounter&) = delete;

    std::uint64_t files() const { return m_files.load(std::memory_order_relaxed); }
    std::uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    // The whole list is counted.
    bool done() const { return m_done.load(std::memory_order_acquire); }
    // Waits until the count is done (tests).
    void wait();

private:
    void run();
    void countEntry(const std::string& entry);
    void countTree(const std::string& folder, const std::string& realFolder);

    std::vector<std::string> m_entries;
    std::vector<std::string> m_exclusions;
    std::string m_storeRoot;  // links resolved
    bool m_sizes = true;
    std::atomic<std::uint64_t> m_files{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tessaro
