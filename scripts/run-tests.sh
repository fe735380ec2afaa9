#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the whole
# suite under the address and undefined-behaviour sanitizers, then the thread
# tests under the thread sanitizer. Exits non-zero when any test fails.
# Every fuzz target's saved inputs are replayed as tests of their own (label
# fuzz); scripts/run-fuzz.sh does the fuzzing itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)
elapsed() { echo "   ($(( $(date +%s) - started )) s since the start)"; }

echo "== build =="
scripts/build.sh build -DVORLO_BUILD_BENCH=OFF
elapsed
echo "== tests =="
(cd build && ctest --output-on-failure -j"$jobs" --timeout 900)
elapsed

if [ "${VORLO_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== tests under address and undefined-behaviour sanitizers =="
  # -O1 with line tables only: half the compile time of -O2 -g under the
  # sanitizers, and the reports still name files and lines.
  # The test programs' own code at -O0, with line tables too.
  sanitizer_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                   "-DVORLO_TEST_COMPILE_OPTIONS=-O0;-g1")
  scripts/build.sh build-asan -DVORLO_SANITIZE=ON -DVORLO_BUILD_BENCH=OFF "${sanitizer_flags[@]}"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j"$jobs" --timeout 900)
  elapsed

  echo "== thread tests under the thread sanitizer =="
  VORLO_TARGETS=test_usb scripts/build.sh build-tsan -DVORLO_TSAN=ON -DVORLO_BUILD_BENCH=OFF "${sanitizer_flags[@]}"
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest --output-on-failure -j"$jobs" --timeout 900 -L usb)
  elapsed
fi
