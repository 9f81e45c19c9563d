#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs, and only those missing:
#   scripts/install-deps.sh run      building and starting the Linux programs (scripts/run.sh)
#   scripts/install-deps.sh package  besides, making the Debian package
#                                    (scripts/package-debian.sh)
#   scripts/install-deps.sh test     besides, every build, test and package of scripts/test.sh:
#                                    clang, GoogleTest, Benchmark, the Windows tool chain and
#                                    Wine (with the i386 architecture), the package checks,
#                                    FUSE (the default; "build" is its former name)
#   scripts/install-deps.sh bench    besides, what the benchmarks need
#   scripts/install-deps.sh --list PURPOSE   prints the set, one package a line; installs nothing
# Each set holds the one before it.
set -euo pipefail

# Building the Linux programs and starting the windows: the compiler, CMake, Qt (with its
# platform plugins), XCB for the window frames, nlohmann-json for gaulight, and the font the
# windows' captions are laid out for ("MS Sans Serif" is taken as Liberation Sans).
run=(g++ cmake make pkg-config qt6-base-dev libxcb1-dev nlohmann-json3-dev fonts-liberation2)
# The Debian package: Debian's build flags and dpkg-shlibdeps, file for cpack, and git for
# the time of the last commit.
package=(dpkg-dev file git)
# The tests and the other builds: clang (and its libFuzzer), GoogleTest, Benchmark, a font
# for the offscreen windows, the package checks (man and Python for the manuals' examples),
# loop-mounted ext4 images.
test=(
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  man-db desktop-file-utils lintian appstream e2fsprogs python3
)
# The power-cut and remount tests on FAT32 and exFAT images, mounted through FUSE (the FUSE
# programs bring fuse, or take the fuse3 that is there).
test+=(dosfstools exfatprogs fusefat exfat-fuse)
# Windows: the mingw-w64 cross compilers (both thread models), GoogleTest's sources to build
# for Windows, Wine (with its 32-bit part, for the 32-bit programs) to run the tests, zip for
# the package, and Python for the import check and the window tests.
test+=(
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 googletest
  wine wine64 wine32:i386 zip unzip
)
# The window tests, Linux and Win32: a virtual display, a window manager, real input, and
# the fonts that Debian's Wine leaves out ("MS Sans Serif").
test+=(xvfb openbox xdotool x11-utils fonts-wine)
# The benchmark's runs without the flushes.
bench=(eatmydata)

usage() {
  echo "usage: scripts/install-deps.sh [--list] run|package|test|bench" >&2
  exit 2
}

list=false
if [[ "${1:-}" == --list ]]; then
  list=true
  shift
fi
[[ $# -le 1 ]] || usage
packages=()
case "${1:-test}" in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  test | build) packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
  bench) packages=("${run[@]}" "${package[@]}" "${test[@]}" "${bench[@]}") ;;
  *) usage ;;
esac
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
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
