#!/usr/bin/env bash
# A virtual X display with a window manager (Xvfb and openbox), for the window tests and the
# screenshots: the one place that starts and ends one.
#   scripts/lib/display.sh start DISPLAY STATE_DIR [WIDTHxHEIGHT]
#   scripts/lib/display.sh stop STATE_DIR
#   scripts/lib/display.sh run STATE_DIR COMMAND...
# or sourced, as display_start, display_stop and display_run with the same arguments. start
# returns once the window manager runs; STATE_DIR keeps the display's name (STATE_DIR/display),
# the processes' ids and the logs. DISPLAY "auto" lets Xvfb take a free display: tests and
# scripts use it, so that two runs on one machine never meet on a display. run starts COMMAND
# on the display started in STATE_DIR, or with no DISPLAY when none was.
#
# Keys do not repeat: on a loaded machine a key's release can come late enough for the
# server to repeat the key, and one Tab then moves the focus twice.

# Runs COMMAND... until it succeeds, for at most SECONDS; fails if it never did.
display_wait() {
  local seconds="$1" end
  shift
  end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

display_start() {
  local display="$1" state="$2" size="${3:-1024x768}"
  display_stop "$state"
  mkdir -p "$state"
  local where=("$display")
  if [[ "$display" == auto ]]; then
    where=(-displayfd 3)  # Xvfb writes the number it took there
    rm -f "$state/number"
  elif xdpyinfo -display "$display" >/dev/null 2>&1; then
    echo "display $display is in use by another X server" >&2
    return 1
  fi
  # -noreset: the server would otherwise start afresh each time its last client leaves (the
  # checks below are such clients), and a client that connects meanwhile is refused.
  setsid Xvfb "${where[@]}" -screen 0 "${size}x24" -nolisten tcp -noreset -ardelay 60000 \
    -arinterval 60000 3>"$state/number" >"$state/xvfb.log" 2>&1 </dev/null &
  echo $! >"$state/xvfb.pid"
  if [[ "$display" == auto ]]; then
    display_wait 30 test -s "$state/number" || true
    display=":$(head -n 1 "$state/number" 2>/dev/null)"
  fi
  echo "$display" >"$state/display"
  if ! display_wait 30 xdpyinfo -display "$display"; then
    echo "Xvfb did not start on $display: $(cat "$state/xvfb.log")" >&2
    return 1
  fi
  # Started again, up to three times, when it ends before it manages the display.
  local start
  : >"$state/openbox.log"
  for start in 1 2 3; do
    DISPLAY="$display" setsid openbox >>"$state/openbox.log" 2>&1 </dev/null &
    echo $! >"$state/openbox.pid"
    if display_wait 30 _display_has_window_manager "$display" "$!"; then
      return 0
    fi
    echo "openbox start $start on $display did not manage it: $(cat "$state/openbox.log")" >&2
    kill "$(cat "$state/openbox.pid")" 2>/dev/null || true
  done
  return 1
}

# Whether openbox, process PID, runs and manages DISPLAY: the root names its check window
# ("_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x..."; without a manager xprop says "no
# such atom on any window").
_display_has_window_manager() {
  kill -0 "$2" && DISPLAY="$1" xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id #"
}

display_stop() {
  local state="$1" name pid
  for name in openbox xvfb; do
    if [[ -f "$state/$name.pid" ]]; then
      pid="$(cat "$state/$name.pid")"
      kill "$pid" 2>/dev/null || true
      display_wait 30 _display_gone "$pid" || kill -9 "$pid" 2>/dev/null || true
      rm -f "$state/$name.pid"
    fi
  done
}

_display_gone() {
  ! kill -0 "$1"
}

display_run() {
  local state="$1"
  shift
  if [[ -f "$state/xvfb.pid" && -s "$state/display" ]]; then
    DISPLAY="$(cat "$state/display")" "$@"
  else
    env -u DISPLAY "$@"
  fi
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  case "${1:-}" in
    start) display_start "${@:2}" ;;
    stop) display_stop "${@:2}" ;;
    run) display_run "${@:2}" ;;
    *)
      echo "usage: $0 start DISPLAY STATE_DIR [WIDTHxHEIGHT] | stop STATE_DIR |" \
        "run STATE_DIR COMMAND..." >&2
      exit 2
      ;;
  esac
fi
