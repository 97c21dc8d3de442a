#!/usr/bin/env bash
# Makes a runnable copy of the sample network: bash examples/network.sh DEST
#
# Each system's host tree is copied to DEST/<system>.  The host's binary files
# are kept here as readable descriptions and written in the copy:
#   NAME.CTL.txt        -> NAME.CTL, the records of MESSAGE.CTL or GCONSOL.CTL
#   NAME.members/       -> NAME, a bag (zip archive) holding those files
# and every system gets its empty \MAILIN.  The descriptions are not copied.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
systems=(sponsor hub leaf1 leaf2)

[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
dest=$1

# Little-endian 16-bit word.
# The format is built from the value and passed as the argument of %b, so
# that nothing but the escape reaches printf's format.
word() {
  local v=$(($1 & 0xFFFF))
  printf '%b' "\\x$(printf %02x $((v & 0xFF)))\\x$(printf %02x $((v >> 8)))"
}
byte() { printf '%b' "\\x$(printf %02x $(($1 & 0xFF)))"; }
zeros() { if [ "$1" -gt 0 ]; then head -c "$1" /dev/zero; fi; }
# A text field of `width` bytes: the text (at most width - 1 bytes) and NULs.
field() {
  local text=${1:0:$(($2 - 1))}
  printf '%s' "$text"
  zeros $(($2 - ${#text}))
}

# One description line after another; '#' lines and empty lines are comments.
records() { grep -v -e '^#' -e '^[[:space:]]*$' "$1" || true; }

# MESSAGE.CTL: Status|Number|From|To|Subject|Date|Time|DayOfWeek|Attribute|Flags
message_ctl() {
  local status number from to subject date time dow attribute flags
  records "$1" | while IFS='|' read -r status number from to subject date time dow attribute flags; do
    byte "$status"; word "$number"
    field "$from" 31; field "$to" 31; field "$subject" 31
    field "$date" 9; zeros 2; field "$time" 6
    byte "$dow"; zeros 4; byte "$attribute"; byte "$flags"; zeros 8
  done
}

# GCONSOL.CTL: Net Node ConfMajor ConfMinor DayStamp
gconsol_ctl() {
  local net node major minor stamp
  records "$1" | while read -r net node major minor stamp; do
    word "$net"; word "$node"; word "$major"; word "$minor"; word "$stamp"
  done
}

mkdir -p "$dest"
for system in "${systems[@]}"; do
  target=$dest/$system
  if [ -e "$target" ]; then
    echo "$target exists already" >&2
    exit 1
  fi
  cp -R "$here/$system" "$target"
  mkdir -p "$target/MAILIN"
  while IFS= read -r -d '' description; do
    case $(basename "$description") in
      MESSAGE.CTL.txt) message_ctl "$description" > "${description%.txt}" ;;
      GCONSOL.CTL.txt) gconsol_ctl "$description" > "${description%.txt}" ;;
      *) echo "unknown description $description" >&2; exit 1 ;;
    esac
    rm "$description"
  done < <(find "$target" -name '*.CTL.txt' -print0)
  while IFS= read -r -d '' members; do
    (cd "$members" && zip -q -X -D "../$(basename "${members%.members}")" ./*)
    rm -r "$members"
  done < <(find "$target" -type d -name '*.members' -print0)
done
