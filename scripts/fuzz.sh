#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/<name>_fuzz.cpp) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build/fuzz, and runs
# each in turn for the given number of seconds (default 600):
#
#   bash scripts/fuzz.sh [seconds] [name ...]
#
# A finding stops the script with a failure (see fuzz/run.sh for where its
# input and report are kept). In a configured fuzz build, the target
# fuzz_run does the same for LEX_FUZZ_SECONDS each.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
build="$root/build/fuzz"

names=("$@")
targets=(fuzz_all)
[ ${#names[@]} -eq 0 ] || targets=("${names[@]/%/_fuzz}")

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DLEX_TESTS=OFF -DLEX_FUZZ=ON >/dev/null
ninja -C "$build" -j2 "${targets[@]}"
bash "$root/fuzz/run.sh" "$build" "$seconds" "${names[@]}"
