#!/usr/bin/env bash
# binkd's own rules about names, partly received files and files it has
# already, each shown with a real binkd on loopback, and what DIST and the
# host make of each with karn-binkd between them.  Skipped (77) without binkd.
#
#   rules_test.sh SOURCE_DIR BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/binkd/testing.sh
. "$here/testing.sh"
source_dir=$1 build=$2
bridge=$source_dir/src/binkd/karn-binkd
# shellcheck source=scripts/packages.sh
. "$source_dir/scripts/packages.sh"
binkd=$(binkd_program)
[ -n "$binkd" ] || { echo "binkd is not installed (apt-get install -y binkd): skipped"; exit 77; }
faketime=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -f "$candidate" ] && { faketime=$candidate; break; }
done

# free_port: a loopback port no one listens on now.
free_port() {
  local candidate
  for _ in $(seq 200); do
    candidate=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { echo "$candidate"; return; }
  done
  echo "no free loopback port" >&2
  exit 1
}

# The sample network's Riverton (1:012/001) sends to Lakeside (1:012/003).
# pair NAME [RECEIVER LINES...]: both trees and binkd directories under
# $scratch/NAME, the receiver's binkd listening; $from, $to and $pair set.
pair() {
  pair=$scratch/$1
  shift
  bash "$source_dir/examples/network.sh" "$pair/net" >/dev/null
  from=$pair/net/sponsor to=$pair/net/hub
  mkdir -p "$pair"/{from,to}/{outb,partial,nonsecure}
  local port_from port_to
  port_from=$(free_port) port_to=$(free_port)
  config from 1:012/001 "$port_from" "$from" 1:012/003 "$port_to" "limit-rate all ${rate:--} *" > "$pair/from/binkd.cfg"
  config to 1:012/003 "$port_to" "$to" 1:012/001 "$port_from" "$@" > "$pair/to/binkd.cfg"
  start_receiver
}

# config SIDE ADDRESS PORT TREE LINK LINK_PORT [LINES...]
config() {
  local dir=$pair/$1
  printf '%s\n' "domain fidonet $dir/outb 1" "address $2@fidonet" 'sysname "test"' 'sysop "test"' \
    'location "test"' 'nodeinfo 115200,TCP,BINKP' "log $dir/binkd.log" 'loglevel 6' \
    "iport $3" 'listen 127.0.0.1' "inbound $4/MAILIN" "inbound-nonsecure $dir/nonsecure" \
    "pid-file $dir/binkd.pid" "node $5 127.0.0.1:$6 secret"
  shift 6
  [ $# -eq 0 ] || printf '%s\n' "$@"
}

start_receiver() {
  "$binkd" -s -q "$pair/to/binkd.cfg" >/dev/null 2>&1 &
  receiver=$!
  cleanups+=("kill $receiver; wait $receiver")
  local port
  port=$(sed -n 's/^iport //p' "$pair/to/binkd.cfg")
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "binkd did not listen on $port: $(tail -3 "$pair/to/binkd.log")"
  exit 1
}

# send PATH...: lists each in the sender's .flo for the receiver as it
# stands, then polls.
send() {
  local path
  for path in "$@"; do printf '^%s\n' "$path" >> "$pair/from/outb/000c0003.flo"; done
  poll
}

poll() { timeout 120 "$binkd" -p -q "$pair/from/binkd.cfg" >/dev/null 2>&1 || fail "poll ended with $?"; }

# bridge TREE SIDE: karn-binkd at the sender or the receiver.
bridge() {
  local side=$1
  env KARN_ROOT="$([ "$side" = from ] && echo "$from" || echo "$to")" KARN_BINKD_OUTBOUND="$pair/$side/outb" \
    KARN_BINKD_ZONE=1 bash "$bridge" "$2" >/dev/null || fail "karn-binkd $2 at $side ended with $?"
}

# dist: DIST at the receiver; the bags it searched, one a line, in $searched.
dist() {
  local console
  console=$(cd "$to" && env KARN_ROOT="$to" ZIRARU='C:\BBS' COMSPEC="$build/karncmd" LD_PRELOAD="$faketime" \
    FAKETIME="1992-03-01 03:10:00" NO_FAKE_STAT=1 TZ=UTC "$build/karn" DIST) || fail "DIST ended with $?"
  searched=$(sed -n 's/^Searching ZIP: //p' <<< "$console")
}

# receiving: waits until the receiver holds the first kilobytes of a file
# in part, so that the session is surely under way.
receiving() {
  for _ in $(seq 300); do
    [ -z "$(find "$to/MAILIN" -name '*.dt' -size +1k)" ] || return 0
    sleep 0.1
  done
  fail "no transfer began within 30 seconds"
}

# bag NAME MEMBER TEXT: a bag for Lakeside in the sender's \MAILOUT holding
# one Karn-named member.
bag() {
  local work
  work=$(mktemp -d)
  echo "$3" > "$work/$2"
  (cd "$work" && zip -q -X "$from/MAILOUT/$1" "$2")
  rm -r "$work"
}

# --- A second file of one name: NAME.1 ---------------------------------------
pair second
bag G0001003.012 K1886012.E05 first
send "$from/MAILOUT/G0001003.012"
bag G0001003.012 K1886100.E11 second
send "$from/MAILOUT/G0001003.012"
expect_eq "binkd stores the second bag of a name as NAME.1" "$(printf '%s\n' G0001003.012 G0001003.012.1)" "$(listing "$to/MAILIN")"
dist
expect_eq "DIST alone finds only the first" '\mailin\G0001003.012' "$searched"
bridge to inbound
expect_eq "the bridge gives the second a DOS name" "$(printf '%s\n' G0001003.012 G0002003.012)" "$(listing "$to/MAILIN")"
dist
expect_eq "then DIST finds both" "$(printf '%s\n' '\mailin\G0001003.012' '\mailin\G0002003.012')" "$searched"
expect_eq "the second bag's Karn is the one it holds" second "$(unzip -p "$to/MAILIN/G0002003.012" K1886100.E11)"

# --- The case of names: kept as sent, or in capitals with inboundcase -------------
# inboundcase | what the receiver holds after G0001003.012 and g0001003.012
cases=(
  "save|G0001003.012 g0001003.012"
  "upper|G0001003.012 G0001003.012.1"
)
for case in "${cases[@]}"; do
  setting=${case%%|*}
  pair "case-$setting" "inboundcase $setting"
  bag G0001003.012 K1886012.E05 capitals
  send "$from/MAILOUT/G0001003.012"
  bag g0001003.012 K1886100.E11 small
  send "$from/MAILOUT/g0001003.012"
  expect_eq "inboundcase $setting: what binkd stores" "$(tr ' ' '\n' <<< "${case#*|}")" "$(listing "$to/MAILIN")"
  bridge to inbound
  expect_eq "inboundcase $setting: after the bridge, one DOS name each" "$(printf '%s\n' G0001003.012 G0002003.012)" "$(listing "$to/MAILIN")"
  expect_eq "inboundcase $setting: the second bag under its new name" small "$(unzip -p "$to/MAILIN/G0002003.012" K1886100.E11 2>/dev/null)"
done

# --- A file binkd has already: same name and size, time in the same two seconds ---
# seconds after the first bag's time | what the receiver holds
cases=(
  "1|G0001003.012"
  "2|G0001003.012 G0001003.012.1"
  "-1|G0001003.012 G0001003.012.1"
)
for case in "${cases[@]}"; do
  later=${case%%|*}
  pair "already$later"
  bag G0001003.012 K1886012.E05 AAAA
  touch -d @700000000 "$from/MAILOUT/G0001003.012"
  send "$from/MAILOUT/G0001003.012"
  bag G0001003.012 K1886012.E05 BBBB
  touch -d "@$((700000000 + later))" "$from/MAILOUT/G0001003.012"
  send "$from/MAILOUT/G0001003.012"
  expect_eq "a second bag of one name and size, $later s later" "$(tr ' ' '\n' <<< "${case#*|}")" "$(listing "$to/MAILIN")"
done
pair=$scratch/already1 from=$scratch/already1/net/sponsor to=$scratch/already1/net/hub
expect_eq "and keeps the first" AAAA "$(unzip -p "$to/MAILIN/G0001003.012" K1886012.E05)"
expect_eq "the sender's copy is gone all the same" "" "$(listing "$from/MAILOUT" | grep '^G0' || true)"
grep -q "already have G0001003.012" "$pair/to/binkd.log" || fail "binkd's log does not say it has the file already"
# Through the bridge the second bag of the same second is dated later and
# arrives.
pair already-bridged
for text in AAAA:700000000 BBBB:700000001; do
  bag G0001003.012 K1886012.E05 "${text%%:*}"
  touch -d "@${text#*:}" "$from/MAILOUT/G0001003.012"
  bridge from outbound
  poll
done
bridge to inbound
expect_eq "through the bridge both bags arrive" "$(printf '%s\n' G0001003.012 G0002003.012)" "$(listing "$to/MAILIN")"
expect_eq "the second one whole" BBBB "$(unzip -p "$to/MAILIN/G0002003.012" K1886012.E05 2>/dev/null)"

# --- A partly received file ----------------------------------------------------------
# Without temp-inbound the part lies in the inbound itself, as 8 hexadecimal
# digits .dt (the data) and .hr (name, size, time, sender).  DIST never takes
# it for a bag, leaves it, and unpacks the bag once it is whole.
rate=20k pair partial
work=$(mktemp -d)
head -c 400000 /dev/urandom > "$work/FILLER.DAT"
echo karn > "$work/K1886012.E05"
(cd "$work" && zip -q -0 -X "$from/MAILOUT/G0001003.012" K1886012.E05 FILLER.DAT)
rm -r "$work"
printf '^%s\n' "$from/MAILOUT/G0001003.012" > "$pair/from/outb/000c0003.flo"
setsid timeout 120 "$binkd" -p -q "$pair/from/binkd.cfg" >/dev/null 2>&1 &
poller=$!
receiving
# The session ends in the middle: the sender is killed, group and all.
kill -KILL -- "-$poller" 2>/dev/null || true
wait "$poller" 2>/dev/null || true
sleep 1
names=$(listing "$to/MAILIN")
[[ $names =~ ^[0-9a-f]{8}\.dt$'\n'[0-9a-f]{8}\.hr$ ]] || fail "a partly received bag: expected NNNNNNNN.dt and .hr in \\MAILIN, got [$names]"
header=$(find "$to/MAILIN" -name '*.hr' -exec cat {} +)
[[ $header == "G0001003.012 "* ]] || fail "the .hr names the file it belongs to: [$header]"
dist
expect_eq "DIST finds no bag in a partly received one" "" "$searched"
expect_eq "and leaves the part for binkd" "$names" "$(listing "$to/MAILIN")"
# The sender's session is over; binkd's busy flags of the dead one go as
# binkd's kill-old-bsy would take them.
rm -f "$pair/from/outb"/*.bsy "$pair/from/outb"/*.csy
sed -i 's/^limit-rate .*//' "$pair/from/binkd.cfg"
poll
expect_eq "the next session brings the whole bag" G0001003.012 "$(listing "$to/MAILIN")"
expect_eq "the bag is whole" karn "$(unzip -p "$to/MAILIN/G0001003.012" K1886012.E05 2>/dev/null)"
dist
expect_eq "and the next DIST unpacks it" '\mailin\G0001003.012' "$searched"

# A temp-inbound on another file system than the inbound, where a file
# would have to be copied into place, is refused: a received file appears
# under its name only by a rename, whole.
if [ "$(stat -c %d /dev/shm 2>/dev/null)" != "$(stat -c %d "$scratch")" ] && [ -w /dev/shm ]; then
  elsewhere=$(mktemp -d /dev/shm/karn-binkd.XXXXXX)
  cleanups+=("rm -rf $elsewhere")
  pair=$scratch/cross
  mkdir -p "$pair"/to/{outb,nonsecure} "$pair/c/MAILIN"
  config to 1:012/003 "$(free_port)" "$pair/c" 1:012/001 1 "temp-inbound $elsewhere" > "$pair/to/binkd.cfg"
  code=0
  message=$(timeout 20 "$binkd" -s "$pair/to/binkd.cfg" 2>&1) || code=$?
  [ "$code" -ne 0 ] || fail "binkd started with temp-inbound on another file system"
  grep -q "same partition" <<< "$message" || fail "binkd's refusal does not say why: $message"
fi

# The sample configuration offers "rename-style extension" (file.ext ->
# file.ex0), which would turn G0001003.012 into the name of a bag of another
# node; this binkd knows only the postfix style and refuses the line.
pair=$scratch/rename-style
mkdir -p "$pair"/to/{outb,nonsecure} "$pair/c/MAILIN"
for style in postfix extension; do
  config to 1:012/003 "$(free_port)" "$pair/c" 1:012/001 1 "rename-style $style" > "$pair/to/$style.cfg"
done
"$binkd" -d "$pair/to/postfix.cfg" >/dev/null 2>&1 || fail "binkd refuses rename-style postfix"
if "$binkd" -d "$pair/to/extension.cfg" >/dev/null 2>&1; then
  fail "binkd takes rename-style extension: karn-binkd inbound must then rename NAME.ex0 too"
fi

# --- BAG meets binkd while it sends -----------------------------------------------------
# binkd removes the path it has sent once the other side has it, whatever
# lies there by then: a bag listed where BAG works, replaced during the send
# by one with more Karns, is removed unsent.
rate=20k pair in-place
work=$(mktemp -d)
head -c 200000 /dev/urandom > "$work/FILLER.DAT"
(cd "$work" && zip -q -0 -X "$from/MAILOUT/G0001003.012" FILLER.DAT)
printf '^%s\n' "$from/MAILOUT/G0001003.012" > "$pair/from/outb/000c0003.flo"
timeout 120 "$binkd" -p -q "$pair/from/binkd.cfg" >/dev/null 2>&1 &
poller=$!
receiving
mkdir -p "$from/KARNWORK"
echo later > "$from/KARNWORK/K1886100.E11"
(cd "$from" && KARN_ROOT="$from" "$build/karncmd" /c pkzip -m '\MAILOUT\G0001003.012' '\KARNWORK\*.*' >/dev/null) || fail "pkzip ended with $?"
wait "$poller" || fail "poll ended with $?"
expect_eq "binkd removed the bag BAG replaced during the send" "" "$(listing "$from/MAILOUT" | grep '^G0' || true)"
expect_eq "and the other side never got its new Karn" "" "$(unzip -Z1 "$to/MAILIN/G0001003.012" 2>/dev/null | grep K1886100 || true)"
rm -r "$work"
# Through the bridge the bag being sent lies in the spool; BAG makes a new
# one in \MAILOUT, which the next bridge run hands on.
rate=20k pair bridged
work=$(mktemp -d)
head -c 200000 /dev/urandom > "$work/FILLER.DAT"
(cd "$work" && zip -q -0 -X "$from/MAILOUT/G0001003.012" FILLER.DAT)
rm -r "$work"
bridge from outbound
timeout 120 "$binkd" -p -q "$pair/from/binkd.cfg" >/dev/null 2>&1 &
poller=$!
receiving
mkdir -p "$from/KARNWORK"
echo later > "$from/KARNWORK/K1886100.E11"
(cd "$from" && KARN_ROOT="$from" "$build/karncmd" /c pkzip -m '\MAILOUT\G0001003.012' '\KARNWORK\*.*' >/dev/null) || fail "pkzip ended with $?"
wait "$poller" || fail "poll ended with $?"
expect_eq "the bag BAG made during the send stays in \\MAILOUT" G0001003.012 "$(listing "$from/MAILOUT" | grep '^G0' || true)"
bridge from outbound
poll
bridge to inbound
expect_eq "both bags arrive" "$(printf '%s\n' G0001003.012 G0002003.012)" "$(listing "$to/MAILIN")"
expect_eq "with every member" "$(printf '%s\n' FILLER.DAT K1886100.E11)" \
  "$(for b in "$to"/MAILIN/G0*; do unzip -Z1 "$b"; done | sort)"

finish
