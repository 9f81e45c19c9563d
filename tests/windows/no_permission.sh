#!/usr/bin/env bash
# no_permission.sh GAULIGHT.exe: gaulight.exe run by a user who is not root on root's files
# (a folder 755, files 644) is refused on the write with the words that say what to do, and
# changes nothing; a dry run still reads the file.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
source "$here/tests/windows/ordinary_user.sh"
gaulight="$1"
work="$(mktemp -d)"
chmod 755 "$work"
trap 'ordinary_user_stop; rm -rf "$work"' EXIT
ordinary_user_setup "$work"

gauges="$work/Program Files/Sim/Gauges"
mkdir -p "$gauges"
(cd "$gauges" && "$here/scripts/wine-run.sh" "$gaulight" samples . >/dev/null)
chmod 755 "$work/Program Files" "$work/Program Files/Sim" "$gauges"
chmod 644 "$gauges"/*
cp -a "$gauges" "$work/before"

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
expect_run() {  # EXIT MESSAGE ARGS...: the exit status and standard error of gaulight ARGS
  local want="$1" message="$2" got=0
  shift 2
  (cd "$gauges" && as_ordinary_user "$here/scripts/wine-run.sh" "$gaulight" "$@") \
    >"$work/out" 2>"$work/err" || got=$?
  if ((got != want)); then
    fail "gaulight $*: exit status $got, not $want: $(cat "$work/out" "$work/err")"
  fi
  if [[ "$(cat "$work/err")" != "$message" ]]; then
    fail "gaulight $*: said '$(cat "$work/err")', not '$message'"
  fi
}

advice="run gaulight in a command prompt started with 'Run as administrator', or move the simulator out of Program Files"
expect_run 1 "gaulight: RADIO.GAU: no permission to change files in this folder; $advice; file not changed" \
  tint RADIO.GAU
expect_run 1 "gaulight: .\\gps.gau: cannot write: no permission to change files in this folder; $advice; nothing written" \
  gps pink
expect_run 0 "" tint --dry-run RADIO.GAU
if ! diff -r "$work/before" "$gauges" >/dev/null; then
  fail "the files changed: $(diff -r "$work/before" "$gauges" 2>&1 | head -5)"
fi
if [[ "$(ls "$gauges")" != "$(ls "$work/before")" ]]; then
  fail "files were left in the folder: $(ls "$gauges")"
fi
exit "$status"
