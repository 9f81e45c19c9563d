#!/usr/bin/env bash
# no_desktop.sh PROGRAM.exe...: with no display to show a window on, each program ends with
# a non-zero status at once instead of waiting for messages that never come. Runs in a Wine
# prefix of its own (GAU_WINEPREFIX) whose desktop has never had a display.
set -euo pipefail
: "${GAU_WINEPREFIX:?}" "${GAU_SOURCE:?}"
export GAU_WINEPREFIX WINEDEBUG=-all
if ! command -v wine >/dev/null; then
  echo "SKIPPED: needs Wine"
  exit 77
fi
unset DISPLAY WAYLAND_DISPLAY
work="$(mktemp -d)"
# Ends this prefix's server and desktop too: nothing of the test stays behind.
stop_server() {
  # Twice: the runner's background server can come up just after the first kill.
  WINEPREFIX="$GAU_WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
  sleep 0.5
  WINEPREFIX="$GAU_WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
}
trap 'rm -rf "$work"; stop_server' EXIT
cd "$work"
result=0
for exe in "$@"; do
  status=0
  GAU_WINE_TIMEOUT=60 "$GAU_SOURCE/scripts/wine-run.sh" "$exe" >/dev/null 2>&1 || status=$?
  if [[ $status -eq 0 || $status -eq 124 || $status -eq 137 ]]; then
    echo "FAIL: $(basename "$exe") without a display: exit status $status" >&2
    result=1
  else
    echo "$(basename "$exe") without a display: exit status $status"
  fi
done
exit "$result"
