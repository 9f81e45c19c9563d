#!/usr/bin/env bash
# Builds the optimised (-O3), the -O2 (RelWithDebInfo) and the clang (-O2, the fuzzing
# preset's) builds and runs the benchmarks of each, one after the other, so that anything
# that only one optimiser makes fast shows:
#   scripts/bench.sh [ROUNDS]
# Or times this build (the release preset) against a named commit's, in turns on the same
# files, beside cat and the floor (the least durable patch of the same words):
#   scripts/bench.sh --compare COMMIT [ROUNDS]
# The commit's gaulight alone is built, from its own sources in a temporary folder, as an
# older commit's whole preset may not build any more. The floor is built from
# GAU_FLOOR_SOURCE (by default ../shared/bench/floor.c beside the checkout) and left out
# where there is none.
# eatmydata (installed here when missing) lets the disk figures be taken without the flushes
# too, to show what they cost.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${GAU_JOBS:-$(nproc)}"
scripts/install-deps.sh bench

if [[ "${1:-}" == "--compare" ]]; then
  commit="${2:?usage: scripts/bench.sh --compare COMMIT [ROUNDS]}"
  rounds="${3:-21}"
  sha="$(git rev-parse --verify "$commit^{commit}")"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target process_bench >/dev/null
  other="$(mktemp -d "${TMPDIR:-/tmp}/gau-bench-other.XXXXXX")"
  trap 'rm -rf "$other"' EXIT
  git archive "$sha" | tar -x -C "$other" --one-top-level=src
  # Optimised as the release preset is, without what only the rest of the project needs.
  cmake -S "$other/src" -B "$other/build" -DCMAKE_BUILD_TYPE=Release -DGAU_BUILD_GUI=OFF \
    -DGAU_BUILD_TESTS=OFF -DGAU_BUILD_BENCH=OFF >/dev/null
  cmake --build "$other/build" -j "$jobs" --target gaulight >/dev/null
  floor_source="${GAU_FLOOR_SOURCE:-../shared/bench/floor.c}"
  floor=""
  if [[ -f "$floor_source" ]]; then
    floor="$PWD/build/release/bench/floor"
    gcc -O2 -mavx2 -static -o "$floor" "$floor_source"
  else
    echo "(no floor at $floor_source: set GAU_FLOOR_SOURCE to time it beside the builds)"
  fi
  echo "== this build ($(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ', changed')) against ${sha:0:7}, load: $(cut -d' ' -f1-3 /proc/loadavg)"
  GAU_BENCH_FLOOR="$floor" build/release/bench/process_bench --compare "$other/build/gaulight/gaulight" \
    "$rounds"
  exit 0
fi

rounds="${1:-11}"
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
