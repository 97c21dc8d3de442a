# shellcheck shell=bash
# What the binkd tests share: checks that count failures, and a scratch
# directory removed at the end.  Sourced.
set -euo pipefail
export LC_ALL=C
failures=0
scratch=$(mktemp -d)
cleanups=()
on_exit() {
  local step
  for step in "${cleanups[@]}"; do eval "$step" || true; done
  rm -rf "$scratch"
}
trap on_exit EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

# listing DIR: its entries' names, one a line, sorted.
listing() { (cd "$1" && find . -mindepth 1 -maxdepth 1 ! -name '.*' -printf '%f\n' | sort); }

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
