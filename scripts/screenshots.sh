#!/usr/bin/env bash
# Starts the windows on a virtual X display with a small window manager and saves a PNG of
# each (frame included) into docs/. Needs the debug build (scripts/test.sh makes it). The
# display is a free one.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/display.sh

scripts/install-deps.sh test
build="${BUILD_DIR:-build/debug}"
cmake --build "$build" --target window_screenshots gaulight -j "$(nproc)"

work="$(mktemp -d)"
trap 'display_stop "$work/display"; rm -rf "$work"' EXIT
"$build/gaulight/gaulight" samples "$work/samples" >/dev/null

display_start auto "$work/display"
mkdir -p docs
DISPLAY="$(cat "$work/display/display")" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$build/tests/gui/window_screenshots" "$work/samples" docs
