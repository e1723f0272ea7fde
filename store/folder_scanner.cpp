/*
 * Reads source-folder listings, and for folders that hold a file the matching store folder's
 * index, on a background thread ahead of the walk that consumes them. ahead() queues tasks under
 * m_mutex, and each task sits in both m_queue and m_byFolder. The worker started by the
 * constructor moves a task from Queued to Running to Done. take() claims a task and removes it
 * from m_byFolder: a queued task is dropped and scanned on the caller's thread, a running one is
 * waited for, and a done one is returned. m_doneUnclaimed holds the worker back at kAhead finished
 * scans that have not been taken, and each take() notifies the worker so it can go on.
 */
#include "store/folder_scanner.h"

namespace tessaro {

// m_thread is declared last, so the worker starts only once the mutex, the queue and the map are
// constructed.
FolderScanner::FolderScanner(bool foldCase) : m_foldCase(foldCase), m_thread([this] { work(); }) {}

FolderScanner::~FolderScanner()
{
    {
        std::lock_guard lock(m_mutex);
        // m_stopping is set under the lock so the worker cannot miss it between testing its
        // predicate and going to sleep; queued tasks are then abandoned, and a scan that is
        // already running completes before the worker sees the flag.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

FolderScanner::Scan FolderScanner::scan(const std::string& folder, const std::string& storeDir, bool foldCase)
{
    Scan s;
    s.listing = fileSystem().listDir(folder, true);
    if (s.listing) {
        for (const DirEntry& e : *s.listing)
            if (e.kind == FileKind::File) {
                // The store index is built only if the listing holds at least one file; a failed
                // listing or one with only folders leaves index empty.
                s.index.emplace(storeDir, foldCase);
                break;
            }
    }
    return s;
}

void FolderScanner::ahead(std::vector<Request> folders)
{
    {
        std::lock_guard lock(m_mutex);
        // Walking backwards while pushing to the front keeps the caller's order ahead of older
        // entries: [A,B,C] ends up as A,B,C,… at the front. A folder that is already known is
        // skipped.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            if (m_byFolder.count(it->folder))
                continue;
            auto task = std::make_shared<Task>();
            task->request = std::move(*it);
            m_byFolder.emplace(task->request.folder, task);
            m_queue.push_front(task);
        }
    }
    m_changed.notify_all();
}

FolderScanner::Scan FolderScanner::take(const std::string& folder, const std::string& storeDir)
{
    std::unique_lock lock(m_mutex);
    const auto found = m_byFolder.find(folder);
    // If the folder is unknown or was requested for another store folder, it is scanned here, and
    // the map entry is left as it is.
    if (found == m_byFolder.end() || found->second->request.storeDir != storeDir) {
        lock.unlock();
        return scan(folder, storeDir, m_foldCase);
    }
    std::shared_ptr<Task> task = found->second;
    m_byFolder.erase(found);
    if (task->state == State::Queued) {
        // Not started: done here, at once.
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
            if (*it == task) {
                m_queue.erase(it);
                break;
            }
        lock.unlock();
        return scan(folder, storeDir, m_foldCase);
    }
    if (task->state == State::Done)
        --m_doneUnclaimed;  // counted when it was done; a running one will not be
    else
        m_changed.wait(lock, [&] { return task->state == State::Done; });
    Scan result = std::move(task->result);
    lock.unlock();
    // Wakes the worker, which may be held back at kAhead.
    m_changed.notify_all();
    return result;
}

void FolderScanner::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || (!m_queue.empty() && m_doneUnclaimed < kAhead); });
        if (m_stopping)
            return;
        std::shared_ptr<Task> task = m_queue.front();
        m_queue.pop_front();
        // Running tells take() to wait for this task and not to scan the folder again.
        task->state = State::Running;
        lock.unlock();
        Scan result = scan(task->request.folder, task->request.storeDir, m_foldCase);
        lock.lock();
        task->result = std::move(result);
        task->state = State::Done;
        // Thrown away meanwhile (the walk took another path): not counted.
        const auto it = m_byFolder.find(task->request.folder);
        // The scan counts as waiting only if its task is still the map's entry; one that take()
        // already removed is claimed by a waiting caller and is never counted.
        if (it != m_byFolder.end() && it->second == task)
            ++m_doneUnclaimed;
        m_changed.notify_all();
    }
}

}  // namespace tessaro
