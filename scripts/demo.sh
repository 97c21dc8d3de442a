#!/usr/bin/env bash
# Builds KARN and runs one night of the sample network (examples/) in a
# scratch copy, demo/: GEN and BAG at the sponsor, the mailer, DIST and BAG at
# the hub, the mailer, DIST at the two leaves.  Each system's console is shown
# as KARN writes it; at the end, the Karn as the sysop of a leaf reads it in
# the message area, and karnmap draws the conferences' distribution trees
# into demo/ from the Karns of all four systems.
#
#   bash scripts/demo.sh [YYYY-MM-DD]
#
# The clock of every run is set to that day (the 1st of March 1992 unless
# given), at the hour of the system's mail event.  On the 1st and the 16th
# every sponsored conference gets its Karn; on other days only a "KARN GEN"
# request makes one, so on those days the sponsor's sysop leaves one in the
# netmail area first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages

day=${1:-1992-03-01}
[[ $day =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || { echo "usage: $0 [YYYY-MM-DD]" >&2; exit 2; }

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs"

top=$(pwd)
network=$top/demo
rm -rf "$network"
bash examples/network.sh "$network"
faketime=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -f "$candidate" ] && { faketime=$candidate; break; }
done

declare -A who=(
  [sponsor]="Riverton BBS, 012/001, the sponsor"
  [hub]="Lakeside Hub, 012/003, the hub"
  [leaf1]="Hill Top BBS, 013/010, a leaf"
  [leaf2]="Seaview BBS, 012/007, a leaf"
)

# karn SYSTEM HH:MM WORD...: one run at SYSTEM, the system's tree being
# drive C: and C:\BBS its configuration directory.
karn() {
  local system=$1 time=$2
  shift 2
  echo
  echo "=== ${who[$system]}, $day $time: karn $*"
  local code=0
  (cd "$network/$system" &&
    env KARN_ROOT="$network/$system" ZIRARU='C:\BBS' COMSPEC="$top/build/karncmd" \
      LD_PRELOAD="$faketime" FAKETIME="$day $time:00" NO_FAKE_STAT=1 TZ=UTC \
      "$top/build/karn" "$@") || code=$?
  if [ "$code" -ne 0 ]; then
    echo "=== karn ended with exit code $code"
    exit "$code"
  fi
}

# The sysop's "KARN GEN" request, as the host's message editor leaves it:
# the next header of Riverton's netmail area (To "KARN GEN", Flags 0) and its
# text in the area's text file.
request_karns() {
  local area=$network/sponsor/MAIL/NETMAIL
  local ctl=$area/MESSAGE.CTL
  local last number
  last=$(od -An -tu2 -j $(($(stat -c %s "$ctl") - 127)) -N2 "$ctl" | tr -d ' ')
  number=$((last + 1))
  local -a date
  read -r -a date <<<"$(date -u -d "$day" '+%-m %d %y %u')"
  # Little-endian 16-bit word, and text fields padded with NULs.
  word() { printf '%b' "\\x$(printf %02x $(($1 & 0xFF)))\\x$(printf %02x $(($1 >> 8 & 0xFF)))"; }
  field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }
  {
    printf '\0'; word "$number"
    field "Chris Dale" 31; field "KARN GEN" 31; field "Karns please" 31
    field "$(printf '%2d-%s-%s' "${date[0]}" "${date[1]}" "${date[2]}")" 9; head -c 2 /dev/zero
    field "01:30" 6; printf '%b' "\\x$(printf %02x $((date[3] % 7 + 1)))"; head -c 14 /dev/zero
  } >>"$ctl"
  printf '\030SOM%d\r\nPlease send the Karns of every conference.\r\n\r\nChris\r\n' $(((number - 1) % 10)) \
    >>"$area/ROZURU/$(printf '%05d.MES' $(((number - 1) / 10 + 1)))"
  echo
  echo "=== ${who[sponsor]}: the sysop asks for today's Karns (netmail message $number to KARN GEN)"
}

mailer() {
  echo
  echo "=== the mailer: the outbound bags of $1"
  bash examples/mailer.sh "$network" "$1"
}

case $day in *-01 | *-16) ;; *) request_karns ;; esac
karn sponsor 02:05 GEN
karn sponsor 02:05 BAG
mailer sponsor
karn hub 03:10 DIST
karn hub 03:10 BAG
mailer hub
karn leaf1 04:30 DIST
karn leaf2 04:45 DIST XOFF

# The newest message of leaf1's Sysop Chat area, shown the way the sysop's
# reader shows it.  The files are code page 437; only this display is
# converted, into the terminal's character set.
area=$network/leaf1/ECHO/E05012
# The header's layout is decoded by the tests' header tool, as the tests
# decode it.
header() { "$top/build/msgheader" "$area/MESSAGE.CTL" "$1"; }
number=$(header Number)
file=$(printf '%05d.MES' $(((number - 1) / 10 + 1)))
marker=$'\x18'SOM$(((number - 1) % 10))
charset=$(locale charmap 2>/dev/null || echo UTF-8)
# Character 24 is the code page's up arrow, which iconv takes for a control
# character; it is put in by hand.
to_terminal() {
  if [ "$charset" = UTF-8 ]; then cat; else iconv -f UTF-8 -t "$charset//TRANSLIT"; fi
}

echo
echo "=== ${who[leaf1]}: the sysop reads message $number of Sysop Chat (C:\\ECHO\\E05012)"
echo "From: $(header From)    To: $(header To)"
echo "Subj: $(header Subject)    Date: $(header Date) $(header Time)"
echo "------------------------------------------------------------------------"
LC_ALL=C awk -v marker="$marker" '
  { sub(/\r$/, "") }
  shown && /^\030SOM/ { exit }
  shown { print }
  $0 == marker { shown = 1 }' "$area/ROZURU/$file" |
  iconv -f CP437 -t UTF-8 | sed 's/\x18/\xe2\x86\x91/g' | to_terminal
echo "------------------------------------------------------------------------"
echo "The network's trees, as this night left them, are in demo/."

# The conferences' distribution trees, drawn from every Karn the four systems
# keep in \KARNOUT and have posted in their message areas.
echo
echo "=== karnmap: the distribution trees from the Karns of all four systems"
mapped=0
"$top/build/karnmap" -o "$network" "$network/sponsor" "$network/hub" "$network/leaf1" "$network/leaf2" || mapped=$?
[ "$mapped" -le 1 ] || { echo "=== karnmap ended with exit code $mapped"; exit "$mapped"; }
[ "$mapped" -eq 0 ] && echo "No problem found."
for picture in "$network"/*.svg; do echo "demo/${picture##*/}"; done
