#!/usr/bin/python3
"""FTP upload bench of tessaro: the FTP step of a backup run against the
tools a Linux administrator would use instead, `lftp mirror -R` and
`curl -T`, over FTPS on loopback, against vsftpd and pyftpdlib, in passive
and in active mode, side by side in one run:

  1. upload: the first mirror of the store of the mixed bench set (made by
     tessarocli backup from bench_dataset's "mixed" data, about 0.7 GiB at
     full size) into an empty remote folder: our FTP step against
     `lftp mirror -R` (one connection, the same files);
  2. large: one large file (--large-mib, 256 MiB of noise): our FTP step
     against `curl -T`;
  3. nochange: the upload with nothing changed of the store of the small
     files (200,000 files in about 2,000 folders at full size; its remote
     copy is put in place on the server's disk): our FTP step without the
     directory list (a listing per folder) against
     `lftp mirror -R --only-newer` (also a listing per folder), and our FTP
     step with the directory list (the directory service is a stand-in
     that answers "fertig"; "Aktdir.zip" is written before the timed run,
     as the real service would have done).

Goals: the first mirror at least as fast as lftp's; at least 0.8 of curl's
throughput for the large file; the nothing-changed upload without the list
no slower than lftp's, and with the list under 5 s (at scale 1).

  bench/ftp/run_ftp_bench.py [--scale 0.1] [--repeat 1] [--data DIR] [--build DIR]
                             [--servers vsftpd,pyftpdlib] [--modes passive,active]
                             [--only upload,large,nochange] [--large-mib 256]

Run with Debian's /usr/bin/python3 (pyftpdlib). Needs curl, lftp and openssl
(apt-get install curl lftp openssl; scripts/setup.sh --bench); vsftpd
needs root and the copy scripts/setup_test_ftpd.sh prepares for the tests.
The bench installs nothing itself.
"""
import argparse
import datetime
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SETDIR = "DS"
TEST_FTPD = "/opt/tessaro-test-ftpd"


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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, what):
    for _ in range(1000):
        if proc.poll() is not None:
            raise RuntimeError(f"{what} ended at its start")
        try:
            with socket.create_connection(("127.0.0.1", port), 0.2):
                return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"{what} did not start")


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


class Pyftpdlib:
    """tests/ftp/ftpd.py: pyftpdlib with TLS (1.2 and 1.3 offered)."""
    name = "pyftpdlib"

    def __init__(self, pki, work):
        self.root = tempfile.mkdtemp(prefix="tessaro-bench-ftp-")
        self.user, self.password = "tester", "geheim"
        portfile = os.path.join(work, "ftpd.port")
        remove(portfile)
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(REPO, "tests", "ftp", "ftpd.py"), self.root, portfile,
             "--tls", os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"),
             "--user", self.user, "--password", self.password],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "ftpd.err"), "w"))
        for _ in range(500):
            if os.path.exists(portfile):
                break
            time.sleep(0.02)
        else:
            raise RuntimeError("pyftpdlib did not start")
        self.port = int(open(portfile).read())

    def hand_over(self):
        pass

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        remove(self.root)


class Vsftpd:
    """Debian's vsftpd (taken out of its package by scripts/setup_test_ftpd.sh)
    with the settings the README recommends: TLS required for the login and
    the data, TLS session reuse required, a chrooted local user, a passive
    port range."""
    name = "vsftpd"

    @staticmethod
    def missing():
        if os.geteuid() != 0:
            return "root"
        if not os.access(TEST_FTPD + "/vsftpd/usr/sbin/vsftpd", os.X_OK):
            return TEST_FTPD + "/vsftpd (scripts/setup_test_ftpd.sh)"
        if not os.access(TEST_FTPD + "/vsftpd-user", os.R_OK):
            return TEST_FTPD + "/vsftpd-user (scripts/setup_test_ftpd.sh)"
        return ""

    def __init__(self, pki, work):
        self.work = tempfile.mkdtemp(prefix="tessaro-bench-vsftpd-")
        os.chmod(self.work, 0o755)
        self.root = os.path.join(self.work, "root")
        empty = os.path.join(self.work, "empty")
        os.makedirs(self.root)
        os.makedirs(empty)
        self.user, self.password = open(TEST_FTPD + "/vsftpd-user").read().split("\n")[:2]
        pw = pwd.getpwnam(self.user)
        self.uid, self.gid = pw.pw_uid, pw.pw_gid
        self.port = free_port()
        low = free_port()
        conf = os.path.join(self.work, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                "listen=YES", "listen_address=127.0.0.1", f"listen_port={self.port}", "background=NO",
                "anonymous_enable=NO", "local_enable=YES", "write_enable=YES", "local_umask=022",
                "chroot_local_user=YES", "allow_writeable_chroot=YES", f"local_root={self.root}",
                f"secure_chroot_dir={empty}", "pam_service_name=tessaro-test-ftpd", "utf8_filesystem=YES",
                "seccomp_sandbox=NO", "ssl_enable=YES", f"rsa_cert_file={os.path.join(pki, 'server.pem')}",
                f"rsa_private_key_file={os.path.join(pki, 'server.key')}", "force_local_logins_ssl=YES",
                "force_local_data_ssl=YES", "require_ssl_reuse=YES", "ssl_ciphers=HIGH",
                f"pasv_min_port={low}", f"pasv_max_port={low + 20}", "xferlog_enable=NO", ""]))
        self.proc = subprocess.Popen([TEST_FTPD + "/vsftpd/usr/sbin/vsftpd", conf], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(work, "vsftpd.err"), "w"), start_new_session=True)
        wait_for_port(self.port, self.proc, "vsftpd")
        self.hand_over()

    def hand_over(self):
        """Everything below the root to the server's user."""
        subprocess.run(["chown", "-R", f"{self.uid}:{self.gid}", self.root], check=True)

    def stop(self):
        try:
            os.killpg(self.proc.pid, 15)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        remove(self.work)


SERVERS = {"pyftpdlib": Pyftpdlib, "vsftpd": Vsftpd}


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
        self.sections = []  # (title, [(label, seconds, rate, ratio)])
        self.goals = []

    def check(self):
        for p in (self.cli, self.gen, self.upload):
            if not os.access(p, os.X_OK):
                sys.exit(f"run_ftp_bench: not built: {p} (scripts/build.sh release)")
        for tool in ("curl", "lftp", "openssl"):
            if not shutil.which(tool):
                sys.exit(f"run_ftp_bench: {tool} is missing (apt-get install {tool})")
        for name in self.servers:
            if name not in SERVERS:
                sys.exit(f"run_ftp_bench: unknown server {name}")
            missing = getattr(SERVERS[name], "missing", lambda: "")()
            if missing:
                sys.exit(f"run_ftp_bench: {name} cannot run: missing {missing}")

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

    def large_store(self):
        """A store of one large version file of noise (kept)."""
        store = os.path.join(self.work, f"store-large-{self.a.large_mib}m")
        path = os.path.join(store, "$", "large", "noise.bin.00001.bkz")
        if not os.path.exists(path) or os.path.getsize(path) != self.a.large_mib << 20:
            remove(store)
            os.makedirs(os.path.dirname(path))
            with open(path, "wb") as f:
                for _ in range(self.a.large_mib):
                    f.write(os.urandom(1 << 20))
            os.utime(path, (time.time() - 86400, time.time() - 86400))
        return store

    def env(self, dirservice=None):
        env = dict(os.environ, TESSARO_CA_FILE=os.path.join(self.pki, "ca.pem"), TZ="Europe/Berlin",
                   TESSARO_BENCH_FTP_USER=self.server.user, TESSARO_BENCH_FTP_PASSWORD=self.server.password)
        if dirservice:
            env["TESSARO_DIRSERVICE_PORT"] = str(dirservice.port)
        return env

    def remote_set(self):
        return os.path.join(self.server.root, "private", SETDIR)

    def fresh_remote(self):
        remove(os.path.join(self.server.root, "private"))
        os.makedirs(os.path.join(self.server.root, "private"))
        self.server.hand_over()

    def same_tree(self, store):
        remote = [x for x in files_below(self.remote_set()) if not x[0].endswith("Aktdir.zip")]
        return remote == files_below(store)

    # ---- the contenders; each returns its time in seconds

    def ours(self, store, mode, dirlist=False, dirservice=None, expect_files=None):
        argv = [self.upload, store, str(self.server.port), "--" + mode] + (["--dirlist"] if dirlist else [])
        res = subprocess.run(argv, env=self.env(dirservice), stdout=subprocess.PIPE)
        fields = dict(kv.split("=") for kv in res.stdout.decode().split())
        if res.returncode != 0:
            raise RuntimeError(f"tessaro {mode}: errors ({fields})")
        if expect_files is not None and int(fields["files"]) != expect_files:
            raise RuntimeError(f"tessaro {mode}: sent {fields['files']} files, expected {expect_files}")
        return float(fields["seconds"])

    def lftp(self, store, mode, only_newer=False):
        # TLS 1.2 for lftp as for curl: under TLS 1.3 lftp 4.9.2 (GnuTLS)
        # ends an upload's data connection so that vsftpd answers "426
        # Failure reading network stream" after 112 KiB; lftp then logs in
        # again and resumes with REST, one retry per 112 KiB.
        script = os.path.join(self.work, "lftp.script")
        with open(os.open(script, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write("\n".join([
                "set ftp:ssl-force true", "set ftp:ssl-protect-data true", "set ftp:ssl-protect-list true",
                "set ssl:verify-certificate true", f"set ssl:ca-file {os.path.join(self.pki, 'ca.pem')}",
                'set ssl:priority "NORMAL:-VERS-TLS1.3"',
                f"set ftp:passive-mode {'on' if mode == 'passive' else 'off'}", "set net:max-retries 1",
                "set net:timeout 30", "set cmd:fail-exit true",
                f"open -u {self.server.user},{self.server.password} -p {self.server.port} ftp://localhost",
                "mirror -R --no-perms --no-umask" + (" --only-newer" if only_newer else "")
                + f" '{store}' /private/{SETDIR}", ""]))
        start = time.monotonic()
        res = subprocess.run(["lftp", "-f", script], stdout=subprocess.DEVNULL)
        t = time.monotonic() - start
        os.remove(script)
        if res.returncode != 0:
            raise RuntimeError(f"lftp {mode}: exit code {res.returncode}")
        return t

    def curl(self, store, mode="passive"):
        cfg = os.path.join(self.work, "curl.cfg")
        with open(os.open(cfg, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write('user = "%s:%s"\n' % (self.server.user, self.server.password))
            for rel, _ in files_below(store):
                url = "ftp://localhost:%d/private/%s/%s" % (
                    self.server.port, SETDIR, "/".join(urllib.parse.quote(p) for p in rel.split("/")))
                f.write('upload-file = "%s"\nurl = "%s"\n' % (os.path.join(store, rel).replace('"', '\\"'), url))
        # TLS 1.2 for curl: under TLS 1.3 curl 7.88 closes an upload's data
        # connection in a way that makes the server reset it before it has
        # read everything (the session tickets come late), and pyftpdlib
        # stores the shortened file and answers 226 - checked after each run.
        argv = ["curl", "-sS", "--ssl-reqd", "--tls-max", "1.2", "--cacert", os.path.join(self.pki, "ca.pem"),
                "--ftp-create-dirs", "-K", cfg]
        start = time.monotonic()
        res = subprocess.run(argv)
        t = time.monotonic() - start
        os.remove(cfg)
        if res.returncode != 0:
            raise RuntimeError(f"curl {mode}: exit code {res.returncode}")
        return t

    def rounds(self, contenders, prepare, check):
        """Every contender once untimed, then --repeat times, taking turns;
        the best time of each."""
        best = {}
        for r in range(self.a.repeat + 1):
            for key, run in contenders:
                prepare()
                t = run()
                check(key)
                log(f"  {self.server.name} round {r} {key}: {t:.2f} s")
                if r > 0 or self.a.repeat == 0:
                    best[key] = min(best.get(key, t), t)
        return best

    # ---- the sections

    def run(self):
        self.servers = self.a.servers.split(",")
        self.modes = self.a.modes.split(",")
        only = set(self.a.only.split(","))
        self.check()
        self.pki = os.path.join(self.work, "pki")
        make_pki(self.pki)
        stores = {}
        if "upload" in only:
            stores["mixed"] = self.store("mixed")
        if "large" in only:
            stores["large"] = self.large_store()
        if "nochange" in only:
            stores["small"] = self.store("small")
        for name in self.servers:
            self.server = SERVERS[name](self.pki, self.work)
            try:
                if "upload" in only:
                    self.upload_section(stores["mixed"])
                if "large" in only:
                    self.large_section(stores["large"])
                if "nochange" in only:
                    self.nochange_section(stores["small"])
            finally:
                self.server.stop()
        self.print_table()

    def checker(self, store):
        def check(key):
            if not self.same_tree(store):
                raise RuntimeError(f"{self.server.name} {key}: the remote tree differs from the store")
        return check

    def upload_section(self, store):
        files = files_below(store)
        nbytes = sum(s for _, s in files)
        log(f"{self.server.name}: first mirror of the mixed store, {len(files)} files, {nbytes / 2**20:.1f} MiB")
        contenders = []
        for mode in self.modes:
            contenders.append((f"lftp {mode}", lambda m=mode: self.lftp(store, m)))
            contenders.append((f"tessaro {mode}", lambda m=mode: self.ours(store, m, expect_files=len(files))))
        best = self.rounds(contenders, self.fresh_remote, self.checker(store))
        rows = []
        for mode in self.modes:
            ref = best[f"lftp {mode}"]
            for key, label in ((f"lftp {mode}", f"lftp mirror -R, {mode}"), (f"tessaro {mode}", f"tessaro FTP step, {mode}")):
                rows.append((label, best[key], "%.1f MB/s" % (nbytes / 1e6 / best[key]), ref / best[key]))
            ratio = ref / best[f"tessaro {mode}"]
            self.goals.append((ratio >= 1.0, f"{self.server.name} first mirror, {mode}: {ratio:.2f} of lftp's "
                               "throughput (goal >= 1)"))
        self.sections.append((f"{self.server.name}: first mirror of the mixed store ({len(files)} files, "
                              f"{nbytes / 2**20:.0f} MiB)", "vs lftp", rows))

    def large_section(self, store):
        (rel, size), = files_below(store)
        log(f"{self.server.name}: one large file, {size / 2**20:.0f} MiB")
        # curl in passive mode only: curl 7.88's active mode fails here
        # before it sends EPRT ("sa_addr inet_ntop() failed with errno 97")
        # with -P -, an address or an interface alike. The data connection's
        # direction makes no difference to the rate on loopback.
        contenders = [("curl passive", lambda: self.curl(store, "passive"))]
        for mode in self.modes:
            contenders.append((f"tessaro {mode}", lambda m=mode: self.ours(store, m, expect_files=1)))
        best = self.rounds(contenders, self.fresh_remote, self.checker(store))
        ref = best["curl passive"]
        rows = [("curl -T, passive, TLS 1.2", ref, "%.1f MB/s" % (size / 1e6 / ref), 1.0)]
        for mode in self.modes:
            t = best[f"tessaro {mode}"]
            rows.append((f"tessaro FTP step, {mode}", t, "%.1f MB/s" % (size / 1e6 / t), ref / t))
            self.goals.append((ref / t >= 0.8, f"{self.server.name} large file, {mode}: {ref / t:.2f} of curl's "
                               "throughput (goal >= 0.8)"))
        self.sections.append((f"{self.server.name}: one large file ({size / 2**20:.0f} MiB)", "vs curl", rows))

    def nochange_section(self, store):
        files = files_below(store)
        folders = sum(1 for _ in os.walk(store))
        log(f"{self.server.name}: small store, {len(files)} files in {folders} folders; "
            "copying it to the server's disk ...")
        # The remote copy is put in place directly (uploading it file by
        # file would take long); its files are dated now, so they count as
        # up to date for every contender.
        self.fresh_remote()
        shutil.copytree(store, self.remote_set(), copy_function=shutil.copyfile)
        self.server.hand_over()
        service = DirService()

        def prepare():
            write_aktdir(self.remote_set())

        def check(key):
            if not self.same_tree(store):
                raise RuntimeError(f"{self.server.name} {key}: the remote tree changed")

        contenders = []
        for mode in self.modes:
            contenders.append((f"lftp {mode}", lambda m=mode: self.lftp(store, m, only_newer=True)))
            contenders.append((f"nolist {mode}", lambda m=mode: self.ours(store, m, expect_files=0)))
            contenders.append((f"dirlist {mode}", lambda m=mode: self.ours(store, m, True, service, expect_files=0)))
        best = self.rounds(contenders, prepare, check)
        rows = []
        for mode in self.modes:
            ref = best[f"lftp {mode}"]
            for key, label in ((f"lftp {mode}", f"lftp mirror -R --only-newer, {mode}"),
                               (f"nolist {mode}", f"tessaro without the list, {mode}"),
                               (f"dirlist {mode}", f"tessaro with the list, {mode}")):
                rows.append((label, best[key], "%.0f files/s" % (len(files) / best[key]), ref / best[key]))
            ratio = ref / best[f"nolist {mode}"]
            self.goals.append((ratio >= 1.0, f"{self.server.name} nothing changed without the list, {mode}: "
                               f"{ratio:.2f} of lftp's speed (goal >= 1)"))
            t = best[f"dirlist {mode}"]
            text = f"{self.server.name} nothing changed with the list, {mode}: {len(files)} files in {t:.2f} s"
            if float(self.scale) == 1.0:
                self.goals.append((t < 5.0, text + " (goal < 5 s)"))
            else:
                self.goals.append((None, text + " (the 5 s goal is for 200,000 files, scale 1)"))
        self.sections.append((f"{self.server.name}: nothing changed, small files ({len(files)} files, "
                              f"{folders} folders)", "vs lftp", rows))

    def print_table(self):
        head = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode().strip()
        lftp = subprocess.run(["lftp", "--version"], stdout=subprocess.PIPE).stdout.decode().split("|")[1].strip()
        curl = subprocess.run(["curl", "--version"], stdout=subprocess.PIPE).stdout.decode().split()[1]
        print(f"tessaro FTP bench, {datetime.datetime.now():%Y-%m-%d %H:%M}, scale {self.scale}, "
              f"best of {self.a.repeat} after one warm-up round, commit {head}")
        print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}; FTPS on 127.0.0.1 "
              f"(servers offer TLS 1.2 and 1.3; tessaro TLS 1.3; lftp {lftp} and curl {curl} TLS 1.2)")
        for title, vs, rows in self.sections:
            print(f"\n{title}")
            print(f"  {'contender':44} {'time s':>8} {'rate':>14} {vs:>8}")
            for label, t, rate, ratio in rows:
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
    p.add_argument("--servers", default="vsftpd,pyftpdlib")
    p.add_argument("--modes", default="passive,active")
    p.add_argument("--only", default="upload,large,nochange")
    p.add_argument("--large-mib", type=int, default=256)
    Bench(p.parse_args()).run()


if __name__ == "__main__":
    main()
