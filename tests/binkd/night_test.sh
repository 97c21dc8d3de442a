#!/usr/bin/env bash
# The sample network's night both ways, by the demo: bags copied by the
# example mailer, and bags carried by four binkd daemons through karn-binkd.
# Every system's files must be the same afterwards (bags by their members),
# and so must what the demo shows of the night's Karns and pictures.
# Skipped (77) without binkd.
#
#   night_test.sh SOURCE_DIR BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/binkd/testing.sh
. "$here/testing.sh"
# shellcheck source=tests/binkd/compare_nights.sh
. "$here/compare_nights.sh"
source_dir=$1 build=$2
# shellcheck source=scripts/packages.sh
. "$source_dir/scripts/packages.sh"
[ -n "$(binkd_program)" ] || { echo "binkd is not installed (apt-get install -y binkd): skipped"; exit 77; }

# night CARRIER DIR: the demo's night into DIR, its console into DIR.console.
night() {
  local code=0
  KARN_DEMO_BUILD=$build KARN_DEMO_DIR=$2 bash "$source_dir/scripts/demo.sh" ${1:+"$1"} > "$2.console" 2>&1 || code=$?
  [ "$code" -eq 0 ] || { fail "the demo's $1 night ended with $code:"; tail -20 "$2.console" >&2; }
}

night "" "$scratch/copy"
night --binkd "$scratch/binkd"
compare_trees "$scratch/copy" "$scratch/binkd" || fail "the systems' files differ after the two nights"

# The bags went over binkd indeed: each sender's binkd logged them sent, and
# no daemon is left running.
for pair in "sponsor:G0001003.012" "sponsor:G0001007.012" "hub:G0002010.013"; do
  grep -q " sent: .*/${pair#*:} " "$scratch/binkd/binkd/${pair%%:*}/binkd.log" ||
    fail "binkd at ${pair%%:*} did not send ${pair#*:}"
done
for pidfile in "$scratch"/binkd/binkd/*/binkd.pid; do
  [ ! -e "$pidfile" ] || fail "a binkd is still running: $pidfile"
done
expect_eq "leaf1's \\MAILIN after both nights" "$(listing "$scratch/copy/leaf1/MAILIN")" "$(listing "$scratch/binkd/leaf1/MAILIN")"

# What the sysop reads and what karnmap draws, from the demo's console.
# karnmap names the files it wrote in the night's own directory.
shown() {
  local text
  text=$(sed -n '/the sysop reads message/,$p' "$1.console")
  echo "${text//"$1"/DEMO}"
}
[ -n "$(shown "$scratch/copy")" ] || fail "the copy night shows no Karn"
expect_eq "the Karn read and the pictures drawn" "$(shown "$scratch/copy")" "$(shown "$scratch/binkd")"

finish
