#!/usr/bin/env bash
# Pictures of the Windows programs' windows, taken under Wine on a virtual display (Xvfb with
# openbox), for the README:
#   docs/tintgau-windows.png  the main window
#   docs/pwtt-windows.png     the main window with the wait window, caught during a run
#   docs/navglow-windows.png  the GPS window
# Builds the windows-x86 preset first. Uses its own Wine prefix, and a free display.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
source scripts/lib/display.sh
source scripts/lib/wine.sh
build="$root/build/windows-x86"
export GAU_WINEPREFIX="$root/build/wine-screenshot-prefix"
wine_env "$GAU_WINEPREFIX"

for tool in Xvfb openbox xdotool import wine; do
  command -v "$tool" >/dev/null || { echo "screenshots need $tool" >&2; exit 1; }
done
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$(nproc)" >/dev/null

work="$(mktemp -d)"
cleanup() {
  wine_stop
  display_stop "$work/display"
  rm -rf "$work"
}
trap cleanup EXIT

# The prefix's desktop keeps the display it first ran on: start afresh on this one.
wine_stop
display_start auto "$work/display" 640x400
export DISPLAY="$(cat "$work/display/display")"

run() { GAU_WINE_TIMEOUT=120 "$root/scripts/wine-run.sh" "$@"; }
probe="$build/tests/gui_win32/gui_probe.exe"
window_of() {  # CAPTION-START
  local id=""
  for _ in $(seq 200); do
    id="$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1 || true)"
    [[ -n "$id" ]] && break
    sleep 0.1
  done
  [[ -n "$id" ]] || { echo "no window '$1'" >&2; exit 1; }
  echo "$id"
}
shoot() {  # X-WINDOW OUT: the window with the frame that openbox draws
  sleep 1
  import -window "$1" -frame "$2"
}

mkdir -p "$work/gauges" docs
run "$build/gaulight/gaulight.exe" samples 'Z:'"${work//\//\\}"'\gauges' >/dev/null
cd "$work/gauges"

# The main window, then a run on a file large enough to catch the wait window.
{ head -c 400000000 /dev/zero; cat RADIO.GAU; } >large.gau
run "$build/tintgau/win32/tintgau.exe" &
main="$(window_of 'TINTGAU')"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
shoot "$main" "$root/docs/tintgau-windows.png"
# The file list's control ID, from the program's own header.
list_id="$(sed -n 's/.*constexpr int kFileList = \([0-9]*\);.*/\1/p' "$root/tintgau/win32/control_ids.h")"
point="$(run "$probe" point tintgau "$list_id" 3 | tr -d '\r')"
xdotool mousemove ${point}
sleep 0.3
xdotool click --repeat 2 --delay 120 1
for _ in $(seq 300); do
  xdotool search --onlyvisible --name 'PLEASE WAIT' >/dev/null 2>&1 && break
  sleep 0.01
done
import -window root -crop 410x365+0+0 "$root/docs/pwtt-windows.png"
sleep 2
run "$probe" close tintgau >/dev/null
sleep 1

run "$build/navglow/win32/navglow.exe" &
glow="$(window_of 'NAVGLOW')"
shoot "$glow" "$root/docs/navglow-windows.png"
run "$probe" close navglow >/dev/null
sleep 1
echo "docs/tintgau-windows.png docs/pwtt-windows.png docs/navglow-windows.png"
