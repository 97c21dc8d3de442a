#!/usr/bin/env bash
# The example systemd units pass systemd-analyze verify, for both instances
# (GEN at a sponsor, DIST at a relay), and keep the settings that make them
# a hardened night of one system.  Where systemd-analyze is missing the test
# is skipped (exit code 77).
#
#   units_test.sh SOURCE_DIR PROGRAM_DIR
set -euo pipefail
source=$1 programs=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

service=$source/packaging/systemd/karn-night@.service
timer=$source/packaging/systemd/karn-night@.timer
# verify checks that each ExecStart= program exists; the programs are not
# installed on this machine, so the copies name the built ones instead.
mkdir -p "$work/usr/bin"
cp "$programs/karn" "$programs/karncmd" "$work/usr/bin/"
units=()
for instance in GEN DIST; do
  sed "s|=/usr/bin/|=$work/usr/bin/|; s|=-/usr/bin/|=-$work/usr/bin/|" "$service" >"$work/karn-night@$instance.service"
  cp "$timer" "$work/karn-night@$instance.timer"
  units+=("$work/karn-night@$instance.service" "$work/karn-night@$instance.timer")
done
out=$(systemd-analyze verify --man=no "${units[@]}" 2>&1) || fail "systemd-analyze verify ended with $?"
[ -z "$out" ] || { echo "$out" >&2; fail "systemd-analyze verify complained"; }
# The copies differ from the units only in the programs' paths.
grep -q '^ExecStart=/usr/bin/karn %i$' "$service" || fail "the first step is not karn %i"
[ "$(grep -c '^ExecStart=' "$service")" = 2 ] || fail "the night is not two steps"
grep -q '^ExecStart=/usr/bin/karn BAG$' <(grep '^ExecStart=' "$service" | tail -n 1) || fail "the last step is not karn BAG"

for setting in Type=oneshot EnvironmentFile=/etc/default/karn User=karn NoNewPrivileges=yes \
  ProtectSystem=strict ReadWritePaths=/srv/bbs PrivateTmp=yes ProtectHome=yes PrivateDevices=yes \
  RestrictAddressFamilies=none; do
  grep -qx -- "$setting" "$service" || fail "karn-night@.service lacks $setting"
done
grep -q '^OnCalendar=' "$timer" || fail "the timer has no OnCalendar="
grep -qx 'WantedBy=timers.target' "$timer" || fail "the timer is not wanted by timers.target"
# Every setting the environment file offers is one karn(1) documents, and
# each is commented out: the sysop chooses.
while IFS= read -r line; do
  name=${line#\#}
  name=${name%%=*}
  grep -qw -- "$name" "$source/man/karn.1" || fail "karn(1) does not document $name of packaging/default/karn"
done < <(grep -E '^#?[A-Z_]+=' "$source/packaging/default/karn")
grep -qE '^[A-Z_]+=' "$source/packaging/default/karn" && fail "packaging/default/karn sets something"

[ "$failures" = 0 ] || exit 1
echo "karn-night@GEN and karn-night@DIST (service and timer) pass systemd-analyze verify"
