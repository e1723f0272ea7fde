#pragma once
// The upload of the local store to the FTP server and the removal of old
// versions there, on an open FtpSession.
//
// Upload: the local store is walked; a file is sent when its last-write
// time is later than its remote date plus the measured clock difference.
// The remote date comes from the remote directory list (with the directory
// service: no listing per folder) or from the listing of each remote folder
// as the walk enters it. A file goes up as "tmp.tmp" and is renamed to its
// name only after the server confirmed the whole file, so a transfer that
// breaks off leaves the remote file as it was.
//
// The remote tree below remoteBase + eVerzeichnis mirrors the store: a
// store file's set path is eVerzeichnis + its path inside the store with
// backslashes, and its remote place that path with slashes below
// remoteBase. A store root with blanks has two local forms (its versioned
// files lie below the form with "¯" for every blank); callers walk both,
// and both map to the one remote tree.
//
// Remote purge: every version series (name.00001.bkz, name.00002.bkz, ...)
// of the remote tree is thinned by the set's policy; the first version is
// never removed. What to remove is decided by planSeriesPurge, a pure
// function.
//
// Walks stop before the next entry when the session's transferAborted or
// the host's abort flag is set; the host's events are pumped around every
// file.

#include <cstdint>
#include <string>
#include <vector>

#include "ftp/ftptools.h"
#include "system/result.h"

namespace tessaro {

// One member of a remote version series as the listing shows it.
struct SeriesMember {
    std::string name;
    LocalDateTime modified;  // server clock, minute precision
};

// The members of a series to delete, in order. `members` must be sorted by
// name without regard to case (version order), the first version first.
// policy 2 (by count): all but the first version and the newest count - 1
// (a count below 1 keeps the first version only); policy 1 (by age): every
// member after the first whose date plus one hour lies before today 00:00
// minus `days`, the newest included. Names containing ".00001." are never
// chosen. Any other policy chooses nothing.
std::vector<std::string> planSeriesPurge(const std::vector<SeriesMember>& members, int policy, int count, int days,
                                         const LocalDateTime& now);

// True for "*.00001.bkz" without regard to case.
bool isFirstVersionName(const std::string& name);

class StoreMirror {
public:
    // `session` must be open (openftp) and outlive the object.
    explicit StoreMirror(FtpSession& session) : m_session(session) {}

    // `uploadTreeWithDirList` / `uploadTreeWithoutDirList` of the store
    // below `storeRoot`, from the folder `path` inside it ("" for the whole
    // store; host separators), into the set folder `setDir`. Fails when a
    // date in the remote directory list does not read (the attempt then
    // counts as failed); every other trouble is logged and the walk goes on.
    Status uploadTreeWithDirList(const std::string& storeRoot, const std::string& path, const std::string& setDir);
    Status uploadTreeWithoutDirList(const std::string& storeRoot, const std::string& path, const std::string& setDir);
    // Sends one file as "tmp.tmp" into `remoteDir` (the current folder when
    // empty), then replaces `fileName` by it.
    void uploadVersionFile(const std::string& localFile, const std::string& fileName, const std::string& remoteDir);
    // Creates the remote folders of a set path that the list does not name
    // and records them in it as "DIR:" lines.
    void ensureRemoteDirs(const std::string& setPath, RemoteDirList& list);

    // `purgeRemoteTree` from the current remote folder (named `dirName` in
    // the log). Fails when a folder cannot be entered or left.
    Status purgeRemoteTree(const std::string& dirName, int policy, int count, int days);
    // `purgeVersionSeries` of the first version `firstName` among the
    // entries of the current folder.
    void purgeVersionSeries(const std::string& dirName, const std::string& firstName, int count, int days, int policy,
                            const std::vector<FtpListEntry>& entries);

    // Set when a listing after a folder could not be made again: the
    // upload ends.
    bool stoppedByListing() const { return m_listingFailed; }
    // Files sent completely (and renamed), and files whose put or rename
    // failed (a stopped transfer not counted).
    long filesSent() const { return m_sent; }
    long filesFailed() const { return m_failed; }

private:
    bool stopRequested() const;
    Status walkWithList(const std::string& storeRoot, const std::string& localRel, const std::string& setRel,
                        const std::string& setDir);
    Status walkWithoutList(const std::string& storeRoot, const std::string& localRel, const std::string& setRel,
                           const std::string& setDir);
    void showFile(const std::string& localFile, const char* tail);
    void reportUnsendable(const std::string& localPath);

    FtpSession& m_session;
    bool m_listingFailed = false;
    long m_sent = 0;
    long m_failed = 0;
};

}  // namespace tessaro
