#!/usr/bin/env bash
# The built window programs under a window manager (openbox on a virtual display): each main
# window states its decorations and functions in _MOTIF_WM_HINTS (read back with xprop), and
# a close request from the window manager (openbox's Alt+F4) ends the program as EXIT does.
# Usage: window_manager.sh TINTGAU NAVGLOW   (exit 77: skipped)
set -euo pipefail
tintgau="$(realpath "$1")"
navglow="$(realpath "$2")"
source "$(dirname "$0")/window_case.sh"
touch "$work/gauges/panel.gau"

# managed PROGRAM CAPTION HINTS: the window's hints read back; Alt+F4 ends it with status 0.
# HINTS: flags (functions and decorations), functions, decorations, input mode, status.
managed() {
  local program="$1" caption="$2" hints="$3" name pid window seen status=0
  name="$(basename "$program")"
  (cd "$work/gauges" && exec "$program") >/dev/null 2>&1 &
  pid=$!
  window="$(await_window "^$caption")"
  if [[ -z "$window" ]]; then
    fail "$name: no main window in $kWindowWait s"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return
  fi
  seen="$(xprop -id "$window" _MOTIF_WM_HINTS 2>/dev/null || true)"
  [[ "$seen" == *"= $hints" ]] || fail "$name: _MOTIF_WM_HINTS is '$seen', not '$hints'"
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 2>/dev/null || true
  if ! timeout 20 tail --pid="$pid" -f /dev/null; then
    fail "$name: still running 20 s after the window manager's close request"
    kill "$pid" 2>/dev/null || true
  fi
  wait "$pid" || status=$?
  [[ $status -eq 0 ]] || fail "$name: exit status $status after the close request, not 0"
}

# A title and a border, moving only (tintgau: a fixed frame); navglow's frame is sizable, so
# resizing and its frame's handles too. No menu, no buttons.
managed "$tintgau" "TINTGAU - Highlight file" "0x3, 0x4, 0xa, 0x0, 0x0"
managed "$navglow" "NAVGLOW - Background Lighting" "0x3, 0x6, 0xe, 0x0, 0x0"
[[ ! -e "$work/gauges/gps.gau" ]] || fail "navglow: a close request wrote gps.gau"

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "window manager: decorations stated, close requests end the programs"
