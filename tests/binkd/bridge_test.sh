#!/usr/bin/env bash
# karn-binkd without binkd: which bags it lists in which list, that it lists
# none twice, how it meets the drive lock, binkd's busy flag and what a run
# that died left, and the names it gives binkd's renamed bags in \MAILIN.
#
#   bridge_test.sh SOURCE_DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/binkd/testing.sh
. "$here/testing.sh"
bridge=$1/src/binkd/karn-binkd

# system NAME: an empty drive C: with \MAILOUT and \MAILIN, and its binkd
# outbound beside it.
system() {
  mkdir -p "$scratch/$1/c/MAILOUT" "$scratch/$1/c/MAILIN" "$scratch/$1/outb"
  echo "$scratch/$1"
}

# run SYSTEM [SIDE] [ENV...]: the bridge at SYSTEM; its output in $out, its
# exit code in $code.
run() {
  local at=$1 side=${2:-}
  shift 2 || shift
  code=0
  out=$(env KARN_ROOT="$at/c" KARN_BINKD_OUTBOUND="$at/outb" KARN_BINKD_ZONE=1 KARN_SYNC=never \
    KARN_LOCK_WAIT=5 "$@" bash "$bridge" ${side:+"$side"} 2>&1) || code=$?
}

# --- Which bags go into which list -------------------------------------------
at=$(system names)
# name in \MAILOUT | list it goes into ("" when it is no bag)
cases=(
  "G0001003.012|000c0003.flo"
  "g0002010.013|000d000a.flo"
  "G0ABC999.999|03e703e7.flo"
  "G0001003.01|"
  "G0001003.012.1|"
  "GCONSOL.CTL|"
  "K1886012.E05|"
  "G00010A3.012|"
)
for case in "${cases[@]}"; do
  echo "${case%%|*}" > "$at/c/MAILOUT/${case%%|*}"
done
mkdir "$at/c/MAILOUT/G0009003.012"   # a directory is no bag
run "$at" outbound
expect_eq "exit code of a plain outbound run" 0 "$code"
for case in "${cases[@]}"; do
  name=${case%%|*} list=${case#*|}
  if [ -n "$list" ]; then
    expect_eq "$name leaves \\MAILOUT" no "$([ -e "$at/c/MAILOUT/$name" ] && echo yes || echo no)"
    expect_eq "$name waits in the spool" "$name" "$(cat "$at/outb/karn/$name" 2>/dev/null)"
    expect_eq "$name is listed in $list" "^$at/outb/karn/$name" "$(grep -F "/$name" "$at/outb/$list" 2>/dev/null)"
  else
    expect_eq "$name stays in \\MAILOUT" "$name" "$(cat "$at/c/MAILOUT/$name")"
  fi
done
expect_eq "the lists made, and no busy flag or temporary left" "$(printf '%s\n' 000c0003.flo 000d000a.flo 03e703e7.flo karn)" \
  "$(cd "$at/outb" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)"

# \MAILOUT in another case, and a zone that is not binkd's default zone.
at=$(system zone)
mv "$at/c/MAILOUT" "$at/c/MailOut"
echo bag > "$at/c/MailOut/G0001003.012"
run "$at" outbound KARN_BINKD_ZONE=2 KARN_BINKD_DEFAULT_ZONE=1
expect_eq "a zone's own outbound" "^$at/outb.002/karn/G0001003.012" "$(cat "$at/outb.002/000c0003.flo" 2>/dev/null)"
expect_eq "its line names the node with its zone" "G0001003.012 for 2:012/003 listed in 000c0003.flo" "$out"

# --- Nothing listed twice -----------------------------------------------------
at=$(system twice)
# The node's list holds a line of binkd's own already, without a line end.
# binkd marks a line it has sent with a tilde.
# shellcheck disable=SC2088
sent_line='~/elsewhere/sent.pkt'
printf '%s\r\n^/elsewhere/other.zip' "$sent_line" > "$at/outb/000c0003.flo"
echo one > "$at/c/MAILOUT/G0001003.012"
run "$at" outbound
run "$at" outbound
expect_eq "second run's line" "G0001003.012 for 1:012/003 is listed already in 000c0003.flo" "$out"
expect_eq "the list after two runs" "$(printf '%s\r\n^/elsewhere/other.zip\n^%s\n' "$sent_line" "$at/outb/karn/G0001003.012")" \
  "$(cat "$at/outb/000c0003.flo")"
# Listed in another flavour's list (a crash list of the sysop's, say).
echo two > "$at/c/MAILOUT/G0001007.012"
mkdir -p "$at/outb/karn"
printf '^%s\n' "$at/outb/karn/G0001007.012" > "$at/outb/000c0007.clo"
run "$at" outbound
expect_eq "a bag in the node's crash list is not listed again" no "$([ -e "$at/outb/000c0007.flo" ] && echo yes || echo no)"

# A bag whose name the spool still holds (binkd has not sent the last one)
# stays in \MAILOUT, where BAG goes on adding to it.
echo three > "$at/c/MAILOUT/G0001003.012"
run "$at" outbound
expect_eq "exit code while the last bag of the name waits" 1 "$code"
expect_eq "its line" "G0001003.012 for 1:012/003 waits in \\MAILOUT: the last G0001003.012 is not yet sent" \
  "$(grep waits <<< "$out")"
expect_eq "the new bag stays" three "$(cat "$at/c/MAILOUT/G0001003.012")"
expect_eq "the waiting one is untouched" one "$(cat "$at/outb/karn/G0001003.012")"
# binkd sends it: the path and its line go; the next run hands on the new one.
rm "$at/outb/karn/G0001003.012" "$at/outb/000c0003.flo"
run "$at" outbound
expect_eq "exit code once it is sent" 0 "$code"
expect_eq "the new bag is spooled" three "$(cat "$at/outb/karn/G0001003.012")"
expect_eq "and listed once" "^$at/outb/karn/G0001003.012" "$(cat "$at/outb/000c0003.flo")"

# --- What a run that died left --------------------------------------------------
at=$(system died)
mkdir -p "$at/outb/karn"
# Spooled, not yet listed.
echo spooled > "$at/outb/karn/G0001003.012"
# Linked into the spool, not yet unlinked from \MAILOUT.
echo linked > "$at/c/MAILOUT/G0001007.012"
ln "$at/c/MAILOUT/G0001007.012" "$at/outb/karn/G0001007.012"
run "$at" outbound
expect_eq "exit code after a run that died" 0 "$code"
expect_eq "the spooled bag is listed" "^$at/outb/karn/G0001003.012" "$(cat "$at/outb/000c0003.flo")"
expect_eq "the bag in both places leaves \\MAILOUT" "" "$(listing "$at/c/MAILOUT")"
expect_eq "and is listed once" "^$at/outb/karn/G0001007.012" "$(cat "$at/outb/000c0007.flo")"

# --- The drive lock and binkd's busy flag ----------------------------------------
at=$(system locked)
echo bag > "$at/c/MAILOUT/G0001003.012"
exec {held}<"$at/c"
flock "$held"
run "$at" "" KARN_LOCK_WAIT=1
expect_eq "exit code while another run holds drive C:" 10 "$code"
expect_eq "its lines" "$(printf '%s\n' "Drive C: is in use by another KARN run; waiting up to 1 seconds" \
  $'\a'"Drive C: is in use by another KARN run; gave up after 1 seconds")" "$out"
expect_eq "nothing is moved while locked" "G0001003.012" "$(listing "$at/c/MAILOUT")"
expect_eq "nothing is listed while locked" "" "$(listing "$at/outb")"
# Released within the wait: the bridge goes on.
(sleep 1; flock -u "$held") &
run "$at" "" KARN_LOCK_WAIT=20
wait
exec {held}<&-
expect_eq "exit code once the lock is free" 0 "$code"
expect_eq "listed once the lock is free" "^$at/outb/karn/G0001003.012" "$(cat "$at/outb/000c0003.flo")"

at=$(system busy)
echo bag > "$at/c/MAILOUT/G0001003.012"
echo 4242 > "$at/outb/000c0003.bsy"
run "$at" outbound KARN_BINKD_BUSY_WAIT=1
expect_eq "exit code while binkd is busy with the node" 1 "$code"
expect_eq "its line" "G0001003.012 for 1:012/003 stays in $at/outb/karn: binkd has been busy with the node for 1 seconds" "$out"
expect_eq "binkd's flag is left alone" 4242 "$(cat "$at/outb/000c0003.bsy")"
expect_eq "the list is not touched" no "$([ -e "$at/outb/000c0003.flo" ] && echo yes || echo no)"
rm "$at/outb/000c0003.bsy"
run "$at" outbound
expect_eq "listed once the session is over" "^$at/outb/karn/G0001003.012" "$(cat "$at/outb/000c0003.flo")"
expect_eq "its own flag is gone" no "$([ -e "$at/outb/000c0003.bsy" ] && echo yes || echo no)"

# --- Two bags of one name, size and two seconds -----------------------------------
# binkd drops a file whose name and size equal a file its inbound holds and
# whose time lies in the same two seconds (shown with binkd in
# rules_test.sh); each bag of a name gets a time in later two seconds.
at=$(system stamp)
echo AAAA > "$at/c/MAILOUT/G0001003.012"
touch -d @700000000 "$at/c/MAILOUT/G0001003.012"
run "$at" outbound
first=$(stat -c %Y "$at/outb/karn/G0001003.012")
rm "$at/outb/karn/G0001003.012" "$at/outb/000c0003.flo"     # binkd sent it
echo BBBB > "$at/c/MAILOUT/G0001003.012"
touch -d @700000001 "$at/c/MAILOUT/G0001003.012"
run "$at" outbound
expect_eq "the first bag keeps its time" 700000000 "$first"
expect_eq "the second bag of the same two seconds is dated into the next two" 700000002 "$(stat -c %Y "$at/outb/karn/G0001003.012")"
rm "$at/outb/karn/G0001003.012" "$at/outb/000c0003.flo"
echo CCCC > "$at/c/MAILOUT/G0001003.012"
touch -d @700000100 "$at/c/MAILOUT/G0001003.012"
run "$at" outbound
expect_eq "a bag of later two seconds keeps its time" 700000100 "$(stat -c %Y "$at/outb/karn/G0001003.012")"

# --- Inbound: binkd's names back into DOS names ----------------------------------
at=$(system inbound)
for name in G0001003.012 G0001003.012.1 G0001003.012.2 G0002003.012 g0001003.012 README.TXT.1 G0001007.012.1; do
  echo "$name" > "$at/c/MAILIN/$name"
done
echo out > "$at/c/MAILOUT/G0001003.012"
run "$at" inbound
expect_eq "exit code of the inbound side" 0 "$code"
expect_eq "inbound lines" "$(printf '%s\n' "MAILIN: G0001003.012.1 is now G0003003.012" "MAILIN: G0001003.012.2 is now G0004003.012" \
  "MAILIN: G0001007.012.1 is now G0001007.012" "MAILIN: g0001003.012 is now G0005003.012")" "$out"
# name now | what it held
for pair in G0001003.012:G0001003.012 G0002003.012:G0002003.012 G0003003.012:G0001003.012.1 \
  G0004003.012:G0001003.012.2 G0005003.012:g0001003.012 G0001007.012:G0001007.012.1 README.TXT.1:README.TXT.1; do
  expect_eq "MAILIN\\${pair%%:*}" "${pair#*:}" "$(cat "$at/c/MAILIN/${pair%%:*}" 2>/dev/null)"
done
expect_eq "nothing else in \\MAILIN" 7 "$(listing "$at/c/MAILIN" | wc -l)"
expect_eq "the inbound side leaves \\MAILOUT alone" out "$(cat "$at/c/MAILOUT/G0001003.012")"

# A run that died between the link and the unlink left one bag under both
# names: the DOS name stays, binkd's goes, and the bag is there once.
at=$(system inbound-died)
echo bag > "$at/c/MAILIN/G0002003.012"
ln "$at/c/MAILIN/G0002003.012" "$at/c/MAILIN/G0001003.012.1"
run "$at" inbound
expect_eq "after a run that died" "G0002003.012" "$(listing "$at/c/MAILIN")"
expect_eq "its line" "MAILIN: G0001003.012.1 is G0002003.012 already" "$out"

# The outbound side leaves \MAILIN alone.
at=$(system outbound-only)
echo bag > "$at/c/MAILIN/G0001003.012.1"
run "$at" outbound
expect_eq "the outbound side leaves \\MAILIN alone" "G0001003.012.1" "$(listing "$at/c/MAILIN")"

# --- Settings ------------------------------------------------------------------
at=$(system settings)
run "$at" "" KARN_BINKD_OUTBOUND=
expect_eq "exit code without an outbound" 2 "$code"
run "$at" "" KARN_BINKD_ZONE=one
expect_eq "exit code for a zone that is no number" 2 "$code"
expect_eq "its line" "karn-binkd: KARN_BINKD_ZONE must be a whole number, not 'one'" "$out"
run "$at" "" KARN_SYNC=sometimes
expect_eq "exit code for an unknown KARN_SYNC" 2 "$code"
run "$at" sideways
expect_eq "exit code for an unknown side" 2 "$code"

finish
