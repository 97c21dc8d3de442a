#!/usr/bin/env bash
# Builds the Debian package of KARN: a Release build in build-package/ with
# Debian's flags, then CPack.  Prints the path of the .deb.  The package's
# maintainer is whoever builds it, named by DEBEMAIL as Debian's tools name
# them ("Name <address>", or the address with the name in DEBFULLNAME).
#
#   DEBEMAIL='Jo Sysop <jo@bbs.example.org>' bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages tests

if [ -z "${DEBEMAIL:-}${EMAIL:-}" ]; then
  echo "Set DEBEMAIL to the name and address of whoever maintains this build of the package, e.g." >&2
  echo "  DEBEMAIL='Jo Sysop <jo@bbs.example.org>' bash scripts/package.sh" >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
# The flags a Debian package is built with (stack protector, _FORTIFY_SOURCE,
# full RELRO and immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Debian's flags choose the optimisation, -O2: CMake's Release flags would
# put -O3 after them, and at -O3 GCC 12 warns falsely of overlapping copies
# (-Wrestrict) inside std::string's own code.  NDEBUG stays from Release.
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DKARN_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-package -j"$jobs"
(cd build-package && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(karn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build-package/karn_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "cpack made no $deb" >&2; exit 1; }
echo "$(pwd)/$deb"
