#!/usr/bin/env bash
# Sourced by the window cases that run the built programs (folder_argument.sh,
# window_manager.sh): skips without the display tools, makes $work (removed at the end) with
# an empty gauges folder, starts a free virtual display with openbox and exports it, and
# gives fail, await_window and shown_windows.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/display.sh"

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
