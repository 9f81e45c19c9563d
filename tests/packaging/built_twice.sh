#!/usr/bin/env bash
# A package built twice from one commit is the same, byte for byte: SCRIPT (a packaging
# script that prints its package's path last) runs in this checkout, then in a copy of its
# files at another path, which builds afresh in build folders of its own, so that no time,
# order or path of one build can hide. Prints the first package's path last.
# Usage: tests/packaging/built_twice.sh scripts/package-windows.sh|scripts/package-debian.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/reproducible.sh  # the copy has no history: both take this time
script="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Each build's output goes on to standard error as it comes (through the descriptor: a log file
# opened again by name would be cut to nothing), and its last line is the package.
"$script" | tee "$work/first.out" >&2
first="$(tail -n 1 "$work/first.out")"

# The files of the checkout as they are now, changes not yet committed included.
mkdir "$work/copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [[ -e "$f" ]] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$work/copy"
"$work/copy/$script" | tee "$work/again.out" >&2
again="$work/copy/$(tail -n 1 "$work/again.out")"

if ! cmp -s "$first" "$again"; then
  echo "FAIL: $first differs when built again in another folder from the same sources" \
    "($(stat -c %s "$first") and $(stat -c %s "$again") bytes)" >&2
  case "$first" in
    *.zip)
      (cd "$work" && mkdir a b && unzip -q "$OLDPWD/$first" -d a && unzip -q "$again" -d b &&
        unzip -Z -l "$OLDPWD/$first" | tail -n +2 >a.list &&
          unzip -Z -l "$again" | tail -n +2 >b.list)
      diff "$work/a.list" "$work/b.list" >&2 || true
      diff -rq "$work/a" "$work/b" >&2 || true
      ;;
    *.deb)
      mkdir "$work/a" "$work/b"
      dpkg-deb -R "$first" "$work/a" && dpkg-deb -R "$again" "$work/b"
      diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$again") >&2 || true
      diff -rq "$work/a" "$work/b" >&2 || true
      ;;
  esac
  exit 1
fi
echo "$first: the same, byte for byte, built again from a copy of the sources" >&2
echo "$first"
