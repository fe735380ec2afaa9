#!/usr/bin/env bash
# Tests the Windows installer and the portable zip under Wine, in a Wine
# prefix of its own (build-windows-package/installer-test/wineprefix) with one
# wineserver and an Xvfb display for the window:
#
#   scripts/windows/test-installer.sh
#
# Builds both with scripts/package-windows.sh, checks the programs' version
# resource and icon, then installs silently for the current user (/S), for
# all users (/S /AllUsers), and for all users from a run without
# administrator rights (an installer built for the test that takes itself for
# one, so that it asks for the rights as on Windows). Each time it checks the
# files, the licence texts, the Start menu entry, the entry in "Apps &
# features" and PATH, runs the installed programs (--version; the window
# shows and closes on a close request), uninstalls silently through the
# registered command and checks that no installed file is left and the user's
# settings stay. Ends with "N passed, N failed" and exits non-zero when a
# check failed.
#
# VORLO_INSTALLER_SCREENSHOT=FILE.png also saves a picture of the installed
# window (installs imagemagick for it).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
started=$(date +%s)

mapfile -t built < <(scripts/package-windows.sh | tail -n 2)
installer=${built[0]}
zip=${built[1]}
source scripts/setup.sh > /dev/null
source scripts/windows/packages.sh > /dev/null
package=$(dirname "$installer")
version=$(sed -n 's/^project(vorlo_frim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$package/stage/vorlo-frim-$version
screenshot=${VORLO_INSTALLER_SCREENSHOT:-}
if [ -n "$screenshot" ]; then
  vorlo_install imagemagick > /dev/null
fi

work=$package/installer-test
rm -rf "$work"
mkdir -p "$work"

passed=0
failed=0
# The command runs with errexit in a subshell outside any condition (where
# bash would ignore errexit): each step of a check function counts.
check() { # check NAME COMMAND...
  local name=$1 rc
  shift
  set +e
  (set -e; "$@") > "$work/out" 2>&1
  rc=$?
  set -e
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok:   $name"
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    sed 's/^/      /' "$work/out"
  fi
}

# The programs' resources, read back with wrestool: the version resource's
# fixed part (VS_FIXEDFILEINFO: the signature FEEF04BD, then the file version
# as two 32-bit words) and its strings, and the icon group.
fixed_version() { # fixed_version EXE: "MAJOR.MINOR.PATCH.BUILD"
  local b
  read -r -a b < <(wrestool --raw -x -t16 "$1" | od -An -v -tx1 | tr -s ' \n' ' ' \
    | sed -n 's/.* bd 04 ef fe .. .. .. .. \(.. .. .. .. .. .. .. ..\).*/\1/p')
  [ ${#b[@]} -eq 8 ] || return 1
  echo "$((16#${b[3]}${b[2]})).$((16#${b[1]}${b[0]})).$((16#${b[7]}${b[6]})).$((16#${b[5]}${b[4]}))"
}
version_resource() { # version_resource EXE NAME DESCRIPTION
  local strings
  strings=$(wrestool --raw -x -t16 "$1" | strings -el | tr '\n' '|')
  echo "strings: $strings"
  echo "fixed: $(fixed_version "$1")"
  test "$(fixed_version "$1")" = "$version.0"
  for pair in "FileVersion|$version" "ProductVersion|$version" "ProductName|vorlo USB Frim" \
              "OriginalFilename|$2.exe" "InternalName|$2" "FileDescription|$3"; do
    [[ "|$strings" == *"|$pair|"* ]] || { echo "missing: $pair"; return 1; }
  done
}
icon_resource() { # icon_resource EXE: the icon group holds the tool's icon, every size
  local icons=$work/icons-${1##*/}
  rm -rf "$icons"
  mkdir -p "$icons/exe" "$icons/svg"
  wrestool -x -t14 "$1" > "$icons/exe/icon.ico"
  packaging/windows/make-icon.sh packaging/vorlo-frim.svg "$icons/svg/icon.ico"
  icotool -l "$icons/exe/icon.ico"
  test "$(icotool -l "$icons/exe/icon.ico")" = "$(icotool -l "$icons/svg/icon.ico")"
  icotool -x -o "$icons/exe" "$icons/exe/icon.ico"
  icotool -x -o "$icons/svg" "$icons/svg/icon.ico"
  rm "$icons/exe/icon.ico" "$icons/svg/icon.ico"
  diff -r "$icons/exe" "$icons/svg"
}
for program in "vorlo-frim|vorlo USB Frim" "vorlo-frim-cli|vorlo USB Frim command line"; do
  name=${program%%|*}
  check "$name.exe has the version resource of $version" version_resource "$stage/$name.exe" "$name" "${program#*|}"
  check "$name.exe has the tool's icon in every size" icon_resource "$stage/$name.exe"
done

# Wine: a prefix of its own, one wineserver, an X display for the window.
# The installed programs must find every DLL in their own folder: no WINEPATH.
export WINEPREFIX=$work/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko installers, and no Linux menu entries made from the Start menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINEPATH LD_PRELOAD WAYLAND_DISPLAY
exec 8> "$work/display"
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec 8>&-
trap 'wineserver -k 2> /dev/null || true; kill $xvfb 2> /dev/null || true' EXIT
for _ in $(seq 1 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
wineboot --init > /dev/null 2>&1
wineserver -w
wineserver -p
# The prefix's user (the Linux user's name), by the profile Wine made.
user=
for profile in "$WINEPREFIX"/drive_c/users/*/; do
  [ -d "$profile" ] || continue
  profile=$(basename "$profile")
  [ "$profile" = Public ] || { user=$profile; break; }
done
wine_unix() { winepath -u "$1" 2> /dev/null | tr -d '\r'; }

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\vorlo-frim'
user_environment='HKCU\Environment'
system_environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
settings='HKCU\Software\Marvolen\vorloFrim'
port_settings='HKCU\Software\Marvolen\vorlocontrol\ComPort'

reg_value() { # reg_value KEY NAME: the value's data, or nothing
  wine reg query "$1" /v "$2" 2> /dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
has_key() { wine reg query "$1" > /dev/null 2>&1; }

# The user's settings, as Setup Port leaves them: the window then opens without
# asking for them, and they must outlive an uninstall.
for value in Port=COM1 BaudRate=115200 StopBits=1 DataBits=8 Parity=None FlowControl=None; do
  wine reg add "$port_settings" /v "${value%%=*}" /t REG_SZ /d "${value#*=}" /f > /dev/null
done

# The installed window, started as from the Start menu: start_window FOLDER
# waits until it shows (one window of the layout's size) and leaves its
# process in $window and its X window in $window_id; close_window sends it a
# close request like the one Windows sends and returns its exit status.
start_window() {
  local tree
  wine "$1/vorlo-frim.exe" > "$work/window.log" 2>&1 &
  window=$!
  for _ in $(seq 1 120); do
    tree=$(xwininfo -root -tree 2> /dev/null | grep '"vorlo USB Frim": ("vorlo-frim.exe"' || true)
    [ -n "$tree" ] && break
    kill -0 $window 2> /dev/null || break
    sleep 0.5
  done
  echo "windows: $tree"
  if [ -z "$tree" ] || [ "$(echo "$tree" | wc -l)" -ne 1 ] || [[ "$tree" != *" 408x388+"* ]]; then
    wine taskkill /f /im vorlo-frim.exe > /dev/null 2>&1 || true
    wait $window || true
    cat "$work/window.log"
    return 1
  fi
  window_id=$(echo "$tree" | awk '{print $1}')
}
close_window() {
  local rc=0
  wine taskkill /im vorlo-frim.exe
  for _ in $(seq 1 60); do
    kill -0 $window 2> /dev/null || break
    sleep 0.5
  done
  if kill -0 $window 2> /dev/null; then
    echo "still running 30 s after the close request"
    wine taskkill /f /im vorlo-frim.exe > /dev/null 2>&1 || true
  fi
  wait $window || rc=$?
  echo "exit status $rc"
  return $rc
}
# It shows and closes, saving the user's settings as it closes.
window_opens_and_closes() { # FOLDER
  wine reg delete "$settings" /f > /dev/null 2>&1 || true
  start_window "$1"
  if [ -n "$screenshot" ]; then
    sleep 1
    mkdir -p "$(dirname "$screenshot")"
    import -window "$window_id" "$screenshot"
  fi
  close_window
  has_key "$settings"
}

# One installation, its checks, its uninstallation and theirs.
# install_pass NAME INSTALLER ROOT(HKCU|HKLM) ARGUMENTS...
install_pass() {
  local name=$1 setup=$2 root=$3
  shift 3
  local folder_win start_menu environment mode other
  if [ "$root" = HKCU ]; then
    folder_win="C:\\users\\$user\\AppData\\Local\\Programs\\vorlo USB Frim"
    start_menu="C:\\users\\$user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
    environment=$user_environment
    mode=/CurrentUser
    other=HKLM
  else
    folder_win="C:\\Program Files\\vorlo USB Frim"
    start_menu="C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
    environment=$system_environment
    mode=/AllUsers
    other=HKCU
  fi
  local folder shortcut key=$root\\$uninstall_key
  folder=$(wine_unix "$folder_win")
  shortcut=$(wine_unix "$start_menu")/vorlo\ USB\ Frim.lnk

  echo "== $name: $(basename "$setup") $* ($(($(date +%s) - started)) s since the start) =="
  check "$name: the silent install ends with status 0" wine "$setup" "$@"

  same_files() { # every file of the package, the same, and the uninstaller; nothing else
    diff -r --exclude=uninstall.exe "$stage" "$folder"
    test -f "$folder/uninstall.exe"
  }
  check "$name: every file in $folder_win" same_files
  licences() {
    for file in README.txt licenses/vorlo-frim.txt licenses/THIRD-PARTY.txt licenses/Qt-copyright.txt \
                licenses/gcc-runtime-copyright.txt licenses/mingw-w64-copyright.txt \
                licenses/LGPL-3.txt licenses/GPL-3.txt licenses/GPL-2.txt; do
      test -s "$folder/$file" || { echo "missing or empty: $file"; return 1; }
    done
    grep -q "^Copyright: the vorlo USB Frim developers" "$folder/licenses/vorlo-frim.txt"
    grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$folder/licenses/LGPL-3.txt"
    grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$folder/licenses/gcc-runtime-copyright.txt"
    grep -q "winpthreads" "$folder/licenses/mingw-w64-copyright.txt"
    qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    grep -q "^Qt ${qt%%+*}" "$folder/licenses/THIRD-PARTY.txt"
    grep -q "qt6-base, version $qt," "$folder/licenses/THIRD-PARTY.txt"
    # The README's Windows part as plain text: no Markdown marks, no link,
    # and it names the catalogue file that the uninstaller leaves.
    test "$(head -n 1 "$folder/README.txt" | tr -d '\r')" = "vorlo USB Frim on Windows"
    ! grep -nE '\]\(|\*\*|`' "$folder/README.txt"
    grep -q 'catalog\.txt' "$folder/README.txt"
  }
  check "$name: the README and the licence texts" licences
  shortcut_in_place() {
    test -f "$shortcut" || { echo "no $shortcut"; return 1; }
    # The target (a path in the link's local-file part), and an icon location
    # (the header's HasIconLocation flag) that is a UTF-16 string naming it.
    strings "$shortcut" | grep -qxF "$folder_win\\vorlo-frim.exe"
    local flags
    flags=$(od -An -tx4 -j 20 -N 4 "$shortcut" | tr -d ' ')
    (( (16#$flags & 0x40) != 0 )) || { echo "no icon location (flags $flags)"; return 1; }
    strings -el "$shortcut" | grep -qF "$folder_win\\vorlo-frim.exe"
  }
  check "$name: the Start menu entry \"vorlo USB Frim\" starts vorlo-frim.exe with its icon" shortcut_in_place
  uninstall_entry() {
    local values
    values=$(wine reg query "$key" | tr -d '\r')
    echo "$values"
    value() { echo "$values" | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
    test "$(value DisplayName)" = "vorlo USB Frim"
    test "$(value DisplayVersion)" = "$version"
    test "$(value Publisher)" = "vorlo USB Frim developers"
    test "$(value DisplayIcon)" = "$folder_win\\vorlo-frim.exe,0"
    test "$(value InstallLocation)" = "$folder_win"
    test "$(value UninstallString)" = "\"$folder_win\\uninstall.exe\" $mode"
    test "$(value QuietUninstallString)" = "\"$folder_win\\uninstall.exe\" $mode /S"
    test "$(value NoModify)" = 0x1
    test "$(value NoRepair)" = 0x1
    # In KiB, within a tenth of the folder's size.
    local estimated=$(($(value EstimatedSize))) actual
    actual=$(du -sk --apparent-size "$folder" | cut -f1)
    echo "EstimatedSize $estimated KiB, folder $actual KiB"
    [ $((estimated * 10)) -ge $((actual * 9)) ]
    [ $((estimated * 10)) -le $((actual * 11)) ]
    ! has_key "$other\\$uninstall_key"
  }
  check "$name: the uninstaller is registered in \"Apps & features\" ($root only)" uninstall_entry
  on_path() {
    reg_value "$environment" Path | tr ';' '\n' | grep -cxF "$folder_win" | grep -qx 1
  }
  check "$name: the folder is on PATH once" on_path
  check "$name: a new console finds vorlo-frim-cli" \
    bash -c 'test "$(wine cmd /c "vorlo-frim-cli --version" | tr -d "\r")" = "vorlo-frim-cli '"$version"'"'
  check "$name: the installed vorlo-frim.exe --version answers" \
    bash -c 'test "$(wine "$1/vorlo-frim.exe" --version | tr -d "\r")" = "vorlo-frim '"$version"'"' _ "$folder"
  check "$name: the installed window shows and closes" window_opens_and_closes "$folder"

  if [[ "$setup" == "$norights" ]]; then
    # A program that runs cannot be replaced: the run with the rights fails,
    # and the run that asked for them ends with its status (2, NSIS' "aborted").
    refused_while_running() {
      local rc=0
      start_window "$folder"
      wine "$setup" "$@" || rc=$?
      close_window
      echo "install while the window ran: status $rc"
      [ "$rc" -eq 2 ]
      diff -r --exclude=uninstall.exe "$stage" "$folder"
    }
    check "$name: installing while the window runs fails, with the status of the run with the rights" \
      refused_while_running "$@"
  fi
  if [ "$root" = HKCU ]; then
    # Installing again over the same version replaces it: one set of files,
    # one PATH entry, one registration.
    check "$name: installing again ends with status 0" wine "$setup" "$@"
    check "$name: after installing again, every file once" same_files
    check "$name: after installing again, the folder is on PATH once" on_path
  fi

  # The silent uninstall as "Apps & features" would run it. The uninstaller
  # goes on in a copy of itself after the command returns: wait for the
  # registration to go, its last step.
  local quiet exe arguments
  quiet=$(reg_value "$key" QuietUninstallString)
  exe=${quiet#\"}
  exe=${exe%%\"*}
  arguments=${quiet##*\" }
  uninstalled() {
    # shellcheck disable=SC2086
    wine "$exe" $arguments
    for _ in $(seq 1 120); do
      has_key "$key" || return 0
      sleep 0.5
    done
    echo "still registered after 60 s"
    return 1
  }
  check "$name: the silent uninstall ($quiet) ends" uninstalled
  nothing_left() {
    if [ -e "$folder" ]; then
      find "$folder"
      return 1
    fi
    ! test -e "$shortcut"
  }
  check "$name: no installed file and no Start menu entry is left" nothing_left
  check "$name: the folder is no longer on PATH" bash -c '! reg_value "$1" Path | tr ";" "\n" | grep -qxF "$2"' _ "$environment" "$folder_win"
  settings_stay() {
    test "$(reg_value "$settings" ShellPrompt)" = "vorlo:/vorlo/bin#"
    test "$(reg_value "$port_settings" Port)" = COM1
  }
  check "$name: the user's settings stay" settings_stay
}
export -f reg_value

norights=$work/vorlo-frim-$version-setup-test-no-rights.exe
install_pass "current user" "$installer" HKCU /S
install_pass "all users" "$installer" HKLM /S /AllUsers

# The run without administrator rights that asks Windows for them: an
# installer built so that it takes a run it did not start for the purpose as
# one without them (Wine grants every program the rights), quickly compressed.
makensis -V1 -INPUTCHARSET UTF8 -X"SetCompressor /FINAL zlib" -DASSUME_NO_RIGHTS \
  -DVERSION="$version" -DSTAGE="$stage" -DUNINSTALL_FILES="$package/uninstall-files.nsh" \
  -DICON="$package/vorlo-frim.ico" -DOUTFILE="$norights" packaging/windows/installer.nsi > "$work/makensis.log" 2>&1 \
  || { cat "$work/makensis.log"; exit 1; }
install_pass "all users, asking for the rights" "$norights" HKLM /S /AllUsers

# The portable zip: one folder that runs wherever it is unpacked.
unzip -q "$zip" -d "$work/zip"
check "the zip holds the package's files in one folder" diff -r "$stage" "$work/zip/vorlo-frim-$version"
check "vorlo-frim-cli.exe runs from the unpacked zip" \
  bash -c 'test "$(wine "$1/vorlo-frim-cli.exe" --version | tr -d "\r")" = "vorlo-frim-cli '"$version"'"' _ "$work/zip/vorlo-frim-$version"

echo "installer $(du -k "$installer" | cut -f1) KiB, zip $(du -k "$zip" | cut -f1) KiB"
echo "$passed passed, $failed failed ($(( $(date +%s) - started )) s)"
# The prefix (some 700 MB) stays only for a look at what failed.
if [ "$failed" -eq 0 ]; then
  wineserver -k 2> /dev/null || true
  wineserver -w 2> /dev/null || true
  rm -rf "$WINEPREFIX"
fi
[ "$failed" -eq 0 ]
