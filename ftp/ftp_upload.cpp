#include "ftp/ftp_upload.h"

#include <algorithm>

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

constexpr const char* kTempName = "tmp.tmp";

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool endsWithIgnoreCase(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && equalsIgnoreCaseAscii(s.substr(s.size() - tail.size()), tail);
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

}  // namespace

bool isFirstVersionName(const std::string& name)
{
    return name.size() > 10 && endsWithIgnoreCase(name, ".00001.bkz");
}

std::vector<std::string> planSeriesPurge(const std::vector<SeriesMember>& members, int policy, int count, int days,
                                         const LocalDateTime& now)
{
    std::vector<std::string> out;
    auto protectedName = [](const std::string& n) { return n.find(".00001.") != std::string::npos; };
    if (policy == 2) {
        const long n = static_cast<long>(members.size()) - std::max(count, 1);
        // positions 2 .. n + 1 (1-based): all but the first and the newest
        for (long i = 1; i <= n && i < static_cast<long>(members.size()); ++i)
            if (!protectedName(members[static_cast<std::size_t>(i)].name))
                out.push_back(members[static_cast<std::size_t>(i)].name);
    } else if (policy == 1) {
        const std::int64_t limit = calendarSeconds(now.startOfDay()) - static_cast<std::int64_t>(days) * 86400;
        for (std::size_t i = 1; i < members.size(); ++i) {
            const SeriesMember& m = members[i];
            if (calendarSeconds(m.modified) + 3600 < limit && !protectedName(m.name))
                out.push_back(m.name);
        }
    }
    return out;
}

bool StoreMirror::stopRequested() const
{
    return m_listingFailed || m_session.transferAborted || m_session.host().abortRequested();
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
        const std::string setPath = setDir + childSet;
        showFile(localFile, "");

        auto remoteText = m_session.mv.fileDate(setPath);
        if (!remoteText)
            return remoteText.error();
        const LocalDateTime remote =
            addSeconds(m_session.parseGermanDateTime(*remoteText), m_session.timeDifference);
        if (calendarSeconds(e.modTime) <= calendarSeconds(remote)) {
            showFile(localFile, " older");
            continue;
        }
        const std::string dirSetPath = withoutLastComponent(setPath);
        ensureRemoteDirs(dirSetPath, m_session.mv);
        host.log(localFile + " put" + " von:" + formatMinute(e.modTime) + " nach:" + formatMinute(remote));
        uploadVersionFile(localFile, e.name, m_session.remoteBase + FtpSession::remoteDirPath(dirSetPath));
        host.pump();
    }
    return {};
}

Status StoreMirror::uploadTreeWithoutDirList(const std::string& storeRoot, const std::string& path,
                                             const std::string& setDir)
{
    const std::string setRel = path.empty() ? std::string() : "\\" + hostToSetPath(path);
    return walkWithoutList(storeRoot, path, setRel, setDir);
}

Status StoreMirror::walkWithoutList(const std::string& storeRoot, const std::string& localRel,
                                    const std::string& setRel, const std::string& setDir)
{
    FtpHost& host = m_session.host();
    const std::string dirSetPath = setDir + setRel;
    if (!m_session.enterRemoteDir(dirSetPath, lastComponent(dirSetPath))) {
        m_session.debugLog("chdir  FEHLER");
        return {};
    }
    const std::string dir = localRel.empty() ? storeRoot : joinPath(storeRoot, localRel);
    auto listing = fileSystem().listDir(dir, true);
    if (!listing)
        host.log("FEHLER bei " + dir);
    else {
        for (const DirEntry& e : *listing) {
            if (stopRequested())
                return {};
            if (unsendableName(e.name)) {
                reportUnsendable(joinPath(dir, e.name));
                continue;
            }
            const std::string childLocal = localRel.empty() ? e.name : joinPath(localRel, e.name);
            if (e.kind == FileKind::Directory) {
                if (Status s = walkWithoutList(storeRoot, childLocal, setRel + "\\" + e.name, setDir); !s)
                    return s;
                continue;
            }
            if (e.kind != FileKind::File || !isStoreFile(localRel, e.name))
                continue;
            ++m_session.fileCounter;
            const std::string localFile = joinPath(storeRoot, childLocal);
            showFile(localFile, "");
            host.pump();
            const LocalDateTime remote = addSeconds(
                m_session.parseGermanDateTime(m_session.listingFileDate(e.name)), m_session.timeDifference);
            if (calendarSeconds(e.modTime) <= calendarSeconds(remote)) {
                showFile(localFile, " older");
                continue;
            }
            host.log(localFile + " put");
            uploadVersionFile(localFile, e.name, std::string());
            host.pump();
        }
    }
    if (stopRequested())
        return {};
    // Back to the parent, whose listing is needed for the next sibling.
    m_session.debugLog("chdir  ..");
    if (!m_session.client().changeDirectory(".."))
        m_session.debugLog("chdir Fehler bei Ende Bearbdir ..");
    if (!m_session.ftpListCurrent())
        m_listingFailed = true;
    return {};
}

void StoreMirror::uploadVersionFile(const std::string& localFile, const std::string& fileName,
                                    const std::string& remoteDir)
{
    FtpClient& client = m_session.client();
    FtpHost& host = m_session.host();
    std::string d;
    if (!remoteDir.empty() && !client.changeDirectory(remoteDir)) {
        ++m_failed;
        m_session.ftpReconnect("put", d);
        return;
    }
    auto pwd = client.currentDirectory();
    if (!pwd) {
        ++m_failed;
        m_session.ftpReconnect("put", d);
        return;
    }
    d = *pwd;
    if (Status s = m_session.put(localFile, kTempName); !s) {
        if (s.error().code != ErrorCode::Aborted)
            ++m_failed;
        host.log("FEHLER bei: " + localFile + " (" + s.error().message + ")");
        m_session.ftpReconnect("put", d);
        return;
    }
    host.pump();
    (void)client.removeFile(fileName);
    if (!client.rename(kTempName, fileName)) {
        ++m_failed;
        m_session.ftpReconnect("rename", d);
    } else {
        ++m_sent;
    }
    host.pump();
}

void StoreMirror::ensureRemoteDirs(const std::string& setPath, RemoteDirList& list)
{
    std::string q = setPath;
    while (!list.hasDir(q) && q.find('\\') != std::string::npos)
        q = withoutLastComponent(q);
    if (q == setPath)
        return;
    while (q != setPath) {
        const std::size_t next = setPath.find('\\', q.size() + 1);
        q = setPath.substr(0, next);
        if (!list.hasDir(q)) {
            (void)m_session.client().makeDirectory(m_session.remoteBase + FtpSession::remoteDirPath(q));
            list.addLine("DIR:" + m_session.remoteBase + q);
        }
    }
}

Status StoreMirror::purgeRemoteTree(const std::string& dirName, int policy, int count, int days)
{
    FtpHost& host = m_session.host();
    m_session.ftpListCurrent();
    // This level works on its own copy: the recursion lists other folders.
    const std::vector<FtpListEntry> entries = m_session.entries();
    for (const FtpListEntry& e : entries) {
        if (host.abortRequested())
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
