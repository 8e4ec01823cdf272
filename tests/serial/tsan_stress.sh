#!/bin/sh
# Builds the serial tests with ThreadSanitizer in a folder of their own and
# runs the tests that use the machine thread (the 16 MiB echo among them).
# Usage: tests/serial/tsan_stress.sh [build-folder]
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/../build-serial-tsan}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEX_TSAN=ON -DLEX_SANITIZE=OFF
ninja -C "$build" -j2 test_serial
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/test_serial" --gtest_filter='ThreadedMachine.*'
