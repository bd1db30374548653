#!/usr/bin/env bash
# Draws the bundled example chapter (examples/chapter1/P001.jpg … P005.jpg and the door page
# P003a.jpg): greyscale manga-like pages with panels, screentones, figures, speed lines and
# speech bubbles with vertical Japanese text.
#
# Needs ImageMagick 6 (`convert`, `identify`) and Noto Sans CJK. The JPEGs are committed, so
# this only has to run again when the pages are to be redrawn:
#     bash examples/make_chapter.sh [output folder]
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OUT=${1:-$HERE/chapter1}
FONT=${FONT:-/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc}
FONT_REG=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
[[ -f $FONT_REG ]] || FONT_REG=$FONT
PAGE_W=1000
PAGE_H=1400
QUALITY=85
# A slight softening, as in a scan, keeps the JPEGs small.
BLUR=0.6

if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "ImageMagick の convert が必要です（apt-get install imagemagick）" >&2
  exit 1
fi
if [[ ! -f $FONT ]]; then
  echo "フォントが見つかりません: $FONT" >&2
  exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PAGE=$WORK/page.png
mkdir -p "$OUT"

# ---------------------------------------------------------------------------------------------
# Page and panels

new_page() { # new_page [colour]
  convert -size ${PAGE_W}x${PAGE_H} "xc:${1:-white}" "$PAGE"
}

# Background for a panel of W×H: white | black | grey:FROM-TO[:ANGLE] (smooth gradient)
# | dots:FROM-TO[:ANGLE] (halftone dot screen) | lines:PATTERN (an ImageMagick hatch pattern,
# drawn at double size). ANGLE is the gradient's direction in degrees (180: top to bottom).
make_bg() { # make_bg W H KIND OUT
  local w=$1 h=$2 kind=$3 out=$4
  case $kind in
    white | black) convert -size "${w}x${h}" "xc:$kind" "$out" ;;
    grey:* | dots:*)
      local grad=${kind#*:} angle=180 screen=()
      if [[ $grad == *:* ]]; then angle=${grad##*:}; grad=${grad%%:*}; fi
      # A gradient dot screen fades out to plain white before its light end.
      [[ $kind == dots:* ]] && screen=(-level "0,85%" -ordered-dither h8x8a)
      convert -size "${w}x${h}" -define gradient:angle="$angle" "gradient:$grad" "${screen[@]}" \
        "$out"
      ;;
    lines:*)
      convert -size "$(((w + 1) / 2))x$(((h + 1) / 2))" "pattern:${kind#lines:}" \
        -scale 200% -crop "${w}x${h}+0+0" +repage "$out"
      ;;
    *) echo "unknown background $kind" >&2; exit 1 ;;
  esac
}

# Areas painted in this key colour (clothes, mostly) become a flat dot screen. The pages are
# made grey when saved, so the key's anti-aliased fringe turns into grey too.
TONE_KEY="#00C000"
TONE_KEY_GREY=gray62

# A framed panel: background, then MVG drawing in panel coordinates, clipped to the panel.
panel() { # panel X Y W H BG [MVG]
  local x=$1 y=$2 w=$3 h=$4 bg=$5 mvg=${6:-}
  make_bg "$w" "$h" "$bg" "$WORK/bg.png"
  if [[ -n $mvg ]]; then
    convert "$WORK/bg.png" -draw "$mvg" "$WORK/panel.png"
  else
    cp "$WORK/bg.png" "$WORK/panel.png"
  fi
  screen_key "$WORK/panel.png"
  convert "$PAGE" "$WORK/panel.png" -geometry "+$x+$y" -composite \
    -fill none -stroke black -strokewidth 5 \
    -draw "rectangle $x,$y $((x + w - 1)),$((y + h - 1))" "$PAGE"
}

# Replaces the key colour in an image by a dot screen.
screen_key() { # screen_key FILE
  local w h
  read -r w h < <(size_of "$1")
  convert "$1" \( -size "${w}x${h}" "xc:$TONE_KEY_GREY" -ordered-dither h8x8a \) \
    \( "$1" -fuzz 12% -fill black -opaque white -fill white -opaque "$TONE_KEY" \
    -fill black +opaque white \) -composite "$1"
}

# A white gutter around an inset panel, drawn before the panel itself.
gutter() { # gutter X Y W H
  convert "$PAGE" -fill white -stroke none \
    -draw "rectangle $(($1 - 12)),$(($2 - 12)) $(($1 + $3 + 11)),$(($2 + $4 + 11))" "$PAGE"
}

page_number() { # page_number N
  convert "$PAGE" -font "$FONT_REG" -pointsize 26 -fill black -gravity south \
    -annotate +0+22 "$1" "$PAGE"
}

# ---------------------------------------------------------------------------------------------
# Text

# Turns a line into a vertical column: one character a row, with the vertical forms of the
# ellipsis, comma, full stop and long vowel mark.
to_column() {
  local s=$1 out="" ch i
  for ((i = 0; i < ${#s}; i++)); do
    ch=${s:i:1}
    case $ch in
      "…") ch="︙" ;;
      "、") ch="︑" ;;
      "。") ch="︒" ;;
      "ー") ch="︱" ;;
    esac
    out+=$ch$'\n'
  done
  printf '%s' "${out%$'\n'}"
}

# Vertical text, columns read right to left, on a transparent background.
vtext() { # vtext OUT POINTSIZE LINE...
  local out=$1 size=$2
  shift 2
  local cols=() i=0 line gap=()
  for line in "$@"; do
    # Every column but the first (rightmost) keeps a gap on its right.
    ((i > 0)) && gap=(-gravity east -background none -splice $((size / 4))x0)
    convert -background none -fill black -font "$FONT" -pointsize "$size" \
      -interline-spacing $((-size / 6)) -gravity north \
      label:"$(to_column "$line")" "${gap[@]}" "$WORK/col$i.png"
    cols=("$WORK/col$i.png" "${cols[@]}")
    i=$((i + 1))
  done
  convert -background none -gravity north "${cols[@]}" +append "$out"
}

size_of() { identify -format '%w %h\n' "$1"; }

# A speech bubble centred at (CX, CY) holding vertical text; the tail points at (TX, TY).
bubble() { # bubble CX CY TX TY POINTSIZE LINE...
  local cx=$1 cy=$2 tx=$3 ty=$4 size=$5
  shift 5
  vtext "$WORK/text.png" "$size" "$@"
  local w h
  read -r w h < <(size_of "$WORK/text.png")
  local rx=$((w * 3 / 4 + size / 2 + 8)) ry=$((h * 3 / 5 + size / 3 + 8))
  # Tail: a thin triangle from the bubble's centre region towards the speaker.
  local dx=$((tx - cx)) dy=$((ty - cy))
  local bx1 by1 bx2 by2
  if ((dx * dx * ry * ry > dy * dy * rx * rx)); then
    bx1=$cx; by1=$((cy - ry / 5)); bx2=$cx; by2=$((cy + ry / 5))
  else
    bx1=$((cx - rx / 4)); by1=$cy; bx2=$((cx + rx / 4)); by2=$cy
  fi
  local shape="ellipse $cx,$cy $rx,$ry 0,360 polygon $bx1,$by1 $bx2,$by2 $tx,$ty"
  convert "$PAGE" \
    -fill black -stroke black -strokewidth 7 -draw "$shape" \
    -fill white -stroke none -draw "$shape" \
    "$WORK/text.png" -geometry "+$((cx - w / 2))+$((cy - h / 2))" -composite "$PAGE"
}

# A caption box (rectangular, for narration) at top-left X, Y.
caption() { # caption X Y POINTSIZE LINE...
  local x=$1 y=$2 size=$3
  shift 3
  vtext "$WORK/text.png" "$size" "$@"
  local w h
  read -r w h < <(size_of "$WORK/text.png")
  convert "$PAGE" -fill white -stroke black -strokewidth 3 \
    -draw "rectangle $x,$y $((x + w + 24)),$((y + h + 24))" \
    "$WORK/text.png" -geometry "+$((x + 12))+$((y + 12))" -composite "$PAGE"
}

# A sound effect: big black letters with a white outline, rotated by ANGLE degrees.
sfx() { # sfx X Y POINTSIZE ANGLE TEXT [vertical]
  local x=$1 y=$2 size=$3 angle=$4 text=$5 vertical=${6:-}
  [[ -n $vertical ]] && text=$(to_column "$text")
  local sw=$((size / 7))
  convert -background none -font "$FONT" -pointsize "$size" -interline-spacing $((-size / 5)) \
    -gravity center \
    \( -fill white -stroke white -strokewidth "$sw" label:"$text" \) \
    \( -fill black -stroke none label:"$text" \) -composite \
    -rotate "$angle" "$WORK/sfx.png"
  convert "$PAGE" "$WORK/sfx.png" -geometry "+$x+$y" -composite "$PAGE"
}

# ---------------------------------------------------------------------------------------------
# Drawing pieces (MVG text in panel coordinates)

# Focus lines: thin black wedges pointing at (CX, CY), starting R_IN away from it.
focus_lines() { # focus_lines CX CY R_IN R_OUT COUNT SEED
  awk -v cx="$1" -v cy="$2" -v rin="$3" -v rout="$4" -v n="$5" -v seed="$6" 'BEGIN {
    srand(seed); pi = atan2(0, -1); printf "fill black stroke none "
    for (i = 0; i < n; i++) {
      a = 2 * pi * (i + rand() * 0.8) / n; r0 = rin * (0.8 + rand() * 0.6)
      wdt = 0.004 + rand() * 0.012
      printf "polygon %.1f,%.1f %.1f,%.1f %.1f,%.1f ", cx + r0 * cos(a), cy + r0 * sin(a),
        cx + rout * cos(a - wdt), cy + rout * sin(a - wdt),
        cx + rout * cos(a + wdt), cy + rout * sin(a + wdt)
    }
  }'
}

# Horizontal speed lines over a W×H area, tapering to the left.
speed_lines() { # speed_lines W H COUNT SEED
  awk -v w="$1" -v h="$2" -v n="$3" -v seed="$4" 'BEGIN {
    srand(seed); printf "fill black stroke none "
    for (i = 0; i < n; i++) {
      y = rand() * h; x1 = rand() * w * 0.6; x2 = w * (0.5 + rand() * 0.6); t = 1 + rand() * 3
      printf "polygon %.1f,%.1f %.1f,%.1f %.1f,%.1f ", x1, y, x2, y - t, x2, y + t
    }
  }'
}

# Rain or wind streaks: slanted thin lines.
streaks() { # streaks W H COUNT SEED
  awk -v w="$1" -v h="$2" -v n="$3" -v seed="$4" 'BEGIN {
    srand(seed); printf "stroke black stroke-width 1.5 "
    for (i = 0; i < n; i++) {
      x = rand() * w; y = rand() * h; l = 20 + rand() * 50
      printf "line %.1f,%.1f %.1f,%.1f ", x, y, x + l * 0.35, y + l
    }
  }'
}

# A city skyline standing on BASE, with lit windows.
skyline() { # skyline W BASE SEED [BUILDING [WINDOW]]
  awk -v w="$1" -v base="$2" -v seed="$3" -v fg="${4:-black}" -v win="${5:-white}" 'BEGIN {
    srand(seed); x = -10
    while (x < w) {
      bw = 40 + rand() * 70; bh = 60 + rand() * 200
      printf "fill %s stroke none rectangle %.0f,%.0f %.0f,%.0f ", fg, x, base - bh, x + bw, base
      printf "fill %s ", win
      for (wy = base - bh + 12; wy < base - 14; wy += 22)
        for (wx = x + 8; wx < x + bw - 12; wx += 16)
          if (rand() < 0.35) printf "rectangle %.0f,%.0f %.0f,%.0f ", wx, wy, wx + 6, wy + 9
      x += bw + 4 + rand() * 10
    }
  }'
}

# A character's head of radius R centred at (CX, CY). HAIR: black | white.
# FACE: calm | shout | worried | back (seen from behind).
head() { # head CX CY R HAIR FACE
  local cx=$1 cy=$2 r=$3 hair=$4 face=$5
  awk -v cx="$cx" -v cy="$cy" -v r="$r" -v hair="$hair" -v face="$face" 'BEGIN {
    pi = atan2(0, -1)
    # Neck and head.
    printf "fill white stroke black stroke-width %.1f ", r / 14 + 1
    printf "rectangle %.1f,%.1f %.1f,%.1f ", cx - r * 0.3, cy + r * 0.6, cx + r * 0.3, cy + r * 1.3
    printf "ellipse %.1f,%.1f %.1f,%.1f 0,360 ", cx, cy, r * 0.92, r
    # Hair: a cap over the top of the head with spiky points.
    printf "fill %s stroke black ", hair
    printf "polygon "
    n = 11; top = (face == "back") ? 1.05 : 0.15
    for (i = 0; i <= n; i++) {
      a = pi + pi * i / n; rr = (i % 2 == 0) ? r * 1.22 : r * 1.02
      printf "%.1f,%.1f ", cx + rr * cos(a), cy + rr * sin(a) * 1.05
    }
    printf "%.1f,%.1f ", cx + r * 0.95, cy + r * top
    for (i = 5; i >= 0; i--) {
      bx = cx - r * 0.95 + (1.9 * r) * i / 5
      by = cy - r * 0.05 + ((i % 2) ? r * 0.18 : -r * 0.1)
      if (face == "back") by = cy + r * 0.95 - ((i % 2) ? 0 : r * 0.2)
      printf "%.1f,%.1f ", bx, by
    }
    printf " "
    if (face == "back") exit
    # Eyes.
    ex = r * 0.36; ey = cy + r * 0.28
    for (s = -1; s <= 1; s += 2) {
      x = cx + s * ex
      if (face == "shout") {
        printf "fill none stroke black stroke-width %.1f ", r / 10
        printf "line %.1f,%.1f %.1f,%.1f ", x - r * 0.15, ey - r * 0.12 * s * -1 - r * 0.05,
          x + r * 0.15, ey + r * 0.12 * s * -1 - r * 0.05
      } else {
        printf "fill black stroke none ellipse %.1f,%.1f %.1f,%.1f 0,360 ", x, ey, r * 0.12, r * 0.2
        printf "fill white ellipse %.1f,%.1f %.1f,%.1f 0,360 ", x - r * 0.04, ey - r * 0.08,
          r * 0.045, r * 0.06
      }
      # Brows.
      printf "fill none stroke black stroke-width %.1f ", r / 16 + 1
      tilt = (face == "worried") ? -0.12 : (face == "shout" ? 0.12 : 0)
      printf "line %.1f,%.1f %.1f,%.1f ", x - r * 0.17, ey - r * 0.32 + s * tilt * r,
        x + r * 0.17, ey - r * 0.32 - s * tilt * r
    }
    # Mouth.
    my = cy + r * 0.68
    if (face == "shout") {
      printf "fill black stroke black ellipse %.1f,%.1f %.1f,%.1f 0,360 ", cx, my, r * 0.2, r * 0.16
    } else if (face == "worried") {
      printf "fill none stroke black arc %.1f,%.1f %.1f,%.1f 200,340 ", cx - r * 0.15, my,
        cx + r * 0.15, my + r * 0.2
    } else {
      printf "fill none stroke black arc %.1f,%.1f %.1f,%.1f 20,160 ", cx - r * 0.15, my - r * 0.15,
        cx + r * 0.15, my + r * 0.05
    }
  }'
}

# Shoulders and chest under a head at (CX, CY) of radius R; TONE colours the jacket.
body() { # body CX CY R TONE [back]
  awk -v cx="$1" -v cy="$2" -v r="$3" -v tone="$4" -v back="${5:-}" 'BEGIN {
    y0 = cy + r * 1.2
    printf "fill %s stroke black stroke-width %.1f ", tone, r / 14 + 1
    printf "path \"M %.1f,%.1f C %.1f,%.1f %.1f,%.1f %.1f,%.1f L %.1f,%.1f L %.1f,%.1f C %.1f,%.1f %.1f,%.1f %.1f,%.1f Z\" ",
      cx - r * 0.4, y0, cx - r * 1.4, y0 + r * 0.1, cx - r * 1.7, y0 + r * 0.5, cx - r * 1.8, y0 + r * 3,
      cx + r * 1.8, y0 + r * 3, cx + r * 1.8, y0 + r * 3,
      cx + r * 1.7, y0 + r * 0.5, cx + r * 1.4, y0 + r * 0.1, cx + r * 0.4, y0
    if (back != "") exit
    # Collar.
    printf "fill white polygon %.1f,%.1f %.1f,%.1f %.1f,%.1f ", cx - r * 0.45, y0, cx, y0 + r * 0.8,
      cx + r * 0.45, y0
  }'
}

figure() { # figure CX CY R HAIR FACE TONE
  body "$1" "$2" "$3" "$6"
  head "$1" "$2" "$3" "$4" "$5"
}

# A small full-length figure (standing), head centre at (CX, CY), height H.
stand() { # stand CX CY H HAIR
  awk -v cx="$1" -v cy="$2" -v h="$3" -v hair="$4" 'BEGIN {
    r = h / 14
    printf "fill black stroke black stroke-width 2 "
    printf "polygon %.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f ", cx - r * 1.3, cy + r * 1.2,
      cx + r * 1.3, cy + r * 1.2, cx + r * 1.6, cy + h * 0.55, cx - r * 1.6, cy + h * 0.55
    printf "stroke-width %.1f line %.1f,%.1f %.1f,%.1f line %.1f,%.1f %.1f,%.1f ", r * 0.9,
      cx - r * 0.7, cy + h * 0.55, cx - r * 1.1, cy + h * 0.95,
      cx + r * 0.7, cy + h * 0.55, cx + r * 1.2, cy + h * 0.95
    printf "line %.1f,%.1f %.1f,%.1f line %.1f,%.1f %.1f,%.1f ",
      cx - r * 1.3, cy + r * 1.6, cx - r * 2.2, cy + h * 0.45,
      cx + r * 1.3, cy + r * 1.6, cx + r * 2.4, cy + h * 0.42
    printf "fill white stroke black stroke-width 2 ellipse %.1f,%.1f %.1f,%.1f 0,360 ", cx, cy, r, r * 1.1
    printf "fill %s polygon %.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f ", hair,
      cx - r * 1.1, cy + r * 0.2, cx - r * 0.9, cy - r * 1.2, cx, cy - r * 1.4,
      cx + r * 0.9, cy - r * 1.2, cx + r * 1.1, cy + r * 0.2
  }'
}

# Ground line and a few grass strokes.
ground() { # ground W Y SEED
  awk -v w="$1" -v y="$2" -v seed="$3" 'BEGIN {
    srand(seed); printf "stroke black stroke-width 3 line 0,%d %d,%d stroke-width 1.5 ", y, w, y
    for (i = 0; i < 40; i++) {
      x = rand() * w; l = 6 + rand() * 14
      printf "line %.1f,%.1f %.1f,%.1f ", x, y, x + (rand() - 0.5) * 8, y - l
    }
  }'
}

clouds() { # clouds CX CY S  (a white cumulus cloud, outlined)
  local shape
  shape=$(awk -v cx="$1" -v cy="$2" -v s="$3" 'BEGIN {
    printf "ellipse %.1f,%.1f %.1f,%.1f 0,360 ", cx - s * 0.9, cy + s * 0.2, s * 0.7, s * 0.5
    printf "ellipse %.1f,%.1f %.1f,%.1f 0,360 ", cx + s * 0.9, cy + s * 0.2, s * 0.7, s * 0.5
    printf "ellipse %.1f,%.1f %.1f,%.1f 0,360 ", cx, cy - s * 0.2, s * 0.9, s * 0.75
    printf "ellipse %.1f,%.1f %.1f,%.1f 0,360 ", cx, cy + s * 0.3, s * 1.3, s * 0.4
  }')
  # Outline of the union: the shapes stroked first, then filled again without a stroke.
  echo "fill black stroke black stroke-width 6 $shape fill white stroke none $shape"
}

save() { # save NAME
  convert "$PAGE" -colorspace gray -colorspace sRGB -type TrueColor -quality $QUALITY \
    -blur 0x$BLUR -sampling-factor 4:2:0 -strip "$OUT/$1"
  echo "$OUT/$1 ($(identify -format '%wx%h' "$OUT/$1"), $(du -k "$OUT/$1" | cut -f1) KB)"
}

# ---------------------------------------------------------------------------------------------
# P001: arrival in the city. Wide establishing shot, two faces, a running panel.

new_page
panel 60 60 880 430 grey:gray45-white \
  "fill white stroke black stroke-width 4 circle 720,110 720,160 $(clouds 200 100 50) $(skyline 880 430 11)"
panel 60 510 430 400 lines:hs_fdiagonal \
  "fill white stroke none ellipse 215,230 190,210 0,360 $(figure 215 170 80 black calm "$TONE_KEY")"
panel 510 510 430 400 white \
  "$(focus_lines 215 200 190 600 60 3) $(figure 215 190 75 white shout gray50)"
panel 60 930 880 400 white \
  "$(speed_lines 880 400 40 5) $(stand 600 130 260 black) $(ground 880 380 7)"
caption 870 80 26 "風の街、" "ルフトへ"
bubble 145 620 200 700 30 "ここが" "風の街か"
bubble 850 600 790 680 32 "おい！" "まてよ"
bubble 250 1070 560 1090 30 "はやく" "こい！"
sfx 700 960 90 -8 "ダッ"
page_number 1
save P001.jpg

# ---------------------------------------------------------------------------------------------
# P002: something in the sky. A tall panel on the left, three stacked on the right, a wide one
# below.

new_page
panel 60 60 400 860 grey:gray25-gray85 \
  "$(streaks 400 860 50 21) $(stand 200 520 300 black) $(ground 400 840 8)"
panel 480 60 460 270 dots:gray65-white "$(clouds 150 120 50) $(clouds 360 200 40)"
panel 480 350 460 270 lines:hs_horizontal \
  "fill white stroke none rectangle 40,20 420,250 $(figure 230 100 62 black worried "$TONE_KEY")"
panel 480 640 460 280 black \
  "$(focus_lines 230 140 60 400 28 9 | sed 's/fill black/fill white/') fill white circle 230,140 230,175"
panel 60 940 880 390 grey:white-gray30:0 \
  "$(focus_lines 440 195 150 700 34 13) fill white stroke black stroke-width 5 circle 440,195 440,290"
bubble 290 190 260 440 30 "なんだ" "あれは…"
bubble 850 440 790 470 28 "空が" "光ってる"
bubble 190 1070 300 1140 30 "まぶしい…！"
sfx 520 950 120 6 "ドン！"
page_number 2
save P002.jpg

# ---------------------------------------------------------------------------------------------
# P003: the decision. Two faces, a wide panel, two faces.

new_page
panel 60 60 430 360 white "$(figure 170 120 70 black calm "$TONE_KEY")"
panel 510 60 430 360 lines:hs_diagcross \
  "fill white stroke none ellipse 260,200 170,170 0,360 $(figure 260 120 70 white worried white)"
panel 60 440 880 330 grey:gray50-white:90 \
  "$(stand 300 90 240 black) $(stand 560 100 220 white) $(ground 880 320 17) $(streaks 880 330 30 4)"
panel 60 790 430 540 white "$(focus_lines 215 260 170 500 36 23) $(figure 215 220 90 black shout white)"
panel 510 790 430 540 grey:gray70-white \
  "$(figure 215 240 90 white calm gray80)"
bubble 380 160 290 180 30 "行くぞ"
bubble 610 170 700 200 30 "うん！"
bubble 140 570 330 560 26 "まって" "くれ"
bubble 860 520 650 560 26 "こわい…"
bubble 390 900 340 970 34 "大丈夫" "だよ"
bubble 850 930 800 1000 28 "ほんとに？"
page_number 3
save P003.jpg

# ---------------------------------------------------------------------------------------------
# P003a: the door page. A full-bleed title illustration, no panels and no page number.

new_page black
make_bg $PAGE_W $PAGE_H grey:gray15-gray70 "$WORK/bg.png"
convert "$PAGE" "$WORK/bg.png" -composite \
  -draw "$(focus_lines 420 520 330 1200 70 31 | sed 's/fill black/fill white/')" \
  -draw "fill white stroke none circle 420,520 420,220" \
  -draw "fill white stroke black stroke-width 3 circle 420,520 420,250" \
  -draw "$(skyline 1000 1250 41 gray30 gray60)" \
  -draw "fill black stroke none rectangle 0,1180 1000,1400" \
  -draw "$(stand 300 860 340 black) $(stand 520 820 380 white)" \
  "$PAGE"
# The title, with a dot-screen shadow.
convert -background none -font "$FONT" -pointsize 150 -interline-spacing -30 -gravity north \
  -fill white label:"$(to_column ヴェルトラ)" "$WORK/title.png"
read -r tw th < <(size_of "$WORK/title.png")
convert -size "${tw}x${th}" xc:gray35 -ordered-dither h8x8a "$WORK/title.png" \
  -compose copy-opacity -composite "$WORK/shadow.png"
convert "$PAGE" "$WORK/shadow.png" -geometry +$((880 - tw / 2 + 12))+62 -composite \
  "$WORK/title.png" -geometry +$((880 - tw / 2))+50 -composite "$PAGE"
convert "$PAGE" -font "$FONT" -pointsize 40 -fill white -gravity southwest \
  -annotate +70+130 "第一話" -pointsize 64 -annotate +70+50 "はじまりの風" "$PAGE"
save P003a.jpg

# ---------------------------------------------------------------------------------------------
# P004: the storm arrives. A splash panel with a small inset.

new_page
panel 60 60 880 1270 white \
  "$(focus_lines 440 720 260 1200 60 43) $(figure 440 720 150 black shout white)"
gutter 620 90 290 260
panel 620 90 290 260 lines:hs_vertical \
  "fill white stroke none rectangle 25,25 265,235 $(figure 145 100 50 white worried "$TONE_KEY")"
bubble 190 230 380 520 32 "これが" "…ぼくらの"
bubble 800 560 640 700 40 "うわぁぁ！"
sfx 110 820 120 -8 "ゴゴゴ" vertical
page_number 4
save P004.jpg

# ---------------------------------------------------------------------------------------------
# P005: the promise. Two rows of panels ending on a quiet wide panel.

new_page
panel 60 60 540 420 grey:gray40-white \
  "$(clouds 130 100 45) $(stand 270 170 220 black) $(ground 540 400 51)"
panel 620 60 320 420 white "$(figure 160 150 70 white calm "$TONE_KEY")"
panel 60 500 320 420 lines:hs_bdiagonal \
  "fill white stroke none rectangle 20,20 300,400 $(figure 160 160 70 black calm white)"
panel 400 500 540 420 dots:white-gray75 \
  "$(streaks 540 420 20 52) $(body 170 250 80 white back) $(head 170 250 80 black back) $(body 380 260 80 "$TONE_KEY" back) $(head 380 260 80 white back)"
panel 60 940 880 390 grey:white-gray40 \
  "$(skyline 880 330 61 gray45 gray75) fill white stroke black stroke-width 3 circle 700,90 700,140 fill black stroke none rectangle 0,320 880,390 $(stand 300 160 180 black) $(stand 420 170 170 white)"
bubble 470 160 350 245 30 "また" "会おう"
bubble 820 640 770 720 30 "ああ" "約束だ"
caption 860 990 30 "つづく"
page_number 5
save P005.jpg
