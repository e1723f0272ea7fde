#pragma once
// Delivery of one composed message over SMTP (RFC 5321), with libcurl.
//
// - STARTTLS (RFC 3207) is used whenever the server offers it; the
//   server's certificate and host name are then verified against the
//   system's trusted certificates plus an optional extra CA file.
// - With a user name, the client logs in with AUTH LOGIN (RFC 4954), and
//   only over a verified TLS connection: a server that offers no STARTTLS
//   gets neither the password nor the mail (an attacker who strips
//   STARTTLS would read the password), unless `plainLoginAllowed` (the
//   defaults file names the server). A server whose certificate does not
//   verify gets no login and no mail.
// - With an empty user name there is no password to protect: a server
//   without STARTTLS is served in plain text, and one whose certificate
//   does not verify gets the mail over the TLS connection unverified
//   rather than not at all (SmtpDelivery says so and why).
// - The message text must end its lines in CR LF; lines that begin with "."
//   are escaped on the wire (dot-stuffing) and arrive unchanged.
// - Never blocks the caller's thread without pumping: while it waits on the
//   network it calls `pump` about every 25 ms, and it gives up as soon as
//   `aborted` returns true. Connect and reply time-outs end a send to a
//   server that does not answer.
// Not available in a build without libcurl: sendSmtp then fails with
// ErrorCode::Unsupported.

#include <functional>
#include <string>
#include <vector>

#include "system/result.h"

namespace tessaro {

struct SmtpJob {
    std::string host;  // name or address of the server (an IPv6 address without brackets)
    int port = 25;
    std::string user;                     // empty: no authentication
    std::string password;                 // only sent after a verified STARTTLS (or plainLoginAllowed)
    // The password may go to this server without TLS (the defaults file
    // names it).
    bool plainLoginAllowed = false;
    std::string envelopeFrom;             // MAIL FROM address, without angle brackets
    std::vector<std::string> recipients;  // RCPT TO addresses, without angle brackets
    std::string message;                  // headers and body, CR LF line ends
    // A PEM file of CA certificates trusted in addition to the system's;
    // empty: the system's only. An unreadable file fails the send.
    std::string extraCaFile;
    int connectTimeoutSeconds = 30;
    // How long a reply of the server may take (also the greeting), and the
    // time the connection may stall while the message is sent.
    int replyTimeoutSeconds = 60;
};

struct SmtpWait {
    std::function<void()> pump;     // process pending events; unset: none
    std::function<bool()> aborted;  // true: stop at once; unset: never
};

// How a mail that went out was delivered.
struct SmtpDelivery {
    // Sent over TLS whose certificate did not verify (only without a
    // login); `unverifiedReason` says why it did not.
    bool unverifiedTls = false;
    std::string unverifiedReason;
};

// Sends the message. On failure the error (ErrorCode::Network, Aborted,
// Invalid for a host name that is no host name, Io for an unreadable CA
// file) carries a German message with the server's own reply where there
// was one; the password never appears in it. `delivery`, when given, says
// how a mail that went out was sent.
Status sendSmtp(const SmtpJob& job, const SmtpWait& wait = {}, SmtpDelivery* delivery = nullptr);

}  // namespace tessaro
