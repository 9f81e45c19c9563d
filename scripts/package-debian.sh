#!/usr/bin/env bash
# Builds the Debian package of the three programs from an optimised build and puts it in
# dist/. Install it with: apt-get install ./dist/tintgau_<version>_<arch>.deb
# The build has its own folder (build/package: the release preset without tests and
# benchmarks), so it does not disturb a development build. The package is the same, byte for
# byte, each time it is built from one commit: dpkg-buildflags maps the source folder to "."
# in what the compiler writes, and cpack gives each file the last commit's time. The last line
# printed is its path.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/reproducible.sh

scripts/install-deps.sh package
build=build/package
# Debian's build flags, with its hardening (fortified C library calls, stack protector,
# relocations read-only and bound at start), but not its -g -O2: the preset chooses the
# optimisation, and the package ships stripped programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cmake --preset release -B "$build" -DGAU_BUILD_TESTS=OFF -DGAU_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"

# cpack builds in a folder of its own; only the package itself goes to dist/.
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
mkdir -p dist
shopt -s nullglob
debs=("$build"/cpack/*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  echo "package-debian: expected one package in $build/cpack, found ${#debs[@]}" >&2
  exit 1
fi
cp "${debs[0]}" dist/
echo "dist/$(basename "${debs[0]}")"
