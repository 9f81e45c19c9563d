#!/usr/bin/env bash
# Installs what is missing, builds, writes a fresh directory of sample instrument files and
# starts tintgau in it. Without a display it shows the same job with gaulight's dry run.
# The build has its own folder (build/run: the release preset without tests and benchmarks,
# so that neither GoogleTest nor Benchmark is needed).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
build="$PWD/build/run"
cmake --preset release -B "$build" -DGAU_BUILD_TESTS=OFF -DGAU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tintgau navglow gaulight

samples="$build/samples"
"$build/gaulight/gaulight" samples --overwrite "$samples" >/dev/null
echo "Sample instrument files: $samples"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display is available, so tintgau cannot open its window."
  echo "This is what a pink run over the samples would change (nothing is written):"
  cd "$samples"
  # compass.gau is left alone as a whole (its only matching words lie in its bitmaps), which
  # gives the dry run exit status 1.
  "$build/gaulight/gaulight" tint --dry-run ./*.gau ./*.GAU || true
  exit 0
fi
cd "$samples"
exec "$build/tintgau/qt/tintgau"
