#!/usr/bin/env bash
# Test equipment for the end-to-end tests under Wine: a service on the Linux
# side that starts and stops the player ($VORLO_PLAYER_CMD, else the
# simulator built for Linux) when a test asks (tests/e2e/player_win.cpp
# describes the requests), has the simulator write the catalogue images the
# tests ask for, and points two fixed names at the running
# player's ptys, which the Wine prefix maps (scripts/run-windows-tests.sh):
#
#   FOLDER/console   the console pty, the prefix's COM port COM
#   FOLDER/usb       the USB pty, the prefix's device \\?\DEVICE (the link
#                    dosdevices/DEVICE, DEVICE in small letters)
#
# The player registers its USB link in the test's registry file with the
# Linux path of its pty; the service writes \\?\DEVICE there instead, the
# path Windows gives such a device, and does so again when the player
# registers a new pty (a link that comes back after an unplug).
#
#   wine-player.sh start FOLDER SIMULATOR COM DEVICE   returns once it serves
#   wine-player.sh stop FOLDER                          also stops its player
#
# Windows paths in requests are turned into Linux ones through the drive
# links of $WINEPREFIX.
set -euo pipefail

# A Windows path (C:/a/b or C:\a\b) as a Linux path.
unix_path() {
  local path=${1//\\//} root
  if [[ $path =~ ^([A-Za-z]):(/.*)?$ ]]; then
    root=$(readlink -f "$WINEPREFIX/dosdevices/${BASH_REMATCH[1],,}:")
    path=${root%/}${BASH_REMATCH[2]}
  fi
  printf '%s\n' "$path"
}

# A value as a .reg file writes it between quotes.
reg_quoted() {
  local value=${1//\\/\\\\}
  printf '"%s"' "${value//\"/\\\"}"
}

# Replaces the registry file's "SymbolicLink" value OLD with NEW; the file
# appears changed at once (written beside it, then renamed).
relink_registry() {
  local file=$1 old new line changed=0
  old="\"SymbolicLink\"=$(reg_quoted "$2")"
  new="\"SymbolicLink\"=$(reg_quoted "$3")"
  [ -f "$file" ] || return 0
  local out=()
  while IFS= read -r line || [ -n "$line" ]; do
    if [ "${line%$'\r'}" = "$old" ]; then
      out+=("$new")
      changed=1
    else
      out+=("$line")
    fi
  done < "$file"
  if ((changed)); then
    printf '%s\n' "${out[@]}" > "$file.wine-player"
    mv -f "$file.wine-player" "$file"
  fi
}

serve() {
  local folder=$1 simulator=$2 com=$3 link=$4
  local player=() current_run='' current_registry='' current_usb=''
  if [ -n "${VORLO_PLAYER_CMD:-}" ]; then
    read -ra player <<< "$VORLO_PLAYER_CMD"
  else
    player=("$simulator")
  fi
  # A pause without starting a process: a read that nothing ever answers.
  mkfifo "$folder/tick"
  exec 3<> "$folder/tick"
  pause() { read -r -t 0.05 -u 3 _ || true; }

  stop_player() {
    [ -n "$current_run" ] || return 0
    env -u LD_PRELOAD "${player[@]}" stop "$current_run" > /dev/null 2>&1 || true
    current_run='' current_registry='' current_usb=''
  }

  # Answers one request: ID.request in, ID.reply out.
  answer() {
    local request=$1 reply=${1%.request}.reply lines=() out err status
    mapfile -t lines < "$request"
    rm -f "$request"
    case ${lines[0]:-} in
    start)
      stop_player
      local registry image run
      registry=$(unix_path "${lines[1]}")
      image=$(unix_path "${lines[2]}")
      run=$(unix_path "${lines[3]}")
      status=0
      out=$(env -u LD_PRELOAD "${player[@]}" start "${lines[@]:4}" --registry "$registry" "$image" "$run" \
        2> "$folder/stderr") || status=$?
      err=$(cat "$folder/stderr")
      local console='' usb=''
      while IFS= read -r line; do
        case $line in
        console=*) console=${line#console=} ;;
        usb=*) usb=${line#usb=} ;;
        esac
      done <<< "$out"
      if ((status == 0)) && [ -n "$console" ] && [ -n "$usb" ]; then
        current_run=$run current_registry=$registry current_usb=$usb
        ln -sfn "$console" "$folder/console"
        ln -sfn "$usb" "$folder/usb"
        relink_registry "$registry" "$usb" "$link"
        printf 'status=0\nconsole=%s\nusb=%s\n' "$com" "$link" > "$reply.part"
      else
        ((status != 0)) || { status=1; err+=$'\n'"the player printed no console= and usb= lines"; }
        { echo "status=$status"; while IFS= read -r line; do echo "error=$line"; done <<< "$err"; } > "$reply.part"
      fi
      ;;
    stop)
      local run
      run=$(unix_path "${lines[1]}")
      status=0
      env -u LD_PRELOAD "${player[@]}" stop "$run" > /dev/null 2>&1 || status=$?
      [ "$run" != "$current_run" ] || current_run='' current_registry='' current_usb=''
      echo "status=$status" > "$reply.part"
      ;;
    generate)
      status=0
      env -u LD_PRELOAD "$simulator" generate --catalog "${lines[1]}" "$(unix_path "${lines[2]}")" \
        > /dev/null 2> "$folder/stderr" || status=$?
      { echo "status=$status"; while IFS= read -r line; do echo "error=$line"; done < "$folder/stderr"; } > "$reply.part"
      ;;
    *)
      echo "status=2" > "$reply.part"
      echo "error=unknown request: ${lines[0]:-}" >> "$reply.part"
      ;;
    esac
    mv -f "$reply.part" "$reply"
  }

  # A player whose USB link came back on a new pty has written it to
  # RUN/ports and registered it: the names follow it.
  follow_player() {
    [ -n "$current_run" ] && [ -f "$current_run/ports" ] || return 0
    local ports line usb=
    read -r -d '' ports < "$current_run/ports" || true
    while IFS= read -r line; do
      case $line in usb=*) usb=${line#usb=} ;; esac
    done <<< "$ports"
    if [ -n "$usb" ] && [ "$usb" != "$current_usb" ]; then
      ln -sfn "$usb" "$folder/usb.new"
      mv -Tf "$folder/usb.new" "$folder/usb"
      current_usb=$usb
    fi
    relink_registry "$current_registry" "$current_usb" "$link"
  }

  : > "$folder/ready"
  while [ -e "$folder/running" ]; do
    for request in "$folder"/requests/*.request; do
      if [ -e "$request" ]; then answer "$request"; fi
    done
    follow_player
    pause
  done
  stop_player
  rm -f "$folder/tick"
}

case ${1:-} in
start)
  folder=$2 simulator=$3 com=$4 link='\\?\'$5
  [ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set" >&2; exit 1; }
  [ -n "${VORLO_PLAYER_CMD:-}" ] || [ -x "$simulator" ] || { echo "no simulator at $simulator" >&2; exit 1; }
  "$0" stop "$folder"
  mkdir -p "$folder/requests"
  rm -f "$folder"/requests/* "$folder/ready" "$folder/tick"
  : > "$folder/running"
  # Detached from the caller's output, so CTest does not wait for it.
  (serve "$folder" "$simulator" "$com" "$link") < /dev/null >> "$folder/service.log" 2>&1 &
  echo $! > "$folder/service.pid"
  for ((i = 0; i < 200; i++)); do
    [ -e "$folder/ready" ] && exit 0
    sleep 0.05
  done
  echo "the player service did not start (see $folder/service.log)" >&2
  exit 1
  ;;
stop)
  folder=$2
  [ -d "$folder" ] || exit 0
  rm -f "$folder/running"
  if [ -f "$folder/service.pid" ]; then
    pid=$(cat "$folder/service.pid")
    # It stops its player first (the simulator takes up to 5 s).
    for ((i = 0; i < 200; i++)); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.05
    done
    kill "$pid" 2> /dev/null || true
    rm -f "$folder/service.pid"
  fi
  ;;
*)
  echo "usage: $0 start FOLDER SIMULATOR COM DEVICE | stop FOLDER" >&2
  exit 2
  ;;
esac
