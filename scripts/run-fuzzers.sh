#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a set time each, starting from the seed corpus in fuzz/corpus and
# the shared dictionary. New inputs go to BUILD_DIR/corpus, crashes to BUILD_DIR/findings; the seed
# corpus in the repository is only read. Prints executions and findings per fuzzer; fails when any
# fuzzer found something.
set -uo pipefail
build_dir=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

shopt -s nullglob
fuzzers=("$build_dir"/fuzz/fuzz_*)
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzzers in $build_dir/fuzz (make fuzz-build)" >&2
  exit 1
fi

summary=()
failed=0
for fuzzer in "${fuzzers[@]}"; do
  name=${fuzzer##*/fuzz_}
  work="$build_dir/corpus/$name"
  findings="$build_dir/findings/$name"
  log="$build_dir/logs/$name.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  before=$(find "$findings" -type f | wc -l)
  echo "== $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$root/fuzz/kovrel.dict" -artifact_prefix="$findings/" \
    "$work" "$root/fuzz/corpus/$name" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(( $(find "$findings" -type f | wc -l) - before ))
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "run-fuzzers: $name failed (exit $status); last lines of $log:" >&2
    grep -E 'ERROR|finding in|SUMMARY|Test unit written' "$log" | tail -n 8 >&2
  fi
  summary+=("$(printf '%-22s %12s runs %8s exec/s %4s findings' "$name" "${runs:-?}" "${rate:-?}" "$found")")
done

echo "== fuzzing summary (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit $failed
