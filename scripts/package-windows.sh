#!/usr/bin/env bash
# Builds the 32-bit Windows programs (they run on every Windows that runs the simulator) and
# writes dist/tintgau-<version>-windows.zip: the programs, a short read-me, gaulight's manual
# as text, the programs' licence and the notices of the libraries they carry, checked against
# their link maps.
# The zip is the same, byte for byte, each time it is built from one commit. The last line
# printed is its path.
#   scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/reproducible.sh

scripts/install-deps.sh test
preset=windows-x86
build="build/$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target gaulight
# The window programs come with the Win32 front end; take them when it is there.
for target in tintgau navglow; do
  if cmake --build --preset "$preset" --target help |
    grep -E "^(\.\.\. )?$target(:.*)?\$" >/dev/null; then
    cmake --build --preset "$preset" -j "$(nproc)" --target "$target"
  fi
done

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
programs=()
for name in tintgau navglow gaulight; do
  exe="$(find "$build" -path "$build/tests" -prune -o -type f -name "$name.exe" -print | head -n 1)"
  if [[ -n "$exe" ]]; then
    programs+=("$exe")
  fi
done
scripts/check-windows-exe.sh "${programs[@]}" >/dev/null

stage="$(mktemp -d)"
check="$(mktemp -d)"
trap 'rm -rf "$stage" "$check"' EXIT
cp "${programs[@]}" "$stage/"
# The text files in Windows' own line ends, so that Notepad shows the lines.
sed -e 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed -e 's/$/\r/' packaging/windows/THIRD-PARTY-NOTICES.txt >"$stage/THIRD-PARTY-NOTICES.txt"
# Each library the programs carry has its notice there, or needs none; and the check does
# notice a missing one.
tests/packaging/linked_code_notices.sh "$stage/THIRD-PARTY-NOTICES.txt" "${programs[@]}"
sed '/^winpthreads, /d' packaging/windows/THIRD-PARTY-NOTICES.txt >"$check/notices.txt"
if tests/packaging/linked_code_notices.sh "$check/notices.txt" "${programs[0]}" \
  >/dev/null 2>"$check/log" || ! grep -q "carries winpthreads" "$check/log"; then
  echo "package-windows: the notice check passes notices without winpthreads' section" >&2
  exit 1
fi
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
# Notepad's line ends, and every gaulight command and option it shows is one gaulight.exe has.
gaulight="$(printf '%s\n' "${programs[@]}" | grep '/gaulight\.exe$')"
tests/packaging/windows_readme.sh "$stage/README.txt" "$gaulight"
printf '    gaulight tint --no-such-option *.gau\r\n' >"$check/README.txt"
if tests/packaging/windows_readme.sh "$check/README.txt" "$gaulight" 2>/dev/null; then
  echo "package-windows: the read-me check passes an option that gaulight lacks" >&2
  exit 1
fi
# Windows has no manual pages: gaulight's as plain ASCII text (-P-cbou: no bold or underline
# made by overstriking), which Notepad shows on every Windows.
groff -man -Tascii -P-cbou packaging/man/gaulight.1 | sed -e 's/$/\r/' >"$stage/gaulight.txt"
# Each file with the last commit's time and a fixed mode, in a fixed order, and without the
# attributes that zip takes from this system (-X: owners, times to the second).
members=()
for exe in "${programs[@]}"; do
  members+=("$(basename "$exe")")
done
members+=(README.txt gaulight.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)
chmod 0755 "$stage"/*.exe
chmod 0644 "$stage"/*.txt
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
mkdir -p dist
zipfile="dist/tintgau-$version-windows.zip"
rm -f "$zipfile"
(cd "$stage" && zip -q -X -9 "$OLDPWD/$zipfile" "${members[@]}")
unzip -l "$zipfile" | sed -n '4,$p'
echo "$zipfile"
