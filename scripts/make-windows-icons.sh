#!/usr/bin/env bash
# Draws the Windows programs' icons (16, 32 and 48 pixels in one .ico each) with ImageMagick:
# a round gauge face outlined in black, a needle from the centre to the upper right and a
# black hub, as the Qt windows draw theirs. The .ico files are committed, so building does
# not need ImageMagick; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# gauge OUT.ico FACE NEEDLE
gauge() {
  local out="$1" face="$2" needle="$3" sizes=()
  # Drawn at 8 times 32 pixels and scaled down, for smooth edges at every size.
  convert -size 256x256 xc:none \
    -fill "$face" -stroke black -strokewidth 16 -draw "circle 128,128 128,16" \
    -stroke "$needle" -strokewidth 24 -draw "stroke-linecap round line 128,128 192,64" \
    -fill black -stroke none -draw "circle 128,128 128,112" \
    "$work/big.png"
  for px in 16 32 48; do
    convert "$work/big.png" -resize "${px}x${px}" "$work/$px.png"
    sizes+=("$work/$px.png")
  done
  convert "${sizes[@]}" "$out"
}

gauge tintgau/win32/tintgau.ico 'rgb(40,40,40)' 'rgb(255,128,128)'
gauge tintgau/win32/pwtt.ico 'rgb(192,192,192)' 'rgb(40,40,40)'
gauge navglow/win32/navglow.ico 'rgb(20,60,20)' 'rgb(255,255,255)'
