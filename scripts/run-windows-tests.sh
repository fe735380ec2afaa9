#!/usr/bin/env bash
# Builds the test programs for Windows as scripts/build-windows.sh builds the
# programs (into build-windows-tests/) and runs them under Wine through CTest,
# headless, then tests the installer (scripts/windows/test-installer.sh).
# Extra arguments go to ctest (-R REGEX, -L LABEL, ...).
#
# The run has a Wine prefix of its own (build-windows-tests/wineprefix) and
# keeps one wineserver running throughout, so a test program starts in a
# fraction of a second. The tests that need serial lines get them from a CTest
# fixture (scripts/windows/wine-ptys.sh): socat pty pairs on the Linux side,
# whose ends the prefix knows as the COM ports COM20 and up.
# scripts/windows/wine-pty-shim.c, preloaded into Wine, makes them behave as
# serial lines: modem lines (without them Wine gives up every WaitCommEvent on
# a pty), and never the wineserver's controlling terminal (a cut line would
# send it SIGHUP). The end-to-end tests' player runs on the Linux side too
# (the simulator, built for Linux here, or $VORLO_PLAYER_CMD): a service
# started as a fixture (scripts/windows/wine-player.sh) starts it when a test
# asks, and points the COM port COM40 and a USB device path of the form
# Windows gives at its ptys.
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
player=$folder/wine-player
player_com=COM40
player_usb='usb#vid_1209&pid_0001#wine-e2e#{248f0d00-0f88-11d3-9129-00104b62b7d4}'
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)
elapsed() { echo "   ($(( $(date +%s) - started )) s since the start)"; }
mkdir -p "$folder"

echo "== the simulator for Linux =="
mkdir -p "$folder/linux"
VORLO_TARGETS=vorlo-player-sim scripts/build.sh "$folder/linux/build" -DVORLO_BUILD_TESTS=OFF -DVORLO_BUILD_BENCH=OFF
simulator=$folder/linux/build/sim/vorlo-player-sim

echo "== build for Windows =="
vorlo_windows_configure "$folder" -DVORLO_BUILD_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/wine \
  -DVORLO_WINE_PTYS="$ptys" -DVORLO_WINE_PTY_COUNT=$pty_count -DVORLO_WINE_FIRST_COM=$first_com \
  -DVORLO_WINE_PLAYER="$player" -DVORLO_WINE_PLAYER_SIM="$simulator" -DVORLO_WINE_PLAYER_COM=$player_com \
  -DVORLO_WINE_PLAYER_USB="$player_usb"
cmake --build "$folder" -j"$jobs" --target test_platform test_usb test_session test_console test_operations \
  test_app test_cli test_e2e prjVorloUSBTest vorlo-frim-cli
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
  printf '"%s"="%s"\r\n' "$player_com" "$player/console"
} > "$ports"
ln -sfn "$player/console" "$WINEPREFIX/dosdevices/${player_com,,}"
ln -sfn "$player/usb" "$WINEPREFIX/dosdevices/$player_usb"
wine regedit /S "$ports"
wineserver -w
# One wineserver for the whole run. Wine's own services start with the first
# program and keep its standard streams open: started here, they hold
# /dev/null rather than a pipe that CTest reads to its end.
wineserver -p
wine cmd /c exit < /dev/null > /dev/null 2>&1
trap 'wineserver -k 2> /dev/null || true; scripts/windows/wine-ptys.sh stop "$ptys"; scripts/windows/wine-player.sh stop "$player"' EXIT

status=0
(cd "$folder" && ctest --output-on-failure -j"$jobs" --timeout 900 "$@") || status=$?
elapsed

echo "== installer under Wine =="
# The package takes the programs this run built and tested.
VORLO_WINDOWS_BUILD=$folder scripts/windows/test-installer.sh || status=$?
elapsed
exit $status
