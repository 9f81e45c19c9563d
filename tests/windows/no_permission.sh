#!/usr/bin/env bash
# no_permission.sh GAULIGHT.exe: gaulight.exe run by a user who is not root on root's files
# (a folder 755, files 644) is refused on the write of a file with words to change, with what
# to do said once, and changes nothing; a file with nothing to change is handled; a dry run
# still reads the file; status says what tint would refuse.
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
refused="no permission to change files in this folder"
expect_run 1 "gaulight: RADIO.GAU: $refused; file not changed
gaulight: refused for lack of rights: RADIO.GAU; to change it, $advice" \
  tint RADIO.GAU
expect_run 1 "gaulight: .\\gps.gau: cannot write: $refused; nothing written
gaulight: refused for lack of rights: .\\gps.gau; to change it, $advice" \
  gps pink
expect_run 0 "" tint --dry-run RADIO.GAU
# Each file is read and scanned first: those with nothing to change are handled, and the
# advice comes once, after the reports, naming the files refused.
expect_run 1 "gaulight: airspeed.gau: $refused; file not changed
gaulight: compass.gau: marker at 12543, 655 entries, 32 anchors, 0 words would change, 32 left alone: 32 in the file's bitmaps (resources); every word to change lies where no lighting lives, and was left alone; file not changed
gaulight: panel.gau: $refused; file not changed
gaulight: RADIO.GAU: $refused; file not changed
gaulight: refused for lack of rights: airspeed.gau, panel.gau, RADIO.GAU; to change them, $advice" \
  tint '*.gau'
for handled in "clock.gau: no marker; file not changed" \
  "gps.gau: marker at 515, 0 entries: fewer than two entries; file not changed"; do
  if ! grep -qxF "$handled" "$work/out"; then
    fail "tint *.gau: did not say '$handled': $(cat "$work/out")"
  fi
done
# status says what tint would refuse, and gives the advice once.
expect_run 0 "gaulight: refused for lack of rights: .\\airspeed.gau, .\\panel.gau, .\\RADIO.GAU; to change them, $advice" \
  status
if [[ "$(grep -c "tint refuses it: $refused" "$work/out")" != 3 ]] ||
  grep "clock.gau\|gps.gau" "$work/out" | grep -q "tint refuses"; then
  fail "status: did not say what tint refuses: $(cat "$work/out")"
fi
# A file with an undo journal beside it is not read before the journal is undone, which
# needs writing: refused, naming the journal, never scanned as if whole.
cp -a "$gauges/RADIO.GAU" "$work/radio"
printf 'not a journal' >"$gauges/RADIO.GAU.undo"
chmod 644 "$gauges/RADIO.GAU.undo"
cp -a "$gauges/RADIO.GAU.undo" "$work/before/"
expect_run 1 "gaulight: RADIO.GAU: $refused (RADIO.GAU.undo, the undo journal of an interrupted run, is to be undone first); file not changed
gaulight: refused for lack of rights: RADIO.GAU; to change it, $advice" \
  tint RADIO.GAU
if ! diff -r "$work/before" "$gauges" >/dev/null; then
  fail "the files changed: $(diff -r "$work/before" "$gauges" 2>&1 | head -5)"
fi
if [[ "$(ls "$gauges")" != "$(ls "$work/before")" ]]; then
  fail "files were left in the folder: $(ls "$gauges")"
fi
exit "$status"
