#!/usr/bin/python3
"""Backup and restore benchmark of tessaro against the limits and the peers.

Called by bench/run_bench.sh (see bench/README.md for what every row means).
Standard library only. Every contender runs in the same invocation, side by
side, on the same generated data, on the same disk:

  1. first backup of the mixed set (with a key) against raw zlib level 1 in
     memory, cp -a, tar | gzip -1, restic and borg (zlib,1);
  2. a second backup without changes over the tree of small files against a
     no-change rsync -a and a bare stat walk (restic and borg for reference);
  3. restore of the whole mixed store against cp -a, raw inflate in memory,
     restic restore and borg extract;
  4. peak memory (max RSS) of every contender, from /usr/bin/time.

Caches cannot be dropped without root, so every contender runs once untimed
(warm-up) before its timed runs, and the timed runs of one section take
turns (round robin), so a busy machine slows all of them alike. The figure
of a contender is its best timed run. Every contender runs at nice 19,
because tessarocli lowers itself to idle priority and the others must not
have an advantage on a machine that is busy with other work.
"""

import argparse
import datetime
import filecmp
import json
import os
import platform
import shutil
import subprocess
import sys
import time

MIB = 1024 * 1024
GIB = 1024 * MIB
CLEARLY_FASTER = 1.2  # "clearly faster": the peer needs at least this factor of our time
MEMORY_LIMIT_MIB = 64
KEY = "Bench-Schlüssel"
PASSWORD = "bench-passwort"

# ---------------------------------------------------------------- helpers


def log(text):
    print(text, file=sys.stderr, flush=True)


def remove(path):
    if os.path.islink(path) or os.path.isfile(path):
        os.unlink(path)
    elif os.path.isdir(path):
        subprocess.run(["rm", "-rf", "--", path], check=True)  # far quicker than shutil on 200,000 files


def tree_counts(root):
    files = 0
    size = 0
    for folder, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.lstat(os.path.join(folder, n)).st_size
    return files, size


class Measure:
    """One timed run: wall seconds (flush included), max RSS in KiB, CPU
    seconds, exit code, and the seconds of the flush alone."""

    def __init__(self, seconds, rss_kib, cpu, rc, flush=0.0):
        self.seconds = seconds
        self.rss_kib = rss_kib
        self.cpu = cpu
        self.rc = rc
        self.flush = flush


class Runner:
    def __init__(self, work, nice):
        self.work = work
        self.nice = nice
        self.logs = os.path.join(work, "logs")
        os.makedirs(self.logs, exist_ok=True)

    def run(self, name, argv, *, cwd=None, env=None, stdout_file=None, check=True, flush=None):
        """Runs argv under /usr/bin/time; the wall time is measured here.

        flush: paths whose files are synced to the disk after the command
        (sync FILE..., an fsync each), inside the timed span, so that every
        contender pays for getting its writes onto the disk as tessarocli
        does for its store files."""
        time_out = os.path.join(self.work, "time.out")
        full = ["/usr/bin/time", "-f", "%e %M %U %S", "-o", time_out]
        if self.nice:
            full += ["nice", "-n", "19"]
        full += argv
        err_path = os.path.join(self.logs, name + ".err")
        out_path = stdout_file or os.path.join(self.logs, name + ".out")
        os.sync()  # the previous contender's writes are not ours to pay for
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            start = time.monotonic()
            proc = subprocess.run(full, cwd=cwd, env=env, stdout=out, stderr=err)
            flush_start = time.monotonic()
            for path in flush or []:
                if os.path.exists(path):
                    subprocess.run(["find", path, "-type", "f", "-exec", "sync", "--", "{}", "+"], check=True)
            seconds = time.monotonic() - start
            flush_seconds = time.monotonic() - flush_start
        with open(time_out) as f:
            fields = f.read().strip().splitlines()[-1].split()
        rss_kib = int(fields[1])
        cpu = float(fields[2]) + float(fields[3])
        if check and proc.returncode != 0:
            raise RuntimeError(f"{name}: exit code {proc.returncode}; see {err_path} and {out_path}")
        m = Measure(seconds, rss_kib, cpu, proc.returncode, flush_seconds)
        m.out_path = out_path
        return m

    def quiet(self, name, argv, *, cwd=None, env=None):
        """An untimed setup step; fails loudly."""
        err_path = os.path.join(self.logs, name + ".err")
        with open(err_path, "wb") as err:
            proc = subprocess.run(argv, cwd=cwd, env=env, stdout=err, stderr=err)
        if proc.returncode != 0:
            raise RuntimeError(f"{name}: exit code {proc.returncode}; see {err_path}")


class Contender:
    """A row of the table.

    prepare() runs untimed before every run (for example: remove the last
    run's target); command() gives (argv, run options); after(measure) may
    check the result and returns the seconds to report (usually the wall
    time).
    """

    def __init__(self, key, label, role, command, prepare=None, after=None):
        self.key = key
        self.label = label
        self.role = role  # "ours", "limit", "peer", "info"
        self.command = command
        self.prepare = prepare or (lambda: None)
        self.after = after or (lambda m: m.seconds)
        self.runs = []  # (seconds, Measure) of the timed runs
        self.first = None  # (seconds, Measure) of the warm-up run
        self.error = None

    def best(self):
        return min(self.runs, key=lambda r: r[0]) if self.runs else None

    def peak_rss_kib(self):
        every = self.runs + ([self.first] if self.first else [])
        return max(m.rss_kib for _, m in every) if every else None


def run_rounds(runner, contenders, repeat):
    """One warm-up round, then `repeat` timed rounds, contenders in turn."""
    for round_no in range(1 + repeat):
        for c in contenders:
            if c.error:
                continue
            try:
                c.prepare()
                argv, opts = c.command()
                m = runner.run(f"{c.key}-{round_no}", argv, **opts)
                seconds = c.after(m)
                if round_no == 0:
                    c.first = (seconds, m)
                else:
                    c.runs.append((seconds, m))
                log(f"  {c.label}: {seconds:.2f} s, {m.rss_kib / 1024:.1f} MiB"
                    + (" (warm-up)" if round_no == 0 else ""))
            except Exception as e:  # the row shows the failure, the bench goes on
                c.error = str(e)
                log(f"  {c.label}: FAILED: {e}")


# ---------------------------------------------------------------- set files


def write_set(path, source, store, key):
    """A set in tessaro's own file form: Windows-1252, CR LF."""
    lines = [
        "[Interval]", "Interval=täglich um 7:00", "min=00",
        "[MAIL]", "adress=", "smtphost=", "Betreff=Bench", "UHRZ=00", "Zeitp=0", "mail=0", "smtpkw=-1",
        "[DONE]", "Last=-----",
        "[FTP]", "ftp=0", "debug=0", "Passive=0", "MITSSL=-1", "MITVZ=0", "NOFTP=-1", "ftphost=",
        "ftpusername=", "Proxy=", "PORT=21", "Proxyport=", "ftppassw=", "verzeichnis=", "basis=private/",
        "[SCHLÜSSEL]", "SCHLÜSSEL=" + key,
        "[OPT]", "Tage=10", "Anz=3", "versionen=0", "LOG=0", "small=0", "Aus=0",
        "[Ziel]", "Ziel=" + store, "Ziel2=",
        "[Quelle]", source, "",
        "[exclude]", "",
    ]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))


def new_set(path, source, store, key):
    """A set as for a first run: its status file beside it goes too (with it,
    tessarocli refuses a store that a former run wrote and that is gone)."""
    remove(path + ".tessaro-status")
    write_set(path, source, store, key)


def store_bytes(store):
    """The bytes of the version files below a store."""
    return sum(os.lstat(os.path.join(folder, n)).st_size
               for folder, _, names in os.walk(store) for n in names if n.endswith(".bkz"))


# ---------------------------------------------------------------- the bench


class Bench:
    def __init__(self, args):
        self.args = args
        self.repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        self.build = os.path.abspath(args.build)
        self.cli = os.path.join(self.build, "apps", "tessarocli")
        self.tools = os.path.join(self.build, "bench", "backup")
        self.data = os.path.abspath(args.data)
        scale_tag = f"{args.scale:g}"
        self.mixed_dir = os.path.join(self.data, f"mixed-x{scale_tag}")
        self.small_dir = os.path.join(self.data, f"small-x{scale_tag}")
        self.mixed = os.path.join(self.mixed_dir, "src")
        self.small = os.path.join(self.small_dir, "src")
        self.work = os.path.join(self.data, "work")
        self.skip = set(filter(None, args.skip.split(",")))
        self.sections = []  # (title, unit, bytes or files, contenders)
        self.goals = []  # (met: bool|None, text)
        self.notes = []
        self.zlib = None  # the bench_zlib contender (its inflate figure serves the restore)

    # -- setup

    def check_tools(self):
        missing = [p for p in (self.cli, os.path.join(self.tools, "bench_dataset"),
                               os.path.join(self.tools, "bench_zlib")) if not os.access(p, os.X_OK)]
        if missing:
            sys.exit("run_bench: not built: " + ", ".join(missing)
                     + "\n  build with scripts/build.sh release, or name the build folder with --build")
        if self.args.without_pause and not os.path.exists(os.path.join(self.tools, "libbench_skip_sleep.so")):
            sys.exit("run_bench: --without-pause needs bench/backup/libbench_skip_sleep.so in the build folder")
        if not os.access("/usr/bin/time", os.X_OK):
            sys.exit("run_bench: /usr/bin/time is missing: scripts/setup.sh --bench")
        for peer, exe in (("restic", "restic"), ("borg", "borg"), ("rsync", "rsync")):
            if peer not in self.skip and not shutil.which(exe):
                self.notes.append(f"{peer} is not installed (scripts/setup.sh --bench); its rows are left out")
                self.skip.add(peer)

    def has_restore(self):
        proc = subprocess.run([self.cli, "restore", "--help"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        text = proc.stdout.decode("utf-8", "replace")
        return "unbekannter Befehl" not in text

    def generate(self):
        gen = os.path.join(self.tools, "bench_dataset")
        for kind, folder in (("mixed", self.mixed_dir), ("small", self.small_dir)):
            log(f"dataset {kind}: {folder}")
            start = time.monotonic()
            out = subprocess.run([gen, kind, folder, "--seed", str(self.args.seed), "--scale",
                                  f"{self.args.scale:g}"], check=True, stdout=subprocess.PIPE).stdout.decode()
            log(f"  {out.strip()} ({time.monotonic() - start:.1f} s)")
        self.mixed_files, self.mixed_bytes = tree_counts(self.mixed)
        self.small_files, self.small_bytes = tree_counts(self.small)

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "TESSARO_INI": os.path.join(self.work, "tessaro.ini"),
            "RESTIC_PASSWORD": PASSWORD,
            "RESTIC_CACHE_DIR": os.path.join(self.work, "restic-cache"),
            "BORG_PASSPHRASE": PASSWORD,
            "BORG_BASE_DIR": os.path.join(self.work, "borg-home"),
            "BORG_RELOCATED_REPO_ACCESS_IS_OK": "yes",
            "BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK": "yes",
            "LC_ALL": "C.UTF-8",
        })
        env.update(extra)
        return env

    def w(self, *parts):
        return os.path.join(self.work, *parts)

    # -- 1. first backup of the mixed set

    def section_backup(self, runner):
        log("first backup of the mixed set")
        env = self.env()
        set_a = self.w("mixed.set")
        store_a = self.w("store-mixed")

        def tessaro_prepare():
            remove(store_a)
            new_set(set_a, self.mixed, store_a, KEY)

        stored = {}

        def tessaro_after(m):
            versions = sum(1 for _, _, names in os.walk(store_a) for n in names if n.endswith(".bkz"))
            if versions != self.mixed_files:
                raise RuntimeError(f"tessarocli wrote {versions} version files for {self.mixed_files} sources")
            stored["bytes"] = store_bytes(store_a)
            return m.seconds

        ours = Contender("tessaro-backup", "tessarocli backup (key)", "ours",
                         lambda: ([self.cli, "backup", set_a], {"env": env, "flush": [store_a]}),
                         tessaro_prepare, tessaro_after)

        zlib_result = {}

        def zlib_after(m):
            with open(m.out_path) as f:
                out = f.read()
            values = dict(kv.split("=") for kv in out.split())
            zlib_result.setdefault("inflate", []).append(float(values["inflate_s"]))
            zlib_result["compressed"] = int(values["compressed"])
            for k in ("isal_deflate_s", "isal_deflate2_s", "isal_inflate_s"):
                if k in values:
                    zlib_result.setdefault(k, []).append((float(values[k]), m))
            if "isal_compressed" in values:
                zlib_result["isal_compressed"] = int(values["isal_compressed"])
            return float(values["deflate_s"])

        zlib = Contender("zlib", "zlib level 1 deflate in memory, 1 core", "limit",
                         lambda: ([os.path.join(self.tools, "bench_zlib"), self.mixed], {}), after=zlib_after)
        zlib.inflate = zlib_result
        self.zlib = zlib

        cp_dst = self.w("cp-mixed")
        cp = Contender("cp-backup", "cp -a", "limit", lambda: (["cp", "-a", self.mixed, cp_dst], {"flush": [cp_dst]}),
                       lambda: remove(cp_dst))
        tgz = self.w("mixed.tar.gz")
        tar = Contender("tar-gzip", "tar -c | gzip -1", "peer",
                        lambda: (["bash", "-c", 'set -o pipefail; tar -cf - -C "$1" . | gzip -1 > "$2"', "tar",
                                  self.mixed, tgz], {"flush": [tgz]}), lambda: remove(tgz))
        contenders = [ours, zlib, cp, tar]
        diagnosis = None
        if self.args.without_pause:
            set_np = self.w("mixed-nopause.set")
            store_np = self.w("store-mixed-nopause")

            def np_prepare():
                remove(store_np)
                new_set(set_np, self.mixed, store_np, KEY)

            diagnosis = Contender("tessaro-backup-nopause", "tessarocli backup (key), pause skipped", "info",
                                  lambda: ([self.cli, "backup", set_np],
                                           {"env": self.diagnosis_env(env), "flush": [store_np]}), np_prepare)
            contenders.insert(1, diagnosis)

        if "restic" not in self.skip:
            repo = self.w("restic-mixed")

            def restic_prepare():
                remove(repo)
                remove(self.w("restic-cache"))
                runner.quiet("restic-init", ["restic", "-r", repo, "init"], env=env)

            contenders.append(Contender("restic-backup", "restic backup", "peer",
                                        lambda: (["restic", "-r", repo, "backup", "--quiet", self.mixed],
                                                 {"env": env, "flush": [repo]}), restic_prepare))
        if "borg" not in self.skip:
            repo_b = self.w("borg-mixed")

            def borg_prepare():
                remove(repo_b)
                remove(self.w("borg-home"))
                runner.quiet("borg-init", ["borg", "init", "--encryption=repokey", repo_b], env=env)

            contenders.append(Contender("borg-backup", "borg create zlib,1 (repokey)", "peer",
                                        lambda: (["borg", "create", "--compression", "zlib,1", repo_b + "::first",
                                                  self.mixed], {"env": env, "flush": [repo_b]}), borg_prepare))
        run_rounds(runner, contenders, self.args.repeat)
        remove(cp_dst)
        remove(tgz)
        remove(self.w("store-mixed-nopause"))
        rows = list(contenders)
        # Rows measured by the same bench_zlib runs: the store's deflater.
        for pos, (k, label) in enumerate((("isal_deflate_s", "igzip level 1 deflate in memory, 1 core"),
                                          ("isal_deflate2_s", "igzip level 1 deflate in memory, 2 threads"))):
            values = zlib_result.get(k)
            if values:
                row = Contender(k, label, "limit", None)
                timed = values[1:] if len(values) > 1 else values
                row.runs = [(v, Measure(v, mm.rss_kib, v, 0)) for v, mm in timed]
                rows.insert(rows.index(zlib) + 1 + pos, row)
        self.sections.append((f"First backup of the mixed set ({self.mixed_bytes / GIB:.2f} GiB, "
                              f"{self.mixed_files} files, with a key)", "MB/s", self.mixed_bytes, rows))

        for us, tag in self.judged(ours, diagnosis):
            o = us.best()
            z = zlib.best()
            if o and z:
                r = z[0] / o[0]
                self.goal(r >= 0.8, f"first backup: at least 0.8 of raw zlib-1 throughput: {r:.2f}", tag)
            else:
                self.goal(None, "first backup: at least 0.8 of raw zlib-1 throughput: not measured", tag)
            for c in contenders:
                if c.key == "restic-backup":
                    b = c.best()
                    if o and b:
                        r = o[0] / b[0]
                        self.goal(r <= 0.4, f"first backup: at most 0.4x the time of {c.label}: ours/theirs {r:.2f}",
                                  tag)
                    else:
                        self.goal(None, f"first backup: at most 0.4x the time of {c.label}: not measured", tag)
                if c.key == "cp-backup":
                    b = c.best()
                    if o and b:
                        r = o[0] / b[0]
                        self.goal(r <= 2.0, f"first backup: within 2x cp -a: ours/cp {r:.2f}", tag)
                    else:
                        self.goal(None, "first backup: within 2x cp -a: not measured", tag)
                if c.key in ("tar-gzip", "borg-backup"):
                    b = c.best()
                    if o and b:
                        r = b[0] / o[0]
                        self.goal(r >= CLEARLY_FASTER, f"first backup: clearly faster (x{CLEARLY_FASTER:g}) than "
                                                       f"{c.label}: theirs/ours {r:.2f}", tag)
                    else:
                        self.goal(None, f"first backup: clearly faster than {c.label}: not measured", tag)
        if stored.get("bytes") and zlib_result.get("compressed"):
            r = stored["bytes"] / zlib_result["compressed"]
            self.goal(r <= 1.01, f"compressed size of the mixed set within 1 % of zlib level 1's: "
                                 f"{stored['bytes'] / MIB:.1f} MiB / {zlib_result['compressed'] / MIB:.1f} MiB = {r:.4f}")
        else:
            self.goal(None, "compressed size of the mixed set within 1 % of zlib level 1's: not measured")
        self.memory_goal(ours, "first backup of the mixed set")

    # -- 2. no-change second run over the small files

    def section_nochange(self, runner):
        log("second run without changes over the small files")
        env = self.env()
        set_b = self.w("small.set")
        store_b = self.w("store-small")
        remove(store_b)
        new_set(set_b, self.small, store_b, KEY)
        firsts = []  # the first backups, untimed in the goals but shown

        ours_first = Contender("tessaro-first-small", "tessarocli backup, first run", "info",
                               lambda: ([self.cli, "backup", set_b], {"env": env}))
        log("  first backups (setup)")
        m = runner.run("tessaro-first-small", [self.cli, "backup", set_b], env=env)
        ours_first.first = (m.seconds, m)
        ours_first.runs.append((m.seconds, m))
        firsts.append(ours_first)
        store_files = tree_counts(store_b)[0]

        def tessaro_after(m):
            now = tree_counts(store_b)[0]
            if now != store_files:
                raise RuntimeError(f"the no-change run changed the store ({store_files} -> {now} files)")
            return m.seconds

        ours = Contender("tessaro-nochange", "tessarocli backup, no change", "ours",
                         lambda: ([self.cli, "backup", set_b], {"env": env}), after=tessaro_after)
        # The same run with the count ahead that feeds the window's progress
        # (on by itself when standard error is a terminal).
        count_env = dict(env, TESSARO_COUNT_AHEAD="1")
        counting = Contender("tessaro-nochange-count", "tessarocli backup, no change, counting ahead", "info",
                             lambda: ([self.cli, "backup", set_b], {"env": count_env}), after=tessaro_after)
        walk = Contender("stat-walk", "find -printf '%T@ %s' (stat walk)", "limit",
                         lambda: (["find", self.small, "-printf", "%T@ %s\\n"], {"stdout_file": "/dev/null"}))
        contenders = [ours, counting, walk]
        diagnosis = None
        if self.args.without_pause:
            diagnosis = Contender("tessaro-nochange-nopause", "tessarocli backup, no change, pause skipped", "info",
                                  lambda: ([self.cli, "backup", set_b], {"env": self.diagnosis_env(env)}),
                                  after=tessaro_after)
            contenders.insert(1, diagnosis)

        cp_small = self.w("cp-small")
        remove(cp_small)
        first = Contender("cp-first-small", "cp -a, first run (limit)", "info", None)
        m = runner.run("cp-first-small", ["cp", "-a", self.small, cp_small])
        first.first = (m.seconds, m)
        first.runs.append((m.seconds, m))
        firsts.append(first)
        remove(cp_small)
        if "rsync" not in self.skip:
            dst = self.w("rsync-small")
            remove(dst)
            first = Contender("rsync-first-small", "rsync -a, first run", "info", None)
            m = runner.run("rsync-first-small", ["rsync", "-a", self.small + "/", dst + "/"])
            first.first = (m.seconds, m)
            first.runs.append((m.seconds, m))
            firsts.append(first)
            contenders.append(Contender("rsync-nochange", "rsync -a, no change", "peer",
                                        lambda: (["rsync", "-a", self.small + "/", dst + "/"], {})))
        if "restic" not in self.skip:
            repo = self.w("restic-small")
            remove(repo)
            runner.quiet("restic-init-small", ["restic", "-r", repo, "init"], env=env)
            argv = ["restic", "-r", repo, "backup", "--quiet", self.small]
            first = Contender("restic-first-small", "restic backup, first run", "info", None)
            m = runner.run("restic-first-small", argv, env=env)
            first.first = (m.seconds, m)
            first.runs.append((m.seconds, m))
            firsts.append(first)
            contenders.append(Contender("restic-nochange", "restic backup, no change", "info",
                                        lambda: (argv, {"env": env})))
        if "borg" not in self.skip:
            repo_b = self.w("borg-small")
            remove(repo_b)
            runner.quiet("borg-init-small", ["borg", "init", "--encryption=repokey", repo_b], env=env)
            counter = [0]

            def borg_argv():
                counter[0] += 1
                return ["borg", "create", "--compression", "zlib,1", f"{repo_b}::run{counter[0]}", self.small]

            first = Contender("borg-first-small", "borg create, first run", "info", None)
            m = runner.run("borg-first-small", borg_argv(), env=env)
            first.first = (m.seconds, m)
            first.runs.append((m.seconds, m))
            firsts.append(first)
            contenders.append(Contender("borg-nochange", "borg create, no change", "info",
                                        lambda: (borg_argv(), {"env": env})))

        run_rounds(runner, contenders, self.args.repeat)
        title = (f"Second run without changes over {self.small_files} small files "
                 f"({self.small_bytes / MIB:.0f} MiB, nested folders, blanks and umlauts)")
        self.sections.append((title, "files/s", self.small_files, contenders))
        self.sections.append(("For reference: the first backups of the small files (setup, one run, no warm-up)",
                              "files/s", self.small_files, firsts))

        for us, tag in self.judged(ours, diagnosis):
            o = us.best()
            for c in contenders:
                if c.key == "rsync-nochange":
                    b = c.best()
                    if o and b:
                        r = b[0] / o[0]
                        self.goal(r >= 1.0, f"no change: no slower than rsync -a re-run: theirs/ours {r:.2f}", tag)
                    else:
                        self.goal(None, "no change: no slower than rsync -a re-run: not measured", tag)
            k = counting.best()
            if tag:
                pass
            elif o and k:
                r = k[0] / o[0]
                self.goal(r <= 1.10, f"no change: counting ahead costs under 10 %: counting/ours {r:.2f}")
            else:
                self.goal(None, "no change: counting ahead costs under 10 %: not measured")
            w = walk.best()
            if o and w:
                r = o[0] / w[0]
                self.goal(r <= 1.5, f"no change: within 1.5x the stat walk: ours/walk {r:.2f}", tag)
            else:
                self.goal(None, "no change: within 1.5x the stat walk: not measured", tag)
        of = ours_first.best()
        for c in firsts:
            if c.key == "restic-first-small":
                b = c.best()
                if of and b:
                    r = b[0] / of[0]
                    self.goal(r > 1.0, f"first backup of the small files: faster than {c.label}: theirs/ours {r:.2f}")
                else:
                    self.goal(None, f"first backup of the small files: faster than {c.label}: not measured")
            if c.key == "rsync-first-small":
                b = c.best()
                if of and b:
                    r = of[0] / b[0]
                    self.goal(r <= 2.0, f"first backup of the small files: within 2x {c.label}: ours/rsync {r:.2f}")
                else:
                    self.goal(None, f"first backup of the small files: within 2x {c.label}: not measured")
        self.memory_goal(ours_first, "first backup of the small files")
        self.memory_goal(ours, "no-change run over the small files")
        remove(store_b)
        remove(self.w("rsync-small"))
        remove(self.w("restic-small"))
        remove(self.w("borg-small"))

    # -- 3. restore of the mixed store

    def restore_argv(self, set_file, store, target):
        # The store folder of the source tree ("$" + its POSIX path), newest
        # versions, below a new folder.
        return [self.cli, "restore", "--newest", "--to", target, set_file, store + "/$" + self.mixed]

    def find_restored(self, target):
        """Where the source tree landed below the restore target."""
        for candidate in (target + self.mixed, os.path.join(target, "$") + self.mixed, target):
            if os.path.isdir(candidate) and all(os.path.isdir(os.path.join(candidate, n))
                                                for n in os.listdir(self.mixed)):
                return candidate
        raise RuntimeError(f"the restored tree is not where expected below {target}")

    def verify(self, restored):
        """Bytes and dates of every file against the source."""
        bad = []
        count = 0
        for folder, _, names in os.walk(self.mixed):
            rel = os.path.relpath(folder, self.mixed)
            for n in names:
                count += 1
                a = os.path.join(folder, n)
                b = os.path.join(restored, rel, n)
                if not os.path.isfile(b):
                    bad.append("missing " + b)
                elif (int(os.stat(a).st_mtime) // 2 != int(os.stat(b).st_mtime) // 2
                      or not filecmp.cmp(a, b, shallow=False)):
                    bad.append("differs " + b)
        restored_count = tree_counts(restored)[0]
        if restored_count != count:
            bad.append(f"{restored_count} files restored for {count} sources")
        return bad

    def section_restore(self, runner, have_stores):
        log("restore of the whole mixed store")
        env = self.env()
        set_a = self.w("mixed.set")
        store_a = self.w("store-mixed")
        restic_repo = self.w("restic-mixed")
        borg_repo = self.w("borg-mixed")
        if not have_stores:
            log("  stores for the restore (setup)")
            remove(store_a)
            new_set(set_a, self.mixed, store_a, KEY)
            runner.run("setup-tessaro", [self.cli, "backup", set_a], env=env, stdout_file="/dev/null")
            if "restic" not in self.skip:
                remove(restic_repo)
                remove(self.w("restic-cache"))
                runner.quiet("setup-restic-init", ["restic", "-r", restic_repo, "init"], env=env)
                runner.quiet("setup-restic", ["restic", "-r", restic_repo, "backup", "--quiet", self.mixed], env=env)
            if "borg" not in self.skip:
                remove(borg_repo)
                remove(self.w("borg-home"))
                runner.quiet("setup-borg-init", ["borg", "init", "--encryption=repokey", borg_repo], env=env)
                runner.quiet("setup-borg", ["borg", "create", "--compression", "zlib,1", borg_repo + "::first",
                                            self.mixed], env=env)

        target = self.w("restored")
        checked = []

        def tessaro_after(m):
            if not checked:  # the warm-up run is checked in full, once
                bad = self.verify(self.find_restored(target))
                checked.append(True)
                if bad:
                    raise RuntimeError("restored tree differs: " + "; ".join(bad[:5]))
            return m.seconds

        ours = Contender("tessaro-restore", "tessarocli restore --to NEW", "ours",
                         lambda: (self.restore_argv(set_a, store_a, target), {"env": env, "flush": [target]}),
                         lambda: remove(target), tessaro_after)
        cp = Contender("cp-restore", "cp -a of the source tree", "limit",
                       lambda: (["cp", "-a", self.mixed, target], {"flush": [target]}), lambda: remove(target))
        contenders = [ours, cp]
        if "restic" not in self.skip:
            contenders.append(Contender("restic-restore", "restic restore", "peer",
                                        lambda: (["restic", "-r", restic_repo, "restore", "latest", "--target",
                                                  target], {"env": env, "flush": [target]}),
                                        lambda: remove(target)))
        if "borg" not in self.skip:
            def borg_prepare():
                remove(target)
                os.makedirs(target)

            contenders.append(Contender("borg-extract", "borg extract", "peer",
                                        lambda: (["borg", "extract", borg_repo + "::first"],
                                                 {"env": env, "cwd": target, "flush": [target]}), borg_prepare))
        run_rounds(runner, contenders, self.args.repeat)
        remove(target)

        rows = list(contenders)
        if self.zlib and self.zlib.inflate.get("inflate"):
            # Measured by the same bench_zlib runs as the deflate row.
            values = self.zlib.inflate["inflate"]
            inflate = Contender("zlib-inflate", "zlib inflate in memory, 1 core", "limit", None)
            timed = values[1:] if len(values) > 1 else values
            rss = self.zlib.peak_rss_kib()
            for v in timed:
                inflate.runs.append((v, Measure(v, rss, v, 0)))
            rows.insert(2, inflate)
            if self.zlib.inflate.get("isal_inflate_s"):
                values = self.zlib.inflate["isal_inflate_s"]
                isal = Contender("isal-inflate", "igzip inflate in memory, 1 core", "limit", None)
                timed = values[1:] if len(values) > 1 else values
                isal.runs = [(v, Measure(v, rss, v, 0)) for v, _ in timed]
                rows.insert(3, isal)
        self.sections.append((f"Restore of the whole mixed store to a new folder ({self.mixed_bytes / GIB:.2f} GiB)",
                              "MB/s", self.mixed_bytes, rows))

        o = ours.best()
        for c in contenders:
            if c.key == "restic-restore":
                b = c.best()
                if o and b:
                    r = o[0] / b[0]
                    self.goal(r <= 0.6, f"restore: at most 0.6x the time of {c.label}: ours/theirs {r:.2f}")
                else:
                    self.goal(None, f"restore: at most 0.6x the time of {c.label}: not measured")
            if c.key == "borg-extract":
                b = c.best()
                if o and b:
                    r = b[0] / o[0]
                    self.goal(r > 1.0, f"restore: faster than {c.label}: theirs/ours {r:.2f}")
                else:
                    self.goal(None, f"restore: faster than {c.label}: not measured")
        c = cp.best()
        if o and c:
            r = o[0] / c[0]
            self.goal(r <= 2.0, f"restore: within 2x cp -a: ours/cp {r:.2f}")
        else:
            self.goal(None, "restore: within 2x cp -a: not measured")
        self.memory_goal(ours, "restore of the mixed store")

    # -- goals and table

    def revision(self):
        """The commit of the engines' sources, and whether they had local changes."""
        try:
            head = subprocess.run(["git", "-C", self.repo, "rev-parse", "--short", "HEAD"], check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
            dirty = subprocess.run(["git", "-C", self.repo, "status", "--porcelain", "--", "apps", "run", "store",
                                    "restore", "sets", "system", "report"], check=True, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return "an unknown revision"
        return f"commit {head}" + (" with uncommitted changes in the engines' folders" if dirty else "")

    def goal(self, met, text, tag=""):
        self.goals.append((met, text + tag))

    @staticmethod
    def judged(ours, diagnosis):
        """Our row, and the diagnosis row when there is one."""
        return [(ours, "")] + ([(diagnosis, " [diagnosis: pause skipped]")] if diagnosis else [])

    def diagnosis_env(self, env):
        """tessarocli with its fixed waits skipped (--without-pause)."""
        return dict(env, LD_PRELOAD=os.path.join(self.tools, "libbench_skip_sleep.so"))

    def memory_goal(self, contender, what):
        peak = contender.peak_rss_kib()
        if peak is None:
            self.goal(None, f"memory: under {MEMORY_LIMIT_MIB} MiB in the {what}: not measured")
        else:
            self.goal(peak < MEMORY_LIMIT_MIB * 1024,
                      f"memory: under {MEMORY_LIMIT_MIB} MiB in the {what}: {peak / 1024:.1f} MiB")

    def table(self, started, load_start, load_end):
        lines = []
        lines.append(f"tessaro backup/restore bench, {started:%Y-%m-%d %H:%M}, scale {self.args.scale:g}, "
                     f"seed {self.args.seed}")
        lines.append("tessarocli built from " + self.revision())
        lines.append(f"machine: {os.cpu_count()} cores, {platform.machine()}, load average "
                     f"{load_start:.2f} at the start, {load_end:.2f} at the end; data and repositories on the same disk")
        lines.append(f"each contender: 1 warm-up run, then the best of {self.args.repeat} timed run(s), taken in turns; "
                     + ("all at nice 19 (as tessarocli runs)" if not self.args.no_nice else "normal priority"))
        lines.append("time = wall clock, including 'flush': the fsync of every file the contender wrote "
                     "(sections 1 and 3)")
        lines.append("ratio = their time / our time (above 1: we are faster); RSS = peak resident memory")
        for title, unit, amount, contenders in self.sections:
            lines.append("")
            lines.append(title)
            lines.append(f"  {'contender':<46} {'time s':>8} {'flush s':>8} {unit:>9} {'ratio':>7} "
                         f"{'max RSS MiB':>12} {'CPU s':>8}")
            ours = next((c for c in contenders if c.role == "ours"), None)
            ours_best = ours.best() if ours else None
            if ours is None and contenders and contenders[0].best():
                ours_best = contenders[0].best()  # reference rows: against our first row
            for c in contenders:
                b = c.best()
                label = c.label + (" (limit)" if c.role == "limit" else "")
                if b is None:
                    lines.append(f"  {label:<46} {'failed' if c.error else 'not run':>8}")
                    continue
                seconds, m = b
                rate = amount / seconds
                rate_text = f"{rate / 1e6:.1f}" if unit == "MB/s" else f"{rate:.0f}"
                ratio = f"{seconds / ours_best[0]:.2f}" if ours_best else "-"
                peak = c.peak_rss_kib()
                flush = f"{m.flush:.2f}" if m.flush else "-"
                lines.append(f"  {label:<46} {seconds:8.2f} {flush:>8} {rate_text:>9} {ratio:>7} "
                             f"{peak / 1024:12.1f} {m.cpu:8.2f}")
        lines.append("")
        lines.append("Goals")
        for met, text in self.goals:
            mark = "met    " if met else ("NOT met" if met is False else "n/a    ")
            lines.append(f"  {mark}  {text}")
        failures = [c for _, _, _, cs in self.sections for c in cs if c.error]
        for c in failures:
            lines.append(f"  note: {c.label} failed: {c.error}")
        for n in self.notes:
            lines.append("  note: " + n)
        return "\n".join(lines)

    def main(self):
        started = datetime.datetime.now()
        load_start = os.getloadavg()[0]
        self.check_tools()
        os.makedirs(self.data, exist_ok=True)
        remove(self.work)
        os.makedirs(self.work)
        open(self.w("tessaro.ini"), "w").close()
        self.generate()
        runner = Runner(self.work, not self.args.no_nice)
        only = set(filter(None, self.args.only.split(",")))
        if "backup" in only:
            self.section_backup(runner)
        if "nochange" in only:
            self.section_nochange(runner)
        if "restore" in only:
            if self.has_restore():
                self.section_restore(runner, "backup" in only)
            else:
                self.notes.append("tessarocli has no restore command yet; the restore section is left out")
        table = self.table(started, load_start, os.getloadavg()[0])
        print(table)
        with open(os.path.join(self.data, "last-table.txt"), "w") as f:
            f.write(table + "\n")
        if not self.args.keep:
            remove(self.work)
        return 0


def main():
    p = argparse.ArgumentParser(description="tessaro backup/restore bench against the limits and the peers")
    p.add_argument("--scale", type=float, default=float(os.environ.get("TESSARO_BENCH_SCALE", "1")),
                   help="dataset size factor: 1 = 1 GiB mixed and 200,000 small files (default; "
                        "env TESSARO_BENCH_SCALE); 0.1 for a quick run")
    p.add_argument("--seed", type=int, default=20240601, help="dataset seed (default 20240601)")
    p.add_argument("--repeat", type=int, default=1, help="timed runs per contender after the warm-up (default 1)")
    p.add_argument("--only", default="backup,nochange,restore", help="sections to run (default all three)")
    p.add_argument("--skip", default="", help="peers to leave out: restic,borg,rsync")
    p.add_argument("--data", default=os.environ.get("TESSARO_BENCH_DATA"),
                   help="data folder (default: bench-data/ in the repository; env TESSARO_BENCH_DATA)")
    p.add_argument("--build", required=True, help="build folder holding apps/tessarocli and bench/backup/")
    p.add_argument("--no-nice", action="store_true", help="run the others at normal priority (tessarocli still lowers itself to nice 19)")
    p.add_argument("--without-pause", action="store_true",
                   help="diagnosis: also run tessarocli with its fixed waits skipped (extra rows and goal lines)")
    p.add_argument("--keep", action="store_true", help="keep the work folder (stores, repositories, logs)")
    args = p.parse_args()
    if args.data is None:
        repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        args.data = os.path.join(repo, "bench-data")
    if not (0 < args.scale <= 16) or args.repeat < 1:
        p.error("scale must lie in (0, 16], repeat at least 1")
    return Bench(args).main()


if __name__ == "__main__":
    sys.exit(main())
