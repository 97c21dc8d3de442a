#!/usr/bin/env bash
# The HTML page of the sample network's trees in headless Chromium: it loads
# without a message on the console, and its screenshot is not blank.  Ends
# with 77 (skipped) where Chromium is not installed or cannot run here.
#
#   html_in_chromium.sh KARNMAP SAMPLE-NET-DIR
set -uo pipefail
karnmap=$1
sample=$2
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

browser=
for candidate in chromium chromium-browser google-chrome; do
  command -v "$candidate" >/dev/null && { browser=$(command -v "$candidate"); break; }
done
[ -n "$browser" ] || skip "chromium is not installed (scripts/test.sh installs it when run as root)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The comma belongs to --window-size's value, not to the array.
# shellcheck disable=SC2054
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --window-size=1200,900)
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)

# chromium NAME ARGS...: one run with a profile of its own; its log in NAME.log.
chromium() {
  local name=$1
  shift
  timeout 120 "$browser" "${flags[@]}" --user-data-dir="$(mktemp -d -p "$work")" "$@" 2>"$work/$name.log"
}

"$karnmap" --html -o "$work/page" "$sample" || fail "karnmap ended with $?"
page=file://$work/page/karnmap.html

# Control pages: an empty one for the size of a blank screenshot, one with
# console errors to show that the log names them.
printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>blank</title></head><body></body></html>\n' >"$work/blank.html"
printf '<!DOCTYPE html>\n<html><body><script>console.error("karnmap-control"); noSuchFunction();</script></body></html>\n' >"$work/bad.html"
chromium blank --screenshot="$work/blank.png" "file://$work/blank.html" >/dev/null
[ -s "$work/blank.png" ] || skip "chromium cannot run here: $(tail -n 3 "$work/blank.log")"
chromium bad --enable-logging=stderr --v=0 --dump-dom "file://$work/bad.html" >/dev/null
grep -q 'CONSOLE.*karnmap-control' "$work/bad.log" || fail "the console of a page with errors shows nothing in the log"

chromium dom --enable-logging=stderr --v=0 --dump-dom "$page" >"$work/dom.html" || fail "chromium ended with $?"
if grep 'CONSOLE' "$work/dom.log"; then fail "the page writes on the console"; fi
[ "$(grep -o '<svg xmlns=' "$work/dom.html" | wc -l)" = 2 ] || fail "the loaded page does not hold two pictures"
grep -q 'E05/012 Sysop Chat' "$work/dom.html" || fail "the loaded page lacks its table of contents"

chromium shot --screenshot="$work/page.png" "$page" >/dev/null
[ -s "$work/page.png" ] || fail "no screenshot: $(tail -n 3 "$work/shot.log")"
[ "$(head -c 8 "$work/page.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
# A white page compresses to next to nothing; boxes, lines and text do not.
blank=$(stat -c %s "$work/blank.png")
shot=$(stat -c %s "$work/page.png")
echo "screenshot: $shot bytes, a blank page's: $blank bytes"
[ "$shot" -gt $((blank * 4)) ] || fail "the screenshot is as good as blank"
echo "the page loads without console messages and shows its pictures"
