#!/usr/bin/env bash
# Builds KARN and runs every test: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages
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
done
echo "=== all tests passed"
