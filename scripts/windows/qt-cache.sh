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
# A cache of another Qt version than the host's, or of another configuration,
# is built anew.
#
# VORLO_WINDOWS_QT_SEED=FILE names an archive of an earlier build (a .tar.xz
# holding the cache's qt-VERSION-mingw-w64 folder, made with
#   tar -C CACHE -cf - qt-VERSION-mingw-w64 | xz -6 > FILE):
# when its stamp is the one this script would write, it is unpacked instead of
# building, under the same lock and rename. A seed of another stamp is refused.
# The last line on standard error says whether Qt was found cached, seeded or built.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/setup.sh" >&2
source "$here/scripts/windows/packages.sh" >&2
source "$here/scripts/windows/deb-src.sh"

cache=${VORLO_WINDOWS_CACHE:-/var/cache/vorlo-frim-windows}
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
name="qt-$upstream-mingw-w64"
target="$cache/$name"
# The stamp names the Qt source and the configuration below: raise the
# revision whenever the configuration changes, so older caches and seeds are
# built anew.
config_revision=""
stamp="$version${config_revision:+ config $config_revision}"
if [ ! -d "$cache" ] || [ ! -w "$cache" ]; then
  vorlo_sudo mkdir -p "$cache"
  [ -w "$cache" ] || vorlo_sudo chown "$(id -u):$(id -g)" "$cache"
fi

cached_stamp() { cat "$target/vorlo-qt-version" 2>/dev/null || true; }
found() {
  echo "Qt for Windows: $1 ($target)." >&2
  echo "$target"
  exit 0
}

[ "$(cached_stamp)" = "$stamp" ] && found "found cached"

exec 9> "$cache/qt.lock"
if ! flock -n 9; then
  echo "Another build of Qt for Windows is running; waiting for it." >&2
  flock 9
fi
# Another clone may have finished it while we waited.
[ "$(cached_stamp)" = "$stamp" ] && found "found cached"

work="$cache/work"
rm -rf "$work" "$target.new"
mkdir -p "$work"
cd "$work"

seed=${VORLO_WINDOWS_QT_SEED:-}
if [ -n "$seed" ]; then
  seed_stamp=$(tar -xJOf "$seed" "$name/vorlo-qt-version" 2>/dev/null || true)
  if [ "$seed_stamp" = "$stamp" ]; then
    mkdir seed
    tar -C seed -xJf "$seed" "$name"
    rm -rf "$target"
    mv "seed/$name" "$target"
    cd /
    rm -rf "$work"
    found "seeded from $seed"
  fi
  echo "The seed $seed holds Qt '${seed_stamp:-no stamp}', not '$stamp': building instead." >&2
fi

# Debian's source package of the host's own Qt version.
vorlo_source_download "qt6-base=$version" source.log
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
echo "$stamp" > "$target.new/vorlo-qt-version"
rm -rf "$target"
mv "$target.new" "$target"
cd /
rm -rf "$work"
found "built in $(( $(date +%s) - started )) s"
