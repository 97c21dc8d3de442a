#!/usr/bin/env bash
# The tree's static checks: every C++ file formatted as .clang-format says,
# clang-tidy's fault-finding checks (.clang-tidy) clean over src/, and every
# shell script clean under shellcheck.  Run by scripts/test.sh after the
# plain build, whose compile_commands.json clang-tidy reads.
#   bash scripts/lint.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
failed=0

mapfile -t cxx < <(find src tests bench -name '*.cc' -o -name '*.h' | sort)
echo "=== clang-format: ${#cxx[@]} files"
clang-format --dry-run -Werror "${cxx[@]}" || failed=1

mapfile -t scripts < <({ find scripts tests examples packaging -name '*.sh'; echo .ci/run;
                         grep -rlE "^#!.*(ba)?sh" packaging src 2>/dev/null || true; } | sort -u)
echo "=== shellcheck: ${#scripts[@]} scripts"
shellcheck -x "${scripts[@]}" || failed=1

echo "=== clang-tidy: src/"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure $build first" >&2
  failed=1
elif ! run-clang-tidy -quiet -p "$build" -j "$jobs" "$PWD/src/" >"$build/clang-tidy.log" 2>&1; then
  grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u || cat "$build/clang-tidy.log"
  failed=1
fi

[ "$failed" = 0 ] && echo "=== static checks clean"
exit "$failed"
