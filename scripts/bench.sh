#!/usr/bin/env bash
# Builds the optimised (-O3), the -O2 (RelWithDebInfo) and the clang (-O2, the fuzzing
# preset's) builds and runs the benchmarks of each, one after the other, so that anything
# that only one optimiser makes fast shows:
#   scripts/bench.sh [ROUNDS]
# eatmydata (installed here when missing) lets the disk figures be taken without the flushes
# too, to show what they cost.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-11}"
jobs="${GAU_JOBS:-$(nproc)}"
scripts/install-deps.sh bench
for preset in release release-o2 clang-fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target process_bench scan_bench >/dev/null
done
for preset in release release-o2 clang-fuzz; do
  echo "== $preset"
  "build/$preset/bench/process_bench" "$rounds"
  "build/$preset/bench/scan_bench" --benchmark_min_time=0.2
  echo
done
