#!/usr/bin/env bash
# Runs fuzz targets already built in BUILD, one after another, each for
# SECONDS, and prints each run's figures (executions, coverage):
#
#   bash fuzz/run.sh BUILD SECONDS [name ...]     (every target when none is named)
#
# Each run starts from the seeds in fuzz/corpus/<name>/ and the corpus kept
# in BUILD/corpus/<name>/ by earlier runs. A finding stops with a failure;
# its input is kept in BUILD/artifacts/ and the report in BUILD/logs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
seconds="$2"
shift 2
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    base="$(basename "$src" .cpp)"
    names+=("${base%_fuzz}")
  done
fi

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

for name in "${names[@]}"; do
  corpus="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus"
  # Every run stops by itself; an input that runs 10 s or a process above
  # 2 GB is a finding too.
  options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=8192
           -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1)
  [ -f "$root/fuzz/$name.dict" ] && options+=(-dict="$root/fuzz/$name.dict")
  echo "== $name: ${seconds}s"
  status=0
  "$build/fuzz/${name}_fuzz" "${options[@]}" "$corpus" "$root/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FINDING in $name (exit $status); report: $log"
    grep -E "ERROR|fuzz check failed|runtime error|SUMMARY|Test unit written|#[0-9]+ +0x[0-9a-f]+ in " "$log" | head -40
    exit 1
  fi
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  cov="$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")"
  ft="$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$done_line")"
  corp="$(sed -nE 's/.* corp: ([0-9]+\/[0-9A-Za-z]+).*/\1/p' <<<"$done_line")"
  echo "   $name: ${runs:-?} executions (${rate:-?}/s), coverage ${cov:-?} edges, ${ft:-?} features, corpus ${corp:-?}"
done
