#!/usr/bin/env bash
# Builds Qt for Windows (Core, Gui, Widgets and the windows and offscreen
# platform plugins) from Debian's own source of qt6-base, cross-compiled with
# mingw-w64, once, into a cache folder outside the clone that every clone and
# build on this machine reuses. Prints the installed Qt's folder as its last
# line.
#
#   scripts/windows/qt-cache.sh
#
# VORLO_WINDOWS_CACHE names the cache folder (default /var/cache/vorlo-frim-windows).
# The build runs under a lock, and the result is moved into place by a rename,
# so a killed build leaves no half-built Qt behind: the next run starts over.
# A cache of another Qt version than the host's is built anew.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/setup.sh" >&2
source "$here/scripts/windows/packages.sh" >&2

cache=${VORLO_WINDOWS_CACHE:-/var/cache/vorlo-frim-windows}
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
name="qt-$upstream-mingw-w64"
target="$cache/$name"
mkdir -p "$cache"

cached_version() { cat "$target/vorlo-qt-version" 2>/dev/null || true; }

if [ "$(cached_version)" = "$version" ]; then
  echo "$target"
  exit 0
fi

exec 9> "$cache/qt.lock"
if ! flock -n 9; then
  echo "Another build of Qt for Windows is running; waiting for it." >&2
  flock 9
fi
# Another clone may have finished it while we waited.
if [ "$(cached_version)" = "$version" ]; then
  echo "$target"
  exit 0
fi

work="$cache/work"
rm -rf "$work" "$target.new"
mkdir -p "$work"
cd "$work"

# Debian's source package of the host's own Qt version.
if ! apt-get source --download-only "qt6-base=$version" > source.log 2>&1; then
  sources=/etc/apt/sources.list.d/vorlo-frim-deb-src.sources
  if [ ! -f "$sources" ]; then
    # The same archive as the binary packages, for sources.
    uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    cat > "$sources" <<SRC
Types: deb-src
URIs: ${uris:-http://deb.debian.org/debian}
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  fi
  apt-get update -qq
  apt-get source --download-only "qt6-base=$version" > source.log 2>&1 || { cat source.log; exit 1; }
fi
dpkg-source --no-check -x qt6-base_*.dsc src > extract.log 2>&1 || { cat extract.log; exit 1; }

started=$(date +%s)
echo "Building Qt $upstream for Windows into $target (about 40 minutes on 2 cores)..." >&2
# Debian's repack lacks the wintab sources, hence no tablet events; without
# FreeType there is no offscreen plugin; the windows plugin needs Direct2D to link.
cmake -S src -B build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$target.new" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_xml=OFF \
  -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DINPUT_opengl=no \
  -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_icu=OFF \
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  > configure.log 2>&1 || { tail -50 configure.log; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build build -j"$jobs" > build.log 2>&1 || { tail -50 build.log; exit 1; }
cmake --install build > install.log 2>&1 || { tail -50 install.log; exit 1; }
echo "$version" > "$target.new/vorlo-qt-version"
rm -rf "$target"
mv "$target.new" "$target"
cd /
rm -rf "$work"
echo "Qt for Windows built in $(( $(date +%s) - started )) s." >&2
echo "$target"
