#!/usr/bin/env python3
"""The size of karnmap's HTML page for a large network and how long headless
Chromium takes to load it.

    python3 bench/map.py [--karnmap build/karnmap ...] [--conferences 350]
                         [--fanout 100] [--runs 3] [--work DIR] [--shots DIR]

The network is the benchmark host's (bench/gen_tree.py): the sponsor 001/001
feeds `fanout` nodes in every conference, one of them the hub 001/002, which
feeds `fanout` nodes of its own, so each conference has 2 * fanout systems.
Its Karns are the sponsor's (as GEN on the 1st writes them) and the hub's (the
sponsor's with the hub's relay line and nodes, as DIST passes them on).

For each karnmap named (several give a before and after), the page is written
once and loaded `runs` times; the medians are printed:
  load event: from the moment a frame is given the page to its load event
              (the page read, parsed, its script run), measured by a host
              page around it;
  run:        the wall time of a whole headless run that loads the page,
              less that of the same run on an empty page.
With --shots, screenshots at 1400x1000 of the largest conference's page are
written there too.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_tree  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--hide-scrollbars"]


def browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("chromium is not installed (scripts/packages.sh installs it)")


def chromium(args, work):
    """One headless run with an empty profile of its own; its stdout."""
    profile = tempfile.mkdtemp(dir=work)
    flags = FLAGS + (["--no-sandbox"] if os.geteuid() == 0 else [])
    try:
        done = subprocess.run([browser()] + flags + ["--user-data-dir=" + profile] + args,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300, check=True)
        return done.stdout.decode("utf-8", "replace")
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def relay_text(c, sponsor_nodes, hub_nodes):
    """The hub's Karn of conference c: the sponsor's, the hub's relay line and its nodes."""
    lines = gen_tree.karn_text(c, sponsor_nodes, set(sponsor_nodes)).decode("cp437").split("\r\n")
    while lines and lines[-1] == "":
        lines.pop()
    note, code, city, flag = gen_tree.nodelist_fields(1)
    lines += ["   \u2551", "%s %s %s %s E%d  \x18 001/001 Riverton" % (gen_tree.address(1), code, "C", city,
                                                                       gen_tree.RUN_DAY), "   \u2551"]
    for index in hub_nodes:
        note, code, city, flag = gen_tree.nodelist_fields(index)
        flag = "C" if flag in "*+" else flag
        line = "   \u255f\u2500\u2500\u2500 %s %s %s %s %s" % (gen_tree.address(index), code, flag, " ",
                                                              ("%-14s" % city[:14]).replace("_", " "))
        if "*" in note:
            line += " " + note
        lines.append(line)
    lines.append("")
    # The arrow before the sponsor is character 24, as karn writes it.
    return "\r\n".join(lines).encode("cp437") + b"\r\n"


def make_network(work, conferences, fanout, nodelist=40000):
    sponsor_nodes = [1] + gen_tree.fanout_indexes(nodelist, fanout - 1, 3, {0, 1})
    hub_nodes = gen_tree.fanout_indexes(nodelist, fanout, nodelist // (2 * fanout) + 2, {0, 1})
    net = os.path.join(work, "network")
    shutil.rmtree(net, ignore_errors=True)
    for c in range(conferences):
        name = gen_tree.karn_name(c)
        gen_tree.write(os.path.join(net, "sponsor", name),
                       gen_tree.karn_text(c, sponsor_nodes, set(sponsor_nodes)))
        gen_tree.write(os.path.join(net, "hub", name), relay_text(c, sponsor_nodes, hub_nodes))
    return net


def load_times(page, work, runs):
    """Medians of the load event's time in a frame, and of a run less an empty page's."""
    host = os.path.join(work, "host.html")
    with open(host, "w") as f:
        f.write("<!DOCTYPE html><html><body><pre id=\"result\">waiting</pre><script>\n"
                "var frame = document.createElement('iframe'), start = performance.now();\n"
                "frame.style.width = '1400px'; frame.style.height = '1000px';\n"
                "frame.onload = function () { document.getElementById('result').textContent ="
                " 'load ' + (performance.now() - start).toFixed(1); };\n"
                "frame.src = %r; document.body.appendChild(frame);\n</script></body></html>\n" % ("file://" + page))
    blank = os.path.join(work, "blank.html")
    with open(blank, "w") as f:
        f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>\n")
    events, walls = [], []
    for _ in range(runs):
        dom = chromium(["--virtual-time-budget=60000", "--dump-dom", "file://" + host], work)
        marker = dom.find("load ")
        if marker < 0:
            sys.exit("the page did not load in its frame: " + dom[:300])
        events.append(float(dom[marker + 5:dom.find("<", marker)]) / 1000)
        start = time.monotonic()
        chromium(["--window-size=1400,1000", "--dump-dom", "file://" + page], work)
        full = time.monotonic() - start
        start = time.monotonic()
        chromium(["--window-size=1400,1000", "--dump-dom", "file://" + blank], work)
        walls.append(full - (time.monotonic() - start))
    return statistics.median(events), statistics.median(walls)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--karnmap", action="append", help="a karnmap to measure (default build/karnmap); "
                   "name it twice or more for a before and after")
    p.add_argument("--conferences", type=int, default=350)
    p.add_argument("--fanout", type=int, default=100)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "karnmap-bench"))
    p.add_argument("--shots", help="write screenshots of the largest conference's page into this directory")
    args = p.parse_args()
    programs = args.karnmap or [os.path.join(TOP, "build", "karnmap")]
    os.makedirs(args.work, exist_ok=True)
    work = os.path.abspath(args.work)
    net = make_network(work, args.conferences, args.fanout)
    rows = []
    for n, program in enumerate(programs):
        out = os.path.join(work, "page%d" % n)
        shutil.rmtree(out, ignore_errors=True)
        start = time.monotonic()
        done = subprocess.run([program, "--html", "-o", out, os.path.join(net, "sponsor"), os.path.join(net, "hub")],
                              stdout=subprocess.DEVNULL)
        written = time.monotonic() - start
        if done.returncode > 1:
            sys.exit("%s ended with %d" % (program, done.returncode))
        page = os.path.join(out, "karnmap.html")
        event, wall = load_times(page, work, args.runs)
        rows.append((program, os.path.getsize(page), written, event, wall))
        if args.shots:
            os.makedirs(args.shots, exist_ok=True)
            chromium(["--window-size=1400,1000", "--screenshot=" + os.path.join(args.shots, "page%d.png" % n),
                      "file://" + page + "#E01-001"], work)
    print("Network: %d conferences of %d systems (the sponsor and its hub, %d nodes each); %d load(s), medians" %
          (args.conferences, 2 * args.fanout + 1, args.fanout, args.runs))
    print("%-40s %14s %10s %12s %12s" % ("karnmap", "page bytes", "write", "load event", "run - empty"))
    for program, size, written, event, wall in rows:
        print("%-40s %14s %9.2fs %11.2fs %11.2fs" % (program[-40:], "{:,}".format(size), written, event, wall))


if __name__ == "__main__":
    main()
