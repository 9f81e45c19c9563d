#!/usr/bin/env bash
# Builds the optimised (-O3), the -O2 (RelWithDebInfo) and the clang (-O2, the fuzzing
# preset's) builds and runs the benchmarks of each, one after the other, so that anything
# that only one optimiser makes fast shows:
#   scripts/bench.sh [ROUNDS]
# Or times this build (the release preset) against a named commit's, in turns on the same
# files, beside cat and the floor (the least durable patch of the same words):
#   scripts/bench.sh --compare COMMIT [ROUNDS]
# Or a durable tint -r of 2,000 gauges of real sizes in 60 folders on an ext4 image on the
# disk, against cat and sync -f of the same files, cold (the page cache dropped before each
# run) and warm, with a named commit's build beside this one's where one is named (as root,
# for the image's mount and the cache):
#   scripts/bench.sh --disk-tree [COMMIT] [ROUNDS]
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

# Builds the gaulight of commit $1 alone in a temporary folder (removed at the end); prints
# the program's path.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT
build_commit() {
  local sha dir
  sha="$(git rev-parse --verify "$1^{commit}")"
  dir="$(mktemp -d "${TMPDIR:-/tmp}/gau-bench-${sha:0:7}.XXXXXX")"
  git archive "$sha" | tar -x -C "$dir" --one-top-level=src
  # Optimised as the release preset is, without what only the rest of the project needs.
  # Its warnings are not this build's to mend: shown only when it fails.
  if ! { cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DGAU_BUILD_GUI=OFF \
    -DGAU_BUILD_TESTS=OFF -DGAU_BUILD_BENCH=OFF &&
    cmake --build "$dir/build" -j "$jobs" --target gaulight; } >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "cannot build gaulight of ${sha:0:7}" >&2
    rm -rf "$dir"
    exit 1
  fi
  echo "$dir/build/gaulight/gaulight"
}

if [[ "${1:-}" == "--compare" ]]; then
  commit="${2:?usage: scripts/bench.sh --compare COMMIT [ROUNDS] [THIS_COMMIT]}"
  rounds="${3:-21}"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target process_bench >/dev/null
  other_gaulight="$(build_commit "$commit")"
  scratch+=("${other_gaulight%/build/gaulight/gaulight}")
  this="this build ($(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ', changed'))"
  if [[ -n "${4:-}" ]]; then
    # Two commits against each other: the second in this build's place.
    GAU_BENCH_GAULIGHT="$(build_commit "$4")"
    scratch+=("${GAU_BENCH_GAULIGHT%/build/gaulight/gaulight}")
    export GAU_BENCH_GAULIGHT
    this="$(git rev-parse --short "$4")"
  fi
  echo "== $this against $(git rev-parse --short "$commit")"
  floor_source="${GAU_FLOOR_SOURCE:-../shared/bench/floor.c}"
  floor=""
  if [[ -f "$floor_source" ]]; then
    floor="$PWD/build/release/bench/floor"
    gcc -O2 -mavx2 -static -o "$floor" "$floor_source"
  else
    echo "(no floor at $floor_source: set GAU_FLOOR_SOURCE to time it beside the builds)"
  fi
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  GAU_BENCH_FLOOR="$floor" build/release/bench/process_bench --compare "$other_gaulight" "$rounds"
  exit 0
fi

if [[ "${1:-}" == "--disk-tree" ]]; then
  commit=""
  if [[ -n "${2:-}" && ! "${2:-}" =~ ^[0-9]+$ ]]; then
    commit="$2"
    shift
  fi
  rounds="${2:-7}"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target process_bench >/dev/null
  programs=("$PWD/build/release/gaulight/gaulight")
  labels="this tint -r ms |"
  if [[ -n "$commit" ]]; then
    other_gaulight="$(build_commit "$commit")"
    scratch+=("${other_gaulight%/build/gaulight/gaulight}")
    echo "== this build against $(git rev-parse --short "$commit")"
    programs+=("$other_gaulight")
    labels+=" ${commit} tint -r ms |"
  fi
  # The same run without its flushes, where eatmydata can take them: the dynamic build.
  unflushed="$PWD/build/release/gaulight/gaulight_dynamic"
  if command -v eatmydata >/dev/null && [[ -x "$unflushed" ]]; then
    programs+=(unflushed)
    labels+=" this without flushes ms |"
  fi
  place="$PWD/build/release/disk-tree"
  umount "$place/mnt" 2>/dev/null || true
  rm -rf "$place"
  mkdir -p "$place/mnt"
  truncate -s 1G "$place/image"
  mkfs.ext4 -q -F "$place/image"
  mount -o loop "$place/image" "$place/mnt"
  trap 'umount "$place/mnt"; rm -rf "$place" "${scratch[@]}"' EXIT
  build/release/bench/process_bench --write-tree "$place/mnt/tree"
  tree="$place/mnt/tree"
  sync -f "$tree"
  # A run's wall time in ms, its output thrown away.
  ms() {
    local start
    start="$(date +%s%N)"
    "$@" >/dev/null 2>&1
    echo $((($(date +%s%N) - start) / 1000))
  }
  # The median of numbers in thousandths, as a figure with `$1` decimals.
  median() { sort -n | awk -v d="$1" '{ v[NR] = $1 } END { printf("%." d "f", v[int((NR + 1) / 2)] / 1000) }'; }
  # shellcheck disable=SC2317 # called through a variable
  yardstick() { find "$tree" -name '*.gau' -exec cat {} + >/dev/null && sync -f "$tree"; }
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $(find "$tree" -name '*.gau' | wc -l) files, $(du -sm "$tree" | cut -f1) MiB"
  echo "| cache | cat + sync -f ms | $labels tint / (cat + sync -f), each |"
  "${programs[0]}" tint -r -q --color pink "$tree" # every timed run then changes words
  color=white
  for cache in cold warm; do
    declare -A times=()
    for ((r = 0; r < rounds; r++)); do
      for what in yardstick "${programs[@]}"; do
        [[ "$cache" == cold ]] && sync && echo 3 >/proc/sys/vm/drop_caches
        if [[ "$what" == yardstick ]]; then
          times[$what]+="$(ms yardstick) "
        elif [[ "$what" == unflushed ]]; then
          times[$what]+="$(ms eatmydata "$unflushed" tint -r -q --color "$color" "$tree") "
          color=$([[ "$color" == pink ]] && echo white || echo pink)
          sync -f "$tree"  # what it left unflushed is not the next run's to pay
        else
          times[$what]+="$(ms "$what" tint -r -q --color "$color" "$tree") "
          color=$([[ "$color" == pink ]] && echo white || echo pink)
        fi
      done
    done
    line="| $cache | $(tr ' ' '\n' <<<"${times[yardstick]}" | grep . | median 1) |"
    ratios=""
    for what in "${programs[@]}"; do
      line+=" $(tr ' ' '\n' <<<"${times[$what]}" | grep . | median 1) |"
      read -ra ys <<<"${times[yardstick]}"
      read -ra ts <<<"${times[$what]}"
      ratios+="$(for i in "${!ys[@]}"; do echo "$((ts[i] * 1000 / ys[i]))"; done | median 2) "
    done
    echo "$line $ratios|"
    unset times
  done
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
