#!/usr/bin/env bash
# The Debian package: cpack makes karn_VERSION_ARCH.deb; it holds the
# programs, a manual page for each, the documentation, the sample network
# and the example units; and the programs unpacked from it run the sample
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

cpack --config "$binary/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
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
holds $doc/default/karn
for unit in "$source"/packaging/systemd/*; do holds "$doc/systemd/$(basename "$unit")"; done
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
