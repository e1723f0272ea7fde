#pragma once
// The report mail as text: the message that SendAMail hands to the SMTP
// client, composed from the set's mail settings and the run log. Pure
// functions of their inputs, so the exact bytes can be checked without a
// server.
//
// Format (RFC 5322 with MIME, RFC 2045 and 2047):
// - every line ends in CR LF;
// - the subject is written as UTF-8 encoded words when it holds anything
//   but printable ASCII (or would not fit one line), so umlauts survive
//   every relay;
// - the body is UTF-8 in quoted-printable: 7-bit lines of at most 76
//   characters, so relays that are not 8-bit clean change nothing. A "."
//   that begins an encoded line is written as "=2E" and the "F" of a
//   leading "From " as "=46", so neither the SMTP end-of-data rule nor an
//   mbox file can alter a line.
// Outside input is checked, never escaped into the headers: a CR or LF in
// the address text or in the subject text is refused (it would let the text
// add headers or recipients), as is an address that is not plain
// local@domain.

#include <string>
#include <string_view>
#include <vector>

#include "system/clock.h"
#include "system/result.h"

namespace tessaro {

// One entry of an address text: "anna@example.org" or
// "Anna Beispiel <anna@example.org>".
struct MailAddress {
    std::string name;     // display name, may be empty (UTF-8)
    std::string address;  // local@domain, printable ASCII
};

// Splits an address text at commas (and semicolons, as mail programs let
// users type them) into its entries; blanks around entries and empty
// entries are ignored. Fails (ErrorCode::Invalid, German message) on a CR
// or LF anywhere, on another control character, on an entry that is no
// plain address, and when no entry is left.
Result<std::vector<MailAddress>> parseAddressList(std::string_view text);

// What the report mail is made of. Texts are UTF-8.
struct ReportMailInput {
    std::string EmailA;                 // sender, reply address and recipient list
    std::string EBetreff;               // free part of the subject
    std::string edIntervall;            // schedule text
    std::string edZiel;                 // actual target of the run
    std::vector<std::string> logLines;  // the run log at composing time
    std::string date;                   // value of the Date header (rfc5322Date)
    std::string messageIdLocal;         // left part of the Message-ID, the sender's
                                        // domain is its right part; empty: no header
    // Another subject text and body line 1 than the report's (the warning
    // mail); empty: reportMailSubject and reportMailFirstLine. A subject
    // with a CR or LF is refused as EBetreff is.
    std::string subject;
    std::string firstLine;
};

// A composed message and its envelope.
struct ComposedMail {
    std::string envelopeFrom;             // the first address of EmailA
    std::vector<std::string> recipients;  // every address of EmailA, each once
    std::string text;                     // the whole message, CR LF line ends
};

// The subject line's text: "Tessaro-Logfile " + EBetreff + " " + edZiel.
std::string reportMailSubject(const ReportMailInput& in);
// Body line 1: Tessaro-Log-file -"<schedule>"- Sicherung nach <target>
std::string reportMailFirstLine(const ReportMailInput& in);

// The message: From is the first entry of EmailA, Reply-To and To are all
// of its entries; the body is line 1 and then every log line. Fails with
// ErrorCode::Invalid (and a German message naming the field) when EmailA
// or EBetreff holds a CR or LF, or EmailA holds no valid address.
Result<ComposedMail> composeReportMail(const ReportMailInput& in);

// "Mon, 03 Feb 2025 14:05:09 +0100": `t` is local time, `utcOffsetMinutes`
// how far local time is ahead of UTC at that moment.
std::string rfc5322Date(const LocalDateTime& t, int utcOffsetMinutes);
// How far the host's local time is ahead of UTC at the local moment `t`.
int localUtcOffsetMinutes(const LocalDateTime& t);

// Building blocks, exposed for their tests.
// Quoted-printable (RFC 2045) of a text whose lines end in CR LF; a CR or
// LF that is not part of a CR LF pair is encoded as data.
std::string encodeQuotedPrintable(std::string_view text);
// "Name: value" as one or more header lines (each ending in CR LF), the
// value as UTF-8 "B" encoded words when it is not plain printable ASCII or
// does not fit a line.
std::string encodeHeaderText(std::string_view name, std::string_view value);

}  // namespace tessaro
