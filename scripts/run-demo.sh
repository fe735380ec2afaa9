#!/usr/bin/env bash
# Builds the tool and the player simulator, starts a simulated player with a
# sample library, and opens the tool ready for "Connect" in "Simple Connect".
# Closing the window ends the simulator. Your own settings are not touched:
# the tool and the simulator use a throwaway settings folder.
#
#   scripts/run-demo.sh --check
# does the same without a display: the real window, offscreen, connects with
# Simple Connect and searches the text its box holds, as you would; prints how
# many items the search found and fails when it found none or anything went
# wrong (a box, an item without its size).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh

check=no
[ "${1:-}" = --check ] && check=yes

targets="prjVorloUSBTest vorlo-player-sim"
[ "$check" = yes ] && targets+=" vorlo-demo-check"
VORLO_TARGETS=$targets scripts/build.sh build

if [ "$check" = no ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run this from a desktop session (or under xvfb-run), or use --check." >&2
  exit 1
fi

sim=build/sim/vorlo-player-sim
tool=build/app/vorlo-frim
demo=$(mktemp -d -t vorlo-demo.XXXXXX)
export VORLO_FRIM_REGISTRY_DIR="$demo/registry"
export VORLO_FRIM_CACHE_DIR="$demo/cache"
mkdir -p "$VORLO_FRIM_REGISTRY_DIR"

cleanup() {
  "$sim" stop "$demo/run" >/dev/null 2>&1 || true
  rm -rf "$demo"
}
trap cleanup EXIT

echo "Generating a sample player library in $demo/image ..."
"$sim" generate "${VORLO_DEMO_ITEMS:-2000}" "$demo/image"
"$sim" start --write-port-settings --registry "$VORLO_FRIM_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" \
  "$demo/image" "$demo/run"
if [ "$check" = yes ]; then
  export XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  QT_QPA_PLATFORM=offscreen build/tests/vorlo-demo-check
  exit
fi
echo "Simulated player running. In the tool, press \"Connect\" in the \"Simple Connect\" group,"
echo "then \"Search\": the sample library has titles that begin with \"ZipFile\" (already in the box) and \"Blue\"."
"$tool"
