#!/usr/bin/env python3
"""Benchmark of a large host: karn's runs against the cost of their files.

    python3 bench/run.py [--quick] [--runs N] [--size F] [--conferences F]
                         [--fanout F] [--nodelist F] [--area F]
                         [--sync always,never] [--scale] [--no-karncmd]
                         [--only RUNS] [--build DIR] [--work DIR]

Generates the host trees of bench/gen_tree.py (350 conferences of 100
downstream nodes, a 40,000-line node list, areas of 1,000 messages, a netmail
area of 30,000; each factor multiplies its dimension, --size all of them),
then runs on fresh copies, each N times and side by side with its limit:

  GEN on the 1st     every Karn due        limit: cat of the inputs, one cp per output
  GEN ordinary day   the request scans     limit: cat of the inputs
  DIST               350 received Karns    limit: cat of the inputs, one cp per output
  BAG                100 nodes             limit: cp of each node's Karns, zip -q -j -m per node
  karncmd            pkzip of 350 / pkunzip of 350 and of 8,000 members
                                           limit: zip -q -j -m / unzip -q -o

With KARN_SYNC=always the limit also fsyncs each output once (sync FILE...).
--scale halves one dimension at a time and prints log2(t(full)/t(half)) of
karn and of its limit.  --only gen1,genday,dist,bag,karncmd runs only those.
"""

import argparse
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
BASE = {"conferences": 350, "fanout": 100, "nodelist": 40000, "area": 1000, "netmail": 30000}
CONFIG_FILES = ["BBS/ROUTING.BBS", "BBS/VEVIVO.BBS", "BBS/schedule.bbs", "BBS/NODELIST.BBS"]
OWN_BAG = "G0001002.001"   # the sponsor's bag for the hub


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def faketime_library():
    for d in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib", "/usr/local/lib"):
        path = os.path.join(d, "faketime", "libfaketime.so.1")
        if os.path.exists(path):
            return path
    sys.exit("libfaketime not found: install the Debian package faketime")


RSS_FILE = os.path.join(os.environ.get("TMPDIR", "/tmp"), "karn-bench-rss.%d" % os.getpid())


def timed(argv, env=None, cwd=None):
    """Runs argv with output discarded; (seconds, exit code, max RSS in KiB).
    The peak memory comes from GNU time when it is there: a child forked from
    this Python process would carry the interpreter's own RSS into its
    ru_maxrss across the exec."""
    wrapped = argv
    if os.access("/usr/bin/time", os.X_OK):
        wrapped = ["/usr/bin/time", "-f", "%M", "-o", RSS_FILE] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(wrapped, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    rss = usage.ru_maxrss
    if wrapped is not argv:
        with open(RSS_FILE) as f:
            rss = int(f.read().split()[-1])
        os.unlink(RSS_FILE)
    return elapsed, proc.returncode, rss


def run_quiet(argv, **kw):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)


def fresh_copy(source, target):
    if os.path.exists(target):
        shutil.rmtree(target)
    run_quiet(["cp", "-a", source, target])


def settle():
    # The copies just made must not be written back during a timed run (and a
    # synced run must not pay for them).
    os.sync()


def snapshot(root):
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            st = os.stat(p)
            files[os.path.relpath(p, root)] = (st.st_size, st.st_mtime_ns)
    return files


def changed_outputs(before, root):
    """(relative path, offset, size) of every file written by a run: new files
    whole, grown files from their old end, rewritten files whole."""
    out = []
    for rel, (size, mtime) in snapshot(root).items():
        if rel.startswith(".") or os.path.basename(rel).startswith("."):
            continue  # the drive lock
        old = before.get(rel)
        if old is None:
            out.append((rel, 0, size))
        elif size > old[0]:
            out.append((rel, old[0], size - old[0]))
        elif mtime != old[1]:
            out.append((rel, 0, size))
    return sorted(out)


def stage(outputs, root, staging, extra=()):
    """A staging directory holding one file per output with the bytes the run
    wrote, the source of the limit's cp."""
    if os.path.exists(staging):
        shutil.rmtree(staging)
    os.makedirs(staging)
    paths = []
    for i, (rel, offset, size) in enumerate(outputs):
        with open(os.path.join(root, rel), "rb") as f:
            f.seek(offset)
            data = f.read(size)
        p = os.path.join(staging, "o%05d" % i)
        with open(p, "wb") as f:
            f.write(data)
        paths.append(p)
    for i, source in enumerate(extra):
        p = os.path.join(staging, "x%05d" % i)
        shutil.copyfile(source, p)
        paths.append(p)
    return paths


def count_syncs(argv, env, cwd, work):
    """fsync, fdatasync and syncfs calls of a run and its children (strace),
    or None when strace is not there."""
    if not shutil.which("strace"):
        return None
    report = os.path.join(work, "strace.txt")
    preload = ["-E", "LD_PRELOAD=" + env["LD_PRELOAD"]] if "LD_PRELOAD" in env else []
    plain = {k: v for k, v in env.items() if k != "LD_PRELOAD"}
    base = ["strace", "-f", "-c", "-o", report, "-e", "trace=fsync,fdatasync,syncfs"] + preload
    code = subprocess.run(base[:1] + ["--seccomp-bpf"] + base[1:] + argv, env=plain, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    if code != 0 and not os.path.exists(report):
        subprocess.run(base + argv, env=plain, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    calls = 0
    with open(report) as f:
        for line in f:
            t = line.split()
            if t and t[-1] in ("fsync", "fdatasync", "syncfs") and len(t) >= 5:
                calls += int(t[3])
    return calls


class Row:
    def __init__(self, name, sync):
        self.name, self.sync = name, sync
        self.times, self.limits, self.rss, self.codes = [], [], [], set()
        self.syncs = self.limit_syncs = None
        self.note = ""

    def cells(self):
        t = statistics.median(self.times)
        lim = statistics.median(self.limits) if self.limits else float("nan")
        ratio = t / lim if self.limits and lim > 0 else float("nan")
        syncs = "-" if self.syncs is None else str(self.syncs)
        lsyncs = "-" if self.limit_syncs is None else str(self.limit_syncs)
        return [self.name, self.sync, "%.3f s" % t, "%.3f s" % lim, "%.1fx" % ratio,
                "%.1f MiB" % (max(self.rss) / 1024), "%s / %s" % (syncs, lsyncs),
                ",".join(str(c) for c in sorted(self.codes)) + self.note]


def print_table(headings, rows):
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(headings)]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(headings, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    sys.stdout.flush()


class Bench:
    def __init__(self, args, trees, work):
        self.args, self.trees, self.work = args, trees, work
        self.karn = os.path.join(args.build, "karn")
        self.karncmd = os.path.join(args.build, "karncmd")
        for p in (self.karn, self.karncmd):
            if not os.access(p, os.X_OK):
                sys.exit("%s not built: cmake -S . -B build && cmake --build build" % p)
        self.faketime = faketime_library()

    def env(self, root, clock, sync):
        e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KARN_ROOT": root, "ZIRARU": "C:\\BBS",
             "COMSPEC": self.karncmd, "TZ": "UTC", "KARN_SYNC": sync}
        if clock:
            e.update({"LD_PRELOAD": self.faketime, "FAKETIME": clock, "NO_FAKE_STAT": "1"})
        return e

    # --- the master tree of each mode -------------------------------------
    def master(self, mode):
        """The tree a mode starts from, made once."""
        path = os.path.join(self.work, "master-" + mode)
        if os.path.exists(path):
            return path
        system = "hub" if mode == "dist" else "sponsor"
        run_quiet(["cp", "-a", os.path.join(self.trees, system), path])
        if mode == "bag":
            for n in os.listdir(os.path.join(self.trees, "karns")):
                shutil.copy2(os.path.join(self.trees, "karns", n), os.path.join(path, "KARNOUT", n))
        return path

    def inputs(self, mode, root):
        files = CONFIG_FILES + ["MAILOUT/GCONSOL.CTL", "KARNOUT/KARN.CTL"]
        if mode == "genday":
            files = CONFIG_FILES[:]
            for d, _, names in os.walk(root):
                files += [os.path.relpath(os.path.join(d, n), root) for n in names if n == "MESSAGE.CTL"]
        paths = [os.path.join(root, f) for f in files]
        if mode == "dist":
            karns = os.path.join(self.trees, "karns")
            paths.append(os.path.join(root, "MAILIN", OWN_BAG))
            paths += [os.path.join(karns, n) for n in sorted(os.listdir(karns))]
        return paths

    # --- the limits ---------------------------------------------------------
    def copy_limit(self, inputs, staged, sync):
        out = os.path.join(self.work, "limit-out")
        if os.path.exists(out):
            shutil.rmtree(out)
        os.makedirs(out)
        settle()
        start = time.perf_counter()
        subprocess.run(["cat"] + inputs, stdout=subprocess.DEVNULL, check=True)
        if staged:
            run_quiet(["cp", "-t", out] + staged)
            if sync:
                run_quiet(["sync"] + [os.path.join(out, os.path.basename(p)) for p in staged])
        return time.perf_counter() - start

    def bag_plan(self, root):
        """Each KARN.CTL node's Karns in \\KARNOUT and its bag name, in order."""
        with open(os.path.join(root, "MAILOUT", "GCONSOL.CTL"), "rb") as f:
            data = f.read()
        wanted = {}
        for i in range(0, len(data) - 9, 10):
            net, node, major, minor, _ = struct.unpack_from("<hhhhh", data, i)
            wanted.setdefault((net, node), []).append("%03d.E%02d" % (minor, major))
        karns = {n[5:]: n for n in os.listdir(os.path.join(root, "KARNOUT")) if n.startswith("K")}
        plan = []
        with open(os.path.join(root, "KARNOUT", "KARN.CTL"), "rb") as f:
            for line in f.read().split(b"\r\n"):
                if not line:
                    continue
                net, node = int(line[0:3]), int(line[4:7])
                names = [karns[k] for k in wanted.get((net, node), []) if k in karns]
                plan.append(("G0001%s.%s" % (line[4:7].decode(), line[0:3].decode()), names))
        return plan

    def bag_limit(self, root, plan, sync):
        out = os.path.join(self.work, "limit-out")
        gather = os.path.join(out, "gather")
        if os.path.exists(out):
            shutil.rmtree(out)
        os.makedirs(gather)
        source = os.path.join(root, "KARNOUT")
        settle()
        start = time.perf_counter()
        for bag, names in plan:
            if not names:
                continue
            run_quiet(["cp", "-t", gather] + [os.path.join(source, n) for n in names])
            bagpath = os.path.join(out, bag)
            run_quiet(["zip", "-q", "-j", "-m", bagpath] + [os.path.join(gather, n) for n in names])
            if sync:
                run_quiet(["sync", bagpath])
        return time.perf_counter() - start

    # --- karn's four runs ---------------------------------------------------
    MODES = [("gen1", "GEN on the 1st", "1992-03-01 02:05:00"),  # mode, label, clock
             ("genday", "GEN, ordinary day", "1992-03-05 02:05:00"),
             ("dist", "DIST", "1992-03-01 03:10:00"),
             ("bag", "BAG", "1992-03-01 02:30:00")]

    def run_mode(self, mode, label, clock, sync, runs, limits=True, count=True):
        row = Row(label, sync)
        master = self.master(mode)
        root = os.path.join(self.work, "run")
        before = snapshot(master)
        staged = plan = None
        argv = [self.karn, {"gen1": "GEN", "genday": "GEN", "dist": "DIST", "bag": "BAG"}[mode]]
        for rep in range(runs):
            fresh_copy(master, root)
            settle()
            t, code, rss = timed(argv, self.env(root, clock, sync), root)
            row.times.append(t)
            row.rss.append(rss)
            row.codes.add(code)
            if not limits:
                continue
            if mode == "bag":
                plan = plan or self.bag_plan(master)
                row.limits.append(self.bag_limit(master, plan, sync == "always"))
                row.limit_syncs = sum(1 for _, names in plan if names) if sync == "always" else 0
            else:
                if staged is None:
                    extra = []
                    if mode == "dist":  # the unpacked Karns, written into \KARNIN and erased again
                        karns = os.path.join(self.trees, "karns")
                        extra = [os.path.join(karns, n) for n in sorted(os.listdir(karns))]
                    staged = stage(changed_outputs(before, root), root, os.path.join(self.work, "staged"),
                                   extra)
                    row.note = " (%d in, %d out)" % (len(self.inputs(mode, master)), len(staged))
                row.limits.append(self.copy_limit(self.inputs(mode, master), staged, sync == "always"))
                row.limit_syncs = len(staged) if sync == "always" else 0
            log("  %s KARN_SYNC=%s run %d: %.3f s (limit %.3f s), exit %d" %
                (label, sync, rep + 1, t, row.limits[-1], code))
        if count:
            fresh_copy(master, root)
            settle()
            row.syncs = count_syncs(argv, self.env(root, clock, sync), root, self.work)
        shutil.rmtree(root, ignore_errors=True)
        return row

    # --- karncmd alone --------------------------------------------------------
    def karncmd_rows(self, sync, runs):
        rows = []
        karns = os.path.join(self.trees, "karns")
        names = sorted(os.listdir(karns))
        big = self.big_bag()
        root = os.path.join(self.work, "kc")
        out = os.path.join(self.work, "limit-out")

        def prepare(files, into, bag=None):
            for d in (root, out):
                if os.path.exists(d):
                    shutil.rmtree(d)
            for d in ("MAILIN", "MAILOUT", "KARNWORK", "KARNIN"):
                os.makedirs(os.path.join(root, d))
            os.makedirs(out)
            if bag:
                shutil.copyfile(bag, os.path.join(root, "MAILIN", OWN_BAG))
            for n in files:
                shutil.copyfile(os.path.join(karns, n), os.path.join(root, into, n))
                shutil.copyfile(os.path.join(karns, n), os.path.join(out, n))
            settle()

        env = self.env(root, None, sync)
        cases = [("karncmd pkzip, %d members" % len(names), "pack", None),
                 ("karncmd pkunzip, %d members" % len(names), "unpack", os.path.join(self.trees, "hub", "MAILIN",
                                                                                     OWN_BAG)),
                 ("karncmd pkunzip, %d members" % big[1], "unpack", big[0])]
        for label, kind, bag in cases:
            row = Row(label, sync)
            # The large bag costs tens of seconds a run while unpacking is
            # quadratic; --big-runs chooses how often it is measured.
            reps = self.args.big_runs if bag == big[0] else runs
            if reps < 1:
                continue
            if reps != runs:
                row.note = " (%d run%s)" % (reps, "s" if reps > 1 else "")
            for rep in range(reps):
                if kind == "pack":
                    prepare(names, "KARNWORK")
                    argv = [self.karncmd, "/c", "pkzip", "-m", "\\MAILOUT\\" + OWN_BAG, "\\KARNWORK\\*.*"]
                    limit = [["zip", "-q", "-j", "-m", os.path.join(out, "bag.zip")] +
                             [os.path.join(out, n) for n in names]]
                    synced = os.path.join(out, "bag.zip")
                else:
                    prepare([], "", bag)
                    argv = [self.karncmd, "/c", "pkunzip", "-o", "\\mailin\\g0???002.001", "k*.e*", "\\karnin"]
                    limit = [["unzip", "-q", "-o", bag, "-d", out]]
                    synced = None
                t, code, rss = timed(argv, env, root)
                # The archiver is timed as karncmd is, through the same
                # wrapper: on a bag of 350 its start-up is a few percent.
                elapsed = 0.0
                for cmd in limit:
                    elapsed += timed(cmd)[0]
                start = time.perf_counter()
                if sync == "always":
                    files = [synced] if synced else [os.path.join(out, n) for n in os.listdir(out)]
                    run_quiet(["sync"] + files)
                    row.limit_syncs = len(files)
                else:
                    row.limit_syncs = 0
                row.limits.append(elapsed + time.perf_counter() - start)
                row.times.append(t)
                row.rss.append(rss)
                row.codes.add(code)
                log("  %s KARN_SYNC=%s run %d: %.3f s (limit %.3f s), exit %d" %
                    (label, sync, rep + 1, t, row.limits[-1], code))
            if self.args.count and bag != big[0]:
                if kind == "pack":
                    prepare(names, "KARNWORK")
                else:
                    prepare([], "", bag)
                row.syncs = count_syncs(argv, env, root, self.work)
            rows.append(row)
        shutil.rmtree(root, ignore_errors=True)
        return rows

    def big_bag(self, members=8000):
        """A bag of `members` Karns of distinct conferences, made with zip."""
        path = os.path.join(self.work, "big-%d.zip" % members)
        if not os.path.exists(path):
            src = os.path.join(self.work, "big-src")
            if os.path.exists(src):
                shutil.rmtree(src)
            os.makedirs(src)
            sample = os.path.join(self.trees, "karns", sorted(os.listdir(os.path.join(self.trees, "karns")))[0])
            with open(sample, "rb") as f:
                body = f.read()
            names = []
            for i in range(members):
                n = "K1886%03d.E%02d" % (1 + i % 999, 1 + i // 999)
                with open(os.path.join(src, n), "wb") as f:
                    f.write(body)
                names.append(n)
            for start in range(0, members, 1000):
                run_quiet(["zip", "-q", "-X", "-D", path + ".tmp"] + names[start:start + 1000], cwd=src)
            os.rename(path + ".tmp", path)
            shutil.rmtree(src)
        return path, members


def dimensions(args, halve=None):
    dims = {}
    for k, v in BASE.items():
        factor = args.size * getattr(args, "area" if k == "netmail" else k)
        dims[k] = max(1, round(v * factor))
    dims["nodelist"] = max(dims["nodelist"], 3)
    if halve:
        keys = ["area", "netmail"] if halve == "area" else [halve]
        for k in keys:
            dims[k] = max(1, dims[k] // 2)
    return dims


def make_trees(work, dims):
    """Generates (or reuses) the trees of these dimensions."""
    key = "trees-" + "-".join("%s%d" % (k[:2], dims[k]) for k in sorted(dims))
    path = os.path.join(work, key)
    if not os.path.exists(os.path.join(path, "done")):
        log("generating %s ..." % key)
        argv = [sys.executable, os.path.join(HERE, "gen_tree.py"), path]
        for k, v in dims.items():
            argv += ["--" + k, str(v)]
        subprocess.run(argv, check=True)
        open(os.path.join(path, "done"), "w").close()
    return path


def clean_masters(work):
    for n in os.listdir(work):
        if n.startswith("master-"):
            shutil.rmtree(os.path.join(work, n))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=3, help="runs of each case (default 3); the median is printed")
    p.add_argument("--quick", action="store_true", help="one run of each case")
    for k in ("size", "conferences", "fanout", "nodelist", "area"):
        p.add_argument("--" + k, type=float, default=1.0,
                       help="factor of %s (default 1)" % ("every dimension" if k == "size" else k))
    p.add_argument("--sync", default="always,never", help="KARN_SYNC settings to run (default always,never)")
    p.add_argument("--scale", action="store_true", help="halve one dimension at a time, print the exponents")
    p.add_argument("--no-karncmd", dest="karncmd", action="store_false", help="leave out the karncmd rows")
    p.add_argument("--big-runs", type=int, default=1, help="runs of the 8,000-member unpack (default 1; 0 leaves it out)")
    p.add_argument("--no-count", dest="count", action="store_false", help="do not count the sync calls")
    p.add_argument("--only", default="", metavar="RUNS",
                   help="run only these of gen1,genday,dist,bag,karncmd (comma-separated; default all)")
    p.add_argument("--build", default=os.path.join(TOP, "build"), help="directory of karn and karncmd")
    p.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "karn-bench"),
                   help="scratch directory (generated trees are kept there for the next run)")
    args = p.parse_args()
    runs = 1 if args.quick else args.runs
    syncs = [s for s in args.sync.split(",") if s]
    only = {m for m in args.only.split(",") if m}
    unknown = only - {m for m, _, _ in Bench.MODES} - {"karncmd"}
    if unknown:
        sys.exit("--only: unknown run %s" % ",".join(sorted(unknown)))
    modes = [m for m in Bench.MODES if not only or m[0] in only]
    if only and "karncmd" not in only:
        args.karncmd = False
    os.makedirs(args.work, exist_ok=True)
    work = os.path.abspath(args.work)
    clean_masters(work)

    if args.scale:
        base = make_trees(work, dimensions(args))
        full = {}
        bench = Bench(args, base, work)
        results = []
        for mode, label, clock in modes:
            for sync in syncs:
                full[(mode, sync)] = bench.run_mode(mode, label, clock, sync, runs, count=False)
        clean_masters(work)

        def exponent(t1, t2):
            return "%.2f" % math.log2(t2 / t1) if t1 > 0 and t2 > 0 else "-"

        for dim in ("conferences", "fanout", "nodelist", "area"):
            half = Bench(args, make_trees(work, dimensions(args, dim)), work)
            for mode, label, clock in modes:
                for sync in syncs:
                    small, big = half.run_mode(mode, label, clock, sync, runs, count=False), full[(mode, sync)]
                    t1, t2 = statistics.median(small.times), statistics.median(big.times)
                    l1, l2 = statistics.median(small.limits), statistics.median(big.limits)
                    m1, m2 = max(small.rss), max(big.rss)
                    excess = ("%+.2f" % (math.log2(t2 / t1) - math.log2(l2 / l1))
                              if min(t1, t2, l1, l2) > 0 else "-")
                    results.append([dim, label, sync, "%.3f / %.3f s" % (t1, t2), exponent(t1, t2),
                                    "%.3f / %.3f s" % (l1, l2), exponent(l1, l2), excess,
                                    "%.1f / %.1f MiB" % (m1 / 1024, m2 / 1024)])
            clean_masters(work)
        print("Scaling: each dimension doubled from half to full size, the others at full size: %s" %
              dimensions(args))
        # A dimension may grow the work faster than itself: doubling the
        # fan-out doubles BAG's nodes and the lines of every Karn each of them
        # gets.  The limit does that same work, so its exponent is the work's
        # and karn's excess over it is what karn adds.
        print("limit exponent: the growth of the work itself; excess: karn's exponent minus the limit's")
        print_table(["dimension", "run", "sync", "karn half / full", "karn exponent", "limit half / full",
                     "limit exponent", "excess", "peak RSS"], results)
        return

    dims = dimensions(args)
    trees = make_trees(work, dims)
    bench = Bench(args, trees, work)
    rows = []
    for mode, label, clock in modes:
        for sync in syncs:
            rows.append(bench.run_mode(mode, label, clock, sync, runs, count=args.count))
    if args.karncmd:
        for sync in syncs:
            rows += bench.karncmd_rows(sync, runs)
    clean_masters(work)
    print("Host: %s; %d run(s) each, medians" % (", ".join("%s %d" % kv for kv in dims.items()), runs))
    print_table(["run", "KARN_SYNC", "karn", "limit", "ratio", "peak RSS", "syncs karn / limit", "exit"],
                [r.cells() for r in rows])


if __name__ == "__main__":
    main()
