#!/usr/bin/env bash
# Builds the test programs for Windows as scripts/build-windows.sh builds the
# programs (into build-windows-tests/) and runs them under Wine through CTest,
# headless. Extra arguments go to ctest (-R REGEX, -L LABEL, ...).
#
# The run has a Wine prefix of its own (build-windows-tests/wineprefix) and
# keeps one wineserver running throughout, so a test program starts in a
# fraction of a second. The tests that need serial lines get them from a CTest
# fixture (scripts/windows/wine-ptys.sh): socat pty pairs on the Linux side,
# whose ends the prefix knows as the COM ports COM20 and up.
# scripts/windows/wine-pty-shim.c, preloaded into Wine, makes them behave as
# serial lines: modem lines (without them Wine gives up every WaitCommEvent on
# a pty), and never the wineserver's controlling terminal (a cut line would
# send it SIGHUP).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
source scripts/windows/common.sh
vorlo_windows_prepare

folder=$here/build-windows-tests
ptys=$folder/wine-ptys
pty_count=6
first_com=20
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)
elapsed() { echo "   ($(( $(date +%s) - started )) s since the start)"; }
mkdir -p "$folder"

echo "== build for Windows =="
vorlo_windows_configure "$folder" -DVORLO_BUILD_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/wine \
  -DVORLO_WINE_PTYS="$ptys" -DVORLO_WINE_PTY_COUNT=$pty_count -DVORLO_WINE_FIRST_COM=$first_com
cmake --build "$folder" -j"$jobs" --target test_platform test_usb test_session test_console test_operations \
  test_app test_cli prjVorloUSBTest vorlo-frim-cli
gcc -shared -fPIC -O2 -o "$folder/wine-pty-shim.so" scripts/windows/wine-pty-shim.c -ldl
elapsed

echo "== tests under Wine =="
export WINEPREFIX=$folder/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LD_PRELOAD=$folder/wine-pty-shim.so
unset DISPLAY WAYLAND_DISPLAY
# Qt's offscreen windows draw text with the fonts of a folder (Wine passes no
# QT_ variable: the tests set it themselves from this one).
export VORLO_WINE_QT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/liberation
# Where the test programs find Qt's DLLs and the MinGW runtime.
winepath=$(for dir in "$vorlo_qt_windows/bin" $(vorlo_mingw_runtime_dirs); do printf 'Z:%s;' "$dir"; done)
export WINEPATH=${winepath//\//\\}
[ -d "$WINEPREFIX/drive_c" ] || wineboot --init > /dev/null 2>&1

# The pty pairs as COM ports, in the registry (Windows then lists them) and
# as links in the prefix, in place before the fixture makes the pairs.
wineserver -k 2> /dev/null || true
ports=$folder/wine-ports.reg
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
  for ((k = 0; k < pty_count; k++)); do
    printf '"COM%d"="%s"\r\n' $((first_com + k)) "$ptys/$k.a"
    ln -sfn "$ptys/$k.a" "$WINEPREFIX/dosdevices/com$((first_com + k))"
  done
} > "$ports"
wine regedit /S "$ports"
wineserver -w
# One wineserver for the whole run. Wine's own services start with the first
# program and keep its standard streams open: started here, they hold
# /dev/null rather than a pipe that CTest reads to its end.
wineserver -p
wine cmd /c exit < /dev/null > /dev/null 2>&1
trap 'wineserver -k 2> /dev/null || true; scripts/windows/wine-ptys.sh stop "$ptys"' EXIT

status=0
(cd "$folder" && ctest --output-on-failure -j"$jobs" --timeout 900 "$@") || status=$?
elapsed
exit $status
