#!/usr/bin/env bash
# The soak run: the real door in a Release build under a scripted caller that
# picks menu answers, answers prompts at random and sends line noise, for a
# bounded time. Prints steps, bytes each way and the door's resident memory at
# the start and the end; exits non-zero if the door died, hung, grew or ended
# badly. Usage: bench/soak.sh [seconds (default 600)] [build-folder (default
# build-bench beside the source)]. The test command runs it for 30 seconds.
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
build="${2:-$src/build-bench}"

bash "$src/scripts/setup.sh"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEX_TESTS=OFF -DLEX_BENCH=ON >/dev/null
ninja -C "$build" -j2 soak_tool lexorium
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/soak_tool" --seconds "$seconds"
