#!/usr/bin/env bash
# Prints which room includes which (with how many includes) and exits 1 when
# an include is relative, or names a room the including room does not list.
# The rooms, their order and their lists are the ones the build uses:
# LEX_ROOMS in CMakeLists.txt, top to bottom, each as name:folder:listed,...
# With --quiet (as the build runs it), prints only what it refuses.
set -euo pipefail
quiet=0
[ "${1:-}" = "--quiet" ] && quiet=1
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mapfile -t entries < <(sed -n '/^set(LEX_ROOMS/,/)/p' CMakeLists.txt | grep -o '[a-z_]*:[a-z/_]*:[a-z/_,]*')
[ ${#entries[@]} -gt 0 ] || { echo "rooms.sh: no LEX_ROOMS in CMakeLists.txt" >&2; exit 2; }
rooms=()
declare -A level listed
for i in "${!entries[@]}"; do
  IFS=: read -r _ dir list <<<"${entries[$i]}"
  rooms+=("$dir")
  level[$dir]=$i
  listed[$dir]=" ${list//,/ } "
done

bad=0
for room in "${rooms[@]}"; do
  for other in ${listed[$room]}; do
    if [ -z "${level[$other]+x}" ] || [ "${level[$other]}" -le "${level[$room]}" ]; then
      echo "rooms: $room lists $other, which is not a room below it" >&2
      bad=1
    fi
  done
done

edges=$(
  for room in "${rooms[@]}"; do
    for file in "$room"/*.h "$room"/*.cpp; do
      [ -e "$file" ] || continue
      grep -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$file" | sed 's/.*"\(.*\)"/\1/' | while read -r inc; do
        echo "$room $inc $file"
      done
    done
  done
)
counts=""
while read -r from inc file; do
  [ -n "$from" ] || continue
  target=$(dirname "$inc")
  relative=0
  case "/$inc" in */../* | */./*) relative=1 ;; esac
  # A bare name, or one found beside the file and not from the top: relative too.
  if [ "$target" = "." ] || { [ -e "$(dirname "$file")/$inc" ] && [ ! -e "$inc" ]; }; then relative=1; fi
  if [ $relative = 1 ]; then
    echo "relative: $file includes \"$inc\"; name the header from the top of the tree" >&2
    bad=1
    continue
  fi
  [ -n "${level[$target]+x}" ] || continue  # not a room (a test helper, a system header)
  [ "$target" = "$from" ] && continue
  counts+="$from $target"$'\n'
  if [[ "${listed[$from]}" != *" $target "* ]]; then
    echo "unlisted: $file includes \"$inc\", but $from does not list $target" >&2
    bad=1
  fi
done <<<"$edges"
# The wall is built on the kit's public interface only, as a door elsewhere would be.
if private=$(grep -Hn '^#include "' wall/*.h wall/*.cpp | grep -v '#include "\(lexorium\|wall\)/'); then
  echo "wall/ includes beyond the kit's public header (lexorium/doorkit.h):" >&2
  echo "$private" >&2
  bad=1
fi
if [ $quiet = 0 ]; then
  echo "Room includes (from -> to: count); rooms top to bottom: ${rooms[*]}"
  printf '%s' "$counts" | sort | uniq -c | awk '{printf "  %-22s -> %-22s %3d\n", $2, $3, $1}'
fi
exit $bad
