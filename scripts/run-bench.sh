#!/usr/bin/env bash
# Builds an optimised build and runs every benchmark in bench/, printing their figures.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DVORLO_BUILD_TESTS=OFF -DVORLO_BUILD_BENCH=ON
status=0
for bench in build-bench/bench/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench") =="
  "$bench" || status=1
done
exit $status
