#!/usr/bin/env bash
# Builds the tool and the player simulator, starts a simulated player with a
# sample library, and opens the tool ready for "Connect" in "Simple Connect".
# Closing the window ends the simulator. Your own settings are not touched:
# the tool and the simulator use a throwaway settings folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh

scripts/build.sh build -DVORLO_BUILD_TESTS=OFF -DVORLO_BUILD_BENCH=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run this from a desktop session (or under xvfb-run)." >&2
  exit 1
fi

sim=build/sim/vorlo-player-sim
tool=build/app/vorlo-frim
demo=$(mktemp -d -t vorlo-demo.XXXXXX)
export VORLO_FRIM_REGISTRY_DIR="$demo/registry"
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
echo "Simulated player running. In the tool, press \"Connect\" in the \"Simple Connect\" group,"
echo "then \"Search\": the sample library has titles that begin with \"ZipFile\" (already in the box) and \"Blue\"."
"$tool"
