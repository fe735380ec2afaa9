# shellcheck shell=bash
# What the Windows scripts share; sourced after scripts/setup.sh.

# The packages (mingw-w64, Wine, socat, ...) and Qt for Windows from the
# machine's cache, built when missing; sets vorlo_qt_windows.
vorlo_windows_prepare() {
  # shellcheck disable=SC2154 # here: the clone's folder, set by the script that sources this one
  source "$here/scripts/windows/packages.sh" >&2
  vorlo_qt_windows=$("$here/scripts/windows/qt-cache.sh" | tail -n 1)
}

# vorlo_windows_configure FOLDER [cmake options...]: a Release configured for
# Windows with Qt's own cmake wrapper (a plain CMAKE_PREFIX_PATH is re-rooted
# by the toolchain's find root and not found).
vorlo_windows_configure() {
  local folder=$1
  shift
  "$vorlo_qt_windows/bin/qt-cmake" -S "$here" -B "$folder" -G Ninja \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DVORLO_BUILD_BENCH=OFF "$@" > "$folder.configure.log" 2>&1 \
    || { cat "$folder.configure.log" >&2; return 1; }
}

# The folders holding the MinGW runtime DLLs (libstdc++, libgcc_s, winpthread).
vorlo_mingw_runtime_dirs() {
  local triple=x86_64-w64-mingw32
  dirname "$($triple-g++-posix -print-file-name=libstdc++-6.dll)"
  dirname "$($triple-g++-posix -print-file-name=libgcc_s_seh-1.dll)"
  echo "/usr/$triple/lib"
}
