#!/usr/bin/env bash
# Builds the Debian package and checks it: its files and dependencies, lintian's verdict, the
# AppStream metadata, the licence notices of the code the programs carry, the unpacked tree
# run from wherever it lies, and, as root or through sudo, that it installs with apt-get,
# runs, finds its manual page, and removes without leaving a file behind; and that it is the
# same, byte for byte, when built again from the same sources.
set -euo pipefail
cd "$(dirname "$0")/.."

deb="$(scripts/package-debian.sh | tail -n 1)"
echo "Checking $deb ($(stat -c %s "$deb") bytes)"
work="$(mktemp -d)"
installed_here=0
sudo=()
cleanup() {
  if [[ $installed_here -eq 1 ]]; then
    "${sudo[@]}" dpkg -r tintgau >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The files the package must hold.
expected=(/usr/bin/gaulight /usr/bin/tintgau /usr/bin/navglow
  /usr/share/man/man1/gaulight.1.gz /usr/share/man/man1/tintgau.1.gz
  /usr/share/man/man1/navglow.1.gz
  /usr/share/applications/invalid.tintgau.tintgau.desktop
  /usr/share/applications/invalid.tintgau.navglow.desktop
  /usr/share/metainfo/invalid.tintgau.tintgau.metainfo.xml
  /usr/share/metainfo/invalid.tintgau.navglow.metainfo.xml
  /usr/share/doc/tintgau/README.md /usr/share/doc/tintgau/copyright
  /usr/share/doc/tintgau/changelog.gz /usr/share/lintian/overrides/tintgau)
for size in 16 32 48 64 128 256; do
  for program in tintgau navglow; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$program.png")
  done
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/list"
for f in "${expected[@]}"; do
  grep -qxF "$f" "$work/list" || fail "the package lacks $f"
done
while read -r f; do
  fail "the package holds $f, outside /usr"
done < <(grep -v -e '^/usr$' -e '^/usr/' "$work/list" || true)

# Dependencies as dpkg-shlibdeps found them.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libc6 libstdc++6 libgcc-s1 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] ||
    fail "Depends does not name $lib"
done

# Debian's own check of the package: no error and no warning. (Informational tags would be
# listed too; the package has none.)
if lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian.log" 2>&1; then
  echo "lintian: $(grep -cE '^[EWIPX]: ' "$work/lintian.log" || true) tag(s)"
else
  cat "$work/lintian.log" >&2
  fail "lintian"
fi
grep -E '^[EWIPX]: ' "$work/lintian.log" || true

tree="$work/unpacked"
dpkg-deb -x "$deb" "$tree"

# AppStream: each metainfo file valid, and valid with the desktop entry and icon it names;
# its categories those of its desktop entry, and its releases those of the changelog.
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"
zcat "$tree/usr/share/doc/tintgau/changelog.gz" >"$work/changelog"
# No placeholder address where menus, software centres and package tools read.
if grep -n -E 'example\.(org|com|net)' "$tree"/usr/share/metainfo/* \
  "$tree"/usr/share/applications/* "$work/changelog" <(dpkg-deb -f "$deb" Maintainer); then
  fail "a placeholder address in the metadata, the changelog or the Maintainer field"
fi
# "VERSION YYYY-MM-DD" a line, the latest first.
changelog_releases="$(dpkg-parsechangelog -l "$work/changelog" --all --format rfc822 |
  awk '/^Version: / {v = $2} /^Date: / {sub(/^Date: /, ""); print v, $0}' |
  while read -r version date; do echo "$version $(date -u -d "$date" +%F)"; done)"
version="$(dpkg-deb -f "$deb" Version)"
[[ "${changelog_releases%% *}" == "$version" ]] ||
  fail "the changelog's latest release is not the package's version, $version"
for metainfo in "$tree"/usr/share/metainfo/*.metainfo.xml; do
  id="$(basename "$metainfo" .metainfo.xml)"
  releases="$(appstreamcli metainfo-to-news --format yaml "$metainfo" - |
    awk '/^Version: / {v = $2} /^Date: / {print v, $2}')"
  [[ "$releases" == "$changelog_releases" ]] ||
    fail "$id: the metainfo's releases (${releases//$'\n'/, }) are not the changelog's" \
      "(${changelog_releases//$'\n'/, })"
  desktop="$tree/usr/share/applications/$id.desktop"
  categories="$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' | grep . | sort | tr '\n' ' ')"
  meta_categories="$(sed -n 's|.*<category>\(.*\)</category>.*|\1|p' "$metainfo" | sort |
    tr '\n' ' ')"
  [[ "$categories" == "$meta_categories" ]] ||
    fail "$id: categories $meta_categories in the metainfo, $categories in the desktop entry"
done

# Every library the programs carry has its notice in the copyright file, or needs none; and
# the check does notice a missing one.
programs=(build/package/gaulight/gaulight build/package/tintgau/qt/tintgau
  build/package/navglow/qt/navglow)
copyright="$tree/usr/share/doc/tintgau/copyright"
tests/packaging/linked_code_notices.sh "$copyright" "${programs[@]}" || fail "licence notices"
sed '/^Files: usr\/include\/nlohmann\//,/^$/d' "$copyright" >"$work/copyright-without-json"
if tests/packaging/linked_code_notices.sh "$work/copyright-without-json" "${programs[0]}" \
  >/dev/null 2>"$work/notices.log" || ! grep -q "carries nlohmann-json" "$work/notices.log"; then
  fail "the notice check passes a copyright file without nlohmann-json's paragraphs"
fi

# Unpacked anywhere, the tree works and holds no trace of the build.
if grep -rlF "$PWD/build" "$tree" >"$work/traces"; then
  fail "build paths inside: $(tr '\n' ' ' <"$work/traces")"
fi
for program in gaulight tintgau navglow; do
  if readelf -d "$tree/usr/bin/$program" | grep -qE 'RPATH|RUNPATH'; then
    fail "$program has a run path"
  fi
  file -b "$tree/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
[[ "$("$tree/usr/bin/gaulight" --version)" == "gaulight 1.1" ]] || fail "unpacked gaulight --version"
[[ "$(man -M "$tree/usr/share/man" -w gaulight)" == "$tree/usr/share/man/man1/gaulight.1.gz" ]] ||
  fail "man -w does not find the unpacked manual page"
desktop-file-validate "$tree"/usr/share/applications/*.desktop || fail "desktop entries"
for size in 16 256; do
  file -b "$tree/usr/share/icons/hicolor/${size}x$size/apps/tintgau.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}px icon is not a ${size}px PNG"
done

# cmake --install into any prefix gives a tree that still works when moved.
cmake --install build/package --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
[[ "$("$work/moved/bin/gaulight" --version)" == "gaulight 1.1" ]] || fail "moved gaulight --version"
[[ "$(man -M "$work/moved/share/man" -w navglow)" == "$work/moved/share/man/man1/navglow.1.gz" ]] ||
  fail "man -w does not find the moved manual page"
if grep -rlF "$PWD/build" "$work/moved" >"$work/traces"; then
  fail "build paths inside the installed tree: $(tr '\n' ' ' <"$work/traces")"
fi

# Built again from a copy of the sources elsewhere, the package is the same, byte for byte.
tests/packaging/built_twice.sh scripts/package-debian.sh >"$work/built_twice.log" 2>&1 ||
  { tail -n 40 "$work/built_twice.log" >&2; fail "built twice, the package differs"; }

# Install, run, remove: only as root, or through sudo without a password.
if dpkg-query -W -f='${Status}' tintgau 2>/dev/null | grep -q "ok installed"; then
  echo "SKIPPED: installing the package: a tintgau package is installed already; not replacing it"
elif [[ "$(id -u)" -ne 0 ]] && ! sudo -n true 2>/dev/null; then
  echo "SKIPPED: installing the package: needs root or sudo without a password"
else
  [[ "$(id -u)" -ne 0 ]] && sudo=(sudo)
  installed_here=1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "$PWD/$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install"; }
  [[ "$(command -v gaulight)" == /usr/bin/gaulight ]] || fail "gaulight is not /usr/bin/gaulight"
  [[ "$(gaulight --version)" == "gaulight 1.1" ]] || fail "installed gaulight --version"
  for program in tintgau navglow; do
    if ldd "/usr/bin/$program" | grep -q "not found"; then
      fail "$program misses libraries: $(ldd "/usr/bin/$program" | grep "not found")"
    fi
  done
  # Minimal images may tell dpkg to leave manual pages out; then only the list says they ship.
  excluded="$(grep -hs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* || true)"
  if [[ -n "$excluded" ]]; then
    echo "NOTE: dpkg leaves out manual pages here ($excluded): man -w not checked;" \
      "the package's file list holds them"
  else
    for page in gaulight tintgau navglow; do
      [[ "$(man -w "$page")" == "/usr/share/man/man1/$page.1.gz" ]] ||
        fail "man -w $page after installing"
    done
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y tintgau >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get remove"; }
  installed_here=0
  dpkg-query -W -f='${Status}' tintgau 2>/dev/null | grep -q "ok installed" &&
    fail "still installed after apt-get remove"
  while read -r f; do
    [[ -f "$f" || -L "$f" ]] && fail "left behind after removal: $f"
  done <"$work/list"
  [[ -d /usr/share/doc/tintgau ]] && fail "left behind after removal: /usr/share/doc/tintgau"
  echo "Installed with apt-get, ran gaulight --version and man -w, removed: no file left"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "Package checks passed: $deb"
