#!/usr/bin/env bash
# Builds an optimised build and runs every benchmark in bench/, printing their
# figures. Exits non-zero when a benchmark fails.
#
#   scripts/run-bench.sh --quick
# runs each one once with its shortest setting that still goes through all it
# measures (seconds, not minutes), in the normal build folder: a check that
# every benchmark still works, not figures to read.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

if [ "${1:-}" = --quick ]; then
  folder=build
  export VORLO_BENCH_QUICK=1
  # Google Benchmark's programs: one short round of each case.
  export BENCHMARK_MIN_TIME=0.001
  VORLO_TARGETS=bench/all scripts/build.sh "$folder" -DVORLO_BUILD_BENCH=ON
else
  folder=build-bench
  # The benchmarks and what they need: the tests themselves are not built.
  VORLO_TARGETS=bench/all scripts/build.sh "$folder" -DCMAKE_BUILD_TYPE=Release -DVORLO_BUILD_TESTS=ON -DVORLO_BUILD_BENCH=ON
fi
failed=()
for bench in "$folder"/bench/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench") =="
  started=$(date +%s)
  "$bench" || failed+=("$(basename "$bench")")
  [ -n "${VORLO_BENCH_QUICK:-}" ] && echo "   ($(( $(date +%s) - started )) s)"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
