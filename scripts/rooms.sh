#!/usr/bin/env bash
# Prints which room includes which (with how many includes) and exits 1 when
# an include points upwards. The rooms and their order are the ones the build
# uses: LEX_ROOMS in CMakeLists.txt, top to bottom.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mapfile -t rooms < <(sed -n '/^set(LEX_ROOMS/,/)/p' CMakeLists.txt | grep -o '[a-z_]*:[a-z/_]*' | cut -d: -f2)
[ ${#rooms[@]} -gt 0 ] || { echo "rooms.sh: no LEX_ROOMS in CMakeLists.txt" >&2; exit 2; }
declare -A level
for i in "${!rooms[@]}"; do level[${rooms[$i]}]=$i; done

upward=0
edges=$(
  for room in "${rooms[@]}"; do
    for file in "$room"/*.h "$room"/*.cpp; do
      [ -e "$file" ] || continue
      grep -o '^#include "[^"]*"' "$file" | sed 's/^#include "\(.*\)"/\1/' | while read -r inc; do
        target=$(dirname "$inc")
        [ -n "${level[$target]+x}" ] || continue  # not a room (a test helper, a system header)
        [ "$target" = "$room" ] && continue
        echo "$room -> $target $file"
      done
    done
  done
)
echo "Room includes (from -> to: count); rooms top to bottom: ${rooms[*]}"
if [ -n "$edges" ]; then
  echo "$edges" | awk '{print $1, $2, $3}' | sort | uniq -c | awk '{printf "  %-22s -> %-22s %3d\n", $2, $4, $1}'
fi
while read -r from _ to file; do
  [ -n "$from" ] || continue
  if [ "${level[$to]}" -lt "${level[$from]}" ]; then
    echo "upward: $file includes a header of $to, which is above $from" >&2
    upward=1
  fi
done <<<"$edges"
# The wall is built on the kit's public interface only, as a door elsewhere would be.
if private=$(grep -Hn '^#include "' wall/*.h wall/*.cpp | grep -v '#include "\(lexorium\|wall\)/'); then
  echo "wall/ includes beyond the kit's public header (lexorium/doorkit.h):" >&2
  echo "$private" >&2
  upward=1
fi
exit $upward
