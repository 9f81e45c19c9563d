#!/usr/bin/env bash
# Folders that other people may write: what another user plants there (an undo journal, a
# backup, a link) never turns the owner's run against the owner's files, and backups keep the
# file's access and holes. Two ordinary users, an owner and another who may write the folder
# (mode 1777 or 777, or a group both are in), made with useradd; skipped (77) where that is
# not possible.
# An exFAT disk mounted for the owner is run too where loop devices and FUSE are there.
# Usage: shared_folder.sh GAULIGHT FORGE_JOURNAL
set -euo pipefail
gaulight="$(realpath "$1")"
forge="$(realpath "$2")"
if [[ $(id -u) -ne 0 ]] || ! command -v useradd >/dev/null || ! command -v runuser >/dev/null; then
  echo "skipped: needs root, useradd and runuser to make two ordinary users" >&2
  exit 77
fi
owner=gau-test-owner
other=gau-test-other
group=gau-test-shared
getent group "$group" >/dev/null || groupadd "$group"
for user in "$owner" "$other"; do
  if ! id "$user" >/dev/null 2>&1; then
    useradd --no-create-home --shell /usr/sbin/nologin --user-group -G "$group" "$user" ||
      { echo "skipped: useradd $user failed" >&2; exit 77; }
  fi
done
work="$(mktemp -d)"
device=""
cleanup() {
  if mountpoint -q "$work/exfat" 2>/dev/null; then
    umount "$work/exfat" || true
  fi
  if [[ -n "$device" ]]; then
    losetup -d "$device" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
export ASAN_OPTIONS=detect_leaks=0
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
as() {
  local user="$1"
  shift
  (cd "$work" && runuser -u "$user" -- "$@")
}
# A shared folder of mode $2 holding the owner's samples, and the owner's private folder.
setup() {
  rm -rf "$work/shared" "$work/home"
  mkdir -p "$work/shared" "$work/home/private"
  "$gaulight" samples -q "$work/shared"
  "$gaulight" samples -q "$work/home/private"
  chown -R "$owner:" "$work/shared" "$work/home"
  chmod 700 "$work/home/private"
  chmod 755 "$work/home"
  chmod "$1" "$work/shared"
  cp -p "$work/shared/airspeed.gau" "$work/airspeed.before"
}
same() {
  cmp -s "$1" "$2" || fail "$3: $1 changed"
}
expect_fail() {
  local what="$1" says="$2"
  shift 2
  local out
  if out="$(as "$owner" "$@" 2>&1)"; then
    fail "$what: exit 0: $out"
  elif [[ "$out" != *"$says"* ]]; then
    fail "$what: the message does not say \"$says\": $out"
  fi
}

for mode in 1777 777; do
  # 1. A planted journal whose new words are what the file holds: undoing it would write the
  # other user's bytes.
  setup "$mode"
  as "$other" "$forge" shared/airspeed.gau shared/airspeed.gau.undo "MZ attacker code"
  expect_fail "$mode tint beside a planted journal" "airspeed.gau.undo is not to be trusted" \
    "$gaulight" tint shared
  same "$work/shared/airspeed.gau" "$work/airspeed.before" "$mode tint beside a planted journal"
  [[ -e "$work/shared/airspeed.gau.undo" ]] || fail "$mode the planted journal was removed"
  expect_fail "$mode recover of a planted journal" "belongs to user" "$gaulight" recover shared
  same "$work/shared/airspeed.gau" "$work/airspeed.before" "$mode recover of a planted journal"
  # A journal that is a link, to a journal the owner's own run might have left elsewhere.
  mv "$work/shared/airspeed.gau.undo" "$work/planted.undo"
  chmod 644 "$work/planted.undo"
  as "$other" ln -s "$work/planted.undo" shared/airspeed.gau.undo
  expect_fail "$mode tint beside a journal that is a link" "it is a symbolic link" \
    "$gaulight" tint shared/airspeed.gau
  same "$work/shared/airspeed.gau" "$work/airspeed.before" "$mode a journal that is a link"
  rm "$work/shared/airspeed.gau.undo"
  mv "$work/planted.undo" "$work/shared/airspeed.gau.undo"
  # Any other file's journal is no run's.
  echo "notes" >"$work/shared/notes.txt"
  chown "$owner:" "$work/shared/notes.txt"
  cp "$work/shared/notes.txt" "$work/notes.before"
  as "$other" "$forge" shared/notes.txt shared/notes.txt.undo "MZ attacker code"
  as "$owner" "$gaulight" recover shared >/dev/null 2>&1 || true
  same "$work/shared/notes.txt" "$work/notes.before" "$mode recover beside notes.txt"
  expect_fail "$mode recover notes.txt" "not an instrument file" "$gaulight" recover shared/notes.txt
  # The GPS write recovers first too.
  cp -p "$work/shared/gps.gau" "$work/gps.before"
  as "$other" "$forge" shared/gps.gau shared/gps.gau.undo "MZ attacker code"
  expect_fail "$mode gps beside a planted journal" "gps.gau.undo is not to be trusted" \
    "$gaulight" gps pink --dir shared
  same "$work/shared/gps.gau" "$work/gps.before" "$mode gps beside a planted journal"
  # The way on: --force acts on it.
  as "$owner" "$gaulight" recover --force shared/airspeed.gau >/dev/null 2>&1 ||
    fail "$mode recover --force did not act"
  head -c 16 "$work/shared/airspeed.gau" | grep -q "MZ attacker code" ||
    fail "$mode recover --force left the file as it was"

  # 3. A planted backup: a link to a private file, and a regular file of the other user's.
  setup "$mode"
  echo "private key" >"$work/home/private/key"
  chown "$owner:" "$work/home/private/key"
  chmod 600 "$work/home/private/key"
  as "$other" ln -s "$work/home/private/key" shared/b.gau.orig
  for force in "" --force; do
    expect_fail "$mode restore $force through a planted link" "symbolic link" \
      "$gaulight" restore $force shared/b.gau
    [[ ! -e "$work/shared/b.gau" ]] || fail "$mode restore $force made b.gau from the link"
  done
  as "$other" cp shared/airspeed.gau shared/airspeed.gau.orig
  expect_fail "$mode restore of a planted backup" "airspeed.gau.orig is not to be trusted" \
    "$gaulight" restore shared/airspeed.gau
  expect_fail "$mode tint --backup beside a planted backup" "airspeed.gau.orig is not to be trusted" \
    "$gaulight" tint --backup shared/airspeed.gau
  same "$work/shared/airspeed.gau" "$work/airspeed.before" "$mode planted backup"

  # 4. Planted links out of the folder: to a private instrument file, and as gps.gau.
  setup "$mode"
  cp -p "$work/home/private/airspeed.gau" "$work/private.before"
  as "$other" ln -s "$work/home/private/airspeed.gau" shared/x.gau
  expect_fail "$mode tint --backup through a planted link" "symbolic link made by another user" \
    "$gaulight" tint --backup shared
  same "$work/home/private/airspeed.gau" "$work/private.before" "$mode tint through a planted link"
  [[ ! -e "$work/home/private/airspeed.gau.orig" ]] || fail "$mode a backup of the private file"
  rm -f "$work/shared/gps.gau"
  as "$other" ln -s "$work/home/private/airspeed.gau" shared/gps.gau
  expect_fail "$mode gps through a planted link" "symbolic link made by another user" \
    "$gaulight" gps pink --dir shared
  same "$work/home/private/airspeed.gau" "$work/private.before" "$mode gps through a planted link"
  # The owner's own link is followed.
  rm -f "$work/shared/x.gau" "$work/shared/gps.gau"
  as "$owner" ln -s "$work/home/private/airspeed.gau" shared/x.gau
  as "$owner" "$gaulight" tint -q shared/x.gau || fail "$mode the owner's own link was refused"

  # 5. Empty files under a backup's temporary name, the other user's (one with no permission
  # bits too, as a copy in the making has) and the owner's own: none was made by a run, so each
  # is left alone and named, and the backup waits; only the owner's copy in the making goes.
  setup "$mode"
  temporary="$work/shared/airspeed.gau.tgcp"
  for planted in "$other:644" "$other:000" "$owner:644" "$owner:600"; do
    rm -f "$temporary"
    touch "$temporary"
    chown "${planted%%:*}:" "$temporary"
    chmod "${planted##*:}" "$temporary"
    expect_fail "$mode tint --backup beside an empty temporary of $planted" \
      "airspeed.gau.tgcp is in the way" "$gaulight" tint --backup shared/airspeed.gau
    [[ -e "$temporary" ]] || fail "$mode the empty temporary of $planted was removed"
    same "$work/shared/airspeed.gau" "$work/airspeed.before" "$mode an empty temporary"
  done
  out="$(as "$owner" "$gaulight" tint --backup shared/airspeed.gau 2>&1)" || true
  [[ "$out" == *"an empty file that this program did not make; remove it or move it away"* ]] ||
    fail "$mode the owner's empty temporary: no advice: $out"
  rm -f "$temporary"
  touch "$temporary"
  chown "$owner:" "$temporary"
  chmod 000 "$temporary"
  as "$owner" "$gaulight" tint -q --backup shared/airspeed.gau ||
    fail "$mode the owner's copy in the making was not cleared"
  [[ ! -e "$temporary" && -e "$work/shared/airspeed.gau.orig" ]] ||
    fail "$mode no backup after the owner's copy in the making"
done

# 2. A race: the other user swaps their own e.gau for a link to the owner's private file and
# back, again and again, while the owner recovers e.gau from the owner's own journal, which fits
# the private file too (a copy of it, tinted): no swap between look and open redirects a write.
setup 1777
cp "$work/shared/airspeed.gau" "$work/e.keep"
as "$owner" "$gaulight" tint -q "$work/home/private/airspeed.gau"
cp -p "$work/home/private/airspeed.gau" "$work/private.before"
cp "$work/e.keep" "$work/shared/e.gau"
chown "$other:" "$work/shared/e.gau"
chmod 666 "$work/shared/e.gau"
"$forge" --interrupted "$work/shared/e.gau"
chown "$owner:" "$work/shared/e.gau.undo"
cp "$work/e.keep" "$work/e.copy"
chmod 644 "$work/e.copy"
runuser -u "$other" -- bash -c '
  cd "$1/shared"
  while :; do
    ln -sf "$1/home/private/airspeed.gau" e.link && mv -f e.link e.gau
    cp "$1/e.copy" e.copy && chmod 666 e.copy && mv -f e.copy e.gau
  done' swap "$work" 2>/dev/null &
swapper=$!
for ((i = 0; i < 40; i++)); do
  as "$owner" "$gaulight" recover shared/e.gau >/dev/null 2>&1 || true
  as "$owner" "$gaulight" tint -q shared/e.gau >/dev/null 2>&1 || true
done
kill "$swapper"
wait "$swapper" 2>/dev/null || true
same "$work/home/private/airspeed.gau" "$work/private.before" "a race of links"

# 6. Backups keep the file's access and holes; a forced restore keeps the file's.
setup 1777
chmod 600 "$work/shared/airspeed.gau"
as "$owner" "$gaulight" tint -q --backup shared/airspeed.gau || fail "tint --backup of a 600 file"
[[ "$(stat -c %a "$work/shared/airspeed.gau.orig")" == 600 ]] ||
  fail "the backup of a 600 file is $(stat -c %a "$work/shared/airspeed.gau.orig")"
head -c 1000 "$work/shared/RADIO.GAU" >"$work/shared/airspeed.gau.orig"
chown "$owner:" "$work/shared/airspeed.gau.orig"
"$gaulight" restore -q --force "$work/shared/airspeed.gau" || fail "restore --force as root"
[[ "$(stat -c %U:%a "$work/shared/airspeed.gau")" == "$owner:600" ]] ||
  fail "a forced restore as root left $(stat -c %U:%a "$work/shared/airspeed.gau")"
cp "$work/shared/RADIO.GAU" "$work/shared/sparse.gau"
truncate -s 64M "$work/shared/sparse.gau"
chown "$owner:" "$work/shared/sparse.gau"
as "$owner" "$gaulight" tint -q --backup shared/sparse.gau 2>/dev/null || true
if [[ -e "$work/shared/sparse.gau.orig" ]]; then
  blocks=$(stat -c %b "$work/shared/sparse.gau.orig")
  ((blocks < 1024)) || fail "the backup of a sparse file takes $blocks blocks"
else
  fail "no backup of the sparse file"
fi

# A folder shared through group rights: a journal that the other member's interrupted run left
# on a file the group may write is trusted, as that member could have written the file anyway;
# one that does not fit the file (no run writes such words) is not.
setup 2770
chgrp -R "$group" "$work/shared"
chmod 664 "$work/shared/airspeed.gau"
as "$other" "$forge" --interrupted shared/airspeed.gau
cmp -s "$work/shared/airspeed.gau" "$work/airspeed.before" && fail "the run was not left halfway"
as "$owner" "$gaulight" recover shared/airspeed.gau >/dev/null || fail "a group member's journal refused"
same "$work/shared/airspeed.gau" "$work/airspeed.before" "a group member's journal undone"
as "$other" "$forge" shared/airspeed.gau shared/airspeed.gau.undo "group gauges ok!"
expect_fail "a journal that fits no run" "nor of a restore from its backup; it belongs to user" "$gaulight" tint shared/airspeed.gau
same "$work/shared/airspeed.gau" "$work/airspeed.before" "a journal that fits no run"

# Programs of other users: the owner's file held open by a program of the other user, whose
# process the owner may not inspect, is refused without a name; a file of the other user that
# the owner may write cannot be held against programs that open it later (no lease on another
# user's file), and the report says that programs of other users could not be seen.
setup 755
chmod 644 "$work/shared/airspeed.gau"
runuser -u "$other" -- sleep 60 3<"$work/shared/airspeed.gau" &
holder=$!
for _ in $(seq 200); do
  [[ -e /proc/$holder/fd/3 ]] && break
  sleep 0.05
done
expect_fail "a file held by another user's program" \
  "airspeed.gau: in use by a program of another user; file not changed" \
  "$gaulight" tint shared/airspeed.gau
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
same "$work/shared/airspeed.gau" "$work/airspeed.before" "a file held by another user's program"
chown "$other:" "$work/shared/airspeed.gau"
chmod 666 "$work/shared/airspeed.gau"
if ! out="$(as "$owner" "$gaulight" tint shared/airspeed.gau 2>&1)"; then
  fail "another user's file the owner may write: $out"
elif [[ "$out" != *"programs of other users could not be seen"* ]]; then
  fail "another user's file: the report does not say that others could not be seen: $out"
fi

# An exFAT disk mounted for the owner (uid=, umask=000), where every file is the owner's and
# everyone may write everything: journals of either user's interrupted runs are undone as
# before, and one that fits no run is still refused.
source "$(dirname "$0")/../../scripts/lib/fuse-disk.sh"
if missing="$(fuse_disk_missing exfat)" && [[ -n "$missing" ]]; then
  echo "exFAT case skipped: $missing" >&2
else
  fuse_disk_make exfat "$work/exfat.img"
  device="$(losetup -f --show "$work/exfat.img")"
  mkdir "$work/exfat"
  mount.exfat-fuse -o "uid=$(id -u "$owner"),gid=$(id -g "$owner"),umask=000,allow_other" \
    "$device" "$work/exfat" 2>/dev/null
  as "$owner" "$gaulight" samples -q exfat/gauges
  cp "$work/exfat/gauges/airspeed.gau" "$work/exfat.before"
  for user in "$owner" "$other"; do
    as "$user" "$forge" --interrupted exfat/gauges/airspeed.gau
    as "$owner" "$gaulight" recover exfat/gauges >/dev/null || fail "exFAT: $user's journal refused"
    same "$work/exfat/gauges/airspeed.gau" "$work/exfat.before" "exFAT: $user's journal undone"
  done
  as "$other" "$forge" exfat/gauges/airspeed.gau exfat/gauges/airspeed.gau.undo "MZ attacker code"
  expect_fail "exFAT: a journal that fits no run" "it does not fit the file" \
    "$gaulight" tint exfat/gauges
  same "$work/exfat/gauges/airspeed.gau" "$work/exfat.before" "exFAT: a journal that fits no run"
  umount "$work/exfat"
  losetup -d "$device"
  device=""
fi

if ((failures > 0)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "every planted journal, backup and link refused; backups keep access and holes"
