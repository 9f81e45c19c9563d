#!/usr/bin/env bash
# A run killed in the middle of its writes on FAT32 or exFAT, the disk unmounted and mounted
# again (through FUSE, where the file then has another inode number), and the next command:
# `gaulight recover` must put the file back as it was, and `gaulight tint` must leave it fully
# patched, never with bytes that are neither.
#   scripts/remount-test.sh fat|exfat GAULIGHT MAKE_INSTRUMENT
# Needs root, loop devices, FUSE and the FAT programs; without them it says why and exits
# with 77 (skipped).
set -euo pipefail

if [[ $# -ne 3 || ("$1" != fat && "$1" != exfat) ]]; then
  echo "usage: $0 fat|exfat GAULIGHT MAKE_INSTRUMENT" >&2
  exit 2
fi
fs="$1"
gaulight="$(realpath "$2")"
make_instrument="$(realpath "$3")"
source "$(dirname "$0")/lib/fuse-disk.sh"
# The run is started so that its process number stays its own while it is held and killed
# here (scripts/lib/held-run.sh).
source "$(dirname "$0")/lib/held-run.sh"

missing="$(fuse_disk_missing "$fs")"
if [[ -n "$missing" ]]; then
  echo "SKIPPED: $missing"
  exit 77
fi

work="$(realpath "$(mktemp -d)")"
mnt="$work/mnt"
fuse_log="$work/fuse.log"
fuse_pid=""
run_pid=""
dev=""
cleanup() {
  if [[ -n "$run_pid" ]]; then
    kill -KILL "$run_pid" 2>/dev/null || true
    held_run_end 2>/dev/null || true
  fi
  if mountpoint -q "$mnt" 2>/dev/null; then
    fuse_disk_unmount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  fi
  [[ -z "$dev" ]] || losetup -d "$dev" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$mnt"

failures=0
fail() {
  echo "FAIL: $fs, $case_name: $*" >&2
  failures=$((failures + 1))
}

"$make_instrument" "$work/old.gau"
cp "$work/old.gau" "$work/new.gau"
(cd "$work" && "$gaulight" tint new.gau >/dev/null)

content_of() {  # FILE: old, new or mixed
  if cmp -s "$1" "$work/old.gau"; then
    echo old
  elif cmp -s "$1" "$work/new.gau"; then
    echo new
  else
    echo mixed
  fi
}

# The disk with the file on it long since: written, unmounted, its image kept.
fuse_disk_make "$fs" "$work/clean.img" || {
  echo "SKIPPED: cannot make a $(fuse_disk_name "$fs") image here"
  exit 77
}
dev="$(losetup -f --show "$work/clean.img" 2>/dev/null)" || {
  echo "SKIPPED: cannot attach a loop device (no /dev/loop-control, or not allowed here)"
  exit 77
}
fuse_disk_mount "$fs" "$dev" "$mnt" || {
  echo "SKIPPED: cannot mount the $(fuse_disk_name "$fs") image through FUSE on $dev"
  exit 77
}
cp "$work/old.gau" "$mnt/big.gau"
fuse_disk_unmount "$mnt"
dd if="$dev" of="$work/disk.img" bs=1M status=none

held() {  # PID: stopped, or gone
  local state
  [[ -r /proc/$1/stat ]] || return 0
  read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null || return 0
  [[ "$state" == [tTZ] ]]
}

# The bytes the run has handed to write calls so far, its journal's and then the file's, as
# the kernel counts them (0 once it has ended). Nothing reads the file while it is written:
# fusefat can put part of a write elsewhere in a file that is read meanwhile (7 of 40 whole
# runs here, with or without -s), which no program above it can undo.
written_by() {
  local key value
  while read -r key value; do
    if [[ "$key" == wchar: ]]; then
      echo "$value"
      return
    fi
  done 2>/dev/null <"/proc/$1/io" || true
  echo 0
}

# Starts a run on the disk as it was.
start_run() {
  dd if="$work/disk.img" of="$dev" bs=1M conv=fsync status=none
  fuse_disk_mount "$fs" "$dev" "$mnt"
  run_number="$(stat -c %i "$mnt/big.gau")"
  held_run_start "$mnt" "$work/run.out" "$gaulight" tint big.gau
  run_pid="$held_pid"
}

# A whole run first: how much a run writes.
start_run
run_writes=0
while ! held_run_ended; do
  now="$(written_by "$run_pid")"
  ((now <= run_writes)) || run_writes=$now
done
held_run_end
[[ $held_status -eq 0 ]] || {
  echo "FAIL: a whole run failed: $(cat "$work/run.out")" >&2
  exit 1
}
run_pid=""
fuse_disk_unmount "$mnt"

# A run killed once it has written a quarter of what it writes (the journal is less), before the
# last of its words: the disk is left unmounted with the file mixed and its journal beside it.
# False if the run got past its writes before the kill. The run is held first and killed once
# held, between two of its write calls.
killed_mid_write() {
  start_run
  while ! held_run_ended && (($(written_by "$run_pid") < run_writes / 4)); do
    :
  done
  kill -STOP "$run_pid" 2>/dev/null || true
  until held "$run_pid"; do
    sleep 0.001
  done
  kill -KILL "$run_pid" 2>/dev/null || true
  held_run_end
  run_pid=""
  local left
  left="$(content_of "$mnt/big.gau")"
  [[ -e "$mnt/big.gau.undo" ]] || left="$left, no journal"
  fuse_disk_unmount "$mnt"
  [[ "$left" == mixed ]]
}

# Kills a run mid-write, mounts the disk again and runs COMMAND... (a gaulight command) in it;
# leaves the disk mounted, with $said, $status and $after set.
after_remount() {
  local attempt
  for attempt in $(seq 20); do
    if killed_mid_write; then
      break
    fi
    ((attempt < 20)) || {
      fail "no run was killed in the middle of its writes in 20 attempts"
      return 1
    }
  done
  fuse_disk_mount "$fs" "$dev" "$mnt" || {
    fail "cannot mount the disk again"
    return 1
  }
  # The journal looked up first takes the number the file had in the run.
  [[ -e "$mnt/big.gau.undo" ]] || fail "the journal is not there after the remount"
  if [[ "$(stat -c %i "$mnt/big.gau")" == "$run_number" ]]; then
    fail "the file kept its inode number $run_number across the remount: nothing is shown"
  fi
  status=0
  said="$(cd "$mnt" && "$gaulight" "$@" 2>&1)" || status=$?
  after="$(content_of "$mnt/big.gau")"
  echo "$fs, $case_name: killed mid-write after $attempt attempts; $*: $said (status $status)"
}

expect() {  # CONTENT: the file's and no journal, after a command that succeeded
  if [[ $status -ne 0 ]]; then
    fail "$1 expected, and the command ended with $status: $said"
  fi
  if [[ "$after" != "$1" ]]; then
    fail "$1 expected, and the file is $after"
  fi
  if [[ -e "$mnt/big.gau.undo" ]]; then
    fail "the journal is still there"
  fi
}

case_name="recover, then tint"
if after_remount recover big.gau; then
  expect old
  [[ "$said" == *"an interrupted run was undone"* ]] || fail "recover said: $said"
  status=0
  said="$(cd "$mnt" && "$gaulight" tint big.gau 2>&1)" || status=$?
  after="$(content_of "$mnt/big.gau")"
  expect new
  fuse_disk_unmount "$mnt"
fi

case_name="tint at once"
if after_remount tint big.gau; then
  expect new
  fuse_disk_unmount "$mnt"
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "$fs: after a kill mid-write and a remount, recover put the file back and tint patched it"
