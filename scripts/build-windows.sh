#!/usr/bin/env bash
# Cross-builds vorlo-frim.exe and vorlo-frim-cli.exe for 64-bit Windows (a
# Release, mingw-w64) into build-windows/, with Qt for Windows from the
# machine's cache (scripts/windows/qt-cache.sh builds it the first time, about
# 40 minutes on 2 cores), and puts beside the programs every DLL and plugin
# they need. Prints that folder as its last line; it runs as it is, on Windows
# or under Wine:
#
#   wine "$(scripts/build-windows.sh | tail -n 1)/vorlo-frim.exe"
#
# VORLO_WINDOWS_BUILD names another build folder for Windows, configured
# before (the test run's, which has the tests too): the programs are then
# taken from there, built as they are, without configuring it anew.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh >&2
source scripts/windows/common.sh
vorlo_windows_prepare
# shellcheck disable=SC2154 # vorlo_qt_windows: set by vorlo_windows_prepare
qt=$vorlo_qt_windows

folder=${VORLO_WINDOWS_BUILD:-build-windows}
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$folder/CMakeCache.txt" ]; then
  mkdir -p "$folder"
  vorlo_windows_configure "$folder" -DVORLO_BUILD_TESTS=OFF
fi
cmake --build "$folder" -j"$jobs" --target prjVorloUSBTest vorlo-frim-cli >&2

# The programs and what they load: the DLLs they import, found among Qt's
# and the MinGW runtime's (system DLLs are Windows' own), and the plugins
# they load: the windows platform, offscreen for a run without a display
# (-platform offscreen), and the Vista style. They read no image format but
# the PNG that Qt reads itself.
dist=$folder/vorlo-frim
rm -rf "$dist"
mkdir -p "$dist/platforms" "$dist/styles"
# qt_standard_project_setup puts the programs at the top of the build folder.
cp "$folder/vorlo-frim.exe" "$folder/vorlo-frim-cli.exe" "$dist/"
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
mapfile -t search < <(echo "$qt/bin"; vorlo_mingw_runtime_dirs)
pending=("$dist"/*.exe "$dist"/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
    [ -e "$dist/$dll" ] && continue
    for dir in "${search[@]}"; do
      if [ -e "$dir/$dll" ]; then
        cp "$dir/$dll" "$dist/"
        pending+=("$dist/$dll")
        break
      fi
    done
  done
done
echo "$(cd "$dist" && pwd)"
