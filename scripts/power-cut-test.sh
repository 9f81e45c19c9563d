#!/usr/bin/env bash
# A power cut on a real file system: an instrument file on ext4 in a loop-mounted image, the
# image copied at random moments of a `gaulight tint` run and right after its success report,
# each copy mounted (ext4 replays its own journal) and recovered with `gaulight recover`.
# Every copy must then hold the file as it was or fully patched, never a mix of the two; a
# copy taken after the success report, the patched file.
#   scripts/power-cut-test.sh [--other-device | --fat | --exfat] GAULIGHT MAKE_INSTRUMENT
#                             [TRIALS]
# The copies are mounted on the device the image had, as the same disk is after a restart;
# with --other-device, on another one, as a disk that comes back under another name.
# --fat and --exfat put the file on FAT32 or exFAT, mounted through FUSE
# (scripts/lib/fuse-disk.sh), where each mount numbers the files afresh: a copy's file has
# another inode number than in the run. GAU_POWERCUT_SEED draws the same moments again. Needs
# root, loop devices and ext4 (or FUSE and the FAT programs); without them it says why and
# exits with 77 (skipped).
#
# A copy holds what had reached the device, nothing of the page cache above it, and nothing
# syncs or unmounts the file system while the run has it: only what the run itself flushed
# can be relied upon to be there. How a copy is made so that it shows a state a power cut can leave is told at
# snapshot() below.
set -euo pipefail

other_device=0
fs=ext4
case "${1:-}" in
  --other-device) other_device=1 ;;
  --fat) fs=fat ;;
  --exfat) fs=exfat ;;
esac
[[ "${1:-}" != --* ]] || shift
if [[ $# -lt 2 ]]; then
  echo "usage: $0 [--other-device | --fat | --exfat] GAULIGHT MAKE_INSTRUMENT [TRIALS]" >&2
  exit 2
fi
gaulight="$(realpath "$1")"
make_instrument="$(realpath "$2")"
trials="${3:-40}"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
failures=0
trial=setup
fail() {
  echo "FAIL: trial $trial: $*" >&2
  failures=$((failures + 1))
}

# The run is started so that its process number stays its own while it is stopped and
# continued here (scripts/lib/held-run.sh).
source "$(dirname "$0")/lib/held-run.sh"
if [[ $fs != ext4 ]]; then
  source "$(dirname "$0")/lib/fuse-disk.sh"
  missing="$(fuse_disk_missing "$fs")"
  [[ -z "$missing" ]] || skip "$missing"
else
  if [[ "$(id -u)" -ne 0 ]]; then
    skip "needs root, to attach loop devices and mount an ext4 image"
  fi
  for tool in mkfs.ext4 filefrag losetup blockdev mount umount mountpoint cmp realpath; do
    command -v "$tool" >/dev/null || skip "needs $tool (e2fsprogs, util-linux)"
  done
fi

work="$(realpath "$(mktemp -d)")"
mnt="$work/mnt"
cmnt="$work/copy-mnt"
fuse_log="$work/fuse.log"
fuse_pid=""
run_pid=""
cleanup() {
  if [[ -n "$run_pid" ]]; then
    kill -KILL "$run_pid" 2>/dev/null || true
    held_run_end 2>/dev/null || true
  fi
  local m f d
  # A FUSE program held by a copy must go on, to let its file system go.
  [[ -z "$fuse_pid" ]] || kill -CONT "$fuse_pid" 2>/dev/null || true
  for m in "$cmnt" "$mnt"; do
    if mountpoint -q "$m" 2>/dev/null; then
      if [[ $fs == ext4 ]]; then
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
      else
        fuse_disk_unmount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
      fi
    fi
  done
  [[ -z "${queue_was:-}" ]] || restore_queue
  # Only the devices that hold this run's own images.
  for f in "$work"/*.img; do
    [[ -e "$f" ]] || continue
    for d in $(losetup -n -O NAME -j "$f" 2>/dev/null); do
      losetup -d "$d" 2>/dev/null || true
    done
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$mnt" "$cmnt"
seed="${GAU_POWERCUT_SEED:-$((SRANDOM % 1000000000))}"
RANDOM="$seed"
echo "seed $seed (GAU_POWERCUT_SEED=$seed draws the same moments)"

# A pause of a fraction of a second without starting a program.
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || true; }
now_us() { echo "${EPOCHREALTIME/./}"; }
# A number in [0, $1).
random_below() { echo $(((RANDOM * 32768 + RANDOM) % $1)); }

# The file before and after a whole run, made outside any image.
"$make_instrument" "$work/old.gau"
cp "$work/old.gau" "$work/new.gau"
(cd "$work" && "$gaulight" tint new.gau >/dev/null)
if cmp -s "$work/old.gau" "$work/new.gau"; then
  echo "FAIL: a run changes nothing in the sample file" >&2
  exit 1
fi

# The image every trial starts from: the file on the disk long since. The disk is one
# loop device, held from here to the end so that no other program takes its number; each
# trial and each copy is written into its image while it is not mounted.
make_ext4_disk() {
  truncate -s 32M "$work/clean.img"
  # No lazy initialisation: it would write in the background while copies are made.
  mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 "$work/clean.img" ||
    skip "mkfs.ext4 cannot make an ext4 image here"
  cp --sparse=always "$work/clean.img" "$work/disk.img"
  sync "$work/disk.img"
  # Straight to the image, with no cache between: a copy of the image is what the disk holds.
  dev="$(losetup -f --show --direct-io=on "$work/disk.img" 2>/dev/null)" ||
    skip "cannot attach a loop device (no /dev/loop-control, or not allowed here)"
  mount -t ext4 "$dev" "$mnt" 2>/dev/null || skip "cannot mount an ext4 image on $dev"
  cp "$work/old.gau" "$mnt/big.gau"
  sync -f "$mnt/big.gau"
  # Where the file's data lies in the image, in blocks: a run writes it in place.
  mapfile -t extents < <(filefrag -v "$mnt/big.gau" |
    awk -F'[:.]+ *' '$1 ~ /^ *[0-9]+$/ { print $4, $6 }')
  umount "$mnt"
  cp --sparse=always "$work/disk.img" "$work/clean.img"
  if [[ ${#extents[@]} -eq 0 ]]; then
    echo "FAIL: cannot tell where the file lies in the image" >&2
    exit 1
  fi
  stat_file="/sys/block/${dev#/dev/}/stat"
  [[ -r "$stat_file" ]] || skip "cannot read the device's counters ($stat_file)"

  # One page a request and few requests at a time: the file's flush then takes long enough
  # for copies to fall inside it. The device's own settings are put back at the end.
  queue="/sys/block/${dev#/dev/}/queue"
  queue_was="$(cat "$queue/max_sectors_kb") $(cat "$queue/nr_requests")"
  restore_queue() {
    local sectors requests
    read -r sectors requests <<<"$queue_was"
    echo "$requests" >"$queue/nr_requests" 2>/dev/null || true
    echo "$sectors" >"$queue/max_sectors_kb" 2>/dev/null || true
  }
  echo 4 >"$queue/max_sectors_kb" 2>/dev/null || true
  echo 4 >"$queue/nr_requests" 2>/dev/null || true
}

make_fuse_disk() {
  local name
  name="$(fuse_disk_name "$fs")"
  fuse_disk_make "$fs" "$work/clean.img" || skip "cannot make a $name image here"
  cp --sparse=always "$work/clean.img" "$work/disk.img"
  # The disk is the device: its FUSE program writes there, and copies are read from there.
  dev="$(losetup -f --show "$work/disk.img" 2>/dev/null)" ||
    skip "cannot attach a loop device (no /dev/loop-control, or not allowed here)"
  fuse_disk_mount "$fs" "$dev" "$mnt" || skip "cannot mount the $name image through FUSE on $dev"
  cp "$work/old.gau" "$mnt/big.gau"
  fuse_disk_unmount "$mnt"
  dd if="$dev" of="$work/clean.img" bs=1M status=none
}

if [[ $fs == ext4 ]]; then
  make_ext4_disk
else
  make_fuse_disk
fi

# Mounts image $1 on the disk: written into the disk's image, the device's own cache of
# the one before dropped (on FUSE, written into the device).
mount_image() {
  if [[ $fs != ext4 ]]; then
    dd if="$1" of="$dev" bs=1M conv=fsync status=none && fuse_disk_mount "$fs" "$dev" "$2"
    return
  fi
  cp --sparse=always "$1" "$work/disk.img"
  # On the disk before the device reads it: the loop device writes past the page cache, so a
  # page of the copy written back later would land over what the run wrote.
  sync "$work/disk.img"
  blockdev --flushbufs "$dev"
  mount -t ext4 "$dev" "$2"
}

unmount() {
  if [[ $fs == ext4 ]]; then
    umount "$1"
  else
    fuse_disk_unmount "$1"
  fi
}

discarded=0
# What the device has written: writes, sectors, writes in flight, discards.
device_writes() {
  local s
  read -r -a s <"/sys/block/${dev#/dev/}/stat"
  echo "${s[4]} ${s[6]} ${s[8]} ${s[11]:-0}"
}

stopped() {
  local pid="$1" state
  [[ -r /proc/$pid/stat ]] || return 0
  read -r _ _ state _ <"/proc/$pid/stat" || return 0
  [[ "$state" == T || "$state" == t || "$state" == Z ]]
}

# Copies the image as the disk holds it at this moment into $1. The run is held (SIGSTOP)
# from here on; it stops at the end of the call it is in, so a flush of the file may still
# be writing the file's data. That data is read first, just as it is, and the rest of the
# image afterwards, at a moment when no write is in flight and none comes while it is read
# (the device's write counters tell). Whatever part of the flush the data shows, everything
# the program wrote before it (the undo journal) was on the device already, and nothing it
# writes after it can start while the run is held: a state a power cut can leave (but for
# the file's times, which the flush's own commit may have brought to the rest).
#
# The image is read past its page cache, as the loop device writes it: a cached page of it,
# read while the device wrote there, could show a copy what the disk no longer holds.
#
# On FUSE the file system's program is held instead: while it is stopped nothing reaches the
# device, and the device read then holds the disk between two of its writes.
snapshot() {
  local copy="$1" before after attempt inflight i=0 start length
  local running=0
  if [[ $fs != ext4 ]]; then
    local read_status=0
    fuse_disk_hold || {
      fuse_disk_go
      return 1
    }
    dd if="$dev" of="$copy" bs=1M status=none || read_status=$?
    fuse_disk_go
    return $read_status
  fi
  if [[ -n "$run_pid" ]] && kill -STOP "$run_pid" 2>/dev/null; then
    running=1
  fi
  for start_length in "${extents[@]}"; do
    read -r start length <<<"$start_length"
    dd if="$work/disk.img" of="$copy.data$i" bs=4096 skip="$start" count="$length" \
      iflag=direct status=none
    i=$((i + 1))
  done
  if [[ $running -eq 1 ]]; then
    while ! stopped "$run_pid"; do nap 0.0002; done
  fi
  local kept=0
  for attempt in $(seq 50); do
    before="$(device_writes)"
    read -r _ _ inflight _ <<<"$before"
    if [[ "$inflight" != 0 ]]; then
      nap 0.001
      continue
    fi
    dd if="$work/disk.img" of="$copy" bs=1M iflag=direct conv=sparse status=none
    after="$(device_writes)"
    if [[ "$before" == "$after" ]]; then
      kept=1
      break
    fi
    discarded=$((discarded + 1))
    nap 0.001
  done
  [[ $running -eq 0 ]] || kill -CONT "$run_pid" 2>/dev/null || true
  i=0
  for start_length in "${extents[@]}"; do
    read -r start length <<<"$start_length"
    [[ $kept -eq 0 ]] ||
      dd if="$copy.data$i" of="$copy" bs=4096 seek="$start" conv=notrunc status=none
    rm -f "$copy.data$i"
    i=$((i + 1))
  done
  [[ $kept -eq 1 ]] || rm -f "$copy"
  [[ $kept -eq 1 ]]
}

start_run() {
  held_run_start "$mnt" "$work/run.out" "$gaulight" tint big.gau
  run_pid="$held_pid"
}

# Ends the run and checks its report; the file on the live file system must be patched.
finish_run() {
  local status
  held_run_end
  status="$held_status"
  run_pid=""
  if [[ $status -ne 0 ]] || ! grep -q "^big.gau: marker at" "$work/run.out"; then
    fail "the run ended with status $status: $(cat "$work/run.out")"
  elif ! cmp -s "$mnt/big.gau" "$work/new.gau"; then
    fail "the run reported success, and the file is not the patched one ($(pages_of "$mnt/big.gau"));$(
      device_view)"
  fi
}

# How FILE differs from the file before and after a whole run, in 4 KiB pages.
pages_of() {
  local old_pages new_pages
  old_pages="$(cmp -l "$1" "$work/old.gau" 2>/dev/null | awk '{ print int(($1 - 1) / 4096) }' |
    sort -u | wc -l)"
  new_pages="$(cmp -l "$1" "$work/new.gau" 2>/dev/null | awk '{ print int(($1 - 1) / 4096) }' |
    sort -u | wc -l)"
  echo "$old_pages pages differ from the file before the run, $new_pages from the patched one"
}

# Where a file the run reported patched lost its bytes: what the disk's image holds where the
# file lies, and the file read again once its cached pages are dropped (ext4).
device_view() {
  [[ $fs == ext4 ]] || return 0
  local start_length start length
  : >"$work/device.gau"
  for start_length in "${extents[@]}"; do
    read -r start length <<<"$start_length"
    dd if="$work/disk.img" bs=4096 skip="$start" count="$length" iflag=direct status=none \
      >>"$work/device.gau"
  done
  truncate -s "$(stat -c %s "$work/old.gau")" "$work/device.gau"
  echo -n " the image holds the file $(content_of "$work/device.gau")"
  dd if="$mnt/big.gau" iflag=nocache count=0 status=none 2>/dev/null || true
  echo -n ", the file read again is $(content_of "$mnt/big.gau")"
}

# The file's inode number in the run: the first name looked up on the fresh mount.
run_number=""
prepare_trial() {
  mount_image "$work/clean.img" "$mnt"
  run_number="$(stat -c %i "$mnt/big.gau")"
}

end_trial() {
  unmount "$mnt"
}

content_of() {  # FILE: old, new or mixed
  if cmp -s "$1" "$work/old.gau"; then
    echo old
  elif cmp -s "$1" "$work/new.gau"; then
    echo new
  else
    echo mixed
  fi
}

# A whole run first: the span to spread the moments over.
trial=calibration
prepare_trial
began="$(now_us)"
start_run
journal_at=""
while ! stopped "$run_pid"; do
  [[ -n "$journal_at" || ! -e "$mnt/big.gau.undo" ]] || journal_at="$(now_us)"
  nap 0.0002
done
ended="$(now_us)"
finish_run
end_trial
run_span=$((ended - began))
rest_span=$((ended - ${journal_at:-$began}))
echo "a whole run: $((run_span / 1000)) ms, from the journal on $((rest_span / 1000)) ms"

declare -A tally
count() { tally["$1"]=$((${tally["$1"]:-0} + 1)); }

# Mounts copy $1 (taken $2: "during" or "after success"), recovers it and checks the file.
check_copy() {
  local copy="$1" when="$2" journal=none before after status=0 said
  local mounted=0 copy_dev=""
  if [[ $other_device -eq 1 ]]; then
    # A device of its own: the disk's number is held meanwhile, so it gets another one.
    copy_dev="$(losetup -f --show "$copy")" && mount -t ext4 "$copy_dev" "$cmnt" && mounted=1
  else
    mount_image "$copy" "$cmnt" && mounted=1
  fi
  if [[ $mounted -eq 0 ]]; then
    fail "the copy taken $when cannot be mounted"
  else
    # The journal is looked up first: on FUSE the file then gets another number than in the run.
    [[ ! -e "$cmnt/big.gau.undo" ]] || journal=there
    if [[ $fs != ext4 && $journal == there ]]; then
      if [[ "$(stat -c %i "$cmnt/big.gau")" == "$run_number" ]]; then
        count "journal there, the file's inode number as in the run"
      else
        count "journal there, the file's inode number other than in the run"
      fi
      # FAT keeps no journal of its own, and fusefat frees a file's clusters before its name:
      # a power cut while the journal is removed (or grows) leaves it shorter than its length.
      # Such damage recovery may refuse, as long as it keeps the file and the journal.
      local length
      length="$(stat -c %s "$cmnt/big.gau.undo")"
      if (($( (cat "$cmnt/big.gau.undo" 2>/dev/null || true) | wc -c) < length)); then
        journal="cut"
      fi
      # A short read makes the kernel take the journal for that short: recovery is to see the
      # disk afresh, its names looked up in the same order.
      unmount "$cmnt"
      fuse_disk_mount "$fs" "$dev" "$cmnt" && [[ -e "$cmnt/big.gau.undo" ]] ||
        fail "copy taken $when: the journal is not there at the second mount"
    fi
    before="$(content_of "$cmnt/big.gau")"
    said="$(cd "$cmnt" && "$gaulight" recover big.gau 2>&1)" || status=$?
    after="$(content_of "$cmnt/big.gau")"
    case "$said" in
      *"an interrupted run was undone"*) journal=whole ;;
      *"an interrupted run had not changed it"*) journal=torn ;;
    esac
    count "taken $when: journal $journal, file $before"
    count "after recovery: $after"
    if [[ $status -ne 0 && $journal == cut ]]; then
      count "a journal cut short refused: $said"
      [[ -e "$cmnt/big.gau.undo" ]] || fail "copy taken $when: a refused journal was removed"
    else
      if [[ $status -ne 0 ]]; then
        fail "copy taken $when (journal $journal, file $before): recover ended with $status: $said"
      fi
      if [[ -e "$cmnt/big.gau.undo" ]]; then
        fail "copy taken $when: the journal is still there after recovery"
      fi
    fi
    if [[ "$after" == mixed ]]; then
      fail "copy taken $when (journal $journal, file $before): mixed after recovery ($(
        pages_of "$cmnt/big.gau"))"
    elif [[ "$when" == "after success" && "$after" != new ]]; then
      fail "copy taken after the success report: the file is $after"
    elif [[ $status -eq 0 && "$journal" == whole && "$after" != old ]]; then
      fail "copy taken $when: a whole journal was undone, and the file is $after"
    elif [[ "$journal" != whole && "$after" != "$before" ]]; then
      fail "copy taken $when: nothing was undone, and the file went from $before to $after"
    fi
    unmount "$cmnt"
  fi
  [[ -z "$copy_dev" ]] || losetup -d "$copy_dev"
  rm -f "$copy"
}

started="$(now_us)"
for trial in $(seq "$trials"); do
  prepare_trial
  start_run
  began="$(now_us)"
  # Half the moments anywhere in the run, half after the journal first shows.
  if ((RANDOM % 2 == 0)); then
    at=$((began + $(random_below $((run_span * 12 / 10 + 1)))))
  else
    while ! stopped "$run_pid" &&
      [[ ! -e "$mnt/big.gau.undo" ]]; do
      nap 0.0002
    done
    at=$(($(now_us) + $(random_below $((rest_span * 12 / 10 + 1)))))
  fi
  while (($(now_us) < at)) && ! held_run_ended; do
    nap 0.0002
  done
  during=1
  if ! grep -q "^big.gau: marker at" "$work/run.out" 2>/dev/null; then
    snapshot "$work/during.img" || { during=0; count "no quiet moment for a copy"; }
  else
    during=0
    count "moment drawn after the success report"
  fi
  while ! grep -q "^big.gau: marker at" "$work/run.out" 2>/dev/null &&
    ! stopped "$run_pid"; do
    nap 0.0002
  done
  snapshot "$work/success.img" || fail "no quiet moment for a copy after the success report"
  finish_run
  end_trial
  [[ $during -eq 0 ]] || check_copy "$work/during.img" during
  [[ ! -e "$work/success.img" ]] || check_copy "$work/success.img" "after success"
done
took=$((($(now_us) - started) / 1000))

echo "$trials runs in $took ms; copies made again because the device wrote meanwhile: $discarded"
for what in "${!tally[@]}"; do
  echo "  $what: ${tally[$what]}"
done | sort
if [[ $fs != ext4 && $((${tally["journal there, the file's inode number other than in the run"]:-0} +
  ${tally["journal there, the file's inode number as in the run"]:-0})) -eq 0 ]]; then
  trial=all
  fail "no copy held the journal: nothing of recovery was shown"
fi
if [[ $failures -gt 0 ]]; then
  echo "$failures failures (seed $seed)" >&2
  exit 1
fi
echo "every copy old or new after recovery, and new after the success report"
