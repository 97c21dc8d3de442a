#!/usr/bin/env bash
# The night unit and its timer, the system user and the tree's root:
# systemd-analyze verify accepts the units; the unit keeps the settings that
# make it a hardened night of one system; the night's command line, as the
# unit runs it, runs the modes of KARN_NIGHT in their order, each whatever
# the one before ended with, and ends with the worst exit code; the
# sysusers.d and tmpfiles.d files make the user and the tree's root; the
# settings file holds working values, each documented.  What needs a tool
# that is missing, or root, is skipped with a line saying so.
#
#   units_test.sh SOURCE_DIR PROGRAM_DIR
set -euo pipefail
source=$1 programs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skipped=()

service=$source/packaging/systemd/karn-night.service
timer=$source/packaging/systemd/karn-night.timer
runner=$source/packaging/karn-night
settings=$source/packaging/default/karn

# ---- the unit's settings ------------------------------------------------------------
for setting in Type=oneshot EnvironmentFile=/etc/default/karn Environment=KARN_CONSOLE=journal User=karn UMask=0002 NoNewPrivileges=yes \
  ProtectSystem=strict ReadWritePaths=/srv/bbs WorkingDirectory=/srv/bbs PrivateTmp=yes ProtectHome=yes \
  PrivateDevices=yes RestrictAddressFamilies=none; do
  grep -qx -- "$setting" "$service" || fail "karn-night.service lacks $setting"
done
[ "$(grep -c '^ExecStart=' "$service")" = 1 ] || fail "the night is not one command line"
grep -q '^OnCalendar=' "$timer" || fail "the timer has no OnCalendar="
grep -qx 'Persistent=true' "$timer" || fail "the timer does not run a missed night"
grep -qx 'WantedBy=timers.target' "$timer" || fail "the timer is not wanted by timers.target"
grep -q '^\[Install\]' "$service" && fail "the service is enabled on its own, not by its timer"

# ---- systemd-analyze verify ----------------------------------------------------------
# verify checks that the ExecStart= program exists; the package's is not
# installed on this machine, so the copy names the source tree's.
mkdir -p "$work/units"
sed "s|^ExecStart=/usr/libexec/karn/karn-night|ExecStart=$runner|" "$service" >"$work/units/karn-night.service"
cp "$timer" "$work/units/karn-night.timer"
if command -v systemd-analyze >/dev/null; then
  out=$(systemd-analyze verify --man=no "$work/units/karn-night.service" "$work/units/karn-night.timer" 2>&1) ||
    fail "systemd-analyze verify ended with $?"
  [ -z "$out" ] || { echo "$out" >&2; fail "systemd-analyze verify complained"; }
else
  skipped+=("systemd-analyze verify (systemd-analyze is not installed)")
fi

# ---- the night's command line -------------------------------------------------------
# The unit's ExecStart= line, run as systemd runs it: an unbraced $NAME is
# replaced by the words of its value, split at white space.
exec_line() {
  local night=$1 word
  local -a line
  read -ra line <<<"$(sed -n 's/^ExecStart=//p' "$service")"
  [ "${line[0]}" = /usr/libexec/karn/karn-night ] || { fail "ExecStart= runs ${line[0]}"; return; }
  words=("$runner")
  for word in "${line[@]:1}"; do
    # shellcheck disable=SC2016 # the unit's own word, not to be expanded here
    if [ "$word" = '$KARN_NIGHT' ]; then
      # shellcheck disable=SC2206 # split at white space, as systemd does
      words+=($night)
    else
      words+=("$word")
    fi
  done
}

# A karn that notes its mode and ends with the code the table gives it.
mkdir -p "$work/stub"
cat >"$work/stub/karn" <<'STUB'
#!/bin/sh
echo "$1" >>"$KARN_TEST_LOG"
eval "code=\${KARN_TEST_EXIT_$1:-0}"
exit "$code"
STUB
chmod +x "$work/stub/karn"

# night KARN_NIGHT "MODE=CODE ..." EXPECTED_ORDER EXPECTED_EXIT
night() {
  local setting=$1 codes=$2 order=$3 expected=$4 code=0 pair
  local -a env=(PATH="$work/stub:/usr/bin:/bin" KARN_TEST_LOG="$work/log")
  for pair in $codes; do env+=("KARN_TEST_EXIT_${pair%%=*}=${pair#*=}"); done
  : >"$work/log"
  exec_line "$setting"
  env -i "${env[@]}" "${words[@]}" >"$work/out" 2>&1 || code=$?
  local ran
  ran=$(tr '\n' ' ' <"$work/log")
  [ "${ran% }" = "$order" ] || fail "KARN_NIGHT=\"$setting\" with $codes ran '${ran% }', not '$order'"
  [ "$code" = "$expected" ] || { cat "$work/out" >&2; fail "KARN_NIGHT=\"$setting\" with $codes ended with $code, not $expected"; }
}
night "DIST GEN BAG" "" "DIST GEN BAG" 0             # a sponsor that relays
night "DIST" "" "DIST" 0                             # a leaf
night "DIST BAG" "" "DIST BAG" 0                     # a hub
night "  GEN   BAG " "" "GEN BAG" 0                  # white space as systemd splits it
night "DIST GEN BAG" "DIST=7" "DIST GEN BAG" 7       # a failed step stops nothing after it
night "DIST GEN BAG" "DIST=7 BAG=8" "DIST GEN BAG" 8 # the worst code is the night's
night "DIST GEN BAG" "DIST=100 GEN=2" "DIST GEN BAG" 100
night "DIST BAG" "DIST=10" "DIST BAG" 10             # the drive in use: BAG still tries
grep -qx 'karn-night: karn DIST ended with exit code 10' "$work/out" || fail "the night does not name the failed step"
night "" "" "" 3                                     # no mode: karn's own code for it
grep -q 'set KARN_NIGHT in /etc/default/karn' "$work/out" || fail "an empty KARN_NIGHT is not explained"

# The real programs: the sample sponsor's night "GEN BAG" on the 1st.
faketime=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -f "$candidate" ] && { faketime=$candidate; break; }
done
if [ -n "$faketime" ]; then
  bash "$source/examples/network.sh" "$work/net" >/dev/null
  exec_line "GEN BAG"
  code=0
  (cd "$work/net/sponsor" && env -i PATH="$programs:/usr/bin:/bin" KARN_ROOT="$work/net/sponsor" ZIRARU='C:\BBS' \
    COMSPEC=karncmd LD_PRELOAD="$faketime" FAKETIME="1992-03-01 02:05:00" NO_FAKE_STAT=1 TZ=UTC \
    "${words[@]}") >"$work/out" 2>&1 || code=$?
  [ "$code" = 0 ] || { cat "$work/out" >&2; fail "the sponsor's night ended with $code"; }
  [ "$(grep -E '^ +Mode = ' "$work/out" | tr -s ' ' | tr '\n' ,)" = " Mode = GEN, Mode = BAG," ] ||
    { cat "$work/out" >&2; fail "the sponsor's night did not run GEN, then BAG"; }
  compgen -G "$work/net/sponsor/MAILOUT/G0*" >/dev/null || fail "the sponsor's night packed no bag"
else
  skipped+=("the night with the real programs (libfaketime is not installed)")
fi

# ---- /etc/default/karn ---------------------------------------------------------------
# Working values for the package: what the unit needs is set, as systemd
# reads it (NAME=value, quotes taken off).
value() { sed -n "s/^$1=//p" "$settings" | sed "s/^\"\(.*\)\"$/\1/; s/^'\(.*\)'$/\1/"; }
[ "$(value COMSPEC)" = /usr/bin/karncmd ] || fail "COMSPEC is not /usr/bin/karncmd in packaging/default/karn"
[ "$(value KARN_ROOT)" = /srv/bbs ] || fail "KARN_ROOT is not the unit's /srv/bbs"
[ "$(value ZIRARU)" = 'C:\BBS' ] || fail "ZIRARU is not C:\\BBS"
for mode in $(value KARN_NIGHT); do
  [[ $mode =~ ^(GEN|BAG|DIST)$ ]] || fail "KARN_NIGHT names $mode, no mode"
done
[ -n "$(value KARN_NIGHT)" ] || fail "KARN_NIGHT is not set"
# Every setting the file offers is one karn(1) documents.
while IFS= read -r line; do
  name=${line#\#}
  name=${name%%=*}
  grep -qw -- "$name" "$source/man/karn.1" || fail "karn(1) does not document $name of packaging/default/karn"
done < <(grep -E '^#?[A-Z_]+=' "$settings")

# ---- the user and the tree's root ----------------------------------------------------
sysusers=$source/packaging/sysusers.d/karn.conf
tmpfiles=$source/packaging/tmpfiles.d/karn.conf
if command -v systemd-sysusers >/dev/null; then
  out=$(systemd-sysusers --dry-run "$sysusers" 2>&1) || fail "systemd-sysusers --dry-run ended with $?: $out"
  grep -q "user 'karn'" <<<"$out" || getent passwd karn >/dev/null || fail "systemd-sysusers would make no user karn: $out"
  if [ "$(id -u)" = 0 ]; then
    # Into a root of its own, where the user is made and the tree follows.
    mkdir -p "$work/root/etc"
    systemd-sysusers --root="$work/root" "$sysusers" >/dev/null 2>&1 || fail "systemd-sysusers --root ended with $?"
    entry=$(grep '^karn:' "$work/root/etc/passwd" || true)
    [ -n "$entry" ] || fail "no user karn was made"
    IFS=: read -r _ _ uid gid _ _ shell <<<"$entry"
    [ "$shell" = /usr/sbin/nologin ] || fail "the user karn can log in ($shell)"
    grep -q "^karn:x:$gid:" "$work/root/etc/group" || fail "the user karn has no group karn"
    if command -v systemd-tmpfiles >/dev/null; then
      if systemd-tmpfiles --help | grep -q -- --dry-run; then
        systemd-tmpfiles --dry-run --create "$tmpfiles" >/dev/null 2>&1 || fail "systemd-tmpfiles --dry-run ended with $?"
      fi
      systemd-tmpfiles --root="$work/root" --create "$tmpfiles" || fail "systemd-tmpfiles --root ended with $?"
      [ "$(stat -c '%u:%g %a' "$work/root/srv/bbs" 2>&1)" = "$uid:$gid 775" ] ||
        fail "/srv/bbs was made as $(stat -c '%u:%g %a' "$work/root/srv/bbs" 2>&1), not karn's 775"
      # The host's own tree stays as it is.
      chown 0:0 "$work/root/srv/bbs" && chmod 750 "$work/root/srv/bbs"
      systemd-tmpfiles --root="$work/root" --create "$tmpfiles" || fail "systemd-tmpfiles --root ended with $?"
      [ "$(stat -c '%u:%g %a' "$work/root/srv/bbs")" = "0:0 750" ] ||
        fail "an existing /srv/bbs was changed to $(stat -c '%u:%g %a' "$work/root/srv/bbs")"
    else
      skipped+=("the tree's root (systemd-tmpfiles is not installed)")
    fi
  else
    skipped+=("the user and the tree's root in a root of their own (needs root)")
  fi
else
  skipped+=("the user and the tree's root (systemd-sysusers is not installed)")
fi

if command -v shellcheck >/dev/null; then
  shellcheck -s sh "$runner" "$source/packaging/debian/postinst" || fail "shellcheck complains of the night's runner or postinst"
fi

for what in "${skipped[@]}"; do echo "skipped: $what"; done
[ "$failures" = 0 ] || exit 1
echo "karn-night.service and .timer verified; the night's order, exit codes, user and tree checked"
