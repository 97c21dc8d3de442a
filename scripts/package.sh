#!/usr/bin/env bash
# Builds the Debian package of KARN: a Release build in build-package/ with
# Debian's hardening flags, then CPack.  Prints the path of the .deb.
#
#   bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages

jobs=$(nproc 2>/dev/null || echo 2)
# The flags a Debian package is built with (stack protector, _FORTIFY_SOURCE,
# full RELRO and immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DKARN_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-package -j"$jobs"
(cd build-package && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(karn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build-package/karn_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "cpack made no $deb" >&2; exit 1; }
echo "$(pwd)/$deb"
