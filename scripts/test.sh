#!/usr/bin/env bash
# Builds KARN and runs every test: once as built for use, then the static
# checks (formatting, clang-tidy, shellcheck: scripts/lint.sh), once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests of karncmd
# (pkunzip inflates on a thread of its own) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages tests
ensure_karnmap_test_packages
ensure_binkd

jobs=$(nproc 2>/dev/null || echo 2)
for variant in build build-asan; do
  sanitize=OFF
  [ "$variant" = build-asan ] && sanitize=ON
  echo "=== $variant (sanitizers $sanitize)"
  cmake -S . -B "$variant" -DKARN_SANITIZE="$sanitize" -DKARN_WERROR=ON >/dev/null
  cmake --build "$variant" -j"$jobs"
  (cd "$variant" && ctest --output-on-failure -j"$jobs" --timeout 300)
  if [ "$variant" = build ]; then
    echo "=== static checks"
    bash scripts/lint.sh build
  fi
done
echo "=== build-tsan (ThreadSanitizer, karncmd's tests)"
cmake -S . -B build-tsan -DKARN_SANITIZE=thread -DKARN_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target karncmd_tests karncmd
# A race reported in karncmd itself fails the test that ran it: its exit
# code is TSan's, not the one the test expects.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ./karncmd_tests)
echo "=== all tests passed"
