#!/usr/bin/env bash
# A FAT32 or exFAT disk for the power-cut and remount tests: an image on a loop device, mounted
# through FUSE (fusefat, exfat-fuse), which Linux kernels without FAT drivers still mount.
# Sourced; FS is fat or exfat.
#
# The FUSE program is the file system: what it has written to the device is what the disk
# holds, so a copy of the device taken while that program is stopped (fuse_disk_hold) is a
# state a power cut can leave. Both programs hand out inode numbers in the order names are
# looked up at each mount, as the kernel's vfat does at each mount too. Nothing may read a
# file on fusefat while a run writes it: fusefat can then put part of a write elsewhere in
# the file.

# The reason a disk of type FS cannot be had here, or nothing.
fuse_disk_missing() {
  local fs="$1" tool
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "needs root, to attach loop devices and mount the $(fuse_disk_name "$fs") image"
    return
  fi
  if [[ ! -c /dev/fuse ]]; then
    echo "needs /dev/fuse, to mount the $(fuse_disk_name "$fs") image through FUSE"
    return
  fi
  for tool in losetup mountpoint umount dd cmp realpath $(fuse_disk_tools "$fs"); do
    if ! command -v "$tool" >/dev/null; then
      echo "needs $tool (scripts/install-deps.sh installs it)"
      return
    fi
  done
}

fuse_disk_name() {
  case "$1" in
    fat) echo FAT32 ;;
    exfat) echo exFAT ;;
  esac
}

fuse_disk_tools() {
  case "$1" in
    fat) echo mkfs.vfat fusefat ;;
    exfat) echo mkfs.exfat mount.exfat-fuse ;;
  esac
}

# Makes an empty file system of type FS in image IMAGE (created here).
fuse_disk_make() {
  local fs="$1" image="$2"
  case "$fs" in
    # FAT32 proper: at least 65,525 clusters (of 512 bytes here), or other drivers take it
    # for FAT16.
    fat) truncate -s 40M "$image" && mkfs.vfat -F 32 -s 1 "$image" >/dev/null ;;
    exfat) truncate -s 32M "$image" && mkfs.exfat "$image" >/dev/null ;;
  esac
}

# The FUSE program serving mount point $1 (a real path), found by its arguments.
fuse_disk_program_of() {
  local p args
  for p in /proc/[0-9]*; do
    mapfile -d "" -t args 2>/dev/null <"$p/cmdline" || continue
    [[ ${#args[@]} -ge 3 && "${args[-1]}" == "$1" ]] || continue
    case "${args[0]##*/}" in
      fusefat | mount.exfat-fuse)
        echo "${p#/proc/}"
        return
        ;;
    esac
  done
}

# Mounts the file system of type FS on DEVICE at MOUNT_POINT (a real path); sets fuse_pid to
# its program's process. Its messages go to $fuse_log when set.
fuse_disk_mount() {
  local fs="$1" device="$2" mount_point="$3"
  case "$fs" in
    # fusefat writes only when asked to with rw+ (its writing is marked experimental), and on
    # one thread (-s): its threads share one seek position on the device (a seek, then a read
    # or a write).
    fat) fusefat -s -o rw+ "$device" "$mount_point" ;;
    exfat) mount.exfat-fuse "$device" "$mount_point" ;;
  esac >>"${fuse_log:-/dev/null}" 2>&1 || return 1
  mountpoint -q "$mount_point" || return 1
  fuse_pid="$(fuse_disk_program_of "$mount_point")"
  [[ -n "$fuse_pid" ]]
}

fuse_disk_ended() {  # PID: gone, or a zombie
  local state
  [[ -r /proc/$1/stat ]] || return 0
  read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null || return 0
  [[ "$state" == Z ]]
}

# Unmounts MOUNT_POINT and returns once its program has written what it keeps and ended, so
# that the device holds the whole file system.
fuse_disk_unmount() {
  local mount_point="$1" pid="${fuse_pid:-}" waited=0
  umount "$mount_point" || return 1
  fuse_pid=""
  [[ -n "$pid" ]] || return 0
  until fuse_disk_ended "$pid"; do
    ((waited < 3000)) || return 1
    sleep 0.01
    waited=$((waited + 1))
  done
}

# Stops the file system's program: once this returns, nothing more reaches the disk (a write
# it had started has ended) until fuse_disk_go.
fuse_disk_hold() {
  local task state waited=0
  kill -STOP "$fuse_pid" || return 1
  for task in /proc/"$fuse_pid"/task/*; do
    while read -r _ _ state _ <"$task/stat" 2>/dev/null && [[ "$state" != [tT] ]]; do
      ((waited < 10000)) || return 1
      sleep 0.001
      waited=$((waited + 1))
    done
  done
}

fuse_disk_go() {
  kill -CONT "$fuse_pid"
}
