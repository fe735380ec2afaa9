# shellcheck shell=bash
# Debian packages the Windows build and its tests need; sourced after
# scripts/setup.sh (which defines vorlo_install). icoutils and librsvg2-bin
# make the programs' icon (and read resources back in the installer test),
# nsis makes the installer, x11-utils finds the installed window under Xvfb.
VORLO_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine64 wine fonts-wine nsis dpkg-dev socat xvfb zip unzip
  icoutils librsvg2-bin x11-utils
)
vorlo_install "${VORLO_WINDOWS_PACKAGES[@]}"
