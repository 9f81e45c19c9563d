#!/usr/bin/env bash
# Checks Windows programs as they ship: each imports system DLLs only (it was linked
# statically, so nothing needs installing beside it) and stays under 2 MB.
#   scripts/check-windows-exe.sh PROGRAM.exe...
set -euo pipefail
objdump=x86_64-w64-mingw32-objdump  # reads 32- and 64-bit programs alike
# The DLLs every Windows since XP has, which the programs may use.
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|oleaut32|uxtheme|msvcrt|ws2_32|winmm|version|shlwapi|imm32|bcrypt|ntdll)\.dll$'
limit=$((2 * 1024 * 1024))
status=0
for exe in "$@"; do
  dlls="$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"
  if [[ -z "$dlls" ]]; then
    echo "$exe: no import table found" >&2
    status=1
  fi
  while read -r dll; do
    [[ -z "$dll" ]] && continue
    if ! grep -qiE "$system_dlls" <<<"$dll"; then
      echo "$exe: imports $dll, which is not a system DLL" >&2
      status=1
    fi
  done <<<"$dlls"
  size="$(stat -c %s "$exe")"
  if ((size >= limit)); then
    echo "$exe: $size bytes, over the 2 MB a program may have" >&2
    status=1
  fi
  echo "$exe: $size bytes; imports $(tr '\n' ' ' <<<"$dlls")"
done
exit $status
