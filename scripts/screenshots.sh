#!/usr/bin/env bash
# Makes docs/page-*.png, one picture of each page of the window, under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
vorlo_install xvfb xauth
scripts/build.sh build -DVORLO_BUILD_BENCH=OFF
xvfb-run -a -s "-screen 0 1024x768x24" build/tests/vorlo-screenshots docs
