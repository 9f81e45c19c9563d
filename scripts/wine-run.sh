#!/usr/bin/env bash
# Runs a Windows program under Wine, as CTest's emulator for the Windows presets and by hand:
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
# One Wine prefix for the whole test run (GAU_WINEPREFIX, default build/wine-prefix beside
# this script's checkout), made once with the fonts that Debian's Wine leaves out, and a
# persistent wineserver so that each program starts quickly; GAU_WINE_VERSION=winxp makes it
# a 32-bit prefix that reports Windows XP SP3, GAU_WINE_DPI its resolution (96 unless given;
# scripts/lib/wine.sh). Every run has a time limit
# (GAU_WINE_TIMEOUT seconds, default 120), so a stuck program fails instead of hanging.
# Where the output is a pipe, it is shown when the program has ended (GAU_WINE_STREAM=1 for a
# caller that converses with the program): a program that makes a console of its own leaves
# Wine's conhost.exe behind, holding the output it inherited open until the server ends, and
# a reader that waits for the pipe's end (CTest) would wait for it.
#   scripts/wine-run.sh --stop    ends the prefix's wineserver and its background programs
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/lib/wine.sh"
wine_env "${GAU_WINEPREFIX:-$here/build/wine-prefix}" "${GAU_WINE_VERSION:-}" "${GAU_WINE_DPI:-96}"

if [[ "${1:-}" == "--stop" ]]; then
  wine_stop
  exit 0
fi
wine_prepare
limited=(timeout --kill-after=10 "${GAU_WINE_TIMEOUT:-120}" wine)
if [[ "${GAU_WINE_STREAM:-}" == 1 || ! (-p /dev/stdout || -p /dev/stderr) ]]; then
  exec "${limited[@]}" "$@"
fi
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
# Wine itself now and then fails to start a program on a loaded machine ("ShellExecuteEx
# failed"), before any of it runs: such a start is made again, up to three times in all.
for start in 1 2 3; do
  status=0
  "${limited[@]}" "$@" >"$out" 2>"$err" || status=$?
  if ((status == 0)) || ! grep -qs "ShellExecuteEx failed" "$out" "$err"; then
    break
  fi
  echo "wine-run.sh: Wine did not start $1 (start $start): $(cat "$out" "$err")" >&2
  sleep 1
done
cat "$out"
cat "$err" >&2
exit "$status"
