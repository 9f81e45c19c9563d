#!/usr/bin/env bash
# no_desktop.sh PROGRAM.exe...: with no display to show a window on, each program ends with
# a non-zero status at once instead of waiting for messages that never come. Runs in a Wine
# prefix of its own (GAU_WINEPREFIX) whose desktop has never had a display.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/wine.sh"
: "${GAU_WINEPREFIX:?}"
if ! command -v wine >/dev/null; then
  echo "SKIPPED: needs Wine"
  exit 77
fi
unset DISPLAY WAYLAND_DISPLAY
work="$(mktemp -d)"
# Ends this prefix's server and desktop too: nothing of the test stays behind.
trap 'rm -rf "$work"; wine_env "$GAU_WINEPREFIX"; wine_stop' EXIT
cd "$work"
result=0
for exe in "$@"; do
  status=0
  GAU_WINE_TIMEOUT=60 "$root/scripts/wine-run.sh" "$exe" >/dev/null 2>&1 || status=$?
  if [[ $status -eq 0 || $status -eq 124 || $status -eq 137 ]]; then
    echo "FAIL: $(basename "$exe") without a display: exit status $status" >&2
    result=1
  else
    echo "$(basename "$exe") without a display: exit status $status"
  fi
done
exit "$result"
