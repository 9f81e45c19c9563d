#!/usr/bin/env bash
# The AppStream metadata of each window program made from its template with the packaging
# settings empty and set (packaging/metainfo.cmake): valid each way (appstreamcli, without
# the network); empty, no home page, no screenshots and no placeholder address; set, the
# addresses named, an "&" in one kept as valid XML.
# Usage: metainfo_addresses.sh CMAKE PACKAGING_DIR ID...   (exit 77: skipped)
set -euo pipefail
cmake="$1"
packaging="$2"
shift 2
if ! command -v appstreamcli >/dev/null; then
  echo "SKIPPED: appstreamcli is missing (scripts/install-deps.sh installs it)"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

homepage="https://tintgau.invalid/home?a=1&b=2"
screenshots="https://tintgau.invalid/pictures/"
for id in "$@"; do
  for setting in empty set; do
    out="$work/$setting/$id.metainfo.xml"
    if [[ $setting == empty ]]; then
      args=(-DHOMEPAGE= -DSCREENSHOTS=)
    else
      args=("-DHOMEPAGE=$homepage" "-DSCREENSHOTS=$screenshots")
    fi
    "$cmake" -DTEMPLATE="$packaging/$id.metainfo.xml.in" -DOUTPUT="$out" "${args[@]}" \
      -P "$packaging/metainfo.cmake"
    appstreamcli validate --no-net "$out" >"$work/log" 2>&1 ||
      fail "$id, addresses $setting: not valid: $(cat "$work/log")"
    if grep -n -E '@[A-Z]+@|example\.(org|com|net)' "$out"; then
      fail "$id, addresses $setting: a placeholder is left"
    fi
    if [[ $setting == empty ]]; then
      grep -q -E '<url|<screenshot' "$out" && fail "$id: an empty address still names a page"
    else
      grep -qF '<url type="homepage">https://tintgau.invalid/home?a=1&amp;b=2</url>' "$out" ||
        fail "$id: the home page is not named"
      grep -qE '>https://tintgau\.invalid/pictures/[a-z]+\.png</image>' "$out" ||
        fail "$id: the screenshots are not under the address set"
    fi
  done
done
if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "The metadata of $* is valid with the addresses empty and set"
