#!/usr/bin/env bash
# Starts the windows on a virtual X display with a small window manager and saves a PNG of
# each (frame included) into docs/. Needs the debug build (scripts/test.sh makes it). The
# display is GAU_SCREENSHOT_DISPLAY (default :96).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/display.sh

scripts/install-deps.sh run
build="${BUILD_DIR:-build/debug}"
cmake --build "$build" --target window_screenshots gaulight -j "$(nproc)"

work="$(mktemp -d)"
trap 'display_stop "$work/display"; rm -rf "$work"' EXIT
"$build/gaulight/gaulight" samples "$work/samples" >/dev/null

display="${GAU_SCREENSHOT_DISPLAY:-:96}"
display_start "$display" "$work/display"
mkdir -p docs
DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$build/tests/gui/window_screenshots" "$work/samples" docs
