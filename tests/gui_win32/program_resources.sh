#!/usr/bin/env bash
# program_resources.sh WINDRES VERSION ARCH PROGRAM.exe...: each program carries the application
# manifest (common controls 6, DPI awareness, asInvoker and every supported system from Vista
# to 11, so that Windows never redirects its writes into VirtualStore; nothing that Windows XP
# refuses; ARCH is the build's processor as the manifest names it: x86 or amd64) and the
# project's version; each window program its icon too.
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
  headers="$("${GAU_OBJDUMP:-x86_64-w64-mingw32-objdump}" -p "$exe")"
  if grep -qE '^Subsystem.*Windows GUI' <<<"$headers"; then
    check icon 'RT_GROUP_ICON'
  fi
  check manifest 'RT_MANIFEST'
  check "common controls 6" 'Microsoft\.Windows\.Common-Controls" version="6' "$manifest"
  check "DPI awareness" 'dpiAware[^>]*>true' "$manifest"
  check "asInvoker execution level" 'requestedExecutionLevel level="asInvoker"' "$manifest"
  # Vista, 7, 8, 8.1, 10 and 11 (10's id covers 11).
  for system in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
                4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
                8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    check "supportedOS $system" "supportedOS Id=\"\\{$system\\}\"" "$manifest"
  done
  if ! python3 "$here/xp_manifest.py" "$arch" <<<"$manifest"; then
    echo "FAIL: $(basename "$exe") has a manifest that Windows XP refuses" >&2
    status=1
  fi
  check "version $version" "FILEVERSION $major, ?$minor, ?0, ?0"
  check "version text" "\"FileVersion\", \"$version\""
done
exit "$status"
