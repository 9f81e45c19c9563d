#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those missing.
# Usage: scripts/install-deps.sh [build|run|bench]   (run adds what starting the windows
# needs, bench what the benchmark needs)
set -euo pipefail

packages=(
  g++ cmake make pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libxcb1-dev nlohmann-json3-dev
  fonts-dejavu-core
  dpkg-dev file man-db desktop-file-utils xvfb xdotool lintian appstream e2fsprogs
)
# The power-cut and remount tests on FAT32 and exFAT images, mounted through FUSE (the FUSE
# programs bring fuse, or take the fuse3 that is there).
packages+=(dosfstools exfatprogs fusefat exfat-fuse)
# Windows: the mingw-w64 cross compilers (both thread models), GoogleTest's sources to build
# for Windows, Wine (with its 32-bit part, for the 32-bit programs) to run the tests, zip for
# the package, and Python for the import check and the window tests.
packages+=(
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 googletest
  wine wine64 wine32:i386 zip unzip python3
)
# The Win32 window tests under Wine: a virtual display, a window manager, real input, and
# the fonts that Debian's Wine leaves out ("MS Sans Serif").
packages+=(xvfb openbox xdotool x11-utils fonts-wine)
if [[ "${1:-build}" == "run" ]]; then
  packages+=(xvfb openbox fonts-liberation2)
fi
if [[ "${1:-build}" == "bench" ]]; then
  packages+=(eatmydata)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ...), or install sudo and run this again." >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  # wine32 comes from the i386 architecture, which apt then has to know.
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
