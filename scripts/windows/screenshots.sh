#!/usr/bin/env bash
# Makes the pictures of the window under Wine in docs/, with the Windows look
# (Qt's windows platform plugin and its style, text drawn by Wine), on an Xvfb
# display and in a Wine prefix of its own (build-windows-screenshots/wineprefix):
#
#   scripts/windows/screenshots.sh [FOLDER]
#
# writes into docs/ (or FOLDER)
#   windows-page-NAME.png                each page, NAME as in scripts/screenshots.sh:
#                                        connection, file-list, configuration,
#                                        config-ini, serial-debug, library (a
#                                        made-up catalogue of 20,000 items)
#   windows-file-list-under-wine.png     the File List after Simple Connect and a
#                                        search of the simulated player
#   windows-installed-window-under-wine.png
#                                        the window of the installed program, as
#                                        scripts/windows/test-installer.sh saves
#                                        it (that test runs whole, a few minutes)
#
#   scripts/windows/screenshots.sh --check
# makes them into a temporary folder, leaves docs/ alone, and fails unless
# every picture was written and shows more than one colour.
#
# VORLO_SCREENSHOTS_NO_INSTALLER=1 leaves the installed window out (and the
# installer test with it).
#
#
# The pictures come from vorlo-screenshots (tests/tools/screenshots.cpp),
# cross-built with the programs into build-windows-screenshots/. The player
# of the search runs on the Linux side: the simulator built for Linux, started
# by scripts/windows/wine-player.sh's service, which points the COM port and
# the USB device path that the prefix maps at its ptys, as in the tests under
# Wine (scripts/run-windows-tests.sh); scripts/windows/wine-pty-shim.c,
# preloaded into Wine, makes those ptys serial lines.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
source scripts/setup.sh
source scripts/windows/common.sh
vorlo_windows_prepare
vorlo_install imagemagick > /dev/null

check=no
out=$here/docs
case ${1:-} in
--check) check=yes ;;
-*)
  echo "usage: $0 [FOLDER] | --check" >&2
  exit 2
  ;;
?*) out=$(realpath -m "$1") ;;
esac
installer=yes
[ -z "${VORLO_SCREENSHOTS_NO_INSTALLER:-}" ] || installer=no

# VORLO_WINDOWS_BUILD names a Windows build folder with the tests configured
# before (scripts/run-windows-tests.sh's), whose programs, tool and Linux
# simulator are then taken as they are built; the prefix stays this script's.
own=$here/build-windows-screenshots
folder=${VORLO_WINDOWS_BUILD:-$own}
player=$own/wine-player
player_com=COM5
player_usb='usb#vid_1209&pid_0001#docs#{248f0d00-0f88-11d3-9129-00104b62b7d4}'
# The search and the library the player holds: some of its titles begin with it.
search_text=Blue
player_items=2000
jobs=$(nproc 2> /dev/null || echo 2)
export WINEPREFIX=$own/wineprefix
work=$(mktemp -d -t vorlo-winshots.XXXXXX)
# Made here, checked, and only then put in place: a failed run leaves no
# older picture beside newer ones.
shots=$work/pictures
mkdir -p "$shots"
xvfb=
cleanup() {
  wineserver -k 2> /dev/null || true
  scripts/windows/wine-player.sh stop "$player" 2> /dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== the simulator for Linux =="
mkdir -p "$folder/linux"
VORLO_TARGETS=vorlo-player-sim scripts/build.sh "$folder/linux/build" -DVORLO_BUILD_TESTS=OFF -DVORLO_BUILD_BENCH=OFF \
  > "$folder/linux.build.log" 2>&1 || { cat "$folder/linux.build.log"; exit 1; }
simulator=$folder/linux/build/sim/vorlo-player-sim

echo "== the programs and vorlo-screenshots for Windows =="
if [ ! -f "$folder/CMakeCache.txt" ]; then
  vorlo_windows_configure "$folder" -DVORLO_BUILD_TESTS=ON
fi
# The programs' folder with every DLL and plugin they load; the tool, which
# loads the same, runs from a copy of it.
dist=$(VORLO_WINDOWS_BUILD=$folder scripts/build-windows.sh | tail -n 1)
cmake --build "$folder" -j"$jobs" --target vorlo-screenshots
tool=$folder/screenshots-tool
rm -rf "$tool"
cp -r "$dist" "$tool"
cp "$folder/vorlo-screenshots.exe" "$tool/"
mkdir -p "$own"
gcc -shared -fPIC -O2 -o "$own/wine-pty-shim.so" scripts/windows/wine-pty-shim.c -ldl

echo "== the pictures under Wine =="
export WINEDEBUG=-all
# No Mono or Gecko installers, and no Linux menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LD_PRELOAD=$own/wine-pty-shim.so
unset WINEPATH WAYLAND_DISPLAY
exec 8> "$work/display"
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec 8>&-
for _ in $(seq 1 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
[ -d "$WINEPREFIX/drive_c" ] || wineboot --init > /dev/null 2>&1

# The player's two names in the prefix: the COM port (in Wine's registry and
# as a link) and the USB device, links to the fixed names the service points
# at the player's ptys. And text through DirectWrite: the windows platform's
# default engine (GDI) loses the capital I of the window's font at 11 pixels
# under Wine ("Search  n Title For...", where DirectWrite and FreeType under
# Wine draw it); Wine hands no QT_ variable to a program, so the prefix's
# environment carries the choice.
wineserver -k 2> /dev/null || true
mkdir -p "$player"
ln -sfn "$player/console" "$WINEPREFIX/dosdevices/${player_com,,}"
ln -sfn "$player/usb" "$WINEPREFIX/dosdevices/$player_usb"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_LOCAL_MACHINE\Software\Wine\Ports]' "\"$player_com\"=\"$player/console\"" '' \
  '[HKEY_CURRENT_USER\Environment]' '"QT_QPA_PLATFORM"="windows:fontengine=directwrite"' > "$work/prefix.reg"
wine regedit /S "$work/prefix.reg"
wineserver -w
wineserver -p

shoot() { # shoot ARGUMENTS...: the tool under Wine, its paths as Z: paths
  wine "$tool/vorlo-screenshots.exe" "$@" < /dev/null
}

echo "-- each page"
shoot "Z:$work/pages" > /dev/null
for name in connection file-list configuration config-ini serial-debug library; do
  if [ -f "$work/pages/page-$name.png" ]; then
    mv "$work/pages/page-$name.png" "$shots/windows-page-$name.png"
  fi
done

echo "-- the File List after a search of the simulated player"
"$simulator" generate "$player_items" "$work/image" > /dev/null
mkdir -p "$work/registry"
# The tool's port settings name the player's COM port; the player adds its
# USB device's entry beside them.
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_LOCAL_MACHINE\Software\Marvolen\vorlocontrol\ComPort]' "\"Port\"=\"$player_com\"" \
  '"BaudRate"="115200"' '"StopBits"="1"' '"DataBits"="8"' '"Parity"="None"' '"FlowControl"="None"' \
  > "$work/registry/HKEY_LOCAL_MACHINE.reg"
scripts/windows/wine-player.sh start "$player" "$simulator" "$player_com" "$player_usb"
# One request to the service (tests/e2e/player_win.cpp describes them).
printf '%s\n' start "$work/registry/HKEY_LOCAL_MACHINE.reg" "$work/image" "$work/run" > "$player/requests/docs.part"
mv "$player/requests/docs.part" "$player/requests/docs.request"
for _ in $(seq 1 600); do
  [ -e "$player/requests/docs.reply" ] && break
  sleep 0.1
done
if ! grep -qx 'status=0' "$player/requests/docs.reply" 2> /dev/null; then
  echo "the player did not start:"
  cat "$player/requests/docs.reply" "$player/service.log" 2> /dev/null || true
  exit 1
fi
VORLO_FRIM_REGISTRY_DIR="Z:$work/registry" VORLO_FRIM_CACHE_DIR="Z:$work/cache" \
  shoot --search "Z:$shots/windows-file-list-under-wine.png" "$search_text" > /dev/null
scripts/windows/wine-player.sh stop "$player"
wineserver -k 2> /dev/null || true

pictures=()
for name in connection file-list configuration config-ini serial-debug library; do
  pictures+=("windows-page-$name.png")
done
pictures+=(windows-file-list-under-wine.png)

if [ "$installer" = yes ]; then
  echo "== the installed window (the installer test) =="
  # It builds the package from the programs built here, in a prefix and on a
  # display of its own.
  (
    unset LD_PRELOAD DISPLAY
    VORLO_WINDOWS_BUILD=$folder VORLO_INSTALLER_SCREENSHOT=$shots/windows-installed-window-under-wine.png \
      scripts/windows/test-installer.sh
  ) > "$folder/installer-test.log" 2>&1 || { cat "$folder/installer-test.log"; exit 1; }
  tail -n 1 "$folder/installer-test.log"
  pictures+=(windows-installed-window-under-wine.png)
fi

status=0
for picture in "${pictures[@]}"; do
  if [ ! -s "$shots/$picture" ]; then
    echo "$picture: not written"
    status=1
  elif [ "$(identify -format '%k' "$shots/$picture")" -le 1 ]; then
    echo "$picture: blank (one colour)"
    status=1
  else
    echo "$picture: $(identify -format '%wx%h, %k colours' "$shots/$picture")"
  fi
done
if [ "$status" -eq 0 ] && [ "$check" = no ]; then
  mkdir -p "$out"
  for picture in "${pictures[@]}"; do
    cp "$shots/$picture" "$out/$picture"
  done
  echo "written into $out"
fi
exit $status
