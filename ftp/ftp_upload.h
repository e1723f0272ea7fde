#pragma once
// The upload of the local store to the FTP server and the removal of old
// versions there, on an open FtpSession.
//
// Upload: the local store is walked; a file is sent when its remote copy is
// missing, dated before the local file's last write (after the measured
// clock difference), or of another size (remoteCopyStale). The remote date comes
// from the remote directory list (with the directory service: no listing
// per folder) or from the listing of each remote folder as the walk enters
// it; the remote size from that listing, or with the list from SIZE, asked
// only for the files a run rewrites under their own name (plain copies and
// the one version of a newest-only entry: RewrittenStoreFiles), since
// version files never change once written.
//
// A file goes up under a temporary name ("tmp.tmp"; another one in a folder
// that holds a store file of that name) and takes its own name only after
// the server confirmed the whole file: by a rename over the old copy, or,
// where the server refuses that, by moving the old copy aside first and
// deleting it last. The server thus always holds the old or the new copy
// under the file's name, never neither.
//
// A remote folder that cannot be made, entered or listed gets an error
// line naming it; the files below it count as not transferred and the walk
// goes on with the next folder. A connection that is lost and cannot be
// made again ends the walk with an error (the FTP step then counts the
// attempt as failed).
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
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ftp/ftptools.h"
#include "ftp/upload_rules.h"
#include "system/file_system.h"
#include "system/result.h"

namespace tessaro {

class StoreMirror {
public:
    // `session` must be open (openftp) and outlive the object; `rewritten`
    // comes from the backup list of the set being mirrored.
    explicit StoreMirror(FtpSession& session, RewrittenStoreFiles rewritten = {})
        : m_session(session), m_rewritten(std::move(rewritten))
    {
    }

    // `uploadTreeWithDirList` / `uploadTreeWithoutDirList` of the store
    // below `storeRoot`, from the folder `path` inside it ("" for the whole
    // store; host separators), into the set folder `setDir`. Fail when a
    // date in the remote directory list does not read, or when the
    // connection is lost and cannot be made again (the attempt then counts
    // as failed); every other trouble is logged, counted and the walk goes
    // on.
    Status uploadTreeWithDirList(const std::string& storeRoot, const std::string& path, const std::string& setDir);
    Status uploadTreeWithoutDirList(const std::string& storeRoot, const std::string& path, const std::string& setDir);
    // Sends one file under its temporary name (uploadTempName of the files
    // in its local folder, `folder`) into the remote folder `remoteDir`
    // (entered first unless the session is known to be there) and puts it
    // in place of `fileName`. A put that breaks off (a dropped connection,
    // a server that gives up) is made once more after a fresh login; what
    // it left lies under the temporary name only. A failure is logged and
    // counted; the result fails only when the connection is lost for good.
    Status uploadVersionFile(const std::string& localFile, const std::string& fileName, const std::string& remoteDir,
                             const FolderNames& folder = {});
    // Creates the remote folders of a set path that the list does not name
    // and records the ones made in it as "DIR:" lines. Returns why a folder
    // could not be made ("" when all went well); whether that matters shows
    // when the folder is entered.
    std::string ensureRemoteDirs(const std::string& setPath, RemoteDirList& list);

    // `purgeRemoteTree` from the current remote folder (named `dirName` in
    // the log). Fails when a folder cannot be entered or left.
    Status purgeRemoteTree(const std::string& dirName, int policy, int count, int days);
    // `purgeVersionSeries` of the first version `firstName` among the
    // entries of the current folder.
    void purgeVersionSeries(const std::string& dirName, const std::string& firstName, int count, int days, int policy,
                            const std::vector<FtpListEntry>& entries);

    // Files sent completely (and put in place); files not transferred
    // (puts and renames that failed, and the files below remote folders
    // that could not be used; a stopped transfer not counted); remote
    // folders that could not be made, entered or listed.
    long filesSent() const { return m_sent; }
    long filesFailed() const { return m_failed; }
    long foldersFailed() const { return m_foldersFailed; }

private:
    bool stopRequested() const;
    std::string remoteFolder(const std::string& dirSetPath) const;
    Status walkWithList(const std::string& storeRoot, const std::string& localRel, const std::string& setRel,
                        const std::string& setDir);
    Status sendWithList(const std::string& localFile, const std::string& localRel, const DirEntry& e,
                        const std::string& setPath, const FolderNames& folder);
    Status walkWithoutList(const std::string& storeRoot, const std::string& localRel, const std::string& setRel,
                           const std::string& setDir, bool remoteExists);
    Status enterFolder(const std::string& dirSetPath, bool exists);
    Status changeInto(const std::string& remoteDir, bool& refused);
    std::optional<std::uint64_t> remoteSize(const std::string& setPath);
    Status putWhole(const std::string& localFile, const std::string& tempName);
    Status putInPlace(const std::string& tempName, const std::string& fileName, const std::string& aside);
    Status settlePlace(const std::string& tempName, const std::string& fileName, const std::string& aside);
    void folderFailed(const std::string& remoteDir, const std::string& reason, std::optional<long> files);
    bool belowFailedFolder(const std::string& dirSetPath) const;
    void showFile(const std::string& localFile, const char* tail);
    void reportUnsendable(const std::string& localPath);

    FtpSession& m_session;
    RewrittenStoreFiles m_rewritten;
    std::string m_cwd;                   // the remote folder the session is in; "" unknown
    std::set<std::string> m_failedDirs;  // set paths of folders found unusable (walk with the list)
    long m_sent = 0;
    long m_failed = 0;
    long m_foldersFailed = 0;
};

}  // namespace tessaro
