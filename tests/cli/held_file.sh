#!/usr/bin/env bash
# gaulight refuses to tint a file that another program holds open, names the program and its
# process, and leaves the file as it was: a native program, and a Windows program under Wine
# (whose sharing rules a native program never meets); a dry run and status read the file and
# say who holds it. Runs in a Wine prefix of its own (GAU_WINEPREFIX); without Wine, only the native
# case runs.
# Usage: held_file.sh GAULIGHT
set -euo pipefail
gaulight="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/wine.sh"
: "${GAU_WINEPREFIX:?}"
work="$(mktemp -d)"
holder=""
cleanup() {
  end_holders
  if command -v wine >/dev/null; then
    wine_env "$GAU_WINEPREFIX"
    wine_stop
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$gaulight" samples "$work" >/dev/null
file="$work/airspeed.gau"
cp "$file" "$work/original"

# Whether a process other than wineserver has FILE open: its id, the lowest.
holding() {
  local fd pid
  for fd in /proc/[0-9]*/fd/*; do
    if [[ "$fd" -ef "$1" ]]; then
      pid="${fd#/proc/}"
      pid="${pid%%/*}"
      [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == wineserver* ]] || { echo "$pid"; return 0; }
    fi
  done 2>/dev/null
  return 1
}

# Ends the holder started last and every process that holds the file but Wine's server
# (wine_stop ends that): a native program that Wine started outlives the Windows one.
end_holders() {
  local pid
  [[ -n "$holder" ]] && kill "$holder" 2>/dev/null
  holder=""
  for _ in $(seq 50); do
    pid="$(holding "$file")" || return 0
    kill "$pid" 2>/dev/null || true
    sleep 0.02
  done
}

# CASE PROGRAMS...: with the file held, a tint is refused naming one of PROGRAMS, a dry run
# names it too, and the file is unchanged.
expect_refused() {
  local case="$1" status=0 out err
  shift
  err="$("$gaulight" tint "$file" 2>&1 >/dev/null)" || status=$?
  [[ $status -eq 1 ]] || fail "$case: exit status $status, expected 1"
  local named=0 program
  for program in "$@"; do
    [[ "$err" =~ in\ use\ by\ $program\ \(process\ [0-9]+\)\;\ close\ the\ simulator\ and\ try\ again\;\ file\ not\ changed ]] &&
      named=1
  done
  [[ $named -eq 1 ]] || fail "$case: the refusal does not name $*: $err"
  out="$("$gaulight" tint --dry-run "$file")" || fail "$case: the dry run failed"
  [[ "$out" == *"in use by "*"; a writing run refuses it until it is closed"* ]] ||
    fail "$case: the dry run does not say the file is in use: $out"
  for command in "tint --dry-run" status; do
    # shellcheck disable=SC2086
    out="$("$gaulight" $command --json "$file")" || fail "$case: $command --json failed"
    [[ "$out" =~ \"heldBy\":\{\"program\":\"[^\"]+\",\"process\":[0-9]+\} ]] ||
      fail "$case: $command --json does not give heldBy: ${out:0:300}"
  done
  out="$("$gaulight" status "$file")" || fail "$case: status failed"
  [[ "$out" == *"; in use by "*" (process "* ]] || fail "$case: status does not name the holder: $out"
  cmp -s "$file" "$work/original" || fail "$case: the file was changed"
  echo "$case: $err"
}

# A native program.
sleep 600 3<"$file" &
holder=$!
for _ in $(seq 500); do holding "$file" >/dev/null && break; sleep 0.01; done
expect_refused "held by a native program" sleep
end_holders

# A Windows program under Wine: cmd.exe holds the file as the standard input of a command
# that waits (ping, which Wine may hand to the system's own).
if command -v wine >/dev/null; then
  wine_env "$GAU_WINEPREFIX"
  wine_prepare
  windows_file="Z:${file//\//\\}"
  wine cmd.exe /c "ping -n 600 127.0.0.1 >NUL <$windows_file" </dev/null >/dev/null 2>&1 &
  holder=$!
  held=""
  for _ in $(seq 3000); do held="$(holding "$file")" && break; sleep 0.02; done
  if [[ -z "$held" ]]; then
    fail "no Wine program came to hold the file"
  else
    expect_refused "held by a Wine program" 'cmd\.exe' ping
  fi
else
  echo "SKIPPED: the case of a Wine program: Wine is missing (scripts/install-deps.sh installs it)"
fi

# Held by nobody, the file is tinted.
end_holders
if command -v wine >/dev/null; then
  wine_stop
fi
"$gaulight" tint "$file" >/dev/null || fail "held by nobody, the file was not tinted"
cmp -s "$file" "$work/original" && fail "held by nobody, the file is unchanged"

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "Held files are refused with their holder's name; a free one is tinted"
