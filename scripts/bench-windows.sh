#!/usr/bin/env bash
# Times the Windows builds' gaulight.exe (windows-x86 and windows-x64) against wfloor W under
# Wine, in turns, on the benchmark's files on tmpfs (bench/README.md, "The Windows build under
# Wine"):
#   scripts/bench-windows.sh [ROUNDS [CASE...]]
# The cases are folders that bench_files writes: by default the gauge of 16 MiB, the dense
# 16 MiB file, the 200 gauges and the tree of 2,000 gauges. GAU_BENCH_BEFORE=DIR times the
# gaulight.exe of another checkout's builds beside them (DIR/build/windows-x86/... and
# DIR/build/windows-x64/...). wfloor.c is taken from GAU_WFLOOR_SOURCE, by default the
# reference copy beside this checkout (../shared/bench/wfloor.c).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-9}"
shift || true
cases=("$@")
if ((${#cases[@]} == 0)); then
  cases=(gauge-of-16-MiB dense-16-MiB 200-gauges-of-256-KiB tree-of-2000-gauges)
fi
jobs="${GAU_JOBS:-4}"
wfloor="${GAU_WFLOOR_SOURCE:-../shared/bench/wfloor.c}"
if [[ ! -f "$wfloor" ]]; then
  echo "bench-windows.sh: no $wfloor; set GAU_WFLOOR_SOURCE to the floor's source" >&2
  exit 1
fi
scripts/install-deps.sh bench

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target bench_files >/dev/null
for preset in windows-x86 windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target gaulight >/dev/null
done

work="$(mktemp -d /dev/shm/gau-bench-windows.XXXXXX)"
source scripts/lib/wine.sh
wine_env "$PWD/build/wine-prefix-bench"
trap 'wine_stop; rm -rf "$work"' EXIT
wine_prepare
build/release/bench/bench_files "$work/files"
for arch in i686 x86_64; do
  preset=windows-x86
  [[ "$arch" == x86_64 ]] && preset=windows-x64
  "$arch-w64-mingw32-gcc" -O2 -static -o "$work/wfloor-$preset.exe" "$wfloor"
  programs=(--program "build/$preset/gaulight/gaulight.exe")
  if [[ -n "${GAU_BENCH_BEFORE:-}" ]]; then
    cp "$GAU_BENCH_BEFORE/build/$preset/gaulight/gaulight.exe" "$work/before-$preset.exe"
    programs+=(--program "$work/before-$preset.exe")
  fi
  echo "== $preset"
  bench/windows_bench.py --files "$work/files" --floor "$work/wfloor-$preset.exe" \
    --rounds "$rounds" "${programs[@]}" "${cases[@]}"
done
