#!/usr/bin/env bash
# Times the automatic crop of tessaly-batch with one worker (pinned to one core) against the
# libjpeg-turbo command-line pipe `djpeg -crop WxH+X+Y | cjpeg -quality 90`, one pipe per file as
# a shell loop would run it (pinned to the same core), for a corner block and a block in the
# middle of the picture. Both write 4:2:0 files of quality 90 with standard Huffman tables; the
# size of every output is checked before a time counts.
#   bash bench/crop_pipe.sh [--reps N] [--files N] [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
parse_reps_files "$@"
find_runner "$build"
cd "$here"
command -v djpeg >/dev/null && command -v cjpeg >/dev/null ||
  { echo "djpeg and cjpeg are needed (Debian's libjpeg-turbo-progs)" >&2; exit 2; }
core=$(( $(nproc) - 1 ))

work=$(mktemp -d /tmp/tessaly-crop-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/out"
/usr/bin/python3 bench/photo_corpus.py "$work" "$nfiles"
printf '[Common]\n' > "$work/empty.dat"

# The blocks: "name width height x y". djpeg widens a block to whole columns of blocks (16 pixels
# for 4:2:0), so their columns start and end on such boundaries and both write the same size.
blocks=("corner 1024 1000 0 0" "middle 1024 1000 1024 600")
run() {
  local column=$1 w=$2 h=$3 x=$4 y=$5 f
  case "$column" in
    ours)
      "$ours" --settings "$work/empty.dat" --quiet --jobs 1 --out "$work/out" --tab crop \
        --set DispZoom=100 --set UseCutFix=1 --set UseCutPercent=0 --set CutX="$x" --set CutY="$y" \
        --set CutWidth="$w" --set CutHeight="$h" --set CutAuto=1 "$work"/jpeg/*.jpg ;;
    pipe)
      for f in "$work"/jpeg/*.jpg; do
        djpeg -crop "${w}x${h}+${x}+${y}" "$f" | cjpeg -quality 90 > "$work/out/$(basename "$f")"
      done ;;
  esac
}
columns=(ours pipe)
declare -A times
for ((rep = 0; rep < reps; rep++)); do
  order=("${columns[@]}")
  [ $((rep % 2)) -eq 0 ] || order=(pipe ours)
  for block in "${blocks[@]}"; do
    read -r name w h x y <<< "$block"
    for column in "${order[@]}"; do
      rm -rf "$work/out"; mkdir "$work/out"
      start=$(date +%s%N)
      (taskset -cp "$core" $BASHPID >/dev/null && run "$column" "$w" "$h" "$x" "$y") >/dev/null 2>&1 ||
        { echo "$column failed" >&2; exit 1; }
      end=$(date +%s%N)
      for f in "$work"/out/*.jpg; do
        size=$(/usr/bin/python3 -c 'import sys; from PIL import Image; print("%dx%d" % Image.open(sys.argv[1]).size)' "$f")
        [ "$size" = "${w}x${h}" ] || { echo "$column wrote $f of $size" >&2; exit 1; }
      done
      times[$column,$name]+="$(( (end - start) / 1000 / nfiles )) "
    done
  done
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "Crop 1024x1000 of $nfiles JPEGs 3000x2000 q90, ms per file (median of $reps), pinned to core $core:"
for block in "${blocks[@]}"; do
  read -r name w h x y <<< "$block"
  a=$(median "${times[ours,$name]}") b=$(median "${times[pipe,$name]}")
  awk -v n="$name" -v a="$a" -v b="$b" -v at="+$x+$y" \
    'BEGIN { printf "  %-7s %-10s ours %6.1f  pipe %6.1f  ours/pipe %.2f\n", n, at, a / 1000, b / 1000, a / b }'
done
