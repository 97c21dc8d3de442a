#!/usr/bin/env bash
# The mailer of the sample network: bash examples/mailer.sh NETWORK [SYSTEM...]
#
# NETWORK holds one host tree per system (as examples/network.sh makes them).
# The mail session of each SYSTEM named (of every system when none is named)
# sends its outbound mail: every bag G0xxxNNN.MMM in the system's \MAILOUT
# goes, under its own name, into the \MAILIN of the system whose schedule.bbs
# gives net MMM and node NNN.  A bag for a system outside NETWORK stays where
# it is; so does a bag whose name the receiving \MAILIN still holds (its host
# has not yet taken the last one in), so that no mail is lost.  One line per
# bag on standard output.
set -euo pipefail
export LC_ALL=C

[ $# -ge 1 ] || { echo "usage: $0 NETWORK [SYSTEM...]" >&2; exit 2; }
network=$1
shift

# The value of a keyword of schedule.bbs, read the way KARN reads it: blanks
# removed, the last occurrence wins.
schedule_value() {
  tr -d ' \r' < "$1" | sed -n "s/^$2=//p" | tail -n 1
}

declare -A system_at
for tree in "$network"/*/; do
  tree=${tree%/}
  schedule=$tree/BBS/schedule.bbs
  [ -f "$schedule" ] || continue
  system_at["$(schedule_value "$schedule" NET)/$(schedule_value "$schedule" NODE)"]=$tree
done

senders=("$@")
[ ${#senders[@]} -gt 0 ] || for tree in "$network"/*/; do senders+=("$(basename "$tree")"); done

status=0
for sender in "${senders[@]}"; do
  tree=$network/$sender
  [ -d "$tree" ] || { echo "no system $sender in $network" >&2; exit 2; }
  [ -d "$tree/MAILOUT" ] || continue
  for bag in "$tree"/MAILOUT/*; do
    name=$(basename "$bag")
    [[ -f $bag && ${name^^} =~ ^G0...([0-9]{3})\.([0-9]{3})$ ]] || continue
    address=${BASH_REMATCH[2]}/${BASH_REMATCH[1]}
    to=${system_at[$address]:-}
    from=$(basename "$tree")
    if [ -z "$to" ]; then
      echo "$from: $name for $address stays in MAILOUT: no such system here"
    elif [ -e "$to/MAILIN/$name" ]; then
      echo "$from: $name for $address stays in MAILOUT: $(basename "$to") still holds its last $name"
      status=1
    else
      mkdir -p "$to/MAILIN"
      mv "$bag" "$to/MAILIN/$name"
      echo "$from: $name to $(basename "$to") ($address)"
    fi
  done
done
exit $status
