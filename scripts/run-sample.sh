#!/usr/bin/env bash
# Builds the door and the console and starts the door in local mode on a
# fresh copy of the bundled sample board (build/release/sample), so the
# tracked files stay as they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEX_TESTS=OFF >/dev/null
ninja -C "$root/build/release" lexorium lexorium-console
sample="$root/build/release/sample"
rm -rf "$sample"
cp -R "$root/examples" "$sample"
cd "$sample"
exec "$root/build/release/lexorium" door.cfg local "$@"
