#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, with the address and
# undefined-behaviour sanitizers) and runs each one for SECONDS (default 60)
# on a copy of its seed corpus fuzz/corpus/<target>/:
#   scripts/run-fuzz.sh [SECONDS]
# Prints one line per target. Exits non-zero when a target does not build,
# crashes, breaks one of its checks, hangs (10 s on one input) or needs more
# than 2 GB; the input that did it is kept in build-fuzz/crashes/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
vorlo_install clang libclang-rt-14-dev

seconds=${1:-60}
folder=${VORLO_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

# Debug keeps Qt's own bounds checks (Q_ASSERT in QByteArray::operator[] and
# the like) switched on; -O1 keeps the runs fast enough.
cmake -S "$here" -B "$folder" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" \
  -DVORLO_FUZZ=ON -DVORLO_BUILD_TESTS=OFF -DVORLO_BUILD_BENCH=OFF > "$folder.configure.log" 2>&1 \
  || { cat "$folder.configure.log"; exit 1; }

targets=()
for corpus in fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done

status=0
built=()
start=$(date +%s)
# One target at a time, so a library that does not build only costs the targets that need it.
for target in "${targets[@]}"; do
  if cmake --build "$folder" --target "$target" -j"$jobs" > "$folder/$target.build.log" 2>&1; then
    built+=("$target")
  else
    grep -E "error|Error" "$folder/$target.build.log" | head -20 || true
    printf '%-18s FAILED to build (see %s)\n' "$target" "$folder/$target.build.log"
    status=1
  fi
done
echo "fuzz build: $(($(date +%s) - start)) s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$folder/crashes"
export UBSAN_OPTIONS=print_stacktrace=1
for target in "${built[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  seeds=$(find "$work/$target/corpus" -type f | wc -l)
  log="$work/$target/log"
  if "$folder/fuzz/$target" "$work/$target/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" > "$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    grown=$(find "$work/$target/corpus" -type f | wc -l)
    printf '%-18s ok      %9s runs  %6s exec/s  corpus %d -> %d\n' "$target" "$runs" "$speed" "$seeds" "$grown"
  else
    code=$?
    printf '%-18s FAILED  (libFuzzer exit %d)\n' "$target" "$code"
    { grep -E -A1 "check failed" "$log" || true; } | head -2 | cut -c1-300 | sed 's/^/    /'
    { grep -E "ERROR: |ASSERT|runtime error|SUMMARY" "$log" || true; } | head -4 | sed 's/^/    /'
    { grep -E "^ +#[0-9]+ " "$log" || true; } \
      | { grep -v -E "libFuzzer|fuzzer::|libc\.so|nptl/|sysdeps/|stdlib/|__sanitizer|qt_assert|QMessageLogger|qAbort|CheckFailed" || true; } \
      | head -12 | sed 's/^/    /'
    for artifact in "$work/$target/artifacts"/*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$folder/crashes/$target-$(basename "$artifact")"
      echo "    input: $folder/crashes/$target-$(basename "$artifact") ($(stat -c %s "$artifact") bytes)"
    done
    status=1
  fi
done
exit $status
