#!/usr/bin/env python3
"""Writes the large host trees of the benchmark.

    python3 bench/gen_tree.py DEST [--conferences 350] [--fanout 100]
                                   [--nodelist 40000] [--area 1000]
                                   [--netmail 30000]

DEST/sponsor  system 001/001 of Riverton, sponsor of every conference: the
              tree for GEN (on the 1st and on an ordinary day).
DEST/karns    the Karns that GEN on the 1st (1992-03-01 02:05) writes at the
              sponsor; copied into the sponsor's \\KARNOUT they are BAG's input.
DEST/hub      system 001/002, fed by the sponsor with every conference: the
              tree for DIST, its \\MAILIN holding the sponsor's bag of those
              Karns (G0001002.001).

Both systems have a node list of `nodelist` lines, `fanout` downstream nodes
of their own for every conference in GCONSOL.CTL and listed in KARN.CTL, an
area of `area` messages per conference and a netmail area of `netmail`.
Only the standard library and the zip program (for the hub's bag) are used.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys

CRLF = b"\r\n"
RUN_DAY = 1886            # day number of 1992-03-01, the day of GEN on the 1st
RUN_HOUR, RUN_MINUTE = 2, 5
DAY_STAMP = 1880          # GCONSOL.CTL day stamps: below every run day + 100

SPONSOR = (1, 1, "Riverton")
HUB = (1, 2, "Lakeside")


def address(index):
    """The node list's index-th address: 500 nodes a net, from 001/001."""
    return "%03d/%03d" % (1 + index // 500, 1 + index % 500)


def node_numbers(index):
    return 1 + index // 500, 1 + index % 500


def nodelist_fields(index):
    """Note, code, city, flag of the index-th node (the city with '_')."""
    note = "*Night only*" if index % 7 == 5 else ("Node %05d" % index)
    code = "%c%c" % (65 + index % 26, 65 + (index // 26) % 26)
    city = "City_%05d" % index
    flag = " C*+P"[index % 5]
    if index == 0:
        note, city, flag = "Riverton BBS", "Riverton", "+"
    elif index == 1:
        note, city, flag = "Lakeside Hub", "Lakeside", "*"
    return note, code, city, flag


def nodelist_line(index):
    note, code, city, flag = nodelist_fields(index)
    # Columns 1-7 address, 9-20 note, 22-23 code, 25-38 city, 39 flag, then
    # the host's further columns.
    return "%-7s %-12s %-2s %-14s%s 555-%04d 2400" % (address(index), note[:12], code, city[:14], flag,
                                                    index % 10000)


def fanout_indexes(lines, fanout, offset, avoid):
    """Node-list indexes of a system's downstream nodes, spread over the list."""
    picked, seen = [], set(avoid)
    step = max(1, lines // max(1, fanout))
    i = offset
    while len(picked) < min(fanout, lines - len(set(avoid))):
        i %= lines
        while i in seen:
            i = (i + 1) % lines
        picked.append(i)
        seen.add(i)
        i += step
    return picked


def tag(c):
    return "E%02d/%03d" % (1 + c // 100, 1 + c % 100)


def karn_name(c):
    t = tag(c)
    return "K%4d%s.%s" % (RUN_DAY, t[4:7], t[0:3])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def text(lines):
    return b"".join(line.encode("cp437") + CRLF for line in lines)


def header(number, to="All", sender="Someone", subject="Subject", flags=0, attribute=0):
    def field(s, width):
        b = s.encode("cp437")[:width - 1]
        return b + b"\0" * (width - len(b))
    return (struct.pack("<Bh", 0, number) + field(sender, 31) + field(to, 31) + field(subject, 31) +
            field(" 2-2%d-92" % (number % 9), 9) + b"\0\0" + field("%02d:%02d" % (number % 24, number % 60), 6) +
            bytes([1 + number % 7]) + b"\0\0\0\0" + bytes([attribute, flags]) + b"\0" * 8)


def message_area(root, dos_path, count, label):
    """MESSAGE.CTL of `count` headers and their texts, ten to a .MES file."""
    directory = os.path.join(root, *dos_path[3:].split("\\"))
    os.makedirs(os.path.join(directory, "ROZURU"), exist_ok=True)
    headers = bytearray()
    for n in range(1, count + 1):
        # Ordinary mail, none of it for KARN GEN; some already read.
        headers += header(n, to=("All", "Sysop", "Karn Dale")[n % 3], sender="Sender %d" % (n % 97),
                          subject="%s thread %d" % (label, n // 7), flags=(0, 16)[n % 2])
    write(os.path.join(directory, "MESSAGE.CTL"), bytes(headers))
    for first in range(1, count + 1, 10):
        lines = []
        for n in range(first, min(first + 10, count + 1)):
            lines.append("\x18SOM%d" % ((n - 1) % 10))
            lines.append("Message %d of %s, written by a caller of this board." % (n, label))
            lines.append("A second line of text so that the message is not too short.")
            if n % 4 == 0:
                lines.append(".ORIGIN 001/%03d Some other BBS" % (n % 500 + 1))
        write(os.path.join(directory, "ROZURU", "%05d.MES" % ((first - 1) // 10 + 1)), text(lines))


def consol_bytes(conferences, nodes):
    out = bytearray()
    for index in nodes:  # the host keeps a node's conferences together
        net, node = node_numbers(index)
        for c in range(conferences):
            out += struct.pack("<hhhhh", net, node, 1 + c // 100, 1 + c % 100, DAY_STAMP)
    return bytes(out)


def karn_text(c, nodes, karnctl):
    """The Karn that GEN at the sponsor writes for conference c."""
    own_note, own_code, own_city, own_flag = nodelist_fields(0)
    own_flag = "C" if own_flag in "*+" else own_flag
    lines = ["Echomail routing report generated by KARN  2.1", "", "%s Conference %03d" % (tag(c), c + 1), "",
             "%s %s %s %s (Sponsor) E%d %2d:%d" % (address(0), own_code, own_flag, SPONSOR[2], RUN_DAY,
                                                   RUN_HOUR, RUN_MINUTE),
             "   \u2551"]
    for index in nodes:
        note, code, city, flag = nodelist_fields(index)
        flag = "C" if flag in "*+" else flag
        city = ("%-14s" % city[:14]).replace("_", " ")
        note = "%-12s" % note[:12]
        line = "   \u255f\u2500\u2500\u2500 %s %s %s %s %s" % (address(index), code, flag,
                                                              "K" if index in karnctl else " ", city)
        if "*" in note:
            line += " " + note
        lines.append(line)
    lines.append("")
    return text(lines)


def system_tree(root, own, feeder, args, nodes):
    """One system's host tree; `feeder` None for the sponsor."""
    net, node, city = own
    bbs = os.path.join(root, "BBS")
    routing = ["; %s BBS, %03d/%03d: echomail routing and message distribution" % (city, net, node),
               "ROUTING INSTRUCTIONS"]
    for c in range(args.conferences):
        routing.append("%03d %s %s" % (c + 1, tag(c), "$" if feeder is None else "> %s %s" % feeder))
    routing += ["END", "", "MESSAGE DISTRIBUTION"]
    for c in range(args.conferences):
        routing.append("%s C:\\ECHO\\%s ,Conference_%03d%s" % (tag(c), tag(c).replace("/", ""), c + 1,
                                                               "" if feeder is None else " (from Riverton)"))
    routing.append("END")
    write(os.path.join(bbs, "ROUTING.BBS"), text(routing))
    vevivo = ["1 ~C:\\NETMAIL Netmail"]
    vevivo += ["%d C:\\ECHO\\%s %s" % (c + 2, tag(c).replace("/", ""), tag(c)) for c in range(args.conferences)]
    write(os.path.join(bbs, "VEVIVO.BBS"), text(vevivo))
    write(os.path.join(bbs, "schedule.bbs"),
          text(["; Mail schedule of %s BBS" % city, "NET = %03d" % net, "NODE = %03d" % node, "CITY = %s" % city,
                "EVENT = 02:00 MAIL"]))
    with open(os.path.join(bbs, "NODELIST.BBS"), "wb") as f:
        f.write(text([";Node list of the benchmark network"] + [nodelist_line(i) for i in range(args.nodelist)]))
    os.makedirs(os.path.join(root, "MAILIN"), exist_ok=True)
    write(os.path.join(root, "MAILOUT", "GCONSOL.CTL"), consol_bytes(args.conferences, nodes))
    write(os.path.join(root, "KARNOUT", "KARN.CTL"),
          text(["%s %s" % (address(i), nodelist_fields(i)[0]) for i in nodes]))
    message_area(root, "C:\\NETMAIL", args.netmail, "netmail")
    for c in range(args.conferences):
        message_area(root, "C:\\ECHO\\" + tag(c).replace("/", ""), args.area, tag(c))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("dest")
    p.add_argument("--conferences", type=int, default=350)
    p.add_argument("--fanout", type=int, default=100)
    p.add_argument("--nodelist", type=int, default=40000)
    p.add_argument("--area", type=int, default=1000)
    p.add_argument("--netmail", type=int, default=30000)
    args = p.parse_args()
    if args.nodelist < 3 or args.conferences < 1 or args.fanout < 1 or args.area < 1 or args.netmail < 1:
        sys.exit("every dimension must be at least 1 (the node list at least 3 lines)")
    if args.conferences > 999 * 99 // 100 or max(args.area, args.netmail) > 32767:
        sys.exit("too large: conference tags have two and three digits, message numbers 16 bits")
    if os.path.exists(args.dest):
        shutil.rmtree(args.dest)
    # The sponsor feeds the hub (index 1) and fanout - 1 nodes more; the hub
    # feeds fanout nodes of its own, neither itself nor the sponsor.
    sponsor_nodes = [1] + fanout_indexes(args.nodelist, args.fanout - 1, 3, {0, 1})
    hub_nodes = fanout_indexes(args.nodelist, args.fanout, args.nodelist // (2 * args.fanout) + 2, {0, 1})
    system_tree(os.path.join(args.dest, "sponsor"), SPONSOR, None, args, sponsor_nodes)
    system_tree(os.path.join(args.dest, "hub"), HUB, ("001/001", "Riverton"), args, hub_nodes)
    karns = os.path.join(args.dest, "karns")
    os.makedirs(karns)
    marked = set(sponsor_nodes)
    for c in range(args.conferences):
        write(os.path.join(karns, karn_name(c)), karn_text(c, sponsor_nodes, marked))
    # The sponsor's bag for the hub, as BAG leaves it for the mailer.
    bag = os.path.abspath(os.path.join(args.dest, "hub", "MAILIN", "G0001002.001"))
    names = sorted(os.listdir(karns))
    for start in range(0, len(names), 1000):
        subprocess.run(["zip", "-q", "-X", "-D", bag] + names[start:start + 1000], cwd=karns, check=True)


if __name__ == "__main__":
    main()
