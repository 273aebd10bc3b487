#!/usr/bin/env bash
# Times a 50 % JPEG resize of tessaly-batch with one worker (pinned to one core) against its own
# floor — one process doing a full libjpeg-turbo decode, an exact 2 × 2 box and an encode, the
# least work that gives the exact average (bench/floor/task_floor.cpp, one thread) — and, with
# shrink-on-load, against the floor of that (a decode at half scale and an encode) and libvips in
# one process with its shrink-on-load (bench/floor/vips_run.c, one thread). Every column writes
# 4:2:0 files of quality 90 with standard Huffman tables; the floors' files must be ours byte for
# byte and libvips' of the same size before a time counts.
#   bash bench/resize_floor.sh [--reps N] [--files N] [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
parse_reps_files "$@"
find_runner "$build"
cd "$here"
pkg-config --exists vips || { echo "libvips-dev is needed (bench/compare_tools.sh installs it)" >&2; exit 2; }
core=$(( $(nproc) - 1 ))

work=$(mktemp -d /tmp/tessaly-floor-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg"

/usr/bin/python3 bench/photo_corpus.py "$work" "$nfiles"
build_floor "$work/floor"
build_vips_run "$work/vips"

printf '[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=1\nZoomHeight=1\nCanvasUse=0\n' > "$work/settings.dat"
run() {
  local out="$work/out-$1"
  case "$1" in
    exact) "$ours" --settings "$work/settings.dat" --tab resize --quiet --jobs 1 --out "$out" "$work"/jpeg/*.jpg ;;
    shrink) "$ours" --settings "$work/settings.dat" --tab resize --quiet --jobs 1 --shrink-on-load --out "$out" "$work"/jpeg/*.jpg ;;
    floor) "$work/floor" resize --threads 1 "$out" "$work"/jpeg/*.jpg ;;
    floor-shrink) "$work/floor" shrink --threads 1 "$out" "$work"/jpeg/*.jpg ;;
    vips) "$work/vips" --threads 1 resize "$out" "$work"/jpeg/*.jpg ;;
  esac
}
# The outputs of a column against those it is compared with.
check() {
  local f
  case "$1" in
    floor | floor-shrink)
      local mine=exact; [ "$1" = floor ] || mine=shrink
      [ -d "$work/out-$mine" ] || return 0
      for f in "$work/out-$mine"/*.jpg; do
        cmp -s "$f" "$work/out-$1/${f##*/}" || { echo "$1 wrote ${f##*/} other than ours" >&2; exit 1; }
      done ;;
    *)
      /usr/bin/python3 - "$work/out-$1" <<'PY' || { echo "$1 wrote the wrong size" >&2; exit 1; }
import os, sys
from PIL import Image
for name in os.listdir(sys.argv[1]):
    with Image.open(os.path.join(sys.argv[1], name)) as im:
        if im.size != (1500, 1000): sys.exit(f"{name}: {im.size}")
PY
  esac
}
columns=(exact floor vips)
"$ours" --help | grep -q -- --shrink-on-load && columns+=(shrink floor-shrink)
declare -A times
for ((rep = 0; rep < reps; rep++)); do
  mapfile -t order < <(alternate "$rep" "${columns[@]}")
  for column in "${order[@]}"; do
    rm -rf "$work/out-$column"; mkdir "$work/out-$column"
    start=$(date +%s%N)
    (taskset -cp "$core" $BASHPID >/dev/null && run "$column") >/dev/null 2>&1 || { echo "$column failed" >&2; exit 1; }
    end=$(date +%s%N)
    [ "$(ls "$work/out-$column" | wc -l)" -eq "$nfiles" ] || { echo "$column wrote too few files" >&2; exit 1; }
    times[$column]+="$(( (end - start) / 1000 / nfiles )) "
  done
  # Every floor's files against ours, once all columns of the repetition have run.
  for column in "${columns[@]}"; do check "$column"; done
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A med
for column in "${columns[@]}"; do med[$column]=$(median "${times[$column]}"); done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "Resize 50 %, ms per file (median of $reps), $nfiles JPEGs 3000x2000 q90, one worker pinned to core $core; load average $(cut -d' ' -f1-3 /proc/loadavg):"
for column in "${columns[@]}"; do
  awk -v c="$column" -v v="${med[$column]}" 'BEGIN { printf "  %-12s %7.1f\n", c, v / 1000 }'
done
echo "  exact / floor:               $(ratio "${med[exact]}" "${med[floor]}")  (target <= 1.05)"
if [ -n "${med[shrink]:-}" ]; then
  echo "  shrink / floor-shrink:       $(ratio "${med[shrink]}" "${med[floor-shrink]}")"
  echo "  shrink / vips:               $(ratio "${med[shrink]}" "${med[vips]}")  (target <= 0.9)"
fi
