#!/usr/bin/env bash
# Builds the optimised (-O3), the -O2 (RelWithDebInfo) and the clang (-O2, the fuzzing
# preset's) builds and runs the benchmark of each, one after the other, so that anything
# that only one optimiser makes fast shows:
#   scripts/bench.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-15}"
jobs="${GAU_JOBS:-$(nproc)}"
for preset in release release-o2 clang-fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target patch_run_bench >/dev/null
done
for preset in release release-o2 clang-fuzz; do
  echo "== $preset"
  "build/$preset/bench/patch_run_bench" "$rounds"
  echo
done
