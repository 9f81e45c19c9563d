#!/usr/bin/env bash
# system_imports.sh OBJDUMP PROGRAM.exe...: each program imports system DLLs only, so that
# the .exe runs where it is copied, with nothing installed beside it.
set -euo pipefail
objdump="$1"
shift
system='^(KERNEL32|USER32|GDI32|COMCTL32|msvcrt|ADVAPI32|SHELL32)\.dll$'
status=0
for exe in "$@"; do
  while read -r dll; do
    if ! grep -qiE "$system" <<<"$dll"; then
      echo "FAIL: $exe imports $dll" >&2
      status=1
    fi
  done < <("$objdump" -p "$exe" | awk '/DLL Name:/{print $3}')
  echo "$(basename "$exe"): $("$objdump" -p "$exe" | awk '/DLL Name:/{printf "%s ", $3}')"
done
exit "$status"
