# shellcheck shell=bash
# One night of the sample network, as scripts/demo.sh runs it, with the
# programs of one directory.  Sourced by the packaging tests.
#
# run_night EXAMPLES BINDIR NETWORK CONSOLE: makes the network in NETWORK (an
# absolute path) from the sample network in EXAMPLES, runs the night there with BINDIR's
# karn and karncmd (COMSPEC names karncmd, found on PATH, so that the console
# does not depend on where the programs lie) and writes every console and
# exit code into CONSOLE.
run_night() {
  local examples=$1 bindir=$2 network=$3 console=$4
  local faketime=
  for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    [ -f "$candidate" ] && { faketime=$candidate; break; }
  done
  [ -n "$faketime" ] || { echo "libfaketime is not installed" >&2; return 1; }
  bash "$examples/network.sh" "$network" >/dev/null
  local day=1992-03-01
  # A FAKETIME without "@" stops the clock at that moment.
  one_run() {
    local system=$1 time=$2 code=0
    shift 2
    echo "=== $system: karn $*"
    (cd "$network/$system" &&
      env KARN_ROOT="$network/$system" ZIRARU='C:\BBS' COMSPEC=karncmd PATH="$bindir:$PATH" \
        LD_PRELOAD="$faketime" FAKETIME="$day $time:00" NO_FAKE_STAT=1 TZ=UTC \
        "$bindir/karn" "$@") || code=$?
    echo "=== exit $code"
  }
  {
    one_run sponsor 02:05 GEN
    one_run sponsor 02:05 BAG
    bash "$examples/mailer.sh" "$network" sponsor
    one_run hub 03:10 DIST
    one_run hub 03:10 BAG
    bash "$examples/mailer.sh" "$network" hub
    one_run leaf1 04:30 DIST
    one_run leaf2 04:45 DIST XOFF
  } >"$console" 2>&1
}

# same_trees A B: every path the same in both trees, every file byte for
# byte, except that a bag is compared through its members (names in order
# and bytes): pkzip dates each member with its file's modification time,
# which is the real time of the run, not the faked clock.
same_trees() {
  local a=$1 b=$2 status=0 path
  if ! diff <(cd "$a" && find . | LC_ALL=C sort) <(cd "$b" && find . | LC_ALL=C sort); then
    echo "the trees hold different paths" >&2
    return 1
  fi
  while IFS= read -r -d '' path; do
    if [[ $(basename "$path") =~ ^[Gg]0 ]] && unzip -tqq "$a/$path" >/dev/null 2>&1; then
      if ! same_bag "$a/$path" "$b/$path"; then
        echo "the bags $path differ" >&2
        status=1
      fi
    elif ! cmp -s "$a/$path" "$b/$path"; then
      echo "$path differs" >&2
      status=1
    fi
  done < <(cd "$a" && find . -type f -print0)
  return $status
}

same_bag() {
  local member
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] || return 1
  diff <(zipinfo -1 "$1") <(zipinfo -1 "$2") >/dev/null || return 1
  while IFS= read -r member; do
    cmp -s <(unzip -p "$1" "$member") <(unzip -p "$2" "$member") || return 1
  done < <(zipinfo -1 "$1")
}
