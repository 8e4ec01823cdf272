#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, printing every figure
# with the machine's load. Usage: bench/run.sh [build-folder] (default build-bench
# beside the source). Takes about ten minutes; nothing here asserts a speed.
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$src/build-bench}"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEX_TESTS=OFF -DLEX_BENCH=ON >/dev/null
ninja -C "$build" -j2 console_bench render_bench serial_bench door_session_tool show_file_tool lexorium

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg)"
for bench in console_bench render_bench serial_bench; do
  "$build/$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
done
"$build/show_file_tool" all --runs 5
"$build/door_session_tool" all --runs 3
echo "== done, load: $(cut -d' ' -f1-3 /proc/loadavg)"
