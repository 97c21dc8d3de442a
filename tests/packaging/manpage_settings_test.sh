#!/usr/bin/env bash
# karn(1) names every environment setting and every exit code that
# `karn --help` and the README name, so the three cannot drift apart.
#
#   manpage_settings_test.sh KARN README MANPAGE
set -euo pipefail
karn=$1 readme=$2 page=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# ---- what karn --help and the README name ---------------------------------
help=$("$karn" --help | tr -d '\r')
# The paragraph from the line that begins with TITLE to the next empty line,
# as one line.
paragraph() { awk -v title="$1" 'index($0, title) == 1 { on = 1 } on && /^$/ { exit } on' | tr '\n' ' '; }
help_environment=$(paragraph "Environment:" <<<"$help" | sed 's/Exit codes:.*//')
help_codes=$(paragraph "Exit codes:" <<<"$help" | sed 's/^Exit codes://')
settings=$(grep -oE '\b[A-Z][A-Z0-9]*(_[A-Z0-9]+)*\b' <<<"$help_environment" | grep -E '^[A-Z].' || true)
# "0 done, 1 COMSPEC or ZIRARU missing, ...": the number that opens each clause.
codes=$(grep -oE '(^|,) *[0-9]+ ' <<<"$help_codes" | grep -oE '[0-9]+' || true)
[ "$(wc -w <<<"$settings")" -ge 4 ] || fail "karn --help names too few settings: $settings"
[ "$(wc -w <<<"$codes")" -ge 5 ] || fail "karn --help names too few exit codes: $codes"

# A README table: the first cell of each row under the heading row HEADING.
first_cells() {
  awk -v heading="$1" '$0 == heading { on = 1; next } on && !/^\|/ { exit } on && !/^\|-/' "$readme" |
    awk -F'|' '{ print $2 }'
}
# shellcheck disable=SC2016 # the backquotes of Markdown
readme_settings=$(first_cells '| Setting | Meaning |' | grep -oE '`[A-Z][A-Z0-9_]*`' | tr -d '`' || true)
readme_codes=$(first_cells '| Code | Meaning | What to do |' | grep -oE '^ *[0-9]+ *$' | tr -d ' ' || true)
# The row "other" names DOS errors in parentheses: "(4 too many open files, 6 ...)".
other_codes=$(grep -E '^\| other \|' "$readme" | grep -oE '\([0-9][^)]*\)' | grep -oE '(\(|, )[0-9]+ ' | tr -dc '0-9\n' || true)
[ "$(wc -w <<<"$readme_settings")" -ge 5 ] || fail "the README's settings table names too few settings"
[ "$(wc -w <<<"$readme_codes")" -ge 8 ] || fail "the README's exit code table names too few codes"
[ "$(wc -w <<<"$other_codes")" -ge 1 ] || fail "the README's exit code table names no DOS error under other"

# ---- what the page says ---------------------------------------------------------
# The text of one section of the page, font changes and escapes taken out.
section() {
  awk -v name="$1" '/^\.SH / { on = ($0 == ".SH " name || $0 == ".SH \"" name "\"") ; next } on' "$page" |
    sed -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\c$//'
}
environment=$(section ENVIRONMENT)
exit_status=$(section "EXIT STATUS")
# The tags of the exit status list: the line after each .TP.
tags=$(awk '/^\.TP/ { getline; sub(/^\.B +/, ""); print }' <<<"$exit_status")
[ -n "$environment" ] || fail "karn(1) has no ENVIRONMENT section"
[ -n "$tags" ] || fail "karn(1) has no list of exit codes"

for name in $settings $readme_settings; do
  grep -qw -- "$name" <<<"$environment" || fail "karn(1) does not name the setting $name in ENVIRONMENT"
done
for code in $codes $readme_codes; do
  grep -qx -- "$code" <<<"$tags" || fail "karn(1) does not list the exit code $code in EXIT STATUS"
done
for code in $other_codes; do
  grep -qw -- "$code" <<<"$exit_status" || fail "karn(1) does not name the DOS error $code in EXIT STATUS"
done

[ "$failures" = 0 ] || exit 1
all_settings=$(sort -u <<<"$settings"$'\n'"$readme_settings" | tr '\n' ' ')
all_codes=$(sort -nu <<<"$codes"$'\n'"$readme_codes"$'\n'"$other_codes" | tr '\n' ' ')
echo "karn(1) names the settings ${all_settings% } and the exit codes ${all_codes% }"
