#!/usr/bin/env bash
# Cross-builds vorlo-frim.exe and vorlo-frim-cli.exe for 64-bit Windows (a
# Release, mingw-w64) into build-windows/, with Qt for Windows from the
# machine's cache (scripts/windows/qt-cache.sh builds it the first time, about
# 40 minutes on 2 cores), and puts beside the programs every DLL and plugin
# they need. Prints that folder as its last line; it runs as it is, on Windows
# or under Wine:
#
#   wine "$(scripts/build-windows.sh | tail -n 1)/vorlo-frim.exe"
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh >&2
source scripts/windows/common.sh
vorlo_windows_prepare

folder=build-windows
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$folder"
vorlo_windows_configure "$folder" -DVORLO_BUILD_TESTS=OFF
cmake --build "$folder" -j"$jobs" --target prjVorloUSBTest vorlo-frim-cli >&2

# The programs and what they load: the DLLs they import, found among Qt's
# and the MinGW runtime's (system DLLs are Windows' own), and Qt's plugins:
# the window systems (windows, and offscreen for a run without a display),
# the styles and the image formats.
dist=$folder/vorlo-frim
rm -rf "$dist"
mkdir -p "$dist"
# qt_standard_project_setup puts the programs at the top of the build folder.
cp "$folder/vorlo-frim.exe" "$folder/vorlo-frim-cli.exe" "$dist/"
for plugins in platforms styles imageformats; do
  if [ -d "$vorlo_qt_windows/plugins/$plugins" ]; then
    mkdir -p "$dist/$plugins"
    cp "$vorlo_qt_windows/plugins/$plugins"/*.dll "$dist/$plugins/"
  fi
done
mapfile -t search < <(echo "$vorlo_qt_windows/bin"; vorlo_mingw_runtime_dirs)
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
