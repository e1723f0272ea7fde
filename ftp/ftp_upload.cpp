#include "ftp/ftp_upload.h"

#include <algorithm>
#include <unordered_map>

#include "ftp/ftp_dates.h"
#include "system/file_lock.h"
#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {

// Leftovers of an interrupted store write and the run's lock file in the
// store root belong to this machine only; they are not sent.
bool isStoreFile(const std::string& localRel, const std::string& name)
{
    if (AtomicFile::isTempName(name))
        return false;
    return !(localRel.empty() && name == kStoreLockName);
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// stem + "." + five characters + ".bkz", without regard to case.
bool isSeriesMember(std::string_view name, std::string_view stem)
{
    if (name.size() != stem.size() + 10)
        return false;
    return equalsIgnoreCaseAscii(name.substr(0, stem.size()), stem) && name[stem.size()] == '.'
           && equalsIgnoreCaseAscii(name.substr(stem.size() + 6), ".bkz");
}

std::string hostToSetPath(std::string_view path)
{
    std::string out;
    for (char c : path)
        out += c == kPathSep ? '\\' : c;
    return out;
}

std::string lastComponent(const std::string& setPath)
{
    const std::size_t pos = setPath.rfind('\\');
    return pos == std::string::npos ? setPath : setPath.substr(pos + 1);
}

std::string withoutLastComponent(const std::string& setPath)
{
    const std::size_t pos = setPath.rfind('\\');
    return pos == std::string::npos ? std::string() : setPath.substr(0, pos);
}

// A name with a line break cannot go into an FTP command (it would end it
// and start another); such files and folders are reported and left out.
bool unsendableName(const std::string& name)
{
    return name.find_first_of("\r\n") != std::string::npos;
}

// The names of a local folder's files.
FolderNames fileNamesOf(const std::vector<DirEntry>& listing)
{
    FolderNames out;
    for (const DirEntry& e : listing)
        if (e.kind != FileKind::Directory)
            out.add(e.name);
    return out;
}

// The entries of a remote listing by name (the first of a name counts), so
// that a folder of many files costs no search per file.
class ListingIndex {
public:
    explicit ListingIndex(const std::vector<FtpListEntry>& entries)
    {
        m_byName.reserve(entries.size());
        for (const FtpListEntry& e : entries)
            m_byName.emplace(e.name, &e);
    }
    const FtpListEntry* find(const std::string& name) const
    {
        const auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const FtpListEntry*> m_byName;
};

// The files the walk would send from a local folder and below it.
long countStoreFiles(const std::string& dir, const std::string& localRel)
{
    auto listing = fileSystem().listDir(dir, false);
    if (!listing)
        return 0;
    long n = 0;
    for (const DirEntry& e : *listing) {
        if (e.kind == FileKind::Directory)
            n += countStoreFiles(joinPath(dir, e.name), localRel.empty() ? e.name : joinPath(localRel, e.name));
        else if (e.kind == FileKind::File && isStoreFile(localRel, e.name))
            ++n;
    }
    return n;
}

}  // namespace

bool StoreMirror::stopRequested() const
{
    return m_session.transferAborted || m_session.host().abortRequested();
}

std::string StoreMirror::remoteFolder(const std::string& dirSetPath) const
{
    return m_session.remoteBase + FtpSession::remoteDirPath(dirSetPath);
}

void StoreMirror::reportUnsendable(const std::string& localPath)
{
    ++m_failed;
    m_session.host().log("FEHLER bei: " + localPath + " (Zeilenumbruch im Namen: nicht per FTP übertragbar)");
}

void StoreMirror::showFile(const std::string& localFile, const char* tail)
{
    FtpHost& host = m_session.host();
    if (host.showsStatus())
        host.setStatus(std::to_string(m_session.fileCounter) + "  " + localFile + tail);
}

// One error line for the folder and one for the reason; its files are not
// on the server as they should be (`files` of them, when known here).
void StoreMirror::folderFailed(const std::string& remoteDir, const std::string& reason, std::optional<long> files)
{
    ++m_foldersFailed;
    m_failed += files.value_or(0);
    FtpHost& host = m_session.host();
    host.log(std::string(ftptext::kFolderError) + remoteDir);
    std::string why = "  " + reason;
    if (files)
        why += " - " + std::to_string(*files) + (*files == 1 ? " Datei" : " Dateien") + " nicht übertragen";
    host.log(why);
}

bool StoreMirror::belowFailedFolder(const std::string& dirSetPath) const
{
    for (std::string q = dirSetPath;; q = withoutLastComponent(q)) {
        if (m_failedDirs.count(q) != 0)
            return true;
        if (q.find('\\') == std::string::npos)
            return false;
    }
}

// Into a remote folder by its full path. A refusal (the folder is missing,
// a file stands there, no right) sets `refused` and fails; a connection
// that is gone is made again once, and when that fails too the result is
// the connection's error with `refused` false.
Status StoreMirror::changeInto(const std::string& remoteDir, bool& refused)
{
    FtpClient& client = m_session.client();
    refused = false;
    Status s = client.changeDirectory(remoteDir);
    if (!s && !client.connected()) {
        if (!m_session.ftpReconnect("chd", remoteDir)) {
            m_cwd.clear();
            return Error{ErrorCode::Network, "Keine Verbindung zum FTP-Server"};
        }
        s = {};
    }
    if (!s) {
        refused = true;
        return s;
    }
    m_cwd = remoteDir;
    return {};
}

Status StoreMirror::uploadTreeWithDirList(const std::string& storeRoot, const std::string& path,
                                          const std::string& setDir)
{
    const std::string setRel = path.empty() ? std::string() : "\\" + hostToSetPath(path);
    return walkWithList(storeRoot, path, setRel, setDir);
}

Status StoreMirror::walkWithList(const std::string& storeRoot, const std::string& localRel,
                                 const std::string& setRel, const std::string& setDir)
{
    FtpHost& host = m_session.host();
    const std::string dir = localRel.empty() ? storeRoot : joinPath(storeRoot, localRel);
    auto listing = fileSystem().listDir(dir, true);
    if (!listing) {
        host.log("FEHLER bei " + dir);
        return {};
    }
    const FolderNames names = fileNamesOf(*listing);
    for (const DirEntry& e : *listing) {
        if (stopRequested())
            return {};
        if (unsendableName(e.name)) {
            reportUnsendable(joinPath(dir, e.name));
            continue;
        }
        const std::string childLocal = localRel.empty() ? e.name : joinPath(localRel, e.name);
        const std::string childSet = setRel + "\\" + e.name;
        if (e.kind == FileKind::Directory) {
            if (Status s = walkWithList(storeRoot, childLocal, childSet, setDir); !s)
                return s;
            continue;
        }
        if (e.kind != FileKind::File || !isStoreFile(localRel, e.name))
            continue;
        ++m_session.fileCounter;
        host.pump();
        const std::string localFile = joinPath(storeRoot, childLocal);
        showFile(localFile, "");
        if (Status s = sendWithList(localFile, childLocal, e, setDir + childSet, names); !s)
            return s;
    }
    return {};
}

// One file of the walk with the list: the date from the list, the size
// from the server for files that are rewritten in place.
Status StoreMirror::sendWithList(const std::string& localFile, const std::string& localRel, const DirEntry& e,
                                 const std::string& setPath, const FolderNames& folder)
{
    FtpHost& host = m_session.host();
    auto remoteText = m_session.mv.fileDate(setPath);
    if (!remoteText)
        return remoteText.error();
    const LocalDateTime remoteDate = m_session.parseGermanDateTime(*remoteText);
    std::optional<RemoteCopy> remote;
    if (*remoteText != kNoRemoteDate)
        remote = RemoteCopy{remoteDate, std::nullopt};
    if (remote && !remoteCopyStale(e.modTime, e.size, remote, m_session.timeDifference)
        && m_rewritten.contains(localRel))
        remote->size = remoteSize(setPath);
    if (!remoteCopyStale(e.modTime, e.size, remote, m_session.timeDifference)) {
        showFile(localFile, " older");
        return {};
    }
    const std::string dirSetPath = withoutLastComponent(setPath);
    if (belowFailedFolder(dirSetPath)) {
        ++m_failed;
        return {};
    }
    const std::string made = ensureRemoteDirs(dirSetPath, m_session.mv);
    host.log(localFile + " put" + " von:" + formatMinute(e.modTime) + " nach:"
             + formatMinute(addSeconds(remoteDate, m_session.timeDifference)));
    const std::string remoteDir = remoteFolder(dirSetPath);
    if (m_cwd != remoteDir) {
        bool refused = false;
        if (Status s = changeInto(remoteDir, refused); !s) {
            m_failedDirs.insert(dirSetPath);
            ++m_failed;
            folderFailed(remoteDir, made.empty() || !refused ? s.error().message : made, std::nullopt);
            // a connection that is gone ends the walk; a refusal only this folder
            return refused ? Status{} : s;
        }
        if (!m_session.mv.hasDir(dirSetPath))
            m_session.mv.addLine("DIR:" + m_session.remoteBase + dirSetPath);
    }
    Status s = uploadVersionFile(localFile, e.name, remoteDir, folder);
    host.pump();
    return s;
}

// The size of a remote file: SIZE, or where the server refuses it, the
// listing of its folder. Unknown (nullopt) when neither tells.
std::optional<std::uint64_t> StoreMirror::remoteSize(const std::string& setPath)
{
    FtpClient& client = m_session.client();
    const std::string remotePath = m_session.remoteBase + FtpSession::remoteDirPath(setPath);
    if (auto size = client.fileSize(remotePath))
        return *size;
    if (!client.connected())
        return std::nullopt;
    bool refused = false;
    if (!changeInto(remoteFolder(withoutLastComponent(setPath)), refused) || !m_session.ftpListCurrent()
        || m_session.lastListingFailed)
        return std::nullopt;
    const std::string name = lastComponent(setPath);
    for (const FtpListEntry& entry : m_session.entries())
        if (entry.name == name && !entry.isDirectory())
            return entry.size;
    return std::nullopt;
}

Status StoreMirror::uploadTreeWithoutDirList(const std::string& storeRoot, const std::string& path,
                                             const std::string& setDir)
{
    const std::string setRel = path.empty() ? std::string() : "\\" + hostToSetPath(path);
    m_cwd.clear();
    // The top folder is looked up in the listing of the folder above it,
    // which openftp made current.
    const std::string dirSetPath = setDir + setRel;
    return walkWithoutList(storeRoot, path, setRel, setDir, m_session.ftpEntryKind(lastComponent(dirSetPath)) == 1);
}

// Makes (unless it `exists`), enters and lists the remote folder of a set
// path. The failure names why.
Status StoreMirror::enterFolder(const std::string& dirSetPath, bool exists)
{
    const std::string name = lastComponent(dirSetPath);
    const std::string target = remoteFolder(dirSetPath);
    std::string made;
    if (!exists && !name.empty()) {
        m_session.debugLog("mkdir " + name);
        if (Status s = m_session.client().makeDirectory(target); !s) {
            m_session.debugLog("mkdir FEHLER " + name);
            made = s.error().message;
        }
    }
    m_session.debugLog("chdir " + name);
    bool refused = false;
    if (Status s = changeInto(target, refused); !s) {
        if (refused && !made.empty())
            return Error{ErrorCode::Io, made};
        return s;
    }
    m_session.debugLog("Listdir ");
    if (!m_session.ftpListCurrent() || m_session.lastListingFailed)
        return Error{ErrorCode::Io, m_session.lastListingError.empty() ? std::string("LIST fehlgeschlagen")
                                                                       : m_session.lastListingError};
    return {};
}

Status StoreMirror::walkWithoutList(const std::string& storeRoot, const std::string& localRel,
                                    const std::string& setRel, const std::string& setDir, bool remoteExists)
{
    FtpHost& host = m_session.host();
    const std::string dirSetPath = setDir + setRel;
    const std::string remoteDir = remoteFolder(dirSetPath);
    const std::string dir = localRel.empty() ? storeRoot : joinPath(storeRoot, localRel);
    if (Status s = enterFolder(dirSetPath, remoteExists); !s) {
        if (stopRequested())
            return {};
        m_session.debugLog("chdir  FEHLER");
        folderFailed(remoteDir, s.error().message, countStoreFiles(dir, localRel));
        // a connection that is gone ends the walk; a refusal only this folder
        return m_session.client().connected() ? Status{} : s;
    }
    // This folder's listing: the walk below moves the session elsewhere.
    const std::vector<FtpListEntry> here = m_session.entries();
    const ListingIndex remoteByName(here);
    auto listing = fileSystem().listDir(dir, true);
    if (!listing) {
        host.log("FEHLER bei " + dir);
        return {};
    }
    const FolderNames names = fileNamesOf(*listing);
    for (const DirEntry& e : *listing) {
        if (stopRequested())
            return {};
        if (unsendableName(e.name)) {
            reportUnsendable(joinPath(dir, e.name));
            continue;
        }
        const std::string childLocal = localRel.empty() ? e.name : joinPath(localRel, e.name);
        const FtpListEntry* remote = remoteByName.find(e.name);
        if (e.kind == FileKind::Directory) {
            const bool exists = remote && remote->isDirectory();
            if (Status s = walkWithoutList(storeRoot, childLocal, setRel + "\\" + e.name, setDir, exists); !s)
                return s;
            continue;
        }
        if (e.kind != FileKind::File || !isStoreFile(localRel, e.name))
            continue;
        ++m_session.fileCounter;
        const std::string localFile = joinPath(storeRoot, childLocal);
        showFile(localFile, "");
        host.pump();
        std::optional<RemoteCopy> copy;
        if (remote)
            copy = RemoteCopy{remote->modified, remote->isDirectory() ? std::nullopt : std::optional(remote->size)};
        if (!remoteCopyStale(e.modTime, e.size, copy, m_session.timeDifference)) {
            showFile(localFile, " older");
            continue;
        }
        host.log(localFile + " put");
        if (Status s = uploadVersionFile(localFile, e.name, remoteDir, names); !s)
            return s;
        host.pump();
    }
    return {};
}

Status StoreMirror::uploadVersionFile(const std::string& localFile, const std::string& fileName,
                                      const std::string& remoteDir, const FolderNames& folder)
{
    FtpHost& host = m_session.host();
    const std::string tempName = uploadTempName(folder);
    if (m_cwd != remoteDir) {
        bool refused = false;
        if (Status s = changeInto(remoteDir, refused); !s) {
            if (!refused)
                return s;
            ++m_failed;
            host.log("FEHLER bei: " + localFile + " (" + s.error().message + ")");
            return {};
        }
    }
    // A put that breaks off (the connection dropped, the server gave up) is
    // made once more on a fresh login into the same folder. What a broken
    // put left on the server lies under the temporary name only, and the
    // second put overwrites it. A stop is no failure to try again.
    Status s = putWhole(localFile, tempName);
    if (!s && s.error().code != ErrorCode::Aborted) {
        host.log(localFile + " nicht vollständig übertragen (" + s.error().message + "), zweiter Versuch");
        m_cwd.clear();
        if (!m_session.ftpReconnect("put", remoteDir)) {
            ++m_failed;
            host.log("FEHLER bei: " + localFile + " (" + s.error().message + ")");
            return Error{ErrorCode::Network, "Keine Verbindung zum FTP-Server"};
        }
        m_cwd = remoteDir;
        s = putWhole(localFile, tempName);
    }
    if (!s) {
        if (s.error().code == ErrorCode::Aborted)
            return {};
        ++m_failed;
        host.log("FEHLER bei: " + localFile + " (" + s.error().message + ")");
        if (m_session.client().connected())
            return {};
        // The walk goes on with the next file on a fresh login.
        m_cwd.clear();
        if (!m_session.ftpReconnect("put", remoteDir))
            return Error{ErrorCode::Network, "Keine Verbindung zum FTP-Server"};
        m_cwd = remoteDir;
        return {};
    }
    host.pump();
    const std::string aside = asideName(fileName, folder);
    Status placed = putInPlace(tempName, fileName, aside);
    if (!placed && !m_session.client().connected()) {
        m_cwd.clear();
        if (!m_session.ftpReconnect("rename", remoteDir)) {
            ++m_failed;
            host.log("FEHLER bei: " + localFile + " (" + placed.error().message + ")");
            return Error{ErrorCode::Network, "Keine Verbindung zum FTP-Server"};
        }
        m_cwd = remoteDir;
        placed = settlePlace(tempName, fileName, aside);
    }
    if (!placed) {
        ++m_failed;
        host.log("FEHLER bei: " + localFile + " (" + placed.error().message + ")");
        return {};
    }
    ++m_sent;
    host.pump();
    return {};
}

// A put, and a look at what arrived. A server may take a data connection
// that was reset for the end of the file, store what it got and confirm
// the transfer (pyftpdlib does, also under TLS without the client's
// close_notify): only the size it then holds tells a cut-off put from a
// whole one. A server without SIZE is taken at its word.
Status StoreMirror::putWhole(const std::string& localFile, const std::string& tempName)
{
    if (Status s = m_session.put(localFile, tempName); !s)
        return s;
    auto sent = fileSystem().fileSize(localFile);
    if (!sent)
        return sent.error();
    FtpClient& client = m_session.client();
    auto arrived = client.fileSize(tempName);
    if (!arrived)
        return client.connected() ? Status{} : Status{arrived.error()};
    if (*arrived != *sent)
        return Error{ErrorCode::Network, "auf dem Server " + std::to_string(*arrived) + " von "
                                             + std::to_string(*sent) + " Bytes angekommen"};
    return {};
}

// The uploaded `tempName` becomes `fileName` in the current folder; the old
// copy stays under its name until the new one takes it.
Status StoreMirror::putInPlace(const std::string& tempName, const std::string& fileName, const std::string& aside)
{
    FtpClient& client = m_session.client();
    Status over = client.rename(tempName, fileName);
    if (over || !client.connected())
        return over;
    // The server does not rename over a file: the old copy moves aside
    // first, and goes only once the new one has its name.
    Status moved = client.rename(fileName, aside);
    if (!moved && client.connected()) {
        // a copy left aside by a run that broke off here
        (void)client.removeFile(aside);
        moved = client.rename(fileName, aside);
    }
    if (!moved)
        return over;
    if (Status s = client.rename(tempName, fileName); !s) {
        (void)client.rename(aside, fileName);
        return s;
    }
    (void)client.removeFile(aside);
    return {};
}

// After the connection broke in putInPlace and was made again: finds out
// how far the replacement came, and ends it with the old or the new copy
// under the file's name.
Status StoreMirror::settlePlace(const std::string& tempName, const std::string& fileName, const std::string& aside)
{
    FtpClient& client = m_session.client();
    const bool tempThere = static_cast<bool>(client.fileSize(tempName));
    const bool nameThere = static_cast<bool>(client.fileSize(fileName));
    if (!client.connected())
        return Error{ErrorCode::Network, "Keine Verbindung zum FTP-Server"};
    if (tempThere && nameThere)
        return putInPlace(tempName, fileName, aside);  // nothing had changed yet
    if (tempThere) {
        // the old copy had gone aside
        if (Status s = client.rename(tempName, fileName); !s) {
            (void)client.rename(aside, fileName);
            return s;
        }
        (void)client.removeFile(aside);
        return {};
    }
    if (nameThere) {
        // the new copy had taken the name
        (void)client.removeFile(aside);
        return {};
    }
    (void)client.rename(aside, fileName);
    return Error{ErrorCode::Network, "Datei " + fileName + " nach dem Verbindungsabbruch nicht auf dem Server"};
}

std::string StoreMirror::ensureRemoteDirs(const std::string& setPath, RemoteDirList& list)
{
    std::string q = setPath;
    while (!list.hasDir(q) && q.find('\\') != std::string::npos)
        q = withoutLastComponent(q);
    std::string why;
    while (q != setPath) {
        const std::size_t next = setPath.find('\\', q.size() + 1);
        q = setPath.substr(0, next);
        if (!list.hasDir(q)) {
            if (Status s = m_session.client().makeDirectory(m_session.remoteBase + FtpSession::remoteDirPath(q)))
                list.addLine("DIR:" + m_session.remoteBase + q);
            else
                why = s.error().message;
        }
    }
    return why;
}

Status StoreMirror::purgeRemoteTree(const std::string& dirName, int policy, int count, int days)
{
    FtpHost& host = m_session.host();
    m_session.ftpListCurrent();
    // This level works on its own copy: the recursion lists other folders.
    const std::vector<FtpListEntry> entries = m_session.entries();
    for (const FtpListEntry& e : entries) {
        if (stopRequested())
            break;
        host.setStatus(dirName + "/" + e.name);
        host.pump();
        if (!e.isDirectory()) {
            if (isFirstVersionName(e.name))
                purgeVersionSeries(dirName, e.name, count, days, policy, entries);
            continue;
        }
        // "." and "..", and names no folder of this one can have, would
        // lead the walk out of the set's folder.
        if (e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos)
            continue;
        ++m_session.purgeDepth;
        m_session.debugLog("chd " + e.name + " Ebene " + std::to_string(m_session.purgeDepth));
        if (Status s = m_session.client().changeDirectory(e.name); !s)
            return s;
        if (Status s = purgeRemoteTree(e.name, policy, count, days); !s)
            return s;
        m_session.debugLog("chd .. Ebene " + std::to_string(m_session.purgeDepth));
        if (Status s = m_session.client().changeDirectory(".."); !s)
            return s;
        --m_session.purgeDepth;
    }
    return {};
}

void StoreMirror::purgeVersionSeries(const std::string& dirName, const std::string& firstName, int count, int days,
                                     int policy, const std::vector<FtpListEntry>& entries)
{
    FtpHost& host = m_session.host();
    host.pump();
    const std::string stem = firstName.substr(0, firstName.size() - 10);
    std::vector<SeriesMember> members;
    for (const FtpListEntry& e : entries)
        if (!e.isDirectory() && isSeriesMember(e.name, stem))
            members.push_back({e.name, e.modified});
    std::sort(members.begin(), members.end(),
              [](const SeriesMember& a, const SeriesMember& b) { return lowerAscii(a.name) < lowerAscii(b.name); });
    for (const SeriesMember& m : members)
        m_session.debugLog(" ... " + m.name);
    for (const std::string& name : planSeriesPurge(members, policy, count, days, host.now())) {
        host.log((policy == 2 ? " delete " : "delete ") + dirName + "/" + name);
        if (!m_session.client().removeFile(name)) {
            host.log("FEHLER bei: " + firstName);
            return;
        }
    }
}

}  // namespace tessaro
