#!/usr/bin/env bash
# Builds the door and starts it in local mode on the bundled sample board.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEX_TESTS=OFF >/dev/null
ninja -C "$root/build/release" lexorium
cd "$root/examples"
exec "$root/build/release/lexorium" door.cfg local "$@"
