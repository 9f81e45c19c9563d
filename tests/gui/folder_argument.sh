#!/usr/bin/env bash
# The built window programs with a folder argument, on a virtual display: a good folder
# opens the main window; a missing folder or a file brings up the program's message box,
# and closing it ends the program with status 2.
# Usage: folder_argument.sh TINTGAU NAVGLOW   (exit 77: skipped)
set -euo pipefail
tintgau="$1"
navglow="$2"
source "$(dirname "$0")/window_case.sh"
touch "$work/gauges/panel.gau" "$work/plain.gau"

# refused PROGRAM TITLE ARGUMENT: the box titled TITLE shows; Enter closes it; status 2.
refused() {
  local program="$1" title="$2" argument="$3" pid status window
  "$program" "$argument" >/dev/null 2>&1 &
  pid=$!
  window="$(await_window "^$title\$")"
  if [[ -z "$window" ]]; then
    fail "$(basename "$program") $argument: no message box \"$title\" in $kWindowWait s" \
      "(the program $(kill -0 "$pid" 2>/dev/null && echo "still runs" || echo "has ended");" \
      "windows shown: $(shown_windows))"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return
  fi
  xdotool windowfocus --sync "$window" key Return 2>/dev/null || true
  status=0
  timeout 20 tail --pid="$pid" -f /dev/null || { kill "$pid"; fail "$(basename "$program") still running"; }
  wait "$pid" || status=$?
  [[ $status -eq 2 ]] || fail "$(basename "$program") $argument: exit status $status, not 2"
}

# accepted PROGRAM CAPTION: the main window opens on the folder (then it is ended here).
accepted() {
  local program="$1" caption="$2" pid window
  "$program" "$work/gauges" >/dev/null 2>&1 &
  pid=$!
  window="$(await_window "^$caption")"
  [[ -n "$window" ]] || fail "$(basename "$program") $work/gauges: no main window in" \
    "$kWindowWait s (windows shown: $(shown_windows))"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for program in "$tintgau" "$navglow"; do
  name="$(basename "$program")"
  title="${name^^}"
  refused "$program" "$title" "$work/nowhere"
  refused "$program" "$title" "$work/plain.gau"
done
accepted "$tintgau" "TINTGAU - Highlight file"
accepted "$navglow" "NAVGLOW - Background Lighting"

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "folder arguments: refused with status 2, accepted with the main window"
