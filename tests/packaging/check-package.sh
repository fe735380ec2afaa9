#!/usr/bin/env bash
# Checks the Debian package and the install rules without touching the system:
#   tests/packaging/check-package.sh [FOLDER]   (FOLDER defaults to build-package)
# Builds the package with scripts/package.sh, installs the build into a
# throwaway DESTDIR, unpacks the .deb into a throwaway root, checks the files,
# the man pages, the udev rule and the package's dependencies, and starts the
# unpacked programs (--help and --version without a display, the window headless).
# Ends with "N passed, N failed" and exits non-zero when a check failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
folder=$(realpath -m "${1:-build-package}")

deb=$(scripts/package.sh "$folder" | tail -n 1)
source scripts/setup.sh
vorlo_install desktop-file-utils man-db

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
check() { # check NAME COMMAND...
  local name=$1
  shift
  if "$@" > "$work/out" 2>&1; then
    passed=$((passed + 1))
    echo "ok:   $name"
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    sed 's/^/      /' "$work/out"
  fi
}

expected=(
  usr/bin/vorlo-frim
  usr/bin/vorlo-frim-cli
  usr/bin/vorlo-player-sim
  usr/share/applications/vorlo-frim.desktop
  usr/share/icons/hicolor/scalable/apps/vorlo-frim.svg
  usr/share/icons/hicolor/256x256/apps/vorlo-frim.png
  usr/share/doc/vorlo-frim/README.md
  usr/share/doc/vorlo-frim/copyright
  usr/share/doc/vorlo-frim/examples/99-vorlo.rules
  usr/share/man/man1/vorlo-frim.1.gz
  usr/share/man/man1/vorlo-frim-cli.1.gz
  usr/share/man/man1/vorlo-player-sim.1.gz
)
has_files() { # has_files ROOT
  local missing=0
  for f in "${expected[@]}"; do
    [ -f "$1/$f" ] || { echo "missing: $f"; missing=1; }
  done
  for f in usr/bin/vorlo-frim usr/bin/vorlo-frim-cli usr/bin/vorlo-player-sim; do
    [ -x "$1/$f" ] || { echo "not executable: $f"; missing=1; }
  done
  return $missing
}

# cmake --install into a throwaway root.
destdir="$work/destdir"
DESTDIR="$destdir" cmake --install "$folder" --prefix /usr > "$work/install.log"
echo "cmake --install put these files in DESTDIR:"
(cd "$destdir" && find . -type f | sort | sed 's/^\./  /')
check "cmake --install puts every file in place" has_files "$destdir"

# The .deb unpacked into another throwaway root.
root="$work/root"
dpkg -x "$deb" "$root"
echo "dpkg -x $(basename "$deb"):"
(cd "$root" && find . -type f | sort | sed 's/^\./  /')
check "the .deb holds every file" has_files "$root"

dpkg-deb -I "$deb" > "$work/info"
echo "dpkg-deb -I $(basename "$deb") (fields):"
sed -n '/^ [A-Z][A-Za-z-]*:/,$p' "$work/info"
depends=$(dpkg-deb -f "$deb" Depends)
depends_on() { # depends_on PACKAGE: PACKAGE is named in Depends
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$1" || { echo "Depends: $depends"; return 1; }
}
for p in libqt6widgets6 libqt6serialport6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
  check "Depends names $p" depends_on "$p"
done
check "Recommends fonts-liberation" test "$(dpkg-deb -f "$deb" Recommends)" = fonts-liberation
check "Section is utils" test "$(dpkg-deb -f "$deb" Section)" = utils
check "the package's name and architecture" \
  test "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Architecture)" = "vorlo-frim $(dpkg --print-architecture)"
# apt resolves every dependency from what this machine has or can get; nothing is installed.
check "apt can install the .deb (simulated)" apt-get install -s -y "$deb"

desktop="$root/usr/share/applications/vorlo-frim.desktop"
desktop_fields() {
  desktop-file-validate "$desktop"
  grep -qx 'Name=vorlo USB Frim' "$desktop"
  grep -qx 'Exec=vorlo-frim' "$desktop"
  grep -qx 'Icon=vorlo-frim' "$desktop"
  grep -qx 'Terminal=false' "$desktop"
  grep -qx 'Categories=Utility;' "$desktop"
}
check "the desktop entry is valid and starts vorlo-frim" desktop_fields
check "the PNG icon is a 256x256 PNG" \
  bash -c "file '$root/usr/share/icons/hicolor/256x256/apps/vorlo-frim.png' | grep -q 'PNG image data, 256 x 256'"
check "the installed binaries find all their libraries" \
  bash -c "! ldd '$root/usr/bin/vorlo-frim' '$root/usr/bin/vorlo-frim-cli' '$root/usr/bin/vorlo-player-sim' | grep 'not found'"
# The command line runs where no display or window system is installed.
check "vorlo-frim-cli links no Qt Widgets or Gui" \
  bash -c "! ldd '$root/usr/bin/vorlo-frim-cli' | grep -E 'libQt6(Widgets|Gui)'"

# The unpacked program keeps running until it is stopped: exit 124 from timeout.
starts() {
  local rc=0
  env XDG_RUNTIME_DIR="$work/run" VORLO_FRIM_REGISTRY_DIR="$work/registry" QT_QPA_PLATFORM=offscreen \
    timeout 3 "$root/usr/bin/vorlo-frim" || rc=$?
  echo "exit code $rc (124: still running when stopped)"
  [ "$rc" -eq 124 ]
}
mkdir -p "$work/run" "$work/registry"
chmod 700 "$work/run"
check "the unpacked vorlo-frim starts headless" starts
sim_help() { "$root/usr/bin/vorlo-player-sim" --help; }
check "the unpacked vorlo-player-sim runs" sim_help

# --help and --version need no display: run them with none at all.
version=$(sed -n 's/^project(vorlo_frim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
versions() {
  test "$(no_display "$root/usr/bin/vorlo-frim" --version)" = "vorlo-frim $version"
  test "$(no_display "$root/usr/bin/vorlo-frim-cli" --version)" = "vorlo-frim-cli $version"
  test "$(no_display "$root/usr/bin/vorlo-player-sim" --version)" = "vorlo-player-sim $version"
  no_display "$root/usr/bin/vorlo-frim" --help | grep -q '^Usage: vorlo-frim \[options\]'
  no_display "$root/usr/bin/vorlo-frim-cli" --help | grep -q '^Usage: vorlo-frim-cli \[--port DEVICE\]'
}
check "--version and --help of the programs without a display" versions
# The command line's own answers without a player: bad usage, and a run with
# no serial port set up, each with its exit status.
cli_statuses() {
  local rc=0
  no_display env VORLO_FRIM_REGISTRY_DIR="$work/registry-cli" "$root/usr/bin/vorlo-frim-cli" frobnicate 2> "$work/cli.err" || rc=$?
  [ "$rc" -eq 2 ] && grep -q "unknown command 'frobnicate'" "$work/cli.err" || { cat "$work/cli.err"; return 1; }
  rc=0
  no_display env VORLO_FRIM_REGISTRY_DIR="$work/registry-cli" "$root/usr/bin/vorlo-frim-cli" search 2> "$work/cli.err" || rc=$?
  [ "$rc" -eq 1 ] && grep -q 'no serial port is set up' "$work/cli.err" || { cat "$work/cli.err"; return 1; }
}
mkdir -p "$work/registry-cli"
check "the unpacked vorlo-frim-cli answers bad usage with 2 and a missing port with 1" cli_statuses

# The man pages: made by help2man from each program's --help, naming it and the version.
man_page() { # man_page NAME SUMMARY
  local page="$root/usr/share/man/man1/$1.1.gz"
  zcat "$page" | grep -q "^\.TH ${1^^} \"1\" .* \"$1 $version\""
  zcat "$page" | grep -qF "$1 \- $2"
  zcat "$page" | grep -q '^\.SH OPTIONS'
  zcat "$page" | grep -q 'version'
  man -l "$page" > /dev/null
}
check "man page of vorlo-frim" man_page vorlo-frim "desktop tool for a vorlo music player"
check "man page of vorlo-frim-cli" man_page vorlo-frim-cli \
  "search, download, back up and restore a vorlo music player from a terminal"
check "man page of vorlo-player-sim" man_page vorlo-player-sim "simulated vorlo player for demos and tests"

# The udev rule: hands the player to usbserial's generic driver through new_id,
# gives the node a fixed name and the group, and marks its ids as placeholders.
rule="$root/usr/share/doc/vorlo-frim/examples/99-vorlo.rules"
rule_content() {
  grep -q '^ACTION=="add", SUBSYSTEM=="usb", .*ATTR{idVendor}=="1234", ATTR{idProduct}=="5678", RUN+=.*modprobe usbserial.*echo 1234 5678 > /sys/bus/usb-serial/drivers/generic/new_id' "$rule"
  grep -q '^SUBSYSTEM=="tty", ATTRS{idVendor}=="1234", ATTRS{idProduct}=="5678", MODE="0660", GROUP="dialout", SYMLINK+="vorlo"$' "$rule"
  grep -q '^# PLACEHOLDERS: 1234 (vendor id) and 5678 (product id)' "$rule"
  # Every id in a live rule is one of the placeholders.
  ! grep -v '^#' "$rule" | grep -oE 'id(Vendor|Product)}=="[^"]*"' | grep -vE '"(1234|5678)"'
  if command -v udevadm > /dev/null && udevadm verify --help > /dev/null 2>&1; then udevadm verify "$rule"; fi
}
check "the udev rule binds usbserial through new_id, names /dev/vorlo, marks its placeholders" rule_content

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
