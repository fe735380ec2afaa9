#!/usr/bin/env bash
# Checks the Debian package and the install rules without touching the system:
#   tests/packaging/check-package.sh [FOLDER]   (FOLDER defaults to build-package)
# Builds the package with scripts/package.sh, installs the build into a
# throwaway DESTDIR, unpacks the .deb into a throwaway root, checks the files
# and the package's dependencies, and starts the unpacked program headless.
# Ends with "N passed, N failed" and exits non-zero when a check failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
folder=$(realpath -m "${1:-build-package}")

deb=$(scripts/package.sh "$folder" | tail -n 1)
source scripts/setup.sh
vorlo_install desktop-file-utils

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
  usr/bin/vorlo-player-sim
  usr/share/applications/vorlo-frim.desktop
  usr/share/icons/hicolor/scalable/apps/vorlo-frim.svg
  usr/share/icons/hicolor/256x256/apps/vorlo-frim.png
  usr/share/doc/vorlo-frim/README.md
  usr/share/doc/vorlo-frim/copyright
  usr/share/doc/vorlo-frim/examples/99-vorlo.rules
)
has_files() { # has_files ROOT
  local missing=0
  for f in "${expected[@]}"; do
    [ -f "$1/$f" ] || { echo "missing: $f"; missing=1; }
  done
  for f in usr/bin/vorlo-frim usr/bin/vorlo-player-sim; do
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
  bash -c "! ldd '$root/usr/bin/vorlo-frim' '$root/usr/bin/vorlo-player-sim' | grep 'not found'"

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

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
