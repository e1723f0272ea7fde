#!/usr/bin/python3
"""FTP test server on loopback for the FTP tests and the benchmark.

    /usr/bin/python3 ftpd.py ROOT PORTFILE [--tls CERT KEY] [--cmdlog FILE]
                             [--user NAME --password PW] [--home DIR]
                             [--fail-writes-file FILE]
                             [--tls-version 1.2|1.3] [--listen ADDRESS]
                             [--port N] [--passive-port N]
                             [--stall-after BYTES] [--trickle BYTES_PER_S]
                             [--stall-sending-after BYTES]

Binds 127.0.0.1 (or ADDRESS) on a free port (or N) and writes the port to
PORTFILE. With --tls it requires AUTH TLS before USER and PROT P for data;
--tls-version allows only that version. --cmdlog receives every command
line the server got, one per line (the argument of PASS replaced by ****).
When the file named by --fail-writes-file exists, an upload fails with
"disk full" after as many bytes as the file holds as a number.
--passive-port makes every passive data connection use that one port.
Misbehaving servers for the time-out tests: --stall-after stops reading an
upload after that many bytes (the connection stays open); --trickle reads
uploads at that rate at most; --stall-sending-after stops sending a
download or a listing after that many bytes (the connection stays open). Stops on SIGTERM. Must run with Debian's
/usr/bin/python3 (the pyftpdlib module of the system).
"""
import argparse
import contextlib
import errno
import logging
import os
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("root")
p.add_argument("portfile")
p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
p.add_argument("--cmdlog")
p.add_argument("--user", default="tester")
p.add_argument("--password", default="geheim")
p.add_argument("--home", help="login folder (default: ROOT)")
p.add_argument("--fail-writes-file")
p.add_argument("--verbose", action="store_true")
p.add_argument("--tls-version", choices=["1.2", "1.3"])
p.add_argument("--listen", default="127.0.0.1")
p.add_argument("--port", type=int, default=0)
p.add_argument("--passive-port", type=int)
p.add_argument("--stall-after", type=int)
p.add_argument("--trickle", type=int)
p.add_argument("--stall-sending-after", type=int)
args = p.parse_args()

if args.tls:
    from pyftpdlib.handlers import DTPHandler, SSLConnection, TLS_DTPHandler
    from pyftpdlib.handlers import TLS_FTPHandler as TlsBase
    # pyftpdlib 1.5.7 drops TLS data connections whose handshake is still
    # running (upstream issue 604, fixed in 1.5.8).
    _readable = SSLConnection.readable
    SSLConnection.readable = lambda s: s._ssl_accepting or _readable(s)

    class QuietHandshake:
        # While a handshake waits for the client's bytes, 1.5.7 keeps asking
        # for "writable" too (a data channel that has something to send
        # wants both), and the loop spins at full speed until the client
        # answers: with a few servers at once the spinning servers starve
        # the clients. Wait for the client's bytes only; the end of the
        # handshake restores what the channel wants.
        @contextlib.contextmanager
        def _handle_ssl_want_rw(self):
            with super()._handle_ssl_want_rw():
                yield
            if self._ssl_accepting and self._ssl_want_read and not self._ssl_want_write:
                self.modify_ioloop_events(self.ioloop.READ)

    class TlsDtpBase(QuietHandshake, TLS_DTPHandler):
        # The TLS data handler of 1.5.7 logs a failed file write and closes
        # without telling the client (its error handler takes the place of
        # the one that answers "426"); the plain handler's answer is restored.
        def handle_error(self):
            DTPHandler.handle_error(self)

    class Base(QuietHandshake, TlsBase):
        pass
else:
    Base = FTPHandler


class FailingFile:
    def __init__(self, f, limit):
        self._f, self._limit, self._written = f, limit, 0

    def write(self, data):
        if self._written + len(data) > self._limit:
            raise OSError(errno.ENOSPC, "No space left on device (test)")
        self._written += len(data)
        return self._f.write(data)

    def __getattr__(self, name):
        return getattr(self._f, name)


class TestFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if "w" in mode and args.fail_writes_file and os.path.exists(args.fail_writes_file):
            with open(args.fail_writes_file) as c:
                limit = int(c.read().strip() or "0")
            return FailingFile(f, limit)
        return f


def misbehaving(dtp_base):
    """The data handler with --stall-after and --trickle applied to what
    it receives."""
    if not args.stall_after and not args.trickle and not args.stall_sending_after:
        return dtp_base

    class Misbehaving(dtp_base):
        def __init__(self, sock, cmd_channel):
            # Small buffers, so that the client feels a stall soon.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
            super().__init__(sock, cmd_channel)
            self._got = 0
            self._window = time.monotonic()
            if args.trickle:
                self.ac_in_buffer_size = max(64, args.trickle // 4)

        def recv(self, buffer_size):
            chunk = super().recv(buffer_size)
            self._got += len(chunk)
            if args.stall_after and self._got >= args.stall_after:
                self.del_channel()  # never read again; the socket stays open
            elif args.trickle and chunk:
                ahead = self._got / args.trickle - (time.monotonic() - self._window)
                if ahead > 0:
                    self.del_channel()
                    self.ioloop.call_later(ahead, lambda: self.add_channel(events=self.ioloop.READ))
            return chunk

        def send(self, data):
            if not args.stall_sending_after:
                return super().send(data)
            left = args.stall_sending_after - getattr(self, "_sent", 0)
            if left <= 0:
                self.del_channel()  # never send again; the socket stays open
                return 0
            n = super().send(data[:left])
            self._sent = getattr(self, "_sent", 0) + n
            return n

    return Misbehaving


class Handler(Base):
    abstracted_fs = TestFS

    def pre_process_command(self, line, cmd, arg):
        if args.cmdlog:
            shown = "PASS ****" if cmd == "PASS" else line
            with open(args.cmdlog, "a", encoding="utf-8", errors="replace") as log:
                log.write(shown + "\n")
        return super().pre_process_command(line, cmd, arg)


if args.tls:
    Handler.dtp_handler = misbehaving(TlsDtpBase)
    Handler.certfile, Handler.keyfile = args.tls
    Handler.tls_control_required = True
    Handler.tls_data_required = True
    if args.tls_version:
        from OpenSSL import SSL
        version = SSL.TLS1_2_VERSION if args.tls_version == "1.2" else SSL.TLS1_3_VERSION
        context = SSL.Context(SSL.TLS_METHOD)
        context.use_certificate_chain_file(args.tls[0])
        context.use_privatekey_file(args.tls[1])
        context.set_options(SSL.OP_NO_COMPRESSION)
        context.set_min_proto_version(version)
        context.set_max_proto_version(version)
        Handler.ssl_context = context
else:
    Handler.dtp_handler = misbehaving(Handler.dtp_handler)

auth = DummyAuthorizer()
auth.add_user(args.user, args.password, args.home or args.root, perm="elradfmwMT")
Handler.authorizer = auth
Handler.passive_ports = [args.passive_port] if args.passive_port else None
Handler.permit_foreign_addresses = False
# INFO, never DEBUG: a hanging TLS data connection makes 1.5.7 log at full speed.
logging.basicConfig(level=logging.INFO if args.verbose else logging.WARNING, stream=sys.stderr)

server = FTPServer((args.listen, args.port), Handler)
server.max_cons = 64
tmp = args.portfile + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.address[1]))
os.rename(tmp, args.portfile)
try:
    server.serve_forever()
finally:
    server.close_all()
