#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [FOLDER]   (FOLDER defaults to build-package)
# Prints the path of the .deb on the last line; install it with: sudo apt install ./vorlo-frim_*.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
# dpkg-shlibdeps (dpkg-dev) works out the library dependencies; cpack runs `file` on each installed file.
vorlo_install dpkg-dev file
folder=$(realpath -m "${1:-build-package}")
scripts/build.sh "$folder" -DCMAKE_BUILD_TYPE=Release -DVORLO_BUILD_TESTS=OFF -DVORLO_BUILD_BENCH=OFF
rm -f "$folder"/vorlo-frim_*.deb
(cd "$folder" && cpack -G DEB > "$folder/cpack.log" 2>&1) || { cat "$folder/cpack.log"; exit 1; }
deb=$(ls "$folder"/vorlo-frim_*.deb)
echo "$deb"
