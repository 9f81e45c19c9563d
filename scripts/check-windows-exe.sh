#!/usr/bin/env bash
# Checks Windows programs as they ship: each imports only functions that Windows XP SP3's
# system DLLs have (the list: scripts/lib/windows-xp-imports.txt), so that it starts on every
# Windows from XP on with nothing installed beside it, and stays under 2 MB.
#   scripts/check-windows-exe.sh PROGRAM.exe...
exec python3 "$(dirname "$0")/lib/windows_imports.py" "$@"
