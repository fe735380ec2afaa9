#!/usr/bin/env bash
# The README.txt that the Windows package ships: the section "On Windows" of
# README.md as plain text, with Windows line ends.
#
#   packaging/windows/readme-text.sh README.md > README.txt
#
# Markdown's marks go: **bold** and `code` keep their words, a link keeps its
# text (the package ships no other file it could name), a code block is
# indented by four blanks.
set -euo pipefail
awk '
  /^## / { inside = ($0 == "## On Windows"); if (inside) { print "vorlo USB Frim on Windows"; print "========================="; } next }
  !inside { next }
  /^```/ { code = !code; next }
  code { print "    " $0; next }
  {
    line = $0
    gsub(/\*\*/, "", line)
    gsub(/`/, "", line)
    while (match(line, /\[[^]]*\]\([^)]*\)/)) {
      link = substr(line, RSTART, RLENGTH)
      sub(/\]\(.*/, "", link)
      line = substr(line, 1, RSTART - 1) substr(link, 2) substr(line, RSTART + RLENGTH)
    }
    print line
  }
' "${1:?usage: readme-text.sh README.md}" | sed 's/\r*$/\r/'
