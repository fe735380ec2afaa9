# shellcheck shell=bash
# Source packages from the archive the binary packages come from: one deb-src
# entry, written (through sudo when not root) by the first script that needs a
# source, then apt's lists brought up to date. Sourced after scripts/setup.sh.
#
#   vorlo_source_download PACKAGE[=VERSION] LOG   (in the current folder)
vorlo_deb_src_sources=/etc/apt/sources.list.d/vorlo-frim-deb-src.sources

vorlo_sudo() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

vorlo_deb_src_entry() {
  [ -f "$vorlo_deb_src_sources" ] && return 0
  local uris
  uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  vorlo_sudo tee "$vorlo_deb_src_sources" > /dev/null <<SRC
Types: deb-src
URIs: ${uris:-http://deb.debian.org/debian}
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  vorlo_sudo apt-get update -qq
}

vorlo_source_download() {
  local package=$1 log=$2
  apt-get source --download-only "$package" > "$log" 2>&1 && return 0
  vorlo_deb_src_entry
  apt-get source --download-only "$package" > "$log" 2>&1 || { cat "$log" >&2; return 1; }
}
