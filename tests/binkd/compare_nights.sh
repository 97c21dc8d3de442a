# shellcheck shell=bash
# compare_trees COPY BINKD: whether the demo directories of two nights hold
# the same files for every system and the same pictures.  A bag (a ZIP
# archive, G0*) is compared by its members' names and bytes, since the dates
# inside differ from night to night; every other file byte for byte.  binkd's
# own directory (binkd/) is not a system's.  Prints each difference.
compare_trees() {
  local copy=$1 binkd=$2 differences=0 path
  local -a files
  mapfile -t files < <(
    { (cd "$copy" && find . -path ./binkd -prune -o -type f -print)
      (cd "$binkd" && find . -path ./binkd -prune -o -type f -print); } | LC_ALL=C sort -u)
  [ "${#files[@]}" -gt 0 ] || { echo "no files in $copy or $binkd"; return 1; }
  for path in "${files[@]}"; do
    if [ ! -f "$copy/$path" ] || [ ! -f "$binkd/$path" ]; then
      echo "${path#./}: only in $([ -f "$copy/$path" ] && echo the copy night || echo the binkd night)"
      differences=$((differences + 1))
    elif [[ ${path##*/} == [Gg]0* ]]; then
      if ! same_members "$copy/$path" "$binkd/$path"; then
        echo "${path#./}: the bags hold different members"
        differences=$((differences + 1))
      fi
    elif ! cmp -s "$copy/$path" "$binkd/$path"; then
      echo "${path#./}: differs"
      differences=$((differences + 1))
    fi
  done
  [ "$differences" -eq 0 ]
}

# same_members BAG BAG: the same member names in the same order, each with
# the same bytes.
same_members() {
  local names member
  names=$(unzip -Z1 "$1") || return 1
  [ "$names" = "$(unzip -Z1 "$2")" ] || return 1
  while IFS= read -r member; do
    cmp -s <(unzip -p "$1" "$member") <(unzip -p "$2" "$member") || return 1
  done <<< "$names"
}
