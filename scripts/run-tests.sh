#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the whole
# suite under the address and undefined-behaviour sanitizers, then the thread
# tests under the thread sanitizer. Exits non-zero when any test fails.
# Every fuzz target's saved inputs are replayed as tests of their own (label
# fuzz); scripts/run-fuzz.sh does the fuzzing itself.
#
# The tests mostly wait (on ptys, timers, the simulator), so the next stage's
# build runs beside them at the lowest priority: the tests get the processor
# whenever they want it, and the build takes what is left.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)
elapsed() { echo "   ($(( $(date +%s) - started )) s since the start)"; }
sanitizers=$([ "${VORLO_SKIP_SANITIZERS:-0}" != 1 ] && echo yes || echo no)

# -O1 with line tables only: half the compile time of -O2 -g under the
# sanitizers, and the reports still name files and lines. The test programs'
# own code at -O0, with line tables too.
sanitizer_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DVORLO_TEST_COMPILE_OPTIONS=-O0;-g1")

# build_behind FOLDER [cmake options...]: builds a folder in the background at
# the lowest priority; its output goes to FOLDER.build.log.
background=()
build_behind() {
  local folder=$1
  shift
  (nice -n 19 scripts/build.sh "$folder" "$@" > "$folder.build.log" 2>&1) &
  background=("$folder" $!)
}
# Waits for the background build; shows its output and stops when it failed.
await_build() {
  local folder=${background[0]} pid=${background[1]}
  if ! wait "$pid"; then
    cat "$folder.build.log"
    echo "The build in $folder failed."
    exit 1
  fi
  echo "   ($folder built)"
}
# Runs ctest in a build folder with the given environment and options; on a
# failure it still waits for the background build before stopping, so no
# compiler is left running.
run_tests() {
  local folder=$1
  shift
  local status=0
  (cd "$folder" && env "$@") || status=$?
  if [ "$status" != 0 ]; then
    [ ${#background[@]} -gt 0 ] && wait "${background[1]}" || true
    echo "Tests failed in $folder."
    exit "$status"
  fi
}

echo "== build =="
scripts/build.sh build -DVORLO_BUILD_TESTS=ON -DVORLO_BUILD_BENCH=OFF
elapsed

echo "== tests =="
if [ "$sanitizers" = yes ]; then
  build_behind build-asan -DVORLO_SANITIZE=ON -DVORLO_BUILD_BENCH=OFF "${sanitizer_flags[@]}"
fi
run_tests build ctest --output-on-failure -j"$jobs" --timeout 900
elapsed

if [ "$sanitizers" = yes ]; then
  echo "== tests under address and undefined-behaviour sanitizers =="
  await_build
  VORLO_TARGETS=test_usb build_behind build-tsan -DVORLO_TSAN=ON -DVORLO_BUILD_BENCH=OFF "${sanitizer_flags[@]}"
  run_tests build-asan ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs" --timeout 900
  elapsed

  echo "== thread tests under the thread sanitizer =="
  await_build
  run_tests build-tsan TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j"$jobs" --timeout 900 -L usb
  elapsed
fi
