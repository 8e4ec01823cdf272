#!/usr/bin/env bash
# Checks the names in the project's own sources against .clang-tidy (the test
# command runs this), using the compile commands of the build given (default:
# build/test). Headers are checked through the sources that include them.
# Tests, benchmarks and fuzz targets are left out: their names are mostly the
# test macros'. Two files at a time, and a file passed once is not looked at
# again until it, a header or .clang-tidy changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/test}"
cd "$root"
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json; build first" >&2; exit 2; }
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
passed="$build/tidy-passed"
mkdir -p "$passed"
common=$(cat .clang-tidy $(git ls-files '*.h') | sha1sum | cut -c1-40)
todo=()
count=0
for f in $(git ls-files 'kit/*.cpp' 'door/*.cpp' 'console/*.cpp' 'wall/*.cpp'); do
  grep -q "\"file\": \"$root/$f\"" "$build/compile_commands.json" || continue
  count=$((count + 1))
  key=$( (echo "$common"; cat "$f") | sha1sum | cut -c1-40)
  [ -e "$passed/$key" ] || todo+=("$f $key")
done
failed=0
if [ ${#todo[@]} -gt 0 ]; then
  export tidy build passed
  printf '%s\n' "${todo[@]}" | xargs -P2 -L1 sh -c '
    out=$("$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option "$0" 2>&1 |
          grep -v "^[0-9]* warnings\{0,1\}\( and [0-9]* errors\{0,1\}\)\{0,1\} generated\.$")
    if [ -z "$out" ]; then touch "$passed/$1"; else printf "%s\n" "$out"; exit 1; fi' || failed=1
fi
if [ $failed = 1 ]; then
  echo "tidy: names that .clang-tidy does not allow (above)" >&2
  exit 1
fi
echo "tidy: $count files, ${#todo[@]} looked at again; names as .clang-tidy says"
