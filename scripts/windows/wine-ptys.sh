#!/usr/bin/env bash
# Test equipment for the tests under Wine: pseudo-terminal pairs made by socat
# on the Linux side, which the test programs use as serial lines (see
# tests/support/support_win.cpp). The COM ports that reach them are mapped in
# Wine's registry by scripts/run-windows-tests.sh.
#
#   wine-ptys.sh start FOLDER COUNT FIRSTCOM   returns once every pair runs
#   wine-ptys.sh stop FOLDER
#
# Pair K is FOLDER/K.a and FOLDER/K.b (links to the two ptys). K.up exists
# while it runs; a test that creates K.cut has it cut (socat ends, both ptys
# hang up) and K.cut goes once it is; then, and whenever socat ends for any
# other reason, the pair is made again under the same names. Closing an end
# cuts nothing: the supervisor holds both ends open too.
set -euo pipefail

supervise() {
  local folder=$1 k=$2 pid
  # A pause without starting a process: a read that nothing ever answers.
  mkfifo "$folder/$k.tick"
  exec 3<> "$folder/$k.tick"
  pause() { read -r -t 0.1 -u 3 _ || true; }
  while [ -e "$folder/running" ]; do
    rm -f "$folder/$k.a" "$folder/$k.b"
    socat pty,raw,echo=0,link="$folder/$k.a" pty,raw,echo=0,link="$folder/$k.b" &
    pid=$!
    while kill -0 "$pid" 2> /dev/null && ! { [ -e "$folder/$k.a" ] && [ -e "$folder/$k.b" ]; }; do
      pause
    done
    # Both ends held open here as well, as a pty's master is: a test or the
    # code under test closing its end then ends nothing (socat would take the
    # hang-up for the end of its input). What they leave unread is dropped by
    # the next one to open the end.
    exec 4<> "$folder/$k.a" 5<> "$folder/$k.b"
    : > "$folder/$k.up"
    while kill -0 "$pid" 2> /dev/null; do
      if [ -e "$folder/$k.cut" ] || [ ! -e "$folder/running" ]; then
        kill "$pid" 2> /dev/null || true
      fi
      pause
    done
    wait "$pid" || true
    exec 4<&- 5<&-
    rm -f "$folder/$k.up" "$folder/$k.cut"
  done
  rm -f "$folder/$k.tick"
}

case ${1:-} in
start)
  folder=$2 count=$3 first=$4
  "$0" stop "$folder"
  mkdir -p "$folder"
  rm -f "$folder"/*.lock "$folder"/*.cut "$folder"/*.up "$folder"/*.tick
  echo "$count $first" > "$folder/slots"
  : > "$folder/running"
  for ((k = 0; k < count; k++)); do
    # Detached from the caller's output, so CTest does not wait for it.
    (supervise "$folder" "$k") < /dev/null >> "$folder/supervisor.log" 2>&1 &
    echo $! >> "$folder/supervisors"
  done
  for ((k = 0; k < count; k++)); do
    for ((i = 0; i < 200; i++)); do
      [ -e "$folder/$k.up" ] && break
      sleep 0.05
    done
    [ -e "$folder/$k.up" ] || { echo "pty pair $k did not start (is socat installed?)" >&2; exit 1; }
  done
  ;;
stop)
  folder=$2
  [ -d "$folder" ] || exit 0
  rm -f "$folder/running"
  if [ -f "$folder/supervisors" ]; then
    for pid in $(cat "$folder/supervisors"); do
      for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.05
      done
      kill "$pid" 2> /dev/null || true
    done
    rm -f "$folder/supervisors"
  fi
  ;;
*)
  echo "usage: $0 start FOLDER COUNT FIRSTCOM | stop FOLDER" >&2
  exit 2
  ;;
esac
