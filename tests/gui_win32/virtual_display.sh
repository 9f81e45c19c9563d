#!/usr/bin/env bash
# The virtual display that the Win32 window tests share, as a CTest fixture:
#   virtual_display.sh start|stop
# start: Xvfb on GAU_DISPLAY with openbox, and the tests' own Wine prefix (GAU_WINEPREFIX)
# started on that display. A Wine prefix's desktop process keeps the display it was first
# started on, so the window tests cannot share the prefix of the other Windows tests, which
# run without a display. stop: ends all of it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window_env.sh"

start() {
  if ! missing_tools; then
    echo "window tests will be skipped: $(missing_tools_text)"
    exit 0
  fi
  stop_quietly
  mkdir -p "$state_dir"
  # No key repeat: on a loaded machine a key's release can come late enough for the server
  # to repeat it, and one Tab then moves the focus twice.
  setsid Xvfb "$GAU_DISPLAY" -screen 0 1024x768x24 -nolisten tcp -ardelay 60000 -arinterval 60000 \
    >"$state_dir/xvfb.log" 2>&1 </dev/null &
  echo $! >"$state_dir/xvfb.pid"
  for _ in $(seq 100); do
    xdpyinfo -display "$GAU_DISPLAY" >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY="$GAU_DISPLAY" setsid openbox >"$state_dir/openbox.log" 2>&1 </dev/null &
  echo $! >"$state_dir/openbox.pid"
  for _ in $(seq 100); do
    DISPLAY="$GAU_DISPLAY" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window &&
      break
    sleep 0.1
  done
  # Starts the prefix's server and desktop on this display, and checks that Wine runs this
  # build's programs at all: without the matching Wine a program can fail to start and the
  # exit status still be 0, so a program that must exit 2 has to be seen doing so.
  local status=0
  wine_run "$probe" >/dev/null 2>&1 || status=$?
  if [[ $status -ne 2 ]]; then
    echo "Wine does not run $probe (exit status $status, expected 2)" >&2
    exit 1
  fi
}

stop_quietly() {
  # Twice: a persistent server that the runner starts in the background can come up just
  # after the first kill.
  local prefix
  for prefix in "$GAU_WINEPREFIX"{,-120dpi} "$GAU_WINEPREFIX"{,-120dpi}; do
    WINEPREFIX="$prefix" timeout 30 wineserver -k >/dev/null 2>&1 || true
    sleep 0.2
  done
  for name in openbox xvfb; do
    if [[ -f "$state_dir/$name.pid" ]]; then
      kill "$(cat "$state_dir/$name.pid")" 2>/dev/null || true
      rm -f "$state_dir/$name.pid"
    fi
  done
}

case "${1:-}" in
  start) start ;;
  stop) stop_quietly ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
