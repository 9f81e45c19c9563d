#!/usr/bin/env bash
# Starts the windows on a virtual X display with a small window manager and saves a PNG of
# each (frame included) into docs/. Needs the debug build (scripts/test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
build="${BUILD_DIR:-build/debug}"
cmake --build "$build" --target window_screenshots gaulight -j "$(nproc)"

work="$(mktemp -d)"
trap 'kill "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/gaulight/gaulight" samples "$work/samples" >/dev/null

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
sleep 1
DISPLAY="$display" openbox &
wm=$!
sleep 1
mkdir -p docs
DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$build/tests/gui/window_screenshots" "$work/samples" docs
