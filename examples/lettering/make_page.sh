#!/usr/bin/env bash
# Draws the lettering example page examples/lettering/P001.jpg: a colour manga page as an image
# generator leaves it for lettering, with its speech bubbles empty and filled with pure magenta
# (#FF00FF) inside black outlines: five oval bubbles with tails and one cloud-shaped thought
# bubble, next to pink cherry blossoms and cheeks that must survive the erasing.
#
# Needs ImageMagick 6 (`convert`). The JPEG is committed; run this only to redraw it:
#     bash examples/lettering/make_page.sh [output file]
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OUT=${1:-$HERE/P001.jpg}
W=1000
H=1400
S=2  # drawn at twice the size and reduced, for soft anti-aliased edges like a generator's

if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "ImageMagick の convert が必要です（apt-get install imagemagick）" >&2
  exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PAGE=$WORK/page.png

# Every coordinate below is in page pixels; s scales a list of numbers to the drawing size.
s() { local out=() v; for v in "$@"; do out+=($((v * S))); done; echo "${out[*]}"; }
pt() { echo "$(($1 * S)),$(($2 * S))"; }

draw() { convert "$PAGE" "$@" "$PAGE"; }

# ---------------------------------------------------------------------------------------------
# Panels and artwork

convert -size $((W * S))x$((H * S)) xc:white "$PAGE"

# Panel 1 (top, full width): sky, hills, a cherry tree in bloom.
draw \( -size $((920 * S))x$((440 * S)) gradient:'#9fd3f5-#eef7fd' \) \
  -geometry +$((40 * S))+$((40 * S)) -composite
draw -fill '#a9d08e' -stroke none -draw "ellipse $(pt 300 520) $(s 420 150) 180 360" \
  -fill '#8cc06f' -draw "ellipse $(pt 760 500) $(s 360 120) 180 360"
draw -fill '#7a5237' -draw "polygon $(pt 590 480) $(pt 610 250) $(pt 632 250) $(pt 660 480)" \
  -stroke '#7a5237' -strokewidth $((10 * S)) -draw "line $(pt 615 300) $(pt 540 220)" \
  -draw "line $(pt 628 290) $(pt 700 210)"
blossom=""
for c in "520,210,46" "575,170,52" "640,160,50" "705,190,48" "560,250,40" "690,250,42" \
  "470,240,30" "750,240,30" "610,215,44"; do
  IFS=, read -r x y r <<<"$c"
  blossom+="circle $(pt "$x" "$y") $(pt "$x" $((y + r))) "
done
draw -fill '#f7b6d2' -stroke '#ef8fb9' -strokewidth $((2 * S)) -draw "$blossom"
petals=""
for c in "430,330" "470,390" "780,350" "820,300" "360,300" "880,420" "250,360" "300,420"; do
  IFS=, read -r x y <<<"$c"
  petals+="ellipse $(pt "$x" "$y") $(s 9 6) 0 360 "
done
draw -fill '#f39ac2' -stroke none -draw "$petals"

# Panels 2 and 3 (middle): the two friends, right and left.
face() { # face CX CY HAIR
  local cx=$1 cy=$2 hair=$3
  draw -fill '#fde3cf' -stroke black -strokewidth $((4 * S)) \
    -draw "ellipse $(pt "$cx" "$cy") $(s 95 110) 0 360" \
    -fill "$hair" -draw "ellipse $(pt "$cx" $((cy - 55))) $(s 105 70) 180 360" \
    -fill black -stroke none -draw "ellipse $(pt $((cx - 35)) $((cy + 5))) $(s 9 14) 0 360" \
    -draw "ellipse $(pt $((cx + 35)) $((cy + 5))) $(s 9 14) 0 360" \
    -fill '#f6a5c0' -draw "ellipse $(pt $((cx - 55)) $((cy + 40))) $(s 18 10) 0 360" \
    -draw "ellipse $(pt $((cx + 55)) $((cy + 40))) $(s 18 10) 0 360" \
    -fill none -stroke black -strokewidth $((3 * S)) \
    -draw "arc $(pt $((cx - 18)) $((cy + 50))) $(pt $((cx + 18)) $((cy + 70))) 20 160"
}
draw -fill '#fff4d6' -stroke none -draw "rectangle $(pt 500 500) $(pt 960 920)"
draw -fill '#e6f0ff' -stroke none -draw "rectangle $(pt 40 500) $(pt 480 920)"
face 640 790 '#3b2a20'
face 320 790 '#c0566e'

# Panel 4 (bottom): speed lines around the news.
lines=""
for ((a = 0; a < 360; a += 9)); do
  x=$(awk -v a=$a 'BEGIN { printf "%d", 500 + 700 * cos(a * 3.14159 / 180) }')
  y=$(awk -v a=$a 'BEGIN { printf "%d", 1150 + 700 * sin(a * 3.14159 / 180) }')
  lines+="line $(pt 500 1150) $(pt "$x" "$y") "
done
draw \( -size $((920 * S))x$((420 * S)) xc:white -fill none -stroke '#9a9a9a' \
  -strokewidth $((3 * S)) -draw "translate $((-40 * S)),$((-940 * S)) $lines" \) \
  -geometry +$((40 * S))+$((940 * S)) -composite
draw -fill '#f9c9dd' -stroke none -draw "circle $(pt 150 1290) $(pt 150 1330)" \
  -draw "circle $(pt 860 1010) $(pt 860 1040)"

# Margins and gutters stay white; then the panel frames.
draw -fill white -stroke none -draw "rectangle 0,0 $(pt $W 39) rectangle 0,0 $(pt 39 $H)" \
  -draw "rectangle $(pt 961 0) $(pt $W $H) rectangle $(pt 0 1361) $(pt $W $H)" \
  -draw "rectangle $(pt 0 481) $(pt $W 499) rectangle $(pt 0 921) $(pt $W 939)" \
  -draw "rectangle $(pt 481 500) $(pt 499 920)"
draw -fill none -stroke black -strokewidth $((6 * S)) \
  -draw "rectangle $(pt 40 40) $(pt 960 480)" -draw "rectangle $(pt 500 500) $(pt 960 920)" \
  -draw "rectangle $(pt 40 500) $(pt 480 920)" -draw "rectangle $(pt 40 940) $(pt 960 1360)"

# ---------------------------------------------------------------------------------------------
# Bubbles: the shape drawn in black and grown by the outline, then the same shape in magenta.

OUTLINE=5
bubble() { # bubble MVG
  draw -fill black -stroke black -strokewidth $((2 * OUTLINE * S)) -draw "$1" \
    -fill '#FF00FF' -stroke none -draw "$1"
}
oval() { # oval CX CY RX RY TAIL_X TAIL_Y: an oval with a tail pointing at (TAIL_X, TAIL_Y)
  local cx=$1 cy=$2 rx=$3 ry=$4 tx=$5 ty=$6
  bubble "ellipse $(pt "$cx" "$cy") $(s "$rx" "$ry") 0 360 \
polygon $(pt $((cx - 22)) "$cy") $(pt $((cx + 22)) "$cy") $(pt "$tx" "$ty")"
}

oval 850 215 92 150 760 420          # panel 1, right: her line
# Panel 1, left: a thought bubble, scallops around an oval, with two small trailing puffs.
cloud=""
for ((k = 0; k < 16; k++)); do
  x=$(awk -v k=$k 'BEGIN { printf "%d", 215 + 105 * cos(k * 3.14159 / 8) }')
  y=$(awk -v k=$k 'BEGIN { printf "%d", 230 + 125 * sin(k * 3.14159 / 8) }')
  cloud+="circle $(pt "$x" "$y") $(pt "$x" $((y + 38))) "
done
bubble "ellipse $(pt 215 230) $(s 110 130) 0 360 $cloud"
bubble "circle $(pt 360 410) $(pt 360 424) circle $(pt 385 445) $(pt 385 453)"
oval 855 640 75 115 760 740          # panel 2: his line
oval 135 650 72 120 210 760          # panel 3: her answer
oval 770 1130 120 160 620 1260       # panel 4, right: the news
oval 330 1080 70 95 260 1180         # panel 4, left: her reply

convert "$PAGE" -resize 50% -quality 90 -sampling-factor 2x2 "$OUT"
echo "$OUT"
