#!/usr/bin/env bash
# Makes docs/page-*.png, one picture of each page of the window, under Xvfb,
# and the Library page with 20,000 items 1,200 pixels wide.
# scripts/screenshots.sh --run FOLDER: against a simulated player, the window
# 1,000 pixels wide during a run of many files (FOLDER/run-1000.png) and the
# box at the end of the run, cut by Cancel (FOLDER/run-box.png).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
vorlo_install xvfb xauth
if [ "${1:-}" != "--run" ]; then
  scripts/build.sh build -DVORLO_BUILD_BENCH=OFF
  xvfb-run -a -s "-screen 0 1024x768x24" build/tests/vorlo-screenshots docs
  exit 0
fi

out=$(realpath -m "${2:?usage: scripts/screenshots.sh --run FOLDER}")
VORLO_TARGETS="vorlo-screenshots vorlo-player-sim" scripts/build.sh build -DVORLO_BUILD_BENCH=OFF
sim=build/sim/vorlo-player-sim
work=$(mktemp -d -t vorlo-screens.XXXXXX)
export VORLO_FRIM_REGISTRY_DIR="$work/registry"
mkdir -p "$VORLO_FRIM_REGISTRY_DIR"
cleanup() {
  "$sim" stop "$work/run" > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$sim" generate 200 "$work/image" > /dev/null
# A USB link about as fast as a real player's, so the run lasts.
"$sim" start --write-port-settings --registry "$VORLO_FRIM_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" \
  --usb-bytes-per-second 1000000 "$work/image" "$work/run" > /dev/null
xvfb-run -a -s "-screen 0 1280x800x24" build/tests/vorlo-screenshots --run "$out"
