#!/usr/bin/env bash
# Draws the application icon (a manga page whose corner is being turned, on the window's dark
# background) with ImageMagick and writes it at the usual hicolor sizes:
#   packaging/icons/hicolor/<n>x<n>/apps/vemidrak.png
# The PNGs are committed; run this again only after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=packaging/icons/hicolor
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT

# 512×512 master. Page 136..376 × 88..424; the lower right corner is folded up along the line
# from (376, 320) to (272, 424), its back showing in the accent colour.
convert -size 512x512 xc:none \
  -fill '#1c1e26' -draw 'roundrectangle 20,20 491,491 104,104' \
  -fill '#00000066' -draw 'polygon 146,100 388,100 388,334 286,436 146,436' \
  -fill '#f6f1e7' -draw 'polygon 136,88 376,88 376,320 272,424 136,424' \
  -stroke '#2a2a2a' -strokewidth 9 -fill none \
  -draw 'rectangle 164,116 348,212' \
  -draw 'polyline 164,236 246,236 246,396 164,396 164,236' \
  -draw 'polyline 270,236 348,236 348,300 270,372 270,236' \
  -stroke none \
  -fill '#00000059' -draw 'polygon 376,320 272,424 300,336' \
  -fill '#ff5d4a' -draw 'polygon 376,320 272,424 288,318' \
  -fill '#ff8a7a' -draw 'polygon 376,320 288,318 330,322' \
  "$big"

for n in 16 24 32 48 64 128 256 512; do
  mkdir -p "$out/${n}x${n}/apps"
  convert "$big" -filter Lanczos -resize "${n}x${n}" -strip \
    -define png:exclude-chunks=date,time "$out/${n}x${n}/apps/vemidrak.png"
done
echo "icons written to $out"
