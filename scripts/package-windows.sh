#!/usr/bin/env bash
# Builds the Windows installer and a portable zip of vorlo USB Frim from
# scripts/build-windows.sh's folder (the programs, their DLLs and plugins),
# into build-windows-package/. Prints the installer's path, then the zip's,
# as its last two lines:
#
#   scripts/package-windows.sh
#   .../build-windows-package/vorlo-frim-0.1.0-setup.exe
#   .../build-windows-package/vorlo-frim-0.1.0-windows-x64.zip
#
# Both hold the same files: the programs and what they load (stripped of
# debugging symbols), README.txt (the README's part "On Windows" as plain
# text) and licenses\ (the tool's own notice and the
# licences of Qt and of the MinGW runtime it ships). The installer
# (packaging/windows/installer.nsi, made with NSIS) also adds a Start menu
# entry, the folder on PATH and an entry in "Apps & features".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh >&2
source scripts/windows/common.sh
vorlo_windows_prepare

dist=$(scripts/build-windows.sh | tail -n 1)
version=$(sed -n 's/^project(vorlo_frim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$here/build-windows-package
name=vorlo-frim-$version
stage=$out/stage/$name
installer=$out/$name-setup.exe
zip=$out/$name-windows-x64.zip
rm -rf "$out/stage" "$installer" "$zip"
mkdir -p "$stage"

cp -r "$dist"/. "$stage"/
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r binary; do
  x86_64-w64-mingw32-strip --strip-unneeded "$binary"
done

# Text files with Windows line ends, so that any editor shows them right.
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
source_of() { dpkg-query -W -f='${source:Package} (built as ${Package} ${Version})' "$1"; }
packaging/windows/readme-text.sh README.md > "$stage/README.txt"
licenses=$stage/licenses
mkdir -p "$licenses"
# The tool's own notice: its copyright, and where the others' parts are told
# (the Debian notice's last paragraph names Debian's Qt packages).
{
  sed -n '1,/^Copyright:/p' packaging/copyright
  printf '\nThe programs, their icon and their documentation are the vorlo USB Frim\n'
  printf "developers' own work. The libraries beside them are the work of others,\n"
  printf 'under their own licences: see THIRD-PARTY.txt.\n'
} > "$out/vorlo-frim.txt"
crlf "$out/vorlo-frim.txt" "$licenses/vorlo-frim.txt"
crlf /usr/share/doc/libqt6core6/copyright "$licenses/Qt-copyright.txt"
crlf /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$licenses/gcc-runtime-copyright.txt"
crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licenses/mingw-w64-copyright.txt"
for text in LGPL-3 GPL-3 GPL-2; do
  crlf "/usr/share/common-licenses/$text" "$licenses/$text.txt"
done
qt_version=$(cat "$vorlo_qt_windows/vorlo-qt-version")
sed -e "s/@QT_VERSION@/${qt_version%%+*}/" -e "s/@QT_SOURCE@/$qt_version/" \
    -e "s/@GCC_SOURCE@/$(source_of gcc-mingw-w64-x86-64-posix-runtime)/" \
    -e "s/@MINGW_SOURCE@/$(source_of mingw-w64-x86-64-dev)/" \
    packaging/windows/third-party.txt.in > "$out/third-party.txt"
crlf "$out/third-party.txt" "$licenses/THIRD-PARTY.txt"

# The portable zip: one folder, to unpack anywhere and run from there.
(cd "$out/stage" && zip -q -r -X "$zip" "$name")

# The installer. Its uninstaller deletes the files it installed, one by one,
# and the folders that are then empty: nothing the user put there.
packaging/windows/make-icon.sh packaging/vorlo-frim.svg "$out/vorlo-frim.ico"
uninstall=$out/uninstall-files.nsh
{
  (cd "$stage" && find . -type f | sort) | while read -r file; do
    file=${file#./}
    printf 'Delete "$INSTDIR\\%s"\n' "${file//\//\\}"
  done
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r folder; do
    folder=${folder#./}
    printf 'RMDir "$INSTDIR\\%s"\n' "${folder//\//\\}"
  done
} > "$uninstall"
makensis -V2 -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DSTAGE="$stage" -DUNINSTALL_FILES="$uninstall" \
  -DICON="$out/vorlo-frim.ico" -DOUTFILE="$installer" \
  packaging/windows/installer.nsi > "$out/makensis.log" 2>&1 \
  || { cat "$out/makensis.log" >&2; exit 1; }

echo "$installer"
echo "$zip"
