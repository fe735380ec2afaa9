#!/usr/bin/env bash
# Checks the Debian package and the install rules without touching the system:
#   tests/packaging/check-package.sh [FOLDER]   (FOLDER defaults to build-package)
# Builds the package with scripts/package.sh, installs the build into a
# throwaway DESTDIR, unpacks the .deb into a throwaway root, checks the files,
# the man pages (with their FILES and SEE ALSO), the README, the udev rule and
# the package's dependencies, and starts the unpacked programs (--help and
# --version without a display, the window headless, and without a display).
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
check() { # check NAME COMMAND...: every command of a check function must succeed
  local name=$1 rc
  shift
  # Not as an if's condition, where errexit would be off and only a check
  # function's last command would count. (So a pipe into grep reads all of
  # its input, without -q: a writer cut short would fail the pipe.)
  set +e
  (set -e; "$@") > "$work/out" 2>&1
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then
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
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -x "$1" > /dev/null || { echo "Depends: $depends"; return 1; }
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
  no_display "$root/usr/bin/vorlo-frim" --help | grep '^Usage: vorlo-frim \[options\]' > /dev/null
  no_display "$root/usr/bin/vorlo-frim-cli" --help | grep '^Usage: vorlo-frim-cli \[--port DEVICE\]' > /dev/null
}
check "--version and --help of the programs without a display" versions
# Without a display the window says so itself, and ends with 1.
no_display_window() {
  local rc=0
  no_display env VORLO_FRIM_REGISTRY_DIR="$work/registry" "$root/usr/bin/vorlo-frim" 2> "$work/window.err" || rc=$?
  cat "$work/window.err"
  [ "$rc" -eq 1 ]
  grep -q '^vorlo-frim: no display to open the window on' "$work/window.err"
  grep -q 'vorlo-frim-cli does the same work from a terminal' "$work/window.err"
  if grep -q 'Reinstalling' "$work/window.err"; then return 1; fi
}
check "the unpacked vorlo-frim without a display says so and exits with 1" no_display_window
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
  zcat "$page" | grep "^\.TH ${1^^} \"1\" .* \"$1 $version\"" > /dev/null
  zcat "$page" | grep -F "$1 \- $2" > /dev/null
  zcat "$page" | grep '^\.SH OPTIONS' > /dev/null
  zcat "$page" | grep 'version' > /dev/null
  man -l "$page" > /dev/null
}
check "man page of vorlo-frim" man_page vorlo-frim "desktop tool for a vorlo music player"
check "man page of vorlo-frim-cli" man_page vorlo-frim-cli \
  "search, download, back up and restore a vorlo music player from a terminal"
check "man page of vorlo-player-sim" man_page vorlo-player-sim "simulated vorlo player for demos and tests"

# Their own sections: FILES (the settings folder and every file in it, the
# lock files included; the simulator's run folder), SEE ALSO (the other
# programs) and where the README is installed.
man_sections() { # man_sections NAME FILE... : the page names each FILE in its FILES section
  local page="$root/usr/share/man/man1/$1.1.gz" program other file
  program=$1
  shift
  zcat "$page" > "$work/page.1"
  sed -n '/^\.SH FILES/,/^\.SH /p' "$work/page.1" > "$work/files.1"
  [ -s "$work/files.1" ] || { echo "no FILES section"; return 1; }
  for file in "$@"; do
    grep -qF -- "$file" "$work/files.1" || { echo "FILES does not name $file"; return 1; }
  done
  grep -q '^\.SH "SEE ALSO"' "$work/page.1" || { echo "no SEE ALSO section"; return 1; }
  for other in vorlo-frim vorlo-frim-cli vorlo-player-sim; do
    [ "$other" = "$program" ] && continue
    grep -qF ".BR ${other//-/\\-} (1)" "$work/page.1" || { echo "SEE ALSO does not name $other"; return 1; }
  done
  grep -qF '/usr/share/doc/vorlo\-frim/README.md' "$work/page.1" || { echo "the README's place is not named"; return 1; }
  [ -f "$root/usr/share/doc/vorlo-frim/README.md" ]
  man -l "$page" > /dev/null
}
settings_files=('$VORLO_FRIM_REGISTRY_DIR' '$XDG_CONFIG_HOME/vorlo\-frim' '/.config/vorlo\-frim'
  HKEY_CURRENT_USER.reg HKEY_LOCAL_MACHINE.reg HKEY_CURRENT_USER.reg.lock HKEY_LOCAL_MACHINE.reg.lock
  '$VORLO_FRIM_CACHE_DIR/catalog.txt' '/.cache/vorlo\-frim/catalog.txt')
check "man page of vorlo-frim: FILES, SEE ALSO, the README" man_sections vorlo-frim "${settings_files[@]}"
check "man page of vorlo-frim-cli: FILES, SEE ALSO, the README" man_sections vorlo-frim-cli "${settings_files[@]}"
check "man page of vorlo-player-sim: FILES, SEE ALSO, the README" man_sections vorlo-player-sim RUN/root RUN/sim.log
# The README that the package installs names the lock files where it
# describes the settings folder.
readme_lock_files() {
  sed -n '/^## Where settings live/,/^## /p' "$root/usr/share/doc/vorlo-frim/README.md" > "$work/settings.md"
  grep -qF 'HKEY_CURRENT_USER.reg.lock' "$work/settings.md"
  grep -qF 'HKEY_LOCAL_MACHINE.reg.lock' "$work/settings.md"
}
check "the README names the settings folder's lock files" readme_lock_files

# The udev rule: hands the player to usbserial's generic driver through new_id,
# gives the node a fixed name and the group, and marks its ids as placeholders.
rule="$root/usr/share/doc/vorlo-frim/examples/99-vorlo.rules"
rule_content() {
  grep -q '^ACTION=="add", SUBSYSTEM=="usb", .*ATTR{idVendor}=="1234", ATTR{idProduct}=="5678", RUN+=.*modprobe usbserial.*echo 1234 5678 > /sys/bus/usb-serial/drivers/generic/new_id' "$rule"
  grep -q '^SUBSYSTEM=="tty", ATTRS{idVendor}=="1234", ATTRS{idProduct}=="5678", MODE="0660", GROUP="dialout", SYMLINK+="vorlo"$' "$rule"
  grep -q '^# PLACEHOLDERS: 1234 (vendor id) and 5678 (product id)' "$rule"
  # Every id in a live rule is one of the placeholders.
  if grep -v '^#' "$rule" | grep -oE 'id(Vendor|Product)}=="[^"]*"' | grep -vE '"(1234|5678)"'; then return 1; fi
  if command -v udevadm > /dev/null && udevadm verify --help > /dev/null 2>&1; then udevadm verify "$rule"; fi
}
check "the udev rule binds usbserial through new_id, names /dev/vorlo, marks its placeholders" rule_content

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
