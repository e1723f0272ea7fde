#include "sets/set_file.h"

#include <cstdlib>
#include <optional>

#include "sets/ini_file.h"
#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kKeySection = "SCHLÜSSEL";  // also the key's name

// An index read from a set: above the last item selects the last, below 0
// selects none.
int choiceFromIndex(int value, int lastIndex)
{
    if (value > lastIndex)
        return lastIndex;
    if (value < 0)
        return kNoChoice;
    return value;
}

// "Aus" stores the action after a run as 0, -1, -2; anything else keeps the
// current choice.
int ausChoice(int stored, int current)
{
    switch (stored) {
    case 0: return kAusContinue;
    case -1: return kAusShutdown;
    case -2: return kAusStandby;
    default: return current;
    }
}

// Reads one list of the line scan: the lines after the current position up
// to the first empty line or the end of the file. Empty lines are not part of
// a list, so an empty entry ends it early.
std::vector<std::string> scanList(const std::vector<std::string>& lines, std::size_t& pos)
{
    std::vector<std::string> out;
    while (pos < lines.size()) {
        const std::string& line = lines[pos++];
        if (line.empty())
            break;
        out.push_back(line);
    }
    return out;
}

// Moves past the line equal to `header` (exact, whole line); to the end when
// there is none.
void skipPast(const std::vector<std::string>& lines, std::size_t& pos, std::string_view header)
{
    while (pos < lines.size())
        if (lines[pos++] == header)
            return;
}

bool holdsLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// One line of a file's bytes with its line end.
struct RawLine {
    std::string_view text;  // without the line end
    std::string_view end;   // "\r\n", "\n" or "" (last line)
};

std::vector<RawLine> rawLines(std::string_view bytes)
{
    std::vector<RawLine> out;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            out.push_back({bytes, {}});
            break;
        }
        const bool cr = lf > 0 && bytes[lf - 1] == '\r';
        out.push_back({bytes.substr(0, cr ? lf - 1 : lf), bytes.substr(cr ? lf - 1 : lf, cr ? 2 : 1)});
        bytes.remove_prefix(lf + 1);
    }
    return out;
}

// The section a line opens, as IniFile reads it; nullopt for other lines.
std::optional<std::string_view> sectionOf(std::string_view line)
{
    const std::string_view t = trimBlanks(line);
    const std::size_t close = t.rfind(']');
    if (t.empty() || t.front() != '[' || close == std::string_view::npos)
        return std::nullopt;
    return trimBlanks(t.substr(1, close - 1));
}

// readsAsSetFile for the bytes of a file, reading only its section lines
// (a set with a long backup list is not decoded line by line for it).
bool sectionsReadAsSet(std::string_view bytes)
{
    std::string headers;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        headers = kUtf8Bom;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    for (const RawLine& l : rawLines(bytes))
        if (sectionOf(l.text))
            headers.append(l.text).append("\n");
    return readsAsSetFile(IniFile::parse(headers));
}

bool isKeyLine(std::string_view line, std::string_view key)
{
    const std::size_t eq = line.find('=');
    return eq != std::string_view::npos && equalsIgnoreCaseAscii(trimBlanks(line.substr(0, eq)), key);
}

}  // namespace

bool readsAsSetFile(const IniFile& ini)
{
    static constexpr std::string_view kSections[] = {"Interval", "MAIL",   "DONE",   "FTP",     "SCHLÜSSEL",
                                                     "OPT",      "Ziel",   "Quelle", "exclude"};
    for (std::string_view name : kSections)
        if (ini.hasSection(name))
            return true;
    return false;
}

Error notASetFile(const std::string& path)
{
    return Error{ErrorCode::Invalid,
                 "Die Datei ist kein Sicherungsset (keiner seiner Abschnitte gefunden) und bleibt unverändert", path};
}

bool isWindowsFormPath(std::string_view path)
{
    if (path.size() >= 2 && path[1] == ':') {
        const char d = path[0];
        if ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))
            return true;
    }
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

Status Readini(BackupSet& set, const std::string& inif)
{
    auto loaded = IniFile::load(inif);
    if (loaded && !readsAsSetFile(*loaded))
        return notASetFile(inif);
    const IniFile ini = loaded ? std::move(*loaded) : IniFile();

    set.ZS.clear();

    set.edIntervall = ini.readString("Interval", "Interval", "1h");
    set.edZiel1 = ini.readString("Ziel", "Ziel", kDefaultTargetFolder);
    set.EdZiel2 = ini.readString("Ziel", "Ziel2", kDefaultTargetFolder);

    set.mi = ini.readString("interval", "Min", "00");
    set.EmailA = ini.readString("MAIL", "adress", "");
    set.esmtphost = ini.readString("MAIL", "smtphost", "");
    set.esmtpusername = ini.readString("MAIL", "smtpusername", "");
    set.esmtppassw = ini.readString("MAIL", "smtppassw", "");
    set.EBetreff = ini.readString("MAIL", "Betreff", "Backup Fa. XY");
    set.cbmail = ini.readBool("MAIL", "mail", false);
    set.cbSMTPkw = ini.readBool("MAIL", "smtpkw", true);
    set.cbdebug = ini.readBool("FTP", "debug", false);
    set.cbkl = ini.readBool("OPT", "small", false);
    set.cbAus = ausChoice(ini.readInteger("OPT", "Aus", 0), set.cbAus);
    set.cbFTP = ini.readBool("FTP", "ftp", false);
    set.CBPassive = ini.readBool("FTP", "Passive", false);
    set.CBNoFTP = ini.readBool("FTP", "NOFTP", true);
    set.EFTPHost = ini.readString("FTP", "ftphost", "");
    set.EFTPUsername = ini.readString("FTP", "ftpusername", "");
    set.EFTPPort = ini.readString("FTP", "PORT", "21");
    set.EProxy = ini.readString("FTP", "PROXY", "");
    set.EproxyPort = ini.readString("FTP", "PROXYPORT", "");
    set.EFTPpassw = ini.readString("FTP", "ftppassw", "");
    set.eVerzeichnis = ini.readString("FTP", "verzeichnis", "");
    set.EBasis = ini.readString("FTP", "Basis", "private/");
    set.eschlussel = ini.readString(kKeySection, kKeySection, "");
    set.ETage = ini.readString("OPT", "Tage", "10");
    set.EAnz = ini.readString("OPT", "Anz", "5");
    set.VOpt = choiceFromIndex(ini.readInteger("OPT", "versionen", 0), kVOptByCount);
    set.LOpt = choiceFromIndex(ini.readInteger("OPT", "LOG", 0), kLOptNeverClear);
    set.EZOpt = choiceFromIndex(ini.readInteger("MAIL", "Zeitp", 0), kEZOptDaily);
    set.uz = ini.readString("MAIL", "UHRZ", "00");
    set.EdZul = ini.readString("DONE", "Last", "-----");
    // MITSSL and MITVZ are written to the set but belong to the defaults file.

    if (!loaded) {
        Error e = loaded.error();
        e.message = (e.code == ErrorCode::NotFound ? "Sicherungsset nicht gefunden ("
                                                   : "Sicherungsset kann nicht gelesen werden (")
                    + e.message + ")";
        e.path = inif;
        return e;
    }

    // The lists are scanned in file order: first the backup list after
    // "[Quelle]", then, from where it ended, the exclusion list after
    // "[exclude]". Without "[Quelle]" the scan reaches the end and both lists
    // come out empty.
    const std::vector<std::string>& lines = ini.lines();
    std::size_t pos = 0;
    skipPast(lines, pos, "[Quelle]");
    set.ZS = scanList(lines, pos);
    skipPast(lines, pos, "[exclude]");
    set.excl = scanList(lines, pos);
    return {};
}

std::vector<std::string> backupListOf(const IniFile& ini)
{
    const std::vector<std::string>& lines = ini.lines();
    std::size_t pos = 0;
    skipPast(lines, pos, "[Quelle]");
    return scanList(lines, pos);
}

Result<std::string> ComposeSetFile(const BackupSet& set)
{
    std::string text;
    std::optional<std::string> badField;  // the first value with a line break
    auto line = [&](std::string_view a, std::string_view b = {}) {
        if (!badField && holdsLineBreak(b))
            badField = a.empty() ? std::string("Listeneintrag") : std::string(a.substr(0, a.size() - 1));
        text.append(a).append(b).append(kCrLf);
    };
    auto flag = [&](std::string_view key, bool on) { line(key, on ? "-1" : "0"); };

    line("[Interval]");
    line("Interval=", set.edIntervall);
    line("min=", set.mi);
    line("");
    line("[MAIL]");
    line("adress=", set.EmailA);
    line("smtphost=", set.esmtphost);
    line("pophost=DUMMY");
    line("popusername=DUMMY");
    line("poppassw=DUMMY");
    line("smtpusername=", set.esmtpusername);
    line("smtppassw=", set.esmtppassw);
    line("Betreff=", set.EBetreff);
    line("UHRZ=", set.uz);
    // Written without sign: "no choice" (-1) becomes 1, as installations on
    // Windows have always written it.
    line("Zeitp=", std::to_string(std::abs(set.EZOpt)));
    flag("mail=", set.cbmail);
    flag("smtpkw=", set.cbSMTPkw);
    line("[DONE]");
    line("Last=", set.EdZul);
    line("[FTP]");
    flag("ftp=", set.cbFTP);
    flag("debug=", set.cbdebug);
    flag("Passive=", set.CBPassive);
    flag("MITSSL=", set.MitSSL);
    flag("MITVZ=", set.MitVZ);
    flag("NOFTP=", set.CBNoFTP);
    line("ftphost=", set.EFTPHost);
    line("ftpusername=", set.EFTPUsername);
    line("Proxy=", set.EProxy);
    line("PORT=", set.EFTPPort);
    line("Proxyport=", set.EproxyPort);
    line("ftppassw=", set.EFTPpassw);
    line("verzeichnis=", set.eVerzeichnis);
    line("basis=", set.EBasis);
    line("[SCHLÜSSEL]");
    line("SCHLÜSSEL=", set.eschlussel);
    line("[OPT]");
    line("Tage=", set.ETage);
    line("Anz=", set.EAnz);
    line("versionen=", std::to_string(set.VOpt < 0 ? -1 : set.VOpt));
    line("LOG=", std::to_string(set.LOpt));
    flag("small=", set.cbkl);
    switch (set.cbAus) {
    case kAusContinue: line("Aus=0"); break;
    case kAusShutdown: line("Aus=-1"); break;
    case kAusStandby: line("Aus=-2"); break;
    default: break;  // nothing chosen: no line, reading then gives 0
    }
    line("[Ziel]");
    line("Ziel=", set.edZiel1);
    line("Ziel2=", set.EdZiel2);
    line("[Quelle]");
    for (const std::string& entry : set.ZS)
        line("", entry);
    line("");
    line("[exclude]");
    for (const std::string& text : set.excl)
        line("", text);
    line("");

    if (badField)
        return Error{ErrorCode::Invalid, "Zeilenumbruch in \"" + *badField + "\" kann nicht gespeichert werden", {}};

    if (auto ansi = utf8ToCp1252(text))
        return std::move(*ansi);
    // A text that Windows-1252 cannot hold (or that is no valid UTF-8) would
    // be lost in the code page: keep the whole file in UTF-8 instead.
    return std::string(kUtf8Bom) + text;
}

Status Writeini(const BackupSet& set, const std::string& inif)
{
    auto fail = [&](const Error& cause) {
        Error e = cause;
        e.message = "Sicherungsset kann nicht gespeichert werden (" + cause.message + ")";
        e.path = inif;
        return e;
    };

    auto bytes = ComposeSetFile(set);
    if (!bytes)
        return fail(bytes.error());
    // Whatever was named as the set by mistake keeps its bytes.
    if (auto old = readWholeFile(inif); old) {
        if (!old->empty() && !readsAsSetFile(IniFile::parse(*old)))
            return fail(notASetFile(inif));
    } else if (old.error().code != ErrorCode::NotFound) {
        return fail(old.error());
    }
    auto file = AtomicFile::create(inif, CreateMode::Private);
    if (!file)
        return fail(file.error());
    if (auto s = file->write(bytes->data(), bytes->size()); !s)
        return fail(s.error());
    if (auto s = file->commit(true); !s)
        return fail(s.error());
    return {};
}

std::string withLastRunStamp(std::string_view bytes, std::string_view stamp)
{
    std::string_view bom;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        bom = kUtf8Bom;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    const std::vector<RawLine> lines = rawLines(bytes);
    const std::string_view eol = !lines.empty() && lines.front().end == "\n" ? "\n" : kCrLf;
    std::optional<std::size_t> header;  // the first [DONE] line
    std::optional<std::size_t> key;     // its first "Last" line
    bool inDone = false;
    for (std::size_t i = 0; i < lines.size() && !key; ++i) {
        if (const auto section = sectionOf(lines[i].text)) {
            if (header)
                break;  // later sections, a second [DONE] too, are not read
            inDone = equalsIgnoreCaseAscii(*section, "DONE");
            if (inDone)
                header = i;
        } else if (inDone && isKeyLine(lines[i].text, "Last")) {
            key = i;
        }
    }

    std::string out(bom);
    if (!header)
        out.append("[DONE]").append(eol).append("Last=").append(stamp).append(eol);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const RawLine& l = lines[i];
        if (key && i == *key) {
            out.append(l.text.substr(0, l.text.find('=') + 1)).append(stamp).append(l.end);
            continue;
        }
        out.append(l.text).append(l.end);
        if (header && !key && i == *header)
            out.append(l.end.empty() ? eol : std::string_view()).append("Last=").append(stamp).append(eol);
    }
    return out;
}

Status WriteLastRun(const BackupSet& set, const std::string& inif)
{
    auto old = readWholeFile(inif);
    if ((!old && old.error().code == ErrorCode::NotFound) || (old && old->empty()))
        return Writeini(set, inif);
    const auto fail = [&](const Error& cause) {
        Error e = cause;
        e.message = "Sicherungsset kann nicht gespeichert werden (" + cause.message + ")";
        e.path = inif;
        return e;
    };
    if (!old)
        return fail(old.error());
    if (!sectionsReadAsSet(*old))
        return fail(notASetFile(inif));
    const std::string bytes = withLastRunStamp(*old, set.EdZul);
    auto file = AtomicFile::create(inif, CreateMode::Private);
    if (!file)
        return fail(file.error());
    if (auto s = file->write(bytes.data(), bytes.size()); !s)
        return fail(s.error());
    if (auto s = file->commit(true); !s)
        return fail(s.error());
    return {};
}

}  // namespace tessaro
