#!/usr/bin/env bash
# The built window programs with a folder argument, on a virtual display: a good folder
# opens the main window; a missing folder or a file brings up the program's message box,
# and closing it ends the program with status 2.
# Usage: folder_argument.sh TINTGAU NAVGLOW   (exit 77: skipped)
set -euo pipefail
tintgau="$1"
navglow="$2"
source "$(dirname "$0")/../../scripts/lib/display.sh"

for tool in Xvfb openbox xdotool xprop xdpyinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

work="$(mktemp -d)"
cleanup() {
  display_stop "$work/x"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/gauges"
touch "$work/gauges/panel.gau" "$work/plain.gau"

# A free display of its own: the debug and clang suites may run at the same time.
display_start auto "$work/x" || { echo "FAIL: no virtual display" >&2; exit 1; }
export DISPLAY="$(cat "$work/x/display")" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The windows shown now, by name, for a failure's message.
shown_windows() {
  local id names=()
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    names+=("\"$(xdotool getwindowname "$id" 2>/dev/null)\"")
  done
  echo "${names[*]:-none}"
}

# How long a window may take to show: a program's first start on a loaded machine, beside
# suites that flush whole file systems, has been seen to take longer than 20 s.
readonly kWindowWait=60

# await_window NAME_PATTERN: prints the first shown window whose name matches, once there is
# one, or nothing after kWindowWait s. Each look is a search of its own: a search fails with
# an X error when a window it is looking at goes away meanwhile, as a program's passing
# windows do.
await_window() {
  local deadline=$((SECONDS + kWindowWait)) window
  while ((SECONDS < deadline)); do
    window="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
    if [[ -n "$window" ]]; then
      echo "$window"
      return
    fi
    sleep 0.2
  done
}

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
