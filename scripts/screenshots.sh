#!/usr/bin/env bash
# Makes docs/page-*.png, one picture of each page of the window, under Xvfb,
# and the Library page with 20,000 items 1,200 pixels wide.
#
#   scripts/screenshots.sh --run FOLDER
# against a simulated player: the window 1,000 pixels wide during a run of
# many files (FOLDER/run-1000.png) and the box at the end of the run, cut by
# Cancel (FOLDER/run-box.png).
#
#   scripts/screenshots.sh --full-disk FOLDER      (as root)
# the same run into a disk of 5 MB (a tmpfs): the free-space question before
# it (FOLDER/fulldisk-question.png) and the box when the disk is full
# (FOLDER/fulldisk-box.png).
#
#   scripts/screenshots.sh --check
# makes the pages, the run and (as root) the full disk's pictures into a
# temporary folder, leaves docs/ alone, and fails unless every picture was
# written and shows more than one colour.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh
vorlo_install xvfb xauth imagemagick

VORLO_TARGETS="vorlo-screenshots vorlo-player-sim" scripts/build.sh build
runtime=$(mktemp -d -t vorlo-screens-runtime.XXXXXX)
export XDG_RUNTIME_DIR=$runtime

pages() { # pages FOLDER
  xvfb-run -a -s "-screen 0 1024x768x24" build/tests/vorlo-screenshots "$1"
}

run() { # run --run|--full-disk FOLDER
  local mode=$1 out sim work
  out=$(realpath -m "$2")
  sim=build/sim/vorlo-player-sim
  work=$(mktemp -d -t vorlo-screens.XXXXXX)
  # shellcheck disable=SC2064 # the folder is known now
  trap "'$sim' stop '$work/run' > /dev/null 2>&1 || true; ! mountpoint -q '$work/disk' || umount '$work/disk'; rm -rf '$work'" RETURN
  mkdir -p "$work/registry"
  "$sim" generate 200 "$work/image" > /dev/null
  # A USB link about as fast as a real player's, so the run lasts.
  "$sim" start --write-port-settings --registry "$work/registry/HKEY_LOCAL_MACHINE.reg" \
    --usb-bytes-per-second 1000000 "$work/image" "$work/run" > /dev/null
  local target=()
  if [ "$mode" = --full-disk ]; then
    mkdir -p "$work/disk"
    mount -t tmpfs -o size=5m tmpfs "$work/disk"
    target=("$work/disk")
  fi
  VORLO_FRIM_REGISTRY_DIR="$work/registry" VORLO_FRIM_CACHE_DIR="$work/cache" \
    xvfb-run -a -s "-screen 0 1280x800x24" build/tests/vorlo-screenshots "$mode" "$out" "${target[@]}"
}

case ${1:-} in
--run | --full-disk)
  run "$1" "${2:?usage: scripts/screenshots.sh --run FOLDER | --full-disk FOLDER | --check}"
  rm -rf "$runtime"
  ;;
--check)
  out=$(mktemp -d -t vorlo-screens-check.XXXXXX)
  trap 'rm -rf "$out" "$runtime"' EXIT
  pages "$out" > /dev/null
  run --run "$out" > /dev/null
  pictures=()
  for name in connection file-list configuration config-ini serial-debug library library-1200; do
    pictures+=("page-$name.png")
  done
  pictures+=(run-1000.png run-box.png)
  # A small disk of its own needs root.
  if [ "$(id -u)" -eq 0 ]; then
    run --full-disk "$out" > /dev/null
    pictures+=(fulldisk-question.png fulldisk-box.png)
  fi
  status=0
  for picture in "${pictures[@]}"; do
    if [ ! -s "$out/$picture" ]; then
      echo "$picture: not written"
      status=1
    elif [ "$(identify -format '%k' "$out/$picture")" -le 1 ]; then
      echo "$picture: blank (one colour)"
      status=1
    else
      echo "$picture: $(identify -format '%wx%h, %k colours' "$out/$picture")"
    fi
  done
  exit $status
  ;;
*)
  pages docs
  rm -rf "$runtime"
  ;;
esac
