# Debian packages the Windows build and its tests need; sourced after
# scripts/setup.sh (which defines vorlo_install).
VORLO_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine64 wine fonts-wine nsis dpkg-dev socat xvfb zip unzip
)
vorlo_install "${VORLO_WINDOWS_PACKAGES[@]}"
