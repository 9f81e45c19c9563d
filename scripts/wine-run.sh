#!/usr/bin/env bash
# Runs a Windows program under Wine, as CTest's emulator for the Windows presets and by hand:
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
# One Wine prefix for the whole test run (GAU_WINEPREFIX, default build/wine-prefix beside
# this script's checkout), made once with the fonts that Debian's Wine leaves out, and a
# persistent wineserver so that each program starts quickly. Every run has a time limit
# (GAU_WINE_TIMEOUT seconds, default 120), so a stuck program fails instead of hanging.
#   scripts/wine-run.sh --stop    ends the prefix's wineserver and its background programs
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${GAU_WINEPREFIX:-$here/build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Wine's background programs (services, explorer) live on after the program that started
# them; they must never hold the caller's output open, or CTest waits for them to the end of
# its time limit. So they are only ever started here, detached from everything.
detached() {
  "$@" </dev/null >/dev/null 2>&1 9>&-
}

# A persistent server: without it each program waits for Wine's background processes.
# wineserver puts itself in the background, and exits with 2 when one runs already.
# Starting Wine's background programs with a new server, detached, keeps them away from
# the callers that come later.
start_server() {
  local status=0
  detached timeout 30 wineserver -p || status=$?
  if [[ $status -eq 0 ]]; then
    detached timeout 120 wineboot "$@"
  fi
}

prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f "$WINEPREFIX/.gau-ready" ]]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    start_server -i
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # The system DPI comes from the prefix, not from the X server.
    detached timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
      /d 96 /f
    touch "$WINEPREFIX/.gau-ready"
  else
    start_server
  fi
  exec 9>&-
}

if [[ "${1:-}" == "--stop" ]]; then
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  exit 0
fi
prepare_prefix
exec timeout --kill-after=10 "${GAU_WINE_TIMEOUT:-120}" wine "$@"
