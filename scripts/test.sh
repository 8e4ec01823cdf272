#!/usr/bin/env bash
# Builds everything in a debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
# Rooms depend one way: no include may point upwards.
bash "$root/scripts/rooms.sh"
# One style: .clang-format's.
bash "$root/scripts/format.sh"
# The door without sanitizers as well (only the door), for the end-to-end
# cases their runtime cannot run under (a handful of descriptors); the test
# build brings it up to date.
plain="$root/build/plain"
cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEX_TESTS=OFF >/dev/null
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEX_SANITIZE=ON -DLEX_BENCH=ON \
  -DLEX_PLAIN_BUILD="$plain" >/dev/null
ninja -C "$build"
# One naming: .clang-tidy's (over the compile commands the build wrote).
bash "$root/scripts/tidy.sh" "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j2 --timeout 300

# The fuzz targets, a few seconds each, so they keep building and finding nothing.
bash "$root/scripts/fuzz.sh" 3
