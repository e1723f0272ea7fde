#!/usr/bin/python3
"""How long a run holds on when the FTP server misbehaves, and how soon a
run over a long list of missing entries ends after SIGTERM: end to end
through tessarocli, each figure beside the bound it should meet.

    /usr/bin/python3 bench/limits/run_limits_bench.py [--build DIR]
        [--only ftp,sigterm] [--zeitlimit S] [--entries N] [--term-after S]

FTP (defaults-file limits as given; without --zeitlimit the shipped
defaults, so each server costs about two minutes; the three run side by
side): a server whose greeting never ends (a "220-" line every 20 s), one
that accepts AUTH TLS and never answers the handshake, and pyftpdlib
(tests/ftp/ftpd.py, plain FTP) that stops reading every upload after
1 MiB, with four files of 8 MiB to send. For each: exit code, seconds to
the end of tessarocli, logins seen, and the reason line after
"F E H L E R bei  FTP-Übertragung".

SIGTERM: a set with N (default 200,000) backup-list entries that do not
exist; tessarocli backup is sent SIGTERM after --term-after seconds (by
timeout -s TERM), once with one worker and once with the default; the
figure is the time from the signal to the end of the program, beside the
time the whole run takes without a signal.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

p = argparse.ArgumentParser()
p.add_argument("--build", default=os.environ.get("TESSARO_BUILD", os.path.join(REPO, "build", "release")))
p.add_argument("--only", default="ftp,sigterm")
p.add_argument("--zeitlimit", type=int, help="[PROG] FtpZeitlimit (default: the program's own)")
p.add_argument("--entries", type=int, default=200000)
p.add_argument("--term-after", type=float, default=5.0)
args = p.parse_args()

CLI = os.path.join(args.build, "apps", "tessarocli")
FTPD = os.path.join(REPO, "tests", "ftp", "ftpd.py")
work = tempfile.mkdtemp(prefix="tessaro-limits-")


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)


def set_file(path, target, entries, ftp=None):
    lines = ["[Interval]", "Interval=täglich", "min=0", "", "[FTP]"]
    if ftp:
        lines += ["ftp=-1", "Passive=-1", "NOFTP=0", "MITVZ=0", "ftphost=127.0.0.1", "PORT=%d" % ftp,
                  "ftpusername=tester", "ftppassw=geheim", "verzeichnis=DS", "basis=private/"]
    else:
        lines += ["ftp=0"]
    lines += ["[OPT]", "Anz=5", "versionen=2", "[Ziel]", "Ziel=" + target, "Ziel2=", "[Quelle]"]
    lines += entries + ["", "[exclude]", ""]
    write(path, "\r\n".join(lines) + "\r\n", "w")


def cli(setfile, ini, env_extra=None, term_after=None):
    env = dict(os.environ, TESSARO_INI=ini, TZ="Europe/Berlin")
    env.update(env_extra or {})
    cmd = [CLI, "backup", setfile]
    if term_after is not None:
        cmd = ["timeout", "--preserve-status", "-s", "TERM", str(term_after)] + cmd
    out = open(setfile + ".out", "w")
    start = time.monotonic()
    rc = subprocess.call(cmd, stdout=out, stderr=subprocess.STDOUT, env=env)
    took = time.monotonic() - start
    out.close()
    with open(setfile + ".out", encoding="utf-8", errors="replace") as f:
        log = f.read().splitlines()
    return rc, took, log


class Scripted:
    """A control connection scripted in Python on 127.0.0.1."""

    def __init__(self, play):
        self.play, self.connections = play, 0
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            c, _ = self.sock.accept()
            self.connections += 1
            threading.Thread(target=self.run, args=(c,), daemon=True).start()

    def run(self, c):
        try:
            self.play(c)
        except OSError:
            pass
        c.close()


def endless_greeting(c):
    n = 0
    while True:
        c.sendall(b"220-Willkommen, Zeile %d\r\n" % n)
        n += 1
        time.sleep(20)


def tls_never_answered(c):
    c.sendall(b"220 bereit\r\n")
    c.makefile("rb").readline()
    c.sendall(b"234 AUTH TLS ok\r\n")
    while c.recv(4096):
        pass


def reason_of(log):
    for i, line in enumerate(log):
        if line == "F E H L E R bei  FTP-Übertragung" and i + 1 < len(log):
            return log[i + 1]
    return "(keine Fehlerzeile)"


def bench_ftp():
    limit = args.zeitlimit or 120
    prog = "MInternet=-1\r\n" + ("FtpZeitlimit=%d\r\n" % args.zeitlimit if args.zeitlimit else "")
    cases = []
    greet = Scripted(endless_greeting)
    cases.append(("endless greeting", greet, greet.port, True, "%d" % limit))
    tls = Scripted(tls_never_answered)
    cases.append(("TLS handshake never answered", tls, tls.port, True, "%d" % limit))
    root = os.path.join(work, "ftproot")
    os.makedirs(os.path.join(root, "private"), exist_ok=True)
    portfile = os.path.join(work, "ftpd.port")
    cmdlog = os.path.join(work, "ftpd.cmd")
    ftpd = subprocess.Popen(["/usr/bin/python3", FTPD, root, portfile, "--cmdlog", cmdlog,
                             "--stall-after", str(1024 * 1024)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(portfile):
        time.sleep(0.05)
    cases.append(("upload stalls after 1 MiB (4 x 8 MiB)", None, int(open(portfile).read()), False,
                  "%d + buffers" % limit))
    results = {}

    def one(name, server, port, tls_on, bound):
        d = os.path.join(work, name.split()[0])
        store = os.path.join(d, "store")
        if server is None:
            for i in range(4):
                write(os.path.join(store, "gross%d.bin.00001.bkz" % i), "g" * (8 * 1024 * 1024))
        else:
            write(os.path.join(store, "a.txt.00001.bkz"), "a")
        ini = os.path.join(d, "tessaro.ini")
        write(ini, "[PROG]\r\n" + prog + "[MF]\r\nMITSSL=%s\r\n" % ("-1" if tls_on else "0"))
        setfile = os.path.join(d, "job.set")
        set_file(setfile, store, [], ftp=port)
        rc, took, log = cli(setfile, ini)
        logins = server.connections if server else sum(
            1 for l in open(cmdlog, encoding="utf-8", errors="replace") if l.startswith("USER"))
        results[name] = (rc, took, bound, logins, reason_of(log))

    threads = [threading.Thread(target=one, args=c) for c in cases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ftpd.terminate()
    ftpd.wait()
    print("FTP limits (FtpZeitlimit %d s)" % limit)
    print("%-40s %4s %9s %14s %6s  %s" % ("server", "exit", "seconds", "bound (s)", "logins", "reason"))
    for name, *_ in cases:
        rc, took, bound, logins, reason = results[name]
        print("%-40s %4d %9.1f %14s %6d  %s" % (name, rc, took, bound, logins, reason))


def bench_sigterm():
    d = os.path.join(work, "sigterm")
    store = os.path.join(d, "store")
    os.makedirs(store, exist_ok=True)
    ini = os.path.join(d, "tessaro.ini")
    write(ini, "[PROG]\r\n")
    setfile = os.path.join(d, "job.set")
    entries = [os.path.join(d, "fehlt", "eintrag-%06d" % i) for i in range(args.entries)]
    set_file(setfile, store, entries)
    print("SIGTERM with %d missing entries (signal after %.1f s)" % (args.entries, args.term_after))
    print("%-10s %16s %18s %6s" % ("workers", "whole run (s)", "signal to end (s)", "exit"))
    for workers in ("1", "0"):
        env = {"TESSARO_WORKERS": workers}
        set_file(setfile, store, entries)
        _, whole, _ = cli(setfile, ini, env)
        set_file(setfile, store, entries)
        rc, took, _ = cli(setfile, ini, env, term_after=args.term_after)
        after = took - args.term_after if took >= args.term_after else float("nan")
        print("%-10s %16.1f %18.2f %6d" % ("1" if workers == "1" else "per core", whole, after, rc))


if "ftp" in args.only:
    bench_ftp()
if "sigterm" in args.only:
    bench_sigterm()
if os.environ.get("TESSARO_BENCH_KEEP"):
    print("kept: " + work)
else:
    subprocess.call(["rm", "-rf", work])
