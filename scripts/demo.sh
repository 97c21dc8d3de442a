#!/usr/bin/env bash
# Builds KARN and runs one night of the sample network (examples/) in a
# scratch copy, demo/: GEN and BAG at the sponsor, the mailer, DIST and BAG at
# the hub, the mailer, DIST at the two leaves.  Each system's console is shown
# as KARN writes it; at the end, the Karn as the sysop of a leaf reads it in
# the message area, and karnmap draws the conferences' distribution trees
# into demo/ from the Karns of all four systems.
#
#   bash scripts/demo.sh [--binkd] [YYYY-MM-DD]
#
# With --binkd the bags travel over binkd instead of the copy: one binkd per
# system listens on a free loopback port, karn-binkd hands each system's bags
# to it after BAG (and checks \MAILIN before DIST), and a poll of the sender
# carries them.  The night's Karns and pictures are the same either way.
# KARN_DEMO_DIR names another directory than demo/ for the run, and
# KARN_DEMO_BUILD a build directory whose programs are used unbuilt (the
# tests run the demo so).
#
# The clock of every run is set to that day (the 1st of March 1992 unless
# given), at the hour of the system's mail event.  On the 1st and the 16th
# every sponsored conference gets its Karn; on other days only a "KARN GEN"
# request makes one, so on those days the sponsor's sysop leaves one in the
# netmail area first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages build

carrier=copy
if [ "${1:-}" = --binkd ]; then
  carrier=binkd
  shift
fi
day=${1:-1992-03-01}
[[ $# -le 1 && $day =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || { echo "usage: $0 [--binkd] [YYYY-MM-DD]" >&2; exit 2; }
if [ "$carrier" = binkd ]; then
  ensure_binkd
  binkd=$(binkd_program)
  [ -n "$binkd" ] || { echo "binkd is not installed; install it with: sudo apt-get install -y binkd" >&2; exit 1; }
fi

top=$(pwd)
build=${KARN_DEMO_BUILD:-}
if [ -z "$build" ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B build >/dev/null
  # The night needs the programs and the header tool that shows the
  # message, not the test suite.
  cmake --build build -j"$jobs" --target karn karncmd karnmap msgheader
  build=$top/build
fi
network=${KARN_DEMO_DIR:-$top/demo}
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
    env KARN_ROOT="$network/$system" ZIRARU='C:\BBS' COMSPEC="$build/karncmd" \
      LD_PRELOAD="$faketime" FAKETIME="$day $time:00" NO_FAKE_STAT=1 TZ=UTC \
      "$build/karn" "$@") || code=$?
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

# Over binkd: each system's binkd keeps its configuration, outbound, log and
# partly received files in binkd/SYSTEM of the demo directory; its inbound is
# the system's \MAILIN.
declare -A address=([sponsor]=1:012/001 [hub]=1:012/003 [leaf1]=1:013/010 [leaf2]=1:012/007)
# The links that carry bags, each with a password of its own.
declare -A password=([sponsor:hub]=riv-lake [sponsor:leaf2]=riv-sea [hub:leaf1]=lake-hill [hub:leaf2]=lake-sea)
declare -A port=() daemon=()

# free_port: a loopback port no one listens on now.  A daemon that loses
# the port to another program before it binds is started again on another.
free_port() {
  local candidate
  for _ in $(seq 100); do
    candidate=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { echo "$candidate"; return; }
  done
  echo "no free loopback port found" >&2
  exit 1
}

binkd_config() {
  local system=$1 dir=$network/binkd/$1 link other
  printf '%s\n' \
    "domain fidonet $dir/outbound 1" \
    "address ${address[$system]}@fidonet" \
    "sysname \"${who[$system]%%,*}\"" "sysop \"Sysop\"" "location \"Demo\"" \
    "nodeinfo 115200,TCP,BINKP" \
    "log $dir/binkd.log" "loglevel 4" \
    "iport ${port[$system]}" "listen 127.0.0.1" \
    "inbound $network/$system/MAILIN" "inbound-nonsecure $dir/nonsecure" \
    "temp-inbound $dir/partial" "inboundcase upper" \
    "pid-file $dir/binkd.pid"
  for link in "${!password[@]}"; do
    case $link in
      "$system":*) other=${link#*:} ;;
      *:"$system") other=${link%:*} ;;
      *) continue ;;
    esac
    echo "node ${address[$other]} 127.0.0.1:${port[$other]} ${password[$link]}"
  done
}

# start_binkd SYSTEM: its daemon, a server only, in the background; the
# demo's end stops it by its process id.
start_binkd() {
  local system=$1 dir=$network/binkd/$1
  for _ in 1 2 3 4 5; do
    binkd_config "$system" > "$dir/binkd.cfg"
    "$binkd" -s -q "$dir/binkd.cfg" >/dev/null 2>&1 &
    daemon[$system]=$!
    for _ in $(seq 50); do
      kill -0 "${daemon[$system]}" 2>/dev/null || break
      (exec 3<>"/dev/tcp/127.0.0.1/${port[$system]}") 2>/dev/null && return 0
      sleep 0.1
    done
    stop_binkd "$system"
    port[$system]=$(free_port)
  done
  echo "binkd of $system did not start; see $dir/binkd.log" >&2
  exit 1
}

stop_binkd() {
  local pid=${daemon[$1]:-}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "daemon[$1]"
}

stop_all_binkd() {
  local system
  for system in "${!daemon[@]}"; do stop_binkd "$system"; done
}

if [ "$carrier" = binkd ]; then
  trap stop_all_binkd EXIT
  for system in sponsor hub leaf1 leaf2; do
    mkdir -p "$network/binkd/$system"/{outbound,nonsecure,partial}
    port[$system]=$(free_port)
  done
  # Every configuration names the others' ports, so all are written before
  # the first daemon starts, and again for a daemon that had to move.
  for system in sponsor hub leaf1 leaf2; do binkd_config "$system" > "$network/binkd/$system/binkd.cfg"; done
  for system in sponsor hub leaf1 leaf2; do start_binkd "$system"; done
  for system in sponsor hub leaf1 leaf2; do binkd_config "$system" > "$network/binkd/$system/binkd.cfg"; done
fi

# bridge SYSTEM SIDE: karn-binkd at SYSTEM.
bridge() {
  echo
  echo "=== ${who[$1]}: karn-binkd $2"
  local code=0
  env KARN_ROOT="$network/$1" KARN_BINKD_OUTBOUND="$network/binkd/$1/outbound" KARN_BINKD_ZONE=1 \
    bash "$top/src/binkd/karn-binkd" "$2" || code=$?
  [ "$code" -eq 0 ] || { echo "=== karn-binkd ended with exit code $code"; exit "$code"; }
}

# poll SYSTEM: SYSTEM's binkd calls every node it holds mail for and ends
# when all is sent.
poll() {
  local system=$1 dir=$network/binkd/$1 before
  echo
  echo "=== binkd at ${who[$system]%%,*} polls its links"
  before=$(wc -l < "$dir/binkd.log" 2>/dev/null || echo 0)
  "$binkd" -p -q "$dir/binkd.cfg" >/dev/null 2>&1 || { echo "=== binkd's poll ended with exit code $?"; exit 1; }
  tail -n +"$((before + 1))" "$dir/binkd.log" | sed -n 's|.* sent: .*/\([^/]*\) (\([0-9]*\), .*, \(.*\))$|\1 (\2 bytes) to \3|p'
  local left
  left=$(find "$dir/outbound" -name '*.?lo' | head -n 1)
  [ -z "$left" ] || { echo "=== binkd left $left unsent"; exit 1; }
}

# carry SYSTEM: the bags of SYSTEM reach their nodes.
carry() {
  if [ "$carrier" = binkd ]; then
    bridge "$1" outbound
    poll "$1"
  else
    mailer "$1"
  fi
}

# receive SYSTEM: before DIST, over binkd, the inbound side of the bridge.
receive() {
  if [ "$carrier" = binkd ]; then bridge "$1" inbound; fi
}

karn sponsor 02:05 GEN
karn sponsor 02:05 BAG
carry sponsor
receive hub
karn hub 03:10 DIST
karn hub 03:10 BAG
carry hub
receive leaf1
karn leaf1 04:30 DIST
receive leaf2
karn leaf2 04:45 DIST XOFF
stop_all_binkd

# The newest message of leaf1's Sysop Chat area, shown the way the sysop's
# reader shows it.  The files are code page 437; only this display is
# converted, into the terminal's character set.
area=$network/leaf1/ECHO/E05012
# The header's layout is decoded by the tests' header tool, as the tests
# decode it.
header() { "$build/msgheader" "$area/MESSAGE.CTL" "$1"; }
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
# Run inside the network's directory, karnmap names the Karns and the
# pictures it wrote as they stand there, whichever directory that is.
mapped=0
karnmap=$(cd "$build" && pwd)/karnmap
(cd "$network" && "$karnmap" sponsor hub leaf1 leaf2) || mapped=$?
[ "$mapped" -le 1 ] || { echo "=== karnmap ended with exit code $mapped"; exit "$mapped"; }
[ "$mapped" -eq 0 ] && echo "No problem found."
