#!/usr/bin/env bash
# The Debian package: cpack makes karn_VERSION_ARCH.deb; it holds the
# programs, a manual page for each, the documentation, the sample network,
# the night unit and timer where systemd reads them, the system user and
# the tree's root, and /etc/default/karn as a conffile; its maintainer is
# the builder's DEBEMAIL; lintian finds nothing wrong; its postinst makes
# the user and the tree; and the programs unpacked from it run the sample
# network's night exactly as the build tree's programs do.
#
#   package_test.sh SOURCE_DIR BINARY_DIR VERSION PROGRAM_DIR
set -euo pipefail
source=$1 binary=$2 version=$3 programs=$4
. "$source/tests/packaging/night.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The maintainer is whoever builds the package, as DEBEMAIL names them;
# without one cpack refuses.
maintainer='KARN package test <karn-test@bbs.example.org>'
if env -u DEBEMAIL -u EMAIL cpack --config "$binary/CPackConfig.cmake" -G DEB -B "$work/none" >"$work/cpack.log" 2>&1; then
  fail "cpack made a package without DEBEMAIL"
fi
grep -q 'set DEBEMAIL' "$work/cpack.log" || { cat "$work/cpack.log" >&2; fail "cpack does not ask for DEBEMAIL"; }
DEBEMAIL=$maintainer cpack --config "$binary/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$work/out/karn_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work/out" >&2; echo "FAIL: cpack made no $(basename "$deb")" >&2; exit 1; }

# ---- what the package holds -------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | LC_ALL=C sort >"$work/contents"
holds() { grep -qxF "$1" "$work/contents" || fail "the package lacks $1"; }
doc=/usr/share/doc/karn
holds /usr/bin/karn
holds /usr/bin/karncmd
for page in "$source"/man/*.1; do holds "/usr/share/man/man1/$(basename "$page").gz"; done
# Every program the package installs has its manual page.
while IFS= read -r program; do
  holds "/usr/share/man/man1/$(basename "$program").1.gz"
done < <(grep '^/usr/bin/.' "$work/contents")
holds $doc/README.md
holds $doc/copyright
holds $doc/changelog.gz
# Where systemd and the sysop read them; the units enabled by nothing (no
# link in /etc/systemd, no maintainer script that enables them).
for unit in "$source"/packaging/systemd/*; do holds "/lib/systemd/system/$(basename "$unit")"; done
holds /usr/lib/sysusers.d/karn.conf
holds /usr/lib/tmpfiles.d/karn.conf
holds /usr/libexec/karn/karn-night
holds /etc/default/karn
grep -q '^/etc/systemd' "$work/contents" && fail "the package enables a unit"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/default/karn ] || fail "/etc/default/karn is not the one conffile"
grep -q 'systemctl\|deb-systemd' "$work/control/postinst" && fail "the postinst enables or starts a unit"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "the maintainer is $(dpkg-deb -f "$deb" Maintainer), not DEBEMAIL's"
while IFS= read -r -d '' file; do
  holds "$doc/examples/${file#"$source/examples/"}"
done < <(find "$source/examples" -type f -print0)
grep -q libzip <(dpkg-deb -f "$deb" Depends) || fail "Depends names no libzip: $(dpkg-deb -f "$deb" Depends)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"

dpkg -x "$deb" "$work/root"
# The pages as Debian wants them: gzip -9n, so no file name and no time
# stamp in the header; the text is the page of man/.
for page in "$source"/man/*.1; do
  packed=$work/root/usr/share/man/man1/$(basename "$page").gz
  [ -f "$packed" ] || continue
  header=$(od -An -tu1 -N10 "$packed" | tr -s ' ')
  read -r id1 id2 _ flags t1 t2 t3 t4 xfl _ <<<"$header"
  [ "$id1 $id2" = "31 139" ] || fail "$(basename "$packed") is not gzip"
  [ $((flags & 8)) = 0 ] || fail "$(basename "$packed") keeps a file name"
  [ "$t1$t2$t3$t4" = 0000 ] || fail "$(basename "$packed") keeps a time stamp"
  [ "$xfl" = 2 ] || fail "$(basename "$packed") is not packed with -9"
  cmp -s <(zcat "$packed") "$page" || fail "$(basename "$packed") is not man/$(basename "$page")"
done
cmp -s "$work/root$doc/copyright" "$source/packaging/copyright" || fail "the copyright file differs"
# The licence: machine-readable, naming the MIT licence (Expat) with the
# text of LICENSE, which grants redistribution.
copyright=$work/root$doc/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no MIT (Expat) licence"
grep -qi 'all rights reserved' "$copyright" && fail "the copyright file reserves every right"
cmp -s <(sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed 's/^ //; s/^\.$//') \
  <(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE") ||
  fail "the copyright file's licence is not the text of LICENSE"
zcat "$work/root$doc/changelog.gz" | grep -qF -- " -- $maintainer  " || fail "the changelog is not signed by the maintainer"

# lintian: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian complains"; }
fi

# The postinst, run on the unpacked package as dpkg runs it for another
# root: the user karn and the tree's root /srv/bbs are made.
if [ "$(id -u)" = 0 ] && command -v systemd-sysusers >/dev/null && command -v systemd-tmpfiles >/dev/null; then
  dpkg -x "$deb" "$work/installed"
  mkdir -p "$work/installed/etc"
  DPKG_ROOT=$work/installed sh "$work/control/postinst" configure >"$work/postinst.log" 2>&1 ||
    { cat "$work/postinst.log" >&2; fail "the postinst ended with $?"; }
  uid=$(awk -F: '$1 == "karn" { print $3 ":" $4 }' "$work/installed/etc/passwd" 2>/dev/null)
  [ -n "$uid" ] || fail "the postinst made no user karn"
  [ "$(stat -c '%u:%g %a' "$work/installed/srv/bbs" 2>&1)" = "$uid 775" ] ||
    fail "the postinst made /srv/bbs as $(stat -c '%u:%g %a' "$work/installed/srv/bbs" 2>&1)"
else
  echo "skipped: the postinst (needs root, systemd-sysusers and systemd-tmpfiles)"
fi

# ---- the night, with the packaged programs and with the build tree's ------
if [ ! -x "$work/root/usr/bin/karn" ] || [ ! -x "$work/root/usr/bin/karncmd" ]; then
  echo "FAIL: the unpacked programs are missing" >&2
  exit 1
fi
# Each night with its own copy of the sample network and its scripts.
run_night "$work/root$doc/examples" "$work/root/usr/bin" "$work/night" "$work/console.deb"
mv "$work/night" "$work/tree.deb"
run_night "$source/examples" "$programs" "$work/night" "$work/console.build"
mv "$work/night" "$work/tree.build"

# The night must have done its work, or the comparison proves nothing.
[ "$(grep -c '^=== exit 0$' "$work/console.build")" = 6 ] ||
  { cat "$work/console.build" >&2; fail "not every run of the night ended with 0"; }
ls "$work/tree.build/leaf1/KARNIN" >/dev/null 2>&1 || fail "DIST did not run at leaf1"
cmp -s "$work/tree.build/leaf1/ECHO/E05012/ROZURU/00001.MES" "$source/examples/leaf1/ECHO/E05012/ROZURU/00001.MES" &&
  fail "no Karn was posted at leaf1"

cmp "$work/console.deb" "$work/console.build" ||
  { diff "$work/console.deb" "$work/console.build" >&2 || true; fail "the consoles differ"; }
same_trees "$work/tree.deb" "$work/tree.build" || fail "the trees differ"

[ "$failures" = 0 ] || exit 1
echo "$(basename "$deb"): $(wc -l <"$work/contents") paths; the night runs the same with the packaged programs"
