#!/usr/bin/env bash
# The launcher's rooms and the includes between them: prints one line per
# room with the rooms it includes and how often, then fails (status 1) on an
# include that points up the stack, on a circle of rooms, and on a folder
# that has no place in the stack.
#
#   scripts/launcher-rooms.sh [LAUNCHER_FOLDER]   default: launcher/ of this checkout
#
# The stack, lowest first; the files directly in launcher/ are "top", the
# stages that wire everything together. A room may include itself and the
# rooms below it.
set -euo pipefail
folder=${1:-"$(dirname "$0")/../launcher"}
ROOMS=(base encoders options outputs verdicts process script probe feed web push top)

if [ ! -d "$folder" ]; then
  echo "launcher-rooms: $folder is not a folder; give the launcher's folder" >&2
  exit 2
fi

# One "FROM TO FILE" line per include of a launcher header ("room/file.h" or
# a top file's "file.h").
arrows() {
  (cd "$folder" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort) |
    while read -r file; do
      from=top
      case $file in */*) from=${file%%/*} ;; esac
      sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$folder/$file" |
        while read -r header; do
          if [ -f "$folder/$header" ]; then
            to=top
            case $header in */*) to=${header%%/*} ;; esac
          elif [ "$from" != top ] && [ -f "$folder/$from/$header" ]; then
            to=$from  # beside the file
          else
            continue  # not the launcher's
          fi
          echo "$from $to $file $header"
        done
    done
}

rank_of() {
  local index
  for index in "${!ROOMS[@]}"; do
    if [ "${ROOMS[$index]}" = "$1" ]; then
      echo "$index"
      return
    fi
  done
  echo -1
}

lines=$(arrows)
failed=0
echo "launcher rooms, lowest first (ROOM -> ROOM(includes) ...):"
for room in "${ROOMS[@]}"; do
  targets=$(awk -v room="$room" '$1 == room && $2 != room { print $2 }' <<<"$lines" |
    sort | uniq -c | awk '{ printf " %s(%s)", $2, $1 }')
  if [ "$room" = top ] || [ -d "$folder/$room" ]; then
    echo "  $room ->${targets:- nothing}"
  fi
done

for path in "$folder"/*/; do
  room=$(basename "$path")
  if [ "$(rank_of "$room")" -lt 0 ]; then
    echo "launcher-rooms: $folder/$room has no place in the stack; add it to ROOMS in $0" >&2
    failed=1
  fi
done

while read -r from to file header; do
  [ -n "$from" ] || continue
  if [ "$(rank_of "$to")" -gt "$(rank_of "$from")" ]; then
    echo "launcher-rooms: upward: $file includes \"$header\" ($from -> $to); move what it needs down to a room below $from" >&2
    failed=1
  fi
done <<<"$lines"

# Two rooms that include each other, or a longer circle: any room reached
# again from itself through the arrows.
pairs=$(awk '$1 != $2 { print $1, $2 }' <<<"$lines" | sort -u)
for start in "${ROOMS[@]}"; do
  seen=" "
  frontier=$start
  while [ -n "$frontier" ]; do
    next=""
    for room in $frontier; do
      for to in $(awk -v room="$room" '$1 == room { print $2 }' <<<"$pairs"); do
        if [ "$to" = "$start" ]; then
          echo "launcher-rooms: circle: $start reaches itself through $room" >&2
          failed=1
          next=""
          break 3
        fi
        case $seen in *" $to "*) ;; *) seen="$seen$to " next="$next $to" ;; esac
      done
    done
    frontier=$next
  done
done

if [ "$failed" -eq 0 ]; then
  echo "launcher-rooms: every include points down the stack"
fi
exit "$failed"
