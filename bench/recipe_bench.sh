#!/usr/bin/env bash
# Times a three-step recipe (crop 2800 x 1800, resize 50 %, text watermark) against the resize tab
# alone, against the three tabs run one after another (each writing JPEG into a folder the next
# one reads, as a user without recipes does) and, with libvips (libvips-dev) installed, against
# libvips in one process running the same three steps without shrink-on-load
# (bench/floor/vips_run.c, task "recipe"). Photo JPEGs of 3000 x 2000 on a memory file system,
# once with one worker pinned to one core (--jobs 1 under taskset) and once at the default jobs.
# The cases take turns, the order reversed from one repetition to the next; the medians and the
# ratios are printed. Not a test: nothing is asserted.
#
#   bash bench/recipe_bench.sh [--reps N] [--files N] [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
parse_reps_files "$@"
find_runner "$build"
PY=/usr/bin/python3
"$PY" -c 'import PIL' 2>/dev/null || { echo "Pillow (python3-pil) is needed for the corpus" >&2; exit 2; }
shm=${SHM:-/dev/shm}
work=$(mktemp -d "$shm/tessaly-recipe-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/tools"

"$PY" - "$work/jpeg" "$nfiles" <<'PY'
import sys
from PIL import Image, ImageFilter
import random
out, n = sys.argv[1], int(sys.argv[2])
random.seed(7)
base = Image.effect_noise((3400, 2400), 40).convert("RGB").filter(ImageFilter.GaussianBlur(2))
grad = Image.linear_gradient("L").resize((3400, 2400)).convert("RGB")
base = Image.blend(base, grad, 0.5)
for i in range(n):
    x, y = random.randrange(400), random.randrange(400)
    base.crop((x, y, x + 3000, y + 2000)).save(f"{out}/p{i:03d}.jpg", quality=90)
PY

vips=0
if pkg-config --exists vips 2>/dev/null; then
  build_vips_run "$work/tools/vips_run"
  vips=1
fi

crop=(--set CutX=100 --set CutY=100 --set CutWidth=2800 --set CutHeight=1800 --set DispZoom=100)
resize=(--set UsePercent=1 --set ZoomPercent=50 --set ZoomWidth=0 --set ZoomHeight=0)
mark=(--set "WaterText=Tessaly" --set "WaterFontName=DejaVu Sans" --set WaterFontSize=14
      --set WaterPosition=3)
files=("$work"/jpeg/*.jpg)

# Runs one case with `jobs` (1 = one worker pinned to one core) and prints its seconds.
run_case() {
  local name=$1 jobs=$2 pin=()
  [ "$jobs" = 1 ] && pin=(taskset -c 1)
  rm -rf "$work/out" "$work/t1" "$work/t2" && mkdir -p "$work/out" "$work/t1" "$work/t2"
  local start end
  start=$(date +%s%N)
  case "$name" in
    resize) "${pin[@]}" "$ours" --no-sandbox --quiet --jobs "$jobs" --tab resize "${resize[@]}" --out "$work/out" "${files[@]}" ;;
    recipe) "${pin[@]}" "$ours" --no-sandbox --quiet --jobs "$jobs" --step crop "${crop[@]}" \
              --step resize "${resize[@]}" --step watermark "${mark[@]}" --out "$work/out" "${files[@]}" ;;
    tabs)
      "${pin[@]}" "$ours" --no-sandbox --quiet --jobs "$jobs" --tab crop "${crop[@]}" --out "$work/t1" "${files[@]}"
      "${pin[@]}" "$ours" --no-sandbox --quiet --jobs "$jobs" --tab resize "${resize[@]}" --out "$work/t2" "$work"/t1/*.jpg
      "${pin[@]}" "$ours" --no-sandbox --quiet --jobs "$jobs" --tab watermark "${mark[@]}" --out "$work/out" "$work"/t2/*.jpg ;;
    vips) "${pin[@]}" "$work/tools/vips_run" --threads "$( [ "$jobs" = 1 ] && echo 1 || nproc)" recipe "$work/out" "${files[@]}" ;;
  esac
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}

cases=(resize recipe tabs)
[ $vips -eq 1 ] && cases+=(vips)
for jobs in 1 0; do
  declare -A times=()
  for ((rep = 0; rep < reps; ++rep)); do
    order=("${cases[@]}")
    if ((rep % 2)); then order=($(printf '%s\n' "${cases[@]}" | tac)); fi
    for name in "${order[@]}"; do
      j=$jobs; [ "$j" = 0 ] && j=$(nproc)
      times[$name]+="$(run_case "$name" "$j") "
    done
  done
  label="one worker pinned"; [ "$jobs" = 0 ] && label="default jobs ($(nproc))"
  echo "== $nfiles files of 3000 x 2000, $label, medians of $reps"
  declare -A median=()
  for name in "${cases[@]}"; do
    median[$name]=$(printf '%s\n' ${times[$name]} | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '  %-8s %8.3f s\n' "$name" "${median[$name]}"
  done
  printf '  recipe / resize tab      %.2f\n' "$(echo "${median[recipe]} / ${median[resize]}" | bc -l)"
  printf '  recipe / three tabs      %.2f\n' "$(echo "${median[recipe]} / ${median[tabs]}" | bc -l)"
  [ $vips -eq 1 ] && printf '  recipe / libvips         %.2f\n' "$(echo "${median[recipe]} / ${median[vips]}" | bc -l)"
  unset times median
done
