#!/usr/bin/env bash
# Every board recipe in examples/recipes is read in its board's own format
# (HJSON for ENiGMA, with the hjson package from the npm registry), shown in
# the README as it stands, and its command line taken by the door itself:
# started in an empty folder, it gets as far as looking for door.cfg, so no
# word in it is unknown or malformed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
door="$build/lexorium"
recipes="$root/examples/recipes"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The README shows each recipe file whole, indented as a code block.
readme="$(cat "$root/README.md")"
for file in "$recipes"/*; do
  block="$(sed 's/^/    /; s/^    $//' "$file")"
  grep -qF -- "$block" <<<"$readme" || fail "README does not show $(basename "$file") as it stands"
done

# The door started as a recipe says, with the board's placeholders filled in as the board would.
try_command() {
  local recipe="$1"; shift
  local program="$1"; shift
  case "$program" in
    lexorium | /bbs/doors/lexorium/lexorium) ;;
    *) fail "$recipe runs $program, which the install does not put where the README says" ;;
  esac
  local words=()
  for word in "$@"; do
    case "$word" in
      ROWS:*) word="ROWS:24" ;;
    esac
    words+=("$word")
  done
  mkdir -p "$tmp/empty"
  local out
  out="$(cd "$tmp/empty" && DOOR_CONSOLE=none DOOR_LOG=/dev/null "$door" "${words[@]}" 2>&1 </dev/null)" ||
    fail "$recipe: exit $?"
  grep -qE "^Configuration file \( DOOR.CFG +\) not found!" <<<"$out" ||
    fail "$recipe: the door refused the command line ${words[*]}: $out"
  [ -z "$(ls -A "$tmp/empty")" ] || fail "$recipe: the door left $(ls -A "$tmp/empty")"
}

entries=()
menus=()
for file in "$recipes"/*.hjson; do
  name="$(basename "$file")"
  parsed="$(node "$root/tests/install/read_recipe.js" "$file" "$root")" || fail "$name is not what ENiGMA reads"
  while IFS= read -r line; do
    case "$line" in
      "entry "*) entries+=("${line#entry }") ;;
      "menu "*) menus+=("${line#menu }") ;;
      "cwd "*) [ "${line#cwd }" = /bbs/doors/lexorium ] || fail "$name runs the door in ${line#cwd }" ;;
      "encoding "*) encoding="${line#encoding }" ;;
      "command "*)
        IFS=$'\t' read -r -a command <<<"${line#command }"
        # The board converts to and from UTF-8 only for a door that takes UTF-8.
        if [ "$encoding" = utf8 ]; then
          printf '%s\n' "${command[@]}" | grep -q '^LINE:.*,utf8$' || fail "$name: encoding utf8 without ,utf8"
        fi
        printf '%s\n' "${command[@]}" | grep -qx 'ROWS:{termHeight}' || fail "$name: no ROWS:{termHeight}"
        try_command "$name" "${command[@]}"
        ;;
    esac
  done <<<"$parsed"
done
for menu in "${menus[@]}"; do
  printf '%s\n' "${entries[@]}" | grep -qx "$menu" || fail "the Doors menu opens $menu, which no recipe defines"
done

for file in "$recipes"/*.txt; do
  while IFS= read -r line; do
    case "$line" in "" | "#"*) continue ;; esac
    read -r -a command <<<"$line"
    try_command "$(basename "$file")" "${command[@]}"
  done <"$file"
done
echo "recipes: ok"
