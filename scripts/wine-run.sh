#!/usr/bin/env bash
# Runs a Windows program under Wine, as CTest's emulator for the Windows presets and by hand:
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
# One Wine prefix for the whole test run (GAU_WINEPREFIX, default build/wine-prefix beside
# this script's checkout), made once with the fonts that Debian's Wine leaves out, and a
# persistent wineserver so that each program starts quickly. Every run has a time limit
# (GAU_WINE_TIMEOUT seconds, default 120), so a stuck program fails instead of hanging.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${GAU_WINEPREFIX:-$here/build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f "$WINEPREFIX/.gau-ready" ]]; then
    timeout 180 wineboot -i >/dev/null 2>&1
    timeout 60 wineserver -w || true
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # The system DPI comes from the prefix, not from the X server.
    timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f \
      >/dev/null 2>&1
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.gau-ready"
  fi
  # A persistent server: without it each program waits for Wine's background processes.
  (wineserver -p >/dev/null 2>&1 </dev/null &) || true
  flock -u 9
}

prepare_prefix
exec timeout --kill-after=10 "${GAU_WINE_TIMEOUT:-120}" wine "$@"
