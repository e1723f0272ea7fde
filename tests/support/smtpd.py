#!/usr/bin/python3
"""SMTP server for the mail tests (aiosmtpd), on 127.0.0.1 and a free port.

    /usr/bin/python3 smtpd.py SPOOL [--tls CERT KEY] [--auth USER PASSWORD]
                                    [--auth-required]

Writes the port to SPOOL/port once it listens. Every session step goes to
SPOOL/events.log, one line each: CONNECT, EHLO, STARTTLS, TLS-OK,
AUTH <mechanism> <user> ok|fail (never the password), MAIL <from>,
RCPT <to>, DATA. Every accepted message N (1, 2, ...) leaves:
  N.eml   the bytes as received (after the dot-unstuffing of SMTP),
  N.body  the body decoded (transfer encoding undone), bytes as sent,
  N.txt   "key: value" lines (UTF-8): mail_from, rcpt (one per recipient),
          the decoded headers from, reply-to, to, subject, cc, bcc,
          content-type, transfer-encoding, tls (1/0), auth (user or -);
          written last, so its presence means the message is complete.
AUTH is offered on plain connections too (a password check is the test's
business, not the transport's); --auth-required rejects mail without it.
Stops on SIGTERM.
"""
import asyncio
import email
import email.policy
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    args = sys.argv[1:]
    spool = args.pop(0)
    cert = key = user = password = None
    auth_required = False
    while args:
        a = args.pop(0)
        if a == '--tls':
            cert, key = args.pop(0), args.pop(0)
        elif a == '--auth':
            user, password = args.pop(0), args.pop(0)
        elif a == '--auth-required':
            auth_required = True
        else:
            raise SystemExit('unknown argument ' + a)

    events = open(os.path.join(spool, 'events.log'), 'a', encoding='utf-8')

    def event(text):
        events.write(text + '\n')
        events.flush()

    counter = [0]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and user is not None
              and auth_data.login.decode('utf-8', 'replace') == user
              and auth_data.password.decode('utf-8', 'replace') == password)
        login = auth_data.login.decode('utf-8', 'replace') if isinstance(auth_data, LoginPassword) else '?'
        event('AUTH %s %s %s' % (mechanism, login, 'ok' if ok else 'fail'))
        return AuthResult(success=ok, handled=False, auth_data=login if ok else None)

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            event('EHLO')
            session.host_name = hostname
            return responses

        def handle_STARTTLS(self, server, session, envelope):
            event('TLS-OK')
            return True

        async def handle_MAIL(self, server, session, envelope, address, options):
            event('MAIL ' + address)
            envelope.mail_from = address
            envelope.mail_options.extend(options)
            return '250 OK'

        async def handle_RCPT(self, server, session, envelope, address, options):
            event('RCPT ' + address)
            envelope.rcpt_tos.append(address)
            return '250 OK'

        async def handle_DATA(self, server, session, envelope):
            event('DATA')
            counter[0] += 1
            n = counter[0]
            raw = envelope.original_content
            base = os.path.join(spool, str(n))
            with open(base + '.eml', 'wb') as f:
                f.write(raw)
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            with open(base + '.body', 'wb') as f:
                f.write(msg.get_payload(decode=True) or b'')
            lines = ['mail_from: ' + envelope.mail_from]
            lines += ['rcpt: ' + r for r in envelope.rcpt_tos]
            for h in ('from', 'reply-to', 'to', 'subject', 'cc', 'bcc', 'content-type',
                      'content-transfer-encoding'):
                v = msg.get(h)
                lines.append('%s: %s' % (h, '' if v is None else str(v)))
            lines.append('tls: %d' % (1 if session.ssl else 0))
            lines.append('auth: %s' % (session.auth_data or '-'))
            with open(base + '.tmp', 'w', encoding='utf-8') as f:
                f.write('\n'.join(lines) + '\n')
            os.rename(base + '.tmp', base + '.txt')
            return '250 Message accepted'

    class LoggingSMTP(SMTP):
        def connection_made(self, transport):
            if self._original_transport is None:
                event('CONNECT')
            super().connection_made(transport)

        async def smtp_STARTTLS(self, arg):
            event('STARTTLS')
            return await super().smtp_STARTTLS(arg)

    tls = None
    if cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(cert, key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler()

    def factory():
        return LoggingSMTP(handler, authenticator=authenticator, auth_require_tls=False,
                           auth_required=auth_required, tls_context=tls, hostname='tessaro-test',
                           loop=loop)

    server = loop.run_until_complete(loop.create_server(factory, '127.0.0.1', 0))
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(spool, 'port.tmp'), 'w') as f:
        f.write(str(port))
    os.rename(os.path.join(spool, 'port.tmp'), os.path.join(spool, 'port'))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()
    server.close()


if __name__ == '__main__':
    main()
