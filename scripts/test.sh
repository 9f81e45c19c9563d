#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. g++ with AddressSanitizer and UndefinedBehaviorSanitizer: all tests;
#   2. clang: a second warning-free build, and a bounded fuzzing run;
#   3. the Debian package, from an optimised build (scripts/test-package.sh);
# and checks the formatting.
# Warnings are errors in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
jobs="$(nproc)"

# Formatting is part of the build's rules.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake --preset debug
cmake --build --preset debug -j "$jobs"

cmake --preset clang-fuzz
cmake --build --preset clang-fuzz -j "$jobs"
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"

ctest --preset debug -j "$jobs"

# Windows: both builds, and their suites under Wine in a prefix made afresh for this run and
# shared by all its tests. Each suite first waits for a program that fails on purpose to be
# seen failing (Wine can fail to start a program and still exit 0).
export GAU_WINEPREFIX="$PWD/build/wine-prefix-test"
scripts/wine-run.sh --stop
rm -rf "$GAU_WINEPREFIX" "$GAU_WINEPREFIX.lock"
trap 'scripts/wine-run.sh --stop' EXIT
for preset in windows-x86 windows-x64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -LE window
  # The window tests drive one display with real input: they run alone, after the rest, so
  # that no other test starves Wine of the processor while a key is on its way. A case that
  # still loses its input to the window system is run once more before it counts as failed.
  ctest --preset "$preset" -L window --repeat until-pass:2
done
scripts/package-windows.sh

# The Debian package: its files and dependencies; installed and removed where root.
scripts/test-package.sh
