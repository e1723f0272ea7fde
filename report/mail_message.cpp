/*
 * Builds the exact bytes of the report mail. parseAddressList checks and splits the address text;
 * composeReportMail then writes the headers through addressHeader, formatAddress and
 * encodeHeaderText, and passes the body through encodeQuotedPrintable. Display names and subjects
 * that are not plain ASCII become UTF-8 base64 encoded words, cut by encodedWords without
 * splitting a UTF-8 sequence. rfc5322Date and localUtcOffsetMinutes derive the Date value from a
 * local time using a civil day count. Failed checks are returned as Invalid errors; nothing is
 * escaped into a header.
 */
#include "report/mail_message.h"

#include <algorithm>
#include <cstdint>

namespace tessaro {
namespace {

constexpr const char* kCrLf = "\r\n";
// Recommended length of a header or body line without its CR LF (RFC 5322
// section 2.1.1, RFC 2045 section 6.7).
constexpr std::size_t kHeaderLine = 78;
// kQpLine includes the '=' of a soft break, so an encoded line with its '=' is at most 76
// characters.
constexpr std::size_t kQpLine = 76;
// Bytes of text per encoded word: 39 bytes are 52 base64 characters, so a
// word is 64 characters and "Subject: " plus one word stays below 78.
constexpr std::size_t kWordBytes = 39;

Error invalid(std::string message)
{
    return Error{ErrorCode::Invalid, std::move(message), {}, 0};
}

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool isPrintableAscii(std::string_view s)
{
    // Tab, DEL and every byte from 0x80 up count as not printable, so any UTF-8 text beyond ASCII
    // fails this test.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string_view trimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string base64(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16)
                                | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two leftover bytes are padded with zero bits and '='. Example: "M" gives "TQ==" and
    // "Ma" gives "TWE=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// RFC 2047 "B" words of at most kWordBytes bytes each; a UTF-8 sequence is
// never split between two words (each word must decode on its own).
std::vector<std::string> encodedWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = std::min(pos + kWordBytes, text.size());
        // Steps back over continuation bytes (10xxxxxx) so the word ends before a lead byte; `end
        // > pos + 1` keeps at least one byte per word, so the loop always advances, even on text
        // that is not valid UTF-8.
        while (end < text.size() && end > pos + 1 && (std::uint8_t(text[end]) & 0xC0) == 0x80)
            --end;
        words.push_back("=?UTF-8?B?" + base64(text.substr(pos, end - pos)) + "?=");
        pos = end;
    }
    return words;
}

bool isAtext(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool isValidAddress(std::string_view a)
{
    const std::size_t at = a.find('@');
    // There must be exactly one '@', with at least one byte on each side.
    if (at == std::string_view::npos || at == 0 || at + 1 == a.size() || a.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view local = a.substr(0, at);
    const std::string_view domain = a.substr(at + 1);
    // The local part may hold only atext characters and dots; where the dots stand is not checked.
    if (!std::all_of(local.begin(), local.end(), [](char c) { return isAtext(c) || c == '.'; }))
        return false;
    // Labels of letters, digits and hyphens, separated by single dots.
    std::size_t label = 0;
    for (char c : domain) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            ++label;
        } else {
            return false;
        }
    }
    return label > 0;
}

// Splits at commas and semicolons outside double quotes.
std::vector<std::string_view> splitEntries(std::string_view text)
{
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, a backslash hides the next character, so an escaped quote does not end
        // the quoted part.
        if (c == '\\' && quoted && i + 1 < text.size()) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == ';')) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last separator is always added, so empty text yields one empty part.
    parts.push_back(text.substr(start));
    return parts;
}

std::string unquoteName(std::string_view name)
{
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            // A backslash directly before the closing quote is kept as written.
            if (name[i] == '\\' && i + 2 < name.size())
                ++i;
            out += name[i];
        }
        return out;
    }
    return std::string(name);
}

std::string formatAddress(const MailAddress& a)
{
    if (a.name.empty())
        return a.address;
    std::string name;
    // Example: "Müller", or any name holding "=?", becomes encoded words; "Anna Beispiel" stays
    // bare; "Beispiel, Anna" is written inside double quotes.
    if (!isPrintableAscii(a.name) || a.name.find("=?") != std::string::npos) {
        for (const std::string& w : encodedWords(a.name))
            name += (name.empty() ? "" : " ") + w;
    } else if (std::all_of(a.name.begin(), a.name.end(), [](char c) { return isAtext(c) || c == ' '; })) {
        name = a.name;
    } else {
        name = "\"";
        for (char c : a.name) {
            if (c == '"' || c == '\\')
                name += '\\';
            name += c;
        }
        name += '"';
    }
    return name + " <" + a.address + ">";
}

// "Name: a, b, c" folded after a comma where a line would grow too long.
std::string addressHeader(std::string_view name, const std::vector<MailAddress>& list)
{
    std::string out = std::string(name) + ":";
    std::size_t lineLength = out.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string item = formatAddress(list[i]);
        if (i > 0) {
            out += ",";
            ++lineLength;
            // A fold puts CR LF before the item's leading space, so the continuation line starts
            // with white space; a single item longer than a line still goes on one line.
            if (lineLength + 1 + item.size() > kHeaderLine) {
                out += kCrLf;
                lineLength = 0;
            }
        }
        out += " " + item;
        lineLength += 1 + item.size();
    }
    return out + kCrLf;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long daysFromCivil(int y, int m, int d)
{
    // Counts years from March so the leap day falls at the end of a year; an era is 400 years of
    // 146097 days, and 719468 is the number of days from 0000-03-01 to 1970-01-01. Example,
    // 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, so 4 * 146097 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string twoDigits(int v)
{
    // Only the last two decimal digits are written; 5 gives "05".
    return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10);
}

}  // namespace

Result<std::vector<MailAddress>> parseAddressList(std::string_view text)
{
    if (hasLineBreak(text))
        return invalid("E-Mail-Adresse enthält einen Zeilenumbruch: Mail nicht gesendet");
    for (char c : text) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return invalid("E-Mail-Adresse enthält ein Steuerzeichen: Mail nicht gesendet");
    }
    std::vector<MailAddress> list;
    for (std::string_view entry : splitEntries(text)) {
        entry = trimSpaces(entry);
        if (entry.empty())
            continue;
        MailAddress a;
        std::string_view address = entry;
        // The last '<' starts the address. Only blanks may follow '>', and the text before '<'
        // becomes the display name.
        if (const std::size_t lt = entry.rfind('<'); lt != std::string_view::npos) {
            const std::size_t gt = entry.find('>', lt);
            if (gt == std::string_view::npos || !trimSpaces(entry.substr(gt + 1)).empty())
                return invalid("Ungültige E-Mail-Adresse: \"" + std::string(entry) + "\"");
            a.name = unquoteName(trimSpaces(entry.substr(0, lt)));
            address = trimSpaces(entry.substr(lt + 1, gt - lt - 1));
        }
        if (!isValidAddress(address))
            return invalid("Ungültige E-Mail-Adresse: \"" + std::string(entry) + "\"");
        a.address = std::string(address);
        list.push_back(std::move(a));
    }
    // Text made only of separators and blanks leaves no entry and fails here.
    if (list.empty())
        return invalid("Keine E-Mail-Adresse angegeben");
    return list;
}

std::string reportMailSubject(const ReportMailInput& in)
{
    return "Tessaro-Logfile " + in.EBetreff + " " + in.edZiel;
}

std::string reportMailFirstLine(const ReportMailInput& in)
{
    return "Tessaro-Log-file -\"" + in.edIntervall + "\"- Sicherung nach " + in.edZiel;
}

std::string encodeQuotedPrintable(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find(kCrLf, pos);
        const bool lastLine = eol == std::string_view::npos;
        if (lastLine)
            eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);

        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const bool lastByte = i + 1 == line.size();
            const auto tokenFor = [&](std::size_t col) -> std::string {
                // Spaces and tabs are literal except as the last byte of a line, where they become
                // =20 or =09, so trailing white space survives relays.
                bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lastByte);
                // A line that begins with "." or "From " is read specially by
                // SMTP servers and mbox files: keep such a start encoded.
                if (col == 0 && (c == '.' || line.substr(i).starts_with("From ")))
                    literal = false;
                if (literal)
                    return std::string(1, char(c));
                return std::string{'=', kHex[c >> 4], kHex[c & 15]};
            };
            std::string token = tokenFor(column);
            // A soft line break ("=") takes one place; the last token of a
            // line needs none.
            const std::size_t limit = lastByte ? kQpLine : kQpLine - 1;
            // Example: a line of 80 'a' bytes gives 75 literal bytes, then "=" and CR LF, then the
            // remaining 5 bytes.
            if (column + token.size() > limit) {
                out += "=\r\n";
                column = 0;
                // The token is rebuilt for column 0, so a '.' or "From " that starts the
                // continuation line is encoded too.
                token = tokenFor(0);
            }
            out += token;
            column += token.size();
        }
        if (lastLine)
            break;
        out += kCrLf;
        // When the text ends in CR LF, pos reaches the end here and the output ends with that CR
        // LF; text without a final CR LF gets none.
        pos = eol + 2;
    }
    return out;
}

std::string encodeHeaderText(std::string_view name, std::string_view value)
{
    const std::string head = std::string(name) + ": ";
    // The value stays plain only if it is printable ASCII, free of "=?" and fits in 78 characters
    // with "Name: "; otherwise each encoded word gets its own line, the later ones after CR LF and
    // a space.
    if (isPrintableAscii(value) && value.find("=?") == std::string_view::npos
        && head.size() + value.size() <= kHeaderLine)
        return head + std::string(value) + kCrLf;
    std::string out = head;
    const std::vector<std::string> words = encodedWords(value);
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : "\r\n ") + words[i];
    return out + kCrLf;
}

std::string rfc5322Date(const LocalDateTime& t, int utcOffsetMinutes)
{
    static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long days = daysFromCivil(t.year, t.month, t.day);
    // Adding 7 before the second modulo keeps dates before 1970 within 0 to 6.
    const int weekday = int(((days % 7) + 7) % 7);  // 1970-01-01 was a Thursday
    // The clamp only guards the table index; the day and year are written as given.
    const int month = std::clamp(t.month, 1, 12);
    // The sign is written apart from the digits: -330 gives "-0530".
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    return std::string(kDays[weekday]) + ", " + twoDigits(t.day) + " " + kMonths[month - 1] + " "
           + std::to_string(t.year) + " " + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second)
           + " " + (utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) + twoDigits(offset % 60);
}

int localUtcOffsetMinutes(const LocalDateTime& t)
{
    // Reads the fields of t as if they were UTC, subtracts fromLocal(t) and returns whole minutes,
    // truncated toward zero; a difference of 3600 seconds gives 60.
    const long long asUtc =
        daysFromCivil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL + t.second;
    const long long seconds = asUtc - static_cast<long long>(fromLocal(t));
    return static_cast<int>(seconds / 60);
}

Result<ComposedMail> composeReportMail(const ReportMailInput& in)
{
    if (hasLineBreak(in.EBetreff) || hasLineBreak(in.subject))
        return invalid("Betreffzeile enthält einen Zeilenumbruch: Mail nicht gesendet");
    auto addresses = parseAddressList(in.EmailA);
    if (!addresses)
        return addresses.error();

    ComposedMail mail;
    // parseAddressList fails on an empty list, so front() always exists here.
    mail.envelopeFrom = addresses->front().address;
    for (const MailAddress& a : *addresses) {
        // Duplicates are dropped by exact, case-sensitive comparison, keeping the order of first
        // appearance.
        if (std::find(mail.recipients.begin(), mail.recipients.end(), a.address) == mail.recipients.end())
            mail.recipients.push_back(a.address);
    }

    std::string& t = mail.text;
    t += "Date: " + in.date + kCrLf;
    t += addressHeader("From", {addresses->front()});
    t += addressHeader("Reply-To", *addresses);
    t += addressHeader("To", *addresses);
    t += encodeHeaderText("Subject", in.subject.empty() ? reportMailSubject(in) : in.subject);
    if (!in.messageIdLocal.empty()) {
        const std::string& from = mail.envelopeFrom;
        // substr from the '@' keeps the '@', so the ID is the local part, '@' and the sender's
        // domain; every parsed address holds exactly one '@'.
        t += "Message-ID: <" + in.messageIdLocal + from.substr(from.find('@')) + ">" + kCrLf;
    }
    t += "MIME-Version: 1.0\r\n";
    t += "Content-Type: text/plain; charset=UTF-8\r\n";
    t += "Content-Transfer-Encoding: quoted-printable\r\n";
    // The empty line ends the headers.
    t += kCrLf;

    // Each body line ends in CR LF, which encodeQuotedPrintable keeps as a hard line break.
    std::string body = (in.firstLine.empty() ? reportMailFirstLine(in) : in.firstLine) + kCrLf;
    for (const std::string& line : in.logLines)
        body += line + kCrLf;
    t += encodeQuotedPrintable(body);
    return mail;
}

}  // namespace tessaro
