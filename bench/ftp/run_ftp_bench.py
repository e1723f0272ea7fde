#!/usr/bin/python3
"""FTP upload bench of tessaro: the FTP step of a backup run against curl.

Over loopback FTPS (pyftpdlib with TLS, tests/ftp/ftpd.py) it measures

  1. the upload of the store of the mixed bench set (made by tessarocli
     backup from bench_dataset's "mixed" data, about 0.7 GiB at full size)
     into an empty remote folder: our FTP step in passive and in active
     mode against `curl -T` in passive mode (one curl process, one
     connection, the same files), as a throughput ratio;
  2. a second upload with nothing changed, with and without the directory
     list (the directory service is a stand-in that answers "fertig"; the
     list "Aktdir.zip" is written before the timed run, as the real service
     would have done), for the mixed store and for the store of the 200,000
     small files (its remote copy is put in place on the server's disk
     rather than uploaded file by file).

Goals: at least 0.8 of curl's throughput; the nothing-changed upload of
the 200,000 small files with the directory list in under 5 s.

  bench/ftp/run_ftp_bench.py [--scale 0.1] [--repeat 3] [--data DIR] [--build DIR]
                             [--only upload,nochange] [--keep] [--small-without-list]

Run with Debian's /usr/bin/python3 (pyftpdlib). Needs curl and openssl.
"""
import argparse
import datetime
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
USER, PASSWORD, SETDIR = "tester", "geheim", "DS"


def log(text):
    print(text, file=sys.stderr, flush=True)


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def files_below(root):
    out = []
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            out.append((os.path.relpath(p, root), os.path.getsize(p)))
    return sorted(out)


def write_set(path, source, store):
    lines = [
        "[Interval]", "Interval=täglich um 7:00", "min=00",
        "[MAIL]", "adress=", "smtphost=", "Betreff=Bench", "UHRZ=00", "Zeitp=0", "mail=0", "smtpkw=-1",
        "[DONE]", "Last=-----",
        "[FTP]", "ftp=0", "debug=0", "Passive=0", "MITSSL=-1", "MITVZ=0", "NOFTP=-1", "ftphost=",
        "ftpusername=", "Proxy=", "PORT=21", "Proxyport=", "ftppassw=", "verzeichnis=", "basis=private/",
        "[SCHLÜSSEL]", "SCHLÜSSEL=",
        "[OPT]", "Tage=10", "Anz=3", "versionen=0", "LOG=0", "small=0", "Aus=0",
        "[Ziel]", "Ziel=" + store, "Ziel2=",
        "[Quelle]", source, "",
        "[exclude]", "",
    ]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))


def make_pki(d):
    os.makedirs(d, exist_ok=True)
    if os.path.exists(os.path.join(d, "server.pem")):
        return
    def run(*a):
        subprocess.run(a, check=True, cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "30", "-subj", "/CN=Tessaro-Bench-CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    with open(os.path.join(d, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "30", "-extfile", "ext.cnf")


class FtpServer:
    def __init__(self, root, pki, work):
        self.portfile = os.path.join(work, "ftpd.port")
        remove(self.portfile)
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(REPO, "tests", "ftp", "ftpd.py"), root, self.portfile,
             "--tls", os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"),
             "--user", USER, "--password", PASSWORD],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "ftpd.err"), "w"))
        for _ in range(500):
            if os.path.exists(self.portfile):
                break
            time.sleep(0.02)
        else:
            raise RuntimeError("the FTP server did not start")
        self.port = int(open(self.portfile).read())

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class DirService:
    """Answers every request with "fertig" (the list is written beforehand)."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            c, _ = self.sock.accept()
            with c:
                buf = b""
                while b"\n" not in buf:
                    chunk = c.recv(512)
                    if not chunk:
                        break
                    buf += chunk
                c.sendall(b"fertig\r\n")
                c.settimeout(30)
                try:
                    while c.recv(512):
                        pass
                except OSError:
                    pass


def write_aktdir(set_folder):
    """What the directory service writes: folders and files of the remote set
    folder, dates in the server's clock (pyftpdlib lists in UTC), zipped."""
    lines = ["DIR:/private/" + SETDIR]
    for dirpath, dirnames, names in os.walk(set_folder):
        rel = os.path.relpath(dirpath, set_folder)
        setpath = SETDIR if rel == "." else SETDIR + "\\" + rel.replace("/", "\\")
        for d in dirnames:
            lines.append("DIR:/private/" + setpath + "\\" + d)
        for n in names:
            if n == "Aktdir.zip":
                continue
            st = os.stat(os.path.join(dirpath, n))
            date = datetime.datetime.utcfromtimestamp(st.st_mtime).strftime("%d.%m.%Y %H:%M:%S")
            lines.append('"D:\\ftp\\tester\\private\\' + setpath + "\\" + n + '";"' + date + '"')
    text = "\ufeff" + "\r\n".join(lines) + "\r\n"
    with zipfile.ZipFile(os.path.join(set_folder, "Aktdir.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("aktdir.txt", text.encode("utf-8"))
    return len(lines)


class Bench:
    def __init__(self, a):
        self.a = a
        self.build = os.path.abspath(a.build)
        self.cli = os.path.join(self.build, "apps", "tessarocli")
        self.gen = os.path.join(self.build, "bench", "backup", "bench_dataset")
        self.upload = os.path.join(self.build, "bench", "ftp", "bench_ftp_upload")
        self.data = os.path.abspath(a.data)
        self.work = os.path.join(self.data, "work", "ftp")
        self.scale = f"{a.scale:g}"
        os.makedirs(self.work, exist_ok=True)
        self.rows = []
        self.goals = []

    def check(self):
        for p in (self.cli, self.gen, self.upload):
            if not os.access(p, os.X_OK):
                sys.exit(f"run_ftp_bench: not built: {p} (scripts/build.sh release)")
        for tool in ("curl", "openssl"):
            if not shutil.which(tool):
                sys.exit(f"run_ftp_bench: {tool} is missing")

    def store(self, kind):
        """The store of a bench dataset, made by tessarocli backup (kept)."""
        folder = os.path.join(self.data, f"{kind}-x{self.scale}")
        subprocess.run([self.gen, kind, folder, "--scale", self.scale], check=True, stdout=subprocess.DEVNULL)
        store = os.path.join(self.work, f"store-{kind}-x{self.scale}")
        stamp = store + ".done"
        if not os.path.exists(stamp):
            remove(store)
            setfile = os.path.join(self.work, f"{kind}.set")
            write_set(setfile, os.path.join(folder, "src"), store)
            env = dict(os.environ, TESSARO_INI=os.path.join(self.work, "tessaro.ini"))
            log(f"making the {kind} store with tessarocli backup ...")
            subprocess.run([self.cli, "backup", setfile], env=env, stdout=subprocess.DEVNULL)
            open(stamp, "w").close()
        return store

    def env(self, dirservice=None):
        env = dict(os.environ, TESSARO_CA_FILE=os.path.join(self.pki, "ca.pem"), TZ="Europe/Berlin")
        if dirservice:
            env["TESSARO_DIRSERVICE_PORT"] = str(dirservice.port)
        return env

    def remote_set(self):
        return os.path.join(self.ftproot, "private", SETDIR)

    def ours(self, store, mode, dirlist=False, dirservice=None):
        argv = [self.upload, store, str(self.server.port), "--" + mode] + (["--dirlist"] if dirlist else [])
        out = subprocess.run(argv, env=self.env(dirservice), stdout=subprocess.PIPE, check=True).stdout.decode()
        fields = dict(kv.split("=") for kv in out.split())
        return float(fields["seconds"]), int(fields["files"]), int(fields["bytes"])

    def curl(self, store):
        cfg = os.path.join(self.work, "curl.cfg")
        total = 0
        with open(cfg, "w") as f:
            for rel, size in files_below(store):
                total += size
                url = "ftp://localhost:%d/private/%s/%s" % (
                    self.server.port, SETDIR, "/".join(urllib.parse.quote(p) for p in rel.split("/")))
                f.write('upload-file = "%s"\nurl = "%s"\n' % (os.path.join(store, rel).replace('"', '\\"'), url))
        start = time.monotonic()
        # TLS 1.2 for curl: under TLS 1.3 curl 7.88 closes an upload's data
        # connection in a way that makes the server reset it before it has
        # read everything (the session tickets come late), and pyftpdlib
        # stores the shortened file and answers 226 - checked below.
        subprocess.run(["curl", "-sS", "--ssl-reqd", "--tls-max", "1.2", "--cacert", os.path.join(self.pki, "ca.pem"),
                        "-u", f"{USER}:{PASSWORD}", "--ftp-create-dirs", "-K", cfg], check=True)
        return time.monotonic() - start, total

    def fresh_remote(self):
        remove(self.remote_set())
        os.makedirs(os.path.join(self.ftproot, "private"), exist_ok=True)

    def same_tree(self, store):
        remote = [x for x in files_below(self.remote_set()) if not x[0].endswith("Aktdir.zip")]
        return remote == files_below(store)

    def run(self):
        self.check()
        self.pki = os.path.join(self.work, "pki")
        make_pki(self.pki)
        self.ftproot = os.path.join(self.work, "ftp-root")
        remove(self.ftproot)
        os.makedirs(os.path.join(self.ftproot, "private"))
        only = set(self.a.only.split(","))
        self.server = FtpServer(self.ftproot, self.pki, self.work)
        try:
            if "upload" in only or "nochange" in only:
                self.mixed_section(only)
            if "nochange" in only:
                self.small_section()
        finally:
            self.server.stop()
            if not self.a.keep:
                remove(self.ftproot)
        self.print_table()

    def mixed_section(self, only):
        store = self.store("mixed")
        files = files_below(store)
        nbytes = sum(s for _, s in files)
        log(f"mixed store: {len(files)} files, {nbytes / 2**20:.1f} MiB")
        best = {}
        if "upload" in only:
            for r in range(self.a.repeat + 1):  # the first round warms the caches
                for key in ("curl", "passive", "active"):
                    self.fresh_remote()
                    if key == "curl":
                        t, _ = self.curl(store)
                    else:
                        t, sent, sent_bytes = self.ours(store, key)
                        if sent != len(files) or sent_bytes != nbytes:
                            raise RuntimeError(f"{key}: sent {sent} files / {sent_bytes} bytes of {len(files)} / {nbytes}")
                    if not self.same_tree(store):
                        raise RuntimeError(f"{key}: the remote tree differs from the store")
                    log(f"  round {r} {key}: {t:.2f} s")
                    if r > 0:
                        best[key] = min(best.get(key, t), t)
            mbps = lambda t: nbytes / 2**20 / t
            self.rows.append(("Upload of the mixed store (%d files, %.0f MiB), FTPS over loopback"
                              % (len(files), nbytes / 2**20), None, None, None))
            for key, label in (("curl", "curl -T, passive, TLS 1.2 (reference)"), ("passive", "tessaro FTP step, passive"),
                               ("active", "tessaro FTP step, active")):
                self.rows.append((label, best[key], "%.1f MB/s" % mbps(best[key]), best["curl"] / best[key]))
            for key in ("passive", "active"):
                ratio = best["curl"] / best[key]
                self.goals.append((ratio >= 0.8, f"upload {key}: {ratio:.2f} of curl's throughput (goal >= 0.8)"))
        if "nochange" in only:
            if not self.same_tree(store):
                self.fresh_remote()
                self.ours(store, "passive")
            self.nochange_rows("mixed store", store, len(files))

    def nochange_rows(self, what, store, nfiles, variants=("dirlist", "nolist")):
        service = DirService()
        results = {}
        for r in range(self.a.repeat + 1):
            write_aktdir(self.remote_set())
            for key in variants:
                t, sent, _ = self.ours(store, "passive", key == "dirlist", service)
                if sent:
                    raise RuntimeError(f"nothing-changed upload ({key}) sent {sent} files")
                log(f"  round {r} {what} {key}: {t:.2f} s")
                if r > 0:
                    results[key] = min(results.get(key, t), t)
        self.rows.append((f"Nothing-changed upload, {what} ({nfiles} files)", None, None, None))
        self.rows.append(("with the directory list", results["dirlist"], "%.0f files/s" % (nfiles / results["dirlist"]), None))
        if "nolist" in results:
            self.rows.append(("without it (a listing per folder)", results["nolist"],
                              "%.0f files/s" % (nfiles / results["nolist"]), None))
        return results

    def small_section(self):
        store = self.store("small")
        files = files_below(store)
        log(f"small store: {len(files)} files; copying it to the server's disk ...")
        # The remote copy is put in place directly (uploading 200,000 files
        # one by one would take the better part of an hour); its files are
        # dated now, so they count as up to date.
        self.fresh_remote()
        shutil.copytree(store, self.remote_set(), copy_function=shutil.copyfile)
        variants = ("dirlist", "nolist") if self.a.small_without_list else ("dirlist",)
        results = self.nochange_rows("small files", store, len(files), variants)
        if float(self.scale) == 1.0:
            self.goals.append((results["dirlist"] < 5.0, "nothing-changed upload of %d files with the directory "
                               "list: %.2f s (goal < 5 s)" % (len(files), results["dirlist"])))
        else:
            self.goals.append((None, "nothing-changed upload of %d files with the directory list: %.2f s "
                               "(the 5 s goal is for 200,000 files, scale 1)" % (len(files), results["dirlist"])))

    def print_table(self):
        head = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode().strip()
        print(f"tessaro FTP bench, {datetime.datetime.now():%Y-%m-%d %H:%M}, scale {self.scale}, "
              f"best of {self.a.repeat} after one warm-up round, commit {head}")
        print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}; "
              "server pyftpdlib with TLS on 127.0.0.1 (TLS 1.3; curl TLS 1.2)")
        for label, t, rate, ratio in self.rows:
            if t is None:
                print(f"\n{label}")
                print(f"  {'contender':44} {'time s':>8} {'rate':>14} {'vs curl':>8}")
                continue
            print(f"  {label:44} {t:8.2f} {rate:>14} {'' if ratio is None else '%8.2f' % ratio}")
        print()
        for met, text in self.goals:
            print(("met:     " if met else "info:    " if met is None else "NOT met: ") + text)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scale", type=float, default=float(os.environ.get("TESSARO_BENCH_SCALE", "1")))
    p.add_argument("--repeat", type=int, default=1)
    p.add_argument("--data", default=os.environ.get("TESSARO_BENCH_DATA", os.path.join(REPO, "bench-data")))
    p.add_argument("--build", default=os.environ.get("TESSARO_BUILD", os.path.join(REPO, "build", "release")))
    p.add_argument("--only", default="upload,nochange")
    p.add_argument("--keep", action="store_true", help="keep the server's folder")
    p.add_argument("--small-without-list", action="store_true",
                   help="also time the small files without the list (a listing per folder: about 15 minutes "
                        "at full size)")
    Bench(p.parse_args()).run()


if __name__ == "__main__":
    main()
