#!/usr/bin/env bash
# program_resources.sh WINDRES VERSION ARCH PROGRAM.exe...: each program carries its icon, the
# application manifest (common controls 6, DPI awareness, nothing that Windows XP refuses; ARCH
# is the build's processor as the manifest names it: x86 or amd64) and the project's version.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
windres="$1" version="$2" arch="$3"
shift 3
major="${version%%.*}" minor="${version#*.}"
minor="${minor%%.*}"
status=0
for exe in "$@"; do
  rc="$("$windres" -i "$exe" -O rc 2>/dev/null || true)"
  # The manifest is stored as it was written, so its text is in the file itself.
  manifest="$(strings -n 4 "$exe" | sed -n '/<?xml/,/<\/assembly>/p')"
  check() {  # WHAT PATTERN [TEXT]
    if ! grep -qE "$2" <<<"${3:-$rc}"; then
      echo "FAIL: $(basename "$exe") has no $1" >&2
      status=1
    fi
  }
  check icon 'RT_GROUP_ICON'
  check manifest 'RT_MANIFEST'
  check "common controls 6" 'Microsoft\.Windows\.Common-Controls" version="6' "$manifest"
  check "DPI awareness" 'dpiAware[^>]*>true' "$manifest"
  if ! python3 "$here/xp_manifest.py" "$arch" <<<"$manifest"; then
    echo "FAIL: $(basename "$exe") has a manifest that Windows XP refuses" >&2
    status=1
  fi
  check "version $version" "FILEVERSION $major, ?$minor, ?0, ?0"
  check "version text" "\"FileVersion\", \"$version\""
done
exit "$status"
