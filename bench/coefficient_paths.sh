#!/usr/bin/env bash
# Times the JPEG paths that work on the compressed data against the ones that decode the pixels,
# with tessaly-batch on the benchmarks' photo corpus (3000 x 2000, quality 90, 4:2:0):
#   reencode   the file-size tab at quality 75, pixels decoded and encoded again
#   requant    the same with --requantize (coefficients scaled to the new tables)
#   crop       a 1024 x 1000 crop at (1024, 608), decoded and encoded again
#   blockcrop  the same with --lossless-crop (blocks copied)
#   jpegtran   jpegtran -crop of the same rectangle, one process per file
#   turn       the rotate tab's quarter turn with LosslessJpegTurns=1 (blocks moved)
#   jpegturn   jpegtran -rotate 90 -copy none, one process per file (the same bytes)
# once with one worker pinned to one core (jpegtran pinned too) and once at the default jobs
# (jpegtran run as many at a time with xargs -P). Columns alternate their order from one
# repetition to the next; the medians are printed with the ratios, and the mean PSNR of the two
# re-encodes against the decoded sources. Wall and processor time (user + system, children
# included) are both given, with the load average before and after.
#   bash bench/coefficient_paths.sh [--reps N] [--files N] [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
parse_reps_files "$@"
find_runner "$build"
cd "$here"
command -v jpegtran >/dev/null || { echo "jpegtran is needed (libjpeg-turbo-progs)" >&2; exit 2; }
core=$(( $(nproc) - 1 ))
jobs=$(nproc)

work=$(mktemp -d /tmp/tessaly-coef-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg"
/usr/bin/python3 bench/photo_corpus.py "$work" "$nfiles"
printf '[Common]\n' > "$work/empty.dat"

crop=(--tab crop --set DispZoom=100 --set UseCutFix=1 --set UseCutPercent=0 --set CutX=1024
      --set CutY=608 --set CutWidth=1024 --set CutHeight=1000 --set CutAuto=1)
run() {
  local column=$1 workers=$2 out=$work/out-$1
  rm -rf "$out"; mkdir "$out"
  local common=(--settings "$work/empty.dat" --quiet --jobs "$workers" --out "$out")
  case "$column" in
    reencode) "$ours" "${common[@]}" --tab filesize --set JpegQuality=75 "$work"/jpeg/*.jpg ;;
    requant) "$ours" "${common[@]}" --requantize --tab filesize --set JpegQuality=75 "$work"/jpeg/*.jpg ;;
    crop) "$ours" "${common[@]}" "${crop[@]}" "$work"/jpeg/*.jpg ;;
    blockcrop) "$ours" "${common[@]}" --lossless-crop "${crop[@]}" "$work"/jpeg/*.jpg ;;
    jpegtran)
      printf '%s\n' "$work"/jpeg/*.jpg | xargs -P "$workers" -I{} sh -c \
        'jpegtran -copy all -crop 1024x1000+1024+608 -outfile "$1/$(basename "$2")" "$2"' _ "$out" {} ;;
    turn) "$ours" "${common[@]}" --set LosslessJpegTurns=1 --tab rotate --set RotateIndex=1 \
            --set RotateAuto=1 "$work"/jpeg/*.jpg ;;
    jpegturn)
      printf '%s\n' "$work"/jpeg/*.jpg | xargs -P "$workers" -I{} sh -c \
        'jpegtran -copy none -rotate 90 -outfile "$1/$(basename "$2")" "$2"' _ "$out" {} ;;
  esac
}
columns=(reencode requant crop blockcrop jpegtran turn jpegturn)
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
TIMEFORMAT='%3R %3U %3S'
for setting in "1 pinned" "$jobs jobs"; do
  read -r workers label <<< "$setting"
  declare -A wall=() cpu=()
  for ((rep = 0; rep < reps; rep++)); do
    while read -r column; do
      if [ "$label" = pinned ]; then
        t=$( { time { (taskset -cp "$core" $BASHPID >/dev/null && run "$column" 1) >/dev/null 2>&1; }; } 2>&1 ) ||
          { echo "$column failed" >&2; exit 1; }
      else
        t=$( { time run "$column" "$workers" >/dev/null 2>&1; } 2>&1 ) || { echo "$column failed" >&2; exit 1; }
      fi
      [ "$(ls "$work/out-$column" | wc -l)" -eq "$nfiles" ] || { echo "$column wrote too few" >&2; exit 1; }
      read -r real user sys <<< "$t"
      wall[$column]+="$(awk -v r="$real" -v n="$nfiles" 'BEGIN { printf "%d", r * 1e6 / n }') "
      cpu[$column]+="$(awk -v u="$user" -v s="$sys" -v n="$nfiles" 'BEGIN { printf "%d", (u + s) * 1e6 / n }') "
    done < <(alternate "$rep" "${columns[@]}")
  done
  echo "$nfiles JPEGs 3000x2000, $label, us per file, wall / processor (median of $reps):"
  for column in "${columns[@]}"; do
    printf '  %-10s %8d %8d\n' "$column" "$(median "${wall[$column]}")" "$(median "${cpu[$column]}")"
  done
  for kind in wall cpu; do
    declare -n m=$kind
    awk -v k="$kind" -v a="$(median "${m[requant]}")" -v b="$(median "${m[reencode]}")" \
        -v c="$(median "${m[blockcrop]}")" -v d="$(median "${m[crop]}")" \
        -v e="$(median "${m[jpegtran]}")" -v f="$(median "${m[turn]}")" -v g="$(median "${m[jpegturn]}")" \
        'BEGIN { printf "  %-4s requant/reencode %.2f  blockcrop/crop %.2f  blockcrop/jpegtran %.2f  turn/jpegtran %.2f\n", k, a / b, c / d, c / e, f / g }'
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work" <<'EOF'
import math, os, sys
from PIL import Image, ImageChops
work = sys.argv[1]
def mse(a, b):
    diff = ImageChops.difference(a, b)
    hist = diff.histogram()
    total = 0
    for band in range(3):
        h = hist[band * 256:(band + 1) * 256]
        total += sum(count * value * value for value, count in enumerate(h))
    return total / (a.size[0] * a.size[1] * 3)
for column in ("reencode", "requant"):
    values = []
    for name in sorted(os.listdir(f"{work}/jpeg")):
        source = Image.open(f"{work}/jpeg/{name}").convert("RGB")
        result = Image.open(f"{work}/out-{column}/{name}").convert("RGB")
        values.append(10 * math.log10(255 * 255 / max(mse(source, result), 1e-9)))
    print(f"  PSNR {column:<9} {sum(values) / len(values):.2f} dB")
EOF
