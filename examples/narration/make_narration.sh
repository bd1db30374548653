#!/usr/bin/env bash
# Makes the example narration of examples/chapter1 and its page-turn sound:
#   chapter1.mp3           the pages read aloud in Japanese by espeak-ng (mono, 44100 Hz)
#   chapter1_timeline.json when the reading of each page begins and when each turn happens
#   page_turn.wav          a synthetic page-turn sound (filtered pink noise, 0.45 s)
#
# The timeline names "chapter1.wav" as its audio, as a speech tool writes it; only the MP3 is
# kept, and the video tool finds it beside the timeline all the same. The door page P003a has
# no reading: a narration-driven video shows it as a silent page.
#
# Needs espeak-ng (apt-get install espeak-ng) and ffmpeg. The results are committed, so this
# only has to run again when the narration is to be remade:
#     bash examples/narration/make_narration.sh [output folder]
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OUT=${1:-$HERE}
RATE=44100
LEAD=0.40   # silence before the first reading
PAUSE=0.30  # after a page's reading, before its turn
TURN=0.80   # the turn itself (silent in the recording)
GAP=0.10    # after a turn, before the next reading
TAIL=0.60   # after the last reading

for tool in espeak-ng ffmpeg ffprobe; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool が必要です" >&2
    exit 1
  fi
done

# Page number and its reading (kana, which espeak-ng's Japanese voice reads best).
PAGES=(1 2 3 4 5)
TEXTS=(
  "ここが、かぜのまちか。おい、まてよ。はやく、こい。"
  "なんだ、あれは。そらが、ひかってる。まぶしい。"
  "いくぞ。うん。まってくれ。こわい。だいじょうぶだよ。ほんとに？"
  "これが、ぼくらの。うわあああ。"
  "また、あおう。ああ、やくそくだ。"
)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

samples() { awk -v s="$1" -v r=$RATE 'BEGIN { printf "%d", s * r + 0.5 }'; }
seconds() { awk -v n="$1" -v r=$RATE 'BEGIN { printf "%.3f", n / r }'; }
ff() { ffmpeg -nostdin -y -v error "$@"; }

# Every piece is written at 44100 Hz and padded to a whole number of samples, so the times in
# the timeline are exact sample positions of the joined recording.
pos=$(samples $LEAD)
ff -f lavfi -i "anullsrc=r=$RATE:cl=mono" -af "atrim=end_sample=$pos" -c:a pcm_s16le \
  "$WORK/part0.wav"
echo "file '$WORK/part0.wav'" >"$WORK/list.txt"

pages_json=""
turns_json=""
count=${#PAGES[@]}
for i in "${!PAGES[@]}"; do
  page=${PAGES[$i]}
  espeak-ng -v ja -s 150 -w "$WORK/raw$i.wav" "${TEXTS[$i]}"
  ff -i "$WORK/raw$i.wav" -ar $RATE -ac 1 -c:a pcm_s16le "$WORK/read$i.wav"
  read_n=$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$WORK/read$i.wav")
  start=$pos
  if ((i + 1 < count)); then
    turn_start=$((start + read_n + $(samples $PAUSE)))
    turn_end=$((turn_start + $(samples $TURN)))
    piece=$((turn_end + $(samples $GAP) - start))
    turns_json+="${turns_json:+,
    }{\"from_page\": $page, \"start\": $(seconds $turn_start), \"end\": $(seconds $turn_end)}"
  else
    piece=$((read_n + $(samples $TAIL)))
  fi
  ff -i "$WORK/read$i.wav" -af "apad=whole_len=$piece" -c:a pcm_s16le "$WORK/part$((i + 1)).wav"
  echo "file '$WORK/part$((i + 1)).wav'" >>"$WORK/list.txt"
  pages_json+="${pages_json:+,
    }{\"page\": $page, \"start\": $(seconds $start)}"
  pos=$((start + piece))
done

ff -f concat -safe 0 -i "$WORK/list.txt" -c:a pcm_s16le "$WORK/chapter1.wav"
ff -i "$WORK/chapter1.wav" -c:a libmp3lame -b:a 64k "$OUT/chapter1.mp3"

cat >"$OUT/chapter1_timeline.json" <<EOF
{
  "audio": "chapter1.wav",
  "duration": $(seconds $pos),
  "page_turn": $TURN,
  "pages": [
    $pages_json
  ],
  "turns": [
    $turns_json
  ]
}
EOF

# The page-turn sound: a short burst of pink noise, band-limited like paper, quick attack and a
# long soft release.
ff -f lavfi -i "anoisesrc=color=pink:duration=0.45:amplitude=0.8:seed=7:sample_rate=$RATE" \
  -af "highpass=f=700,lowpass=f=7000,afade=t=in:st=0:d=0.03,afade=t=out:st=0.06:d=0.39:curve=exp,volume=3" \
  -ac 1 -c:a pcm_s16le "$OUT/page_turn.wav"

echo "書き出しました: $OUT/chapter1.mp3, $OUT/chapter1_timeline.json, $OUT/page_turn.wav"
