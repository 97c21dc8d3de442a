#!/usr/bin/env bash
# Every manual page in man/ renders without a warning: groff with every
# warning on (for a terminal, where the box characters of karn-files(5)
# are drawn), mandoc's lint, and man -l on the compressed page the build
# installs.
#
#   manpages_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source=$1 binary=$2
failures=0
pages=0
for page in "$source"/man/*.[1-8]; do
  name=$(basename "$page")
  pages=$((pages + 1))
  out=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || true
  [ -z "$out" ] || { echo "FAIL: groff on $name:" >&2; echo "$out" >&2; failures=$((failures + 1)); }
  out=$(mandoc -Tlint "$page" 2>&1) || { [ -n "$out" ] || out="mandoc ended with $?"; }
  [ -z "$out" ] || { echo "FAIL: mandoc on $name:" >&2; echo "$out" >&2; failures=$((failures + 1)); }
  out=$(MANWIDTH=80 man -l "$binary/man/$name.gz" 2>&1 >/dev/null) || out="man -l ended with an error. $out"
  [ -z "$out" ] || { echo "FAIL: man -l on $name.gz:" >&2; echo "$out" >&2; failures=$((failures + 1)); }
done
[ "$pages" -ge 2 ] || { echo "FAIL: only $pages pages in man/" >&2; exit 1; }
[ "$failures" = 0 ] || exit 1
echo "$pages manual pages render without warnings"
