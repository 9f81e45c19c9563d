#!/usr/bin/env bash
# Builds the 32-bit Windows programs (they run on every Windows that runs the simulator) and
# writes dist/tintgau-<version>-windows.zip: the programs, a short read-me, the programs'
# licence and the notices of the libraries they carry, checked against their link maps.
#   scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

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
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' >"$stage/README.txt" <<'TEXT'
tintgau, navglow and gaulight @VERSION@ for Windows
====================================================

Night lighting for the instrument displays of the FS2000 flight simulator. The simulator
keeps each instrument in a ".gau" file; these programs recolour the lighting of the
displays by patching those files in place.

Windows versions
----------------
The programs are 32-bit and run on every Windows that runs the simulator: Windows XP with
Service Pack 3, Vista, 7, 8, 8.1, 10 and 11, in their 32- and 64-bit editions.

Installing
----------
1. Close the simulator first. While it runs it keeps the instrument files open, and the
   programs refuse to change a file in use ("close the simulator and try again").
2. Copy the programs into the simulator's gauges folder, the folder that holds the ".gau"
   files (for example ...\FS2000\Gauges).
3. Start them from there: they work on the folder they are started in.

Nothing else needs installing. The programs write no settings and no files of their own;
they change only the instrument files you tell them to.

Make a copy of the gauges folder before the first run. A pink run lowers the colour of the
lit elements each time it is run, so running it again does not undo it.

The programs
------------
tintgau.exe   Lists the ".gau" files of the folder. Double-click one, or select it and
              press Enter, to relight every matching display element of that file pink or
              white. "Color >" switches between Pink and White; "Include Digits >" leaves
              digit displays out (NO), includes them (YES) or changes only them (ONLY).
navglow.exe   Sets the background lighting of the GPS ("gps.gau") to NONE, PINK or WHITE
              and closes; EXIT closes it and changes nothing.
gaulight.exe  The same two jobs from the command line (cmd.exe or PowerShell), for many
              files at once, with dry runs and reports:

                gaulight tint [--color pink|white] [--digits no|yes|only] [--dry-run] FILE...
                gaulight gps none|pink|white [--dir DIR]
                gaulight samples DIR
                gaulight --help

              "tint" prints one line per file; --dry-run changes nothing and lists every
              word a run would write. Exit status 0 when every file was handled, 1 when
              any failed, 2 for a mistake on the command line.

Licence
-------
The programs are under the MIT licence: see LICENSE.txt. They carry code of a few
libraries, whose copyright notices and licences are in THIRD-PARTY-NOTICES.txt.
TEXT
mkdir -p dist
zipfile="dist/tintgau-$version-windows.zip"
rm -f "$zipfile"
(cd "$stage" &&
  zip -q -X -9 "$OLDPWD/$zipfile" ./*.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)
echo "$zipfile:"
unzip -l "$zipfile" | sed -n '4,$p'
