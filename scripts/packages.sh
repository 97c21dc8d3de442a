# shellcheck shell=bash
# The Debian packages that building and testing KARN need.  Sourced by the
# other scripts: installs what is missing when run as root, otherwise names
# the one command that installs it.
karn_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  command -v make >/dev/null || missing+=(make)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  pkg-config --exists libzip 2>/dev/null || missing+=(libzip-dev)
  ls /usr/lib/*/faketime/libfaketime.so.1 >/dev/null 2>&1 || missing+=(faketime)
  command -v zip >/dev/null || missing+=(zip)
  command -v unzip >/dev/null || missing+=(unzip)
  echo "${missing[@]:-}"
}

# What the tests, the package and the static checks need beyond the build.
karn_test_packages() {
  local missing=()
  # The night on a small ext2 that fills up (skipped where it cannot be mounted).
  command -v mkfs.ext2 >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v mkfs.ext2 >/dev/null || missing+=(e2fsprogs)
  # A mount that sends no change notices, for the concurrent-writer test.
  command -v bindfs >/dev/null || missing+=(bindfs)
  # The Debian package and the checks of the manual pages and the units.
  command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
  command -v groff >/dev/null || missing+=(groff-base)
  command -v mandoc >/dev/null || missing+=(mandoc)
  command -v man >/dev/null || missing+=(man-db)
  command -v lintian >/dev/null || missing+=(lintian)
  # The static checks of scripts/lint.sh.
  command -v clang-format >/dev/null || missing+=(clang-format)
  command -v run-clang-tidy >/dev/null || missing+=(clang-tidy)
  command -v shellcheck >/dev/null || missing+=(shellcheck)
  echo "${missing[@]:-}"
}

# apt_install PACKAGES...: installs them quietly, refreshing the package
# lists once when the first try fails.
apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" >/dev/null ||
    { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" >/dev/null; }
}

# ensure_packages build|tests: what the build needs (the demo), with "tests" also
# what the tests and the package need.
ensure_packages() {
  local missing
  missing=$(karn_packages)
  if [ "${1:-}" = tests ]; then
    local more
    more=$(karn_test_packages)
    [ -n "$more" ] && missing="${missing:+$missing }$more"
  fi
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: $missing"
    # shellcheck disable=SC2086
    apt_install $missing
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y $missing"
    exit 1
  fi
}

# What the tests of karnmap use beyond the build: xmllint checks that the
# pictures are well-formed XML, chromium loads the HTML page.  The tests
# that need them are skipped where they are missing, so only the test
# script asks for them.
karnmap_test_packages() {
  local missing=()
  command -v xmllint >/dev/null || missing+=(libxml2-utils)
  command -v chromium >/dev/null || missing+=(chromium)
  echo "${missing[@]:-}"
}

ensure_karnmap_test_packages() {
  local missing
  missing=$(karnmap_test_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: $missing"
    # shellcheck disable=SC2086
    apt_install $missing || echo "Could not install $missing; the tests that need it are skipped."
  else
    echo "The karnmap tests that need $missing are skipped; install it with:"
    echo "  sudo apt-get install -y $missing"
  fi
}

# binkd, the mailer of the night over binkd (demo.sh --binkd and the tests
# of karn-binkd).  The tests that need it are skipped where it is missing.
# Debian puts it into /usr/sbin, which a user's PATH may lack.
binkd_program() {
  command -v binkd 2>/dev/null || { [ -x /usr/sbin/binkd ] && echo /usr/sbin/binkd; } || true
}

ensure_binkd() {
  [ -n "$(binkd_program)" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: binkd"
    apt_install binkd || echo "Could not install binkd; the tests that need it are skipped."
  else
    echo "The tests that need binkd are skipped; install it with:"
    echo "  sudo apt-get install -y binkd"
  fi
}
