#!/usr/bin/env bash
# Makes the Windows icon (.ico) from the tool's SVG: each size Windows shows
# (lists, the Start menu, the taskbar, large tiles) rendered by rsvg-convert,
# put together by icotool; the 256-pixel one stays a PNG inside the .ico, as
# Windows expects of that size.
#
#   packaging/windows/make-icon.sh SVG OUT.ico
set -euo pipefail
svg=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=()
for size in 16 20 24 32 40 48 64; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$svg"
  small+=("$work/$size.png")
done
rsvg-convert -w 256 -h 256 -o "$work/256.png" "$svg"
icotool -c -o "$work/icon.ico" "${small[@]}" --raw="$work/256.png"
mv "$work/icon.ico" "$out"
