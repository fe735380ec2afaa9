#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh FOLDER [cmake options...]
# VORLO_TARGETS="a b" builds only those targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
shift
jobs=$(nproc 2>/dev/null || echo 2)
# Ninja for a new folder (it overlaps the folders' builds better); a folder
# keeps the generator it was configured with.
generator=()
if [ ! -f "$folder/CMakeCache.txt" ] && command -v ninja > /dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$here" -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$folder.configure.log" 2>&1 \
  || { cat "$folder.configure.log"; exit 1; }
targets=()
for t in ${VORLO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$folder" -j"$jobs" "${targets[@]}"
