#!/usr/bin/env bash
# Times every task of tessaly-batch at its default job count against that task's floor at the
# same parallelism, on a memory file system. The floor (bench/floor/task_floor.cpp) is the least
# work a program must do for the task: the decode, the operation's core and the encode through the
# same libjpeg-turbo calls and settings as ours, run in one process by as many threads as we run
# workers, over the same files, with nothing per file besides (no start-up, no photo data, no
# memory budget, no atomic rename, no flush). Ours and the floor take turns, the order reversed
# from one repetition to the next, and each task's medians are printed as a table with the ratio
# ours / floor. The floors of resize, shrink, re-encode, crop, rotate, straighten, colour, outline
# and combine write the very bytes we write, which is checked; the watermark's floor draws its own
# text, so only the size of its files is checked. With libvips (libvips-dev) installed, the
# shrink-on-load resize is also timed against libvips in one process with the same thread count.
#
#   bash bench/jobs_floor.sh [--files N] [--reps N] [--jobs N] [--tasks a,b,...] [BUILD_DIR]
#
# --files: photo JPEGs of 3000 x 2000 at quality 90 (default 240, 16 per thread at 15 threads);
# --reps: repetitions (default 5); --jobs: the parallelism of both (default: ours' default, one
# per usable core); --tasks: a subset of resize, shrink, reencode, crop, rotate, straighten,
# watermark, colour, outline, combine. BUILD_DIR (default build) holds tessaly-batch. The corpus
# and every output go to /dev/shm (SHM= picks another memory file system).
set -euo pipefail

nfiles=240
reps=5
jobs=0
tasks=(resize shrink reencode crop rotate straighten watermark colour outline combine)
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --files) nfiles=$2; shift ;;
    --reps) reps=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --tasks) IFS=, read -r -a tasks <<< "$2"; shift ;;
    -h | --help) sed -n '2,22p' "$0"; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
source "$(dirname "$0")/bench_lib.sh"
find_runner "$build"
PY=/usr/bin/python3
"$PY" -c 'import PIL' 2>/dev/null || { echo "Pillow (python3-pil) is needed for the corpus" >&2; exit 2; }
pkg-config --exists freetype2 || { echo "libfreetype-dev is needed for the floor" >&2; exit 2; }
threads=$jobs
[ "$threads" -gt 0 ] || threads=$(nproc)  # the cores this process may use, as ours counts them
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

shm=${SHM:-/dev/shm}
[ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] || echo "warning: $shm is no memory file system" >&2
work=$(mktemp -d "$shm/tessaly-jobs-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/border" "$work/tools"

build_floor "$work/tools/task_floor"
vips=0
if pkg-config --exists vips 2>/dev/null; then
  build_vips_run "$work/tools/vips_run"
  vips=1
fi

"$PY" "$here/bench/photo_corpus.py" "$work" "$nfiles" 0 "$nfiles"
cp "$work/jpeg/p000.jpg" "$work/background.jpg"  # the combine's background, outside the list
printf '[Common]\n' > "$work/empty.dat"

# Sets OURS to the runner's options for a task, FLOOR to the floor's, FOLDER to its corpus.
task_args() {
  FOLDER=$work/jpeg
  case "$1" in
    resize) OURS=(--tab resize --set UsePercent=1 --set UseExact=0 --set ZoomPercent=50 --set ZoomWidth=1 --set ZoomHeight=1 --set CanvasUse=0)
      FLOOR=(resize) ;;
    shrink) OURS=(--tab resize --shrink-on-load --set UsePercent=1 --set UseExact=0 --set ZoomPercent=50 --set ZoomWidth=1 --set ZoomHeight=1 --set CanvasUse=0)
      FLOOR=(shrink) ;;
    reencode) OURS=(--tab filesize --set JpegQuality=75); FLOOR=(reencode --quality 75) ;;
    crop) OURS=(--tab crop --set DispZoom=100 --set UseCutFix=1 --set UseCutPercent=0 --set CutX=0 --set CutY=0 --set CutWidth=1000 --set CutHeight=1000 --set CutAuto=1)
      FLOOR=(crop --box 0,0,1000,1000) ;;
    rotate) OURS=(--tab rotate --set RotateIndex=1 --set RotateAuto=1); FLOOR=(rotate) ;;
    straighten) OURS=(--tab straighten --set AdjustIndex=0 --set AdjustAuto=1); FLOOR=(rotate --left) ;;
    watermark) OURS=(--tab watermark --set UseWaterText=1 --set UseWaterImage=0 --set WaterText=Tessaly --set WaterPosition=0 --set WaterX=10 --set WaterY=10 --set "WaterFontName=DejaVu Sans" --set WaterFontSize=12)
      FLOOR=(watermark --text Tessaly --font "$FONT" --pixels 16) ;;
    colour) OURS=(--tab colour --set UseColorBit=0 --set UseColorChange=1 --set ColorOrg=15 --set ColorNew=0)
      FLOOR=(colour --from FFFFFF --to 000000) ;;
    outline) OURS=(--tab outline --set OutlineColor=0xFFFFFF --set OutlineEdge=0); FLOOR=(outline)
      FOLDER=$work/border ;;
    combine) OURS=(--tab combine --set "CombineBackFile=$work/background.jpg" --set CombineX=100 --set CombineY=100)
      FLOOR=(combine --background "$work/background.jpg" --at 100,100) ;;
    *) echo "no task $1" >&2; exit 2 ;;
  esac
}
for task in "${tasks[@]}"; do task_args "$task"; done  # an unknown name stops here

# One timed run of a column into a fresh folder $work/out-COLUMN; microseconds per file.
time_one() {
  local column=$1 task=$2 out="$work/out-$1"
  rm -rf "$out"; mkdir "$out"
  task_args "$task"
  local files=("$FOLDER"/*.jpg) jobs_arg=() start end
  [ "$jobs" -gt 0 ] && jobs_arg=(--jobs "$jobs")
  start=$(date +%s%N)
  case "$column" in
    ours) "$ours" --settings "$work/empty.dat" --quiet "${jobs_arg[@]}" --out "$out" "${OURS[@]}" "${files[@]}" ;;
    floor) "$work/tools/task_floor" "${FLOOR[@]}" --threads "$threads" "$out" "${files[@]}" ;;
    vips) "$work/tools/vips_run" --threads "$threads" resize "$out" "${files[@]}" ;;
  esac >/dev/null 2>"$work/stderr" || { echo "$column $task failed: $(head -3 "$work/stderr")" >&2; exit 1; }
  end=$(date +%s%N)
  local written; written=$(find "$out" -type f | wc -l)
  [ "$written" -eq "${#files[@]}" ] || { echo "$column $task wrote $written of ${#files[@]} files" >&2; exit 1; }
  echo $(( (end - start) / 1000 / ${#files[@]} ))
}

# After the first repetition of a task: how many of the floor's files are ours byte for byte;
# where the bytes may differ (the watermark's text, libvips), the pixel sizes must agree.
declare -A verdict
check_outputs() {
  local task=$1 column=$2 same=0 total=0 f
  for f in "$work/out-ours"/*; do
    total=$((total + 1))
    cmp -s "$f" "$work/out-$column/$(basename "$f")" && same=$((same + 1))
  done
  if [ "$same" -ne "$total" ]; then
    "$PY" - "$work/out-ours" "$work/out-$column" <<'PY' || { echo "$column $task: sizes differ from ours" >&2; exit 1; }
import os, sys
from PIL import Image
a, b = sys.argv[1:3]
for name in os.listdir(a):
    with Image.open(os.path.join(a, name)) as x, Image.open(os.path.join(b, name)) as y:
        if x.size != y.size: sys.exit(f"{name}: {x.size} against {y.size}")
PY
  fi
  if [ "$task" = watermark ] || [ "$column" = vips ]; then
    verdict[$task,$column]="sizes"
  elif [ "$same" -eq "$total" ]; then
    verdict[$task,$column]="same bytes"
  else
    echo "$column $task: $same of $total files are ours byte for byte" >&2; exit 1
  fi
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A times
for ((rep = 0; rep < reps; rep++)); do
  for task in "${tasks[@]}"; do
    columns=(ours floor)
    [ "$task" = shrink ] && [ $vips -eq 1 ] && columns+=(vips)
    mapfile -t order < <(alternate "$rep" "${columns[@]}")
    for column in "${order[@]}"; do
      t=$(time_one "$column" "$task")  # a failed run ends the script here
      times[$task,$column]+="$t "
    done
    if [ $rep -eq 0 ]; then
      for column in "${columns[@]:1}"; do check_outputs "$task" "$column"; done
    fi
  done
  echo "repetition $((rep + 1)) of $reps done" >&2
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v v="$1" 'BEGIN { printf "%.2f", v / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "Every task at ${threads} jobs against its floor at ${threads} threads; ms per file (wall time / files), medians of $reps alternating runs; $nfiles JPEGs of 3000 x 2000 q90 on tmpfs; $(nproc) usable cores; load average $load_before before, $load_after after:"
printf '| %-10s | %12s | %13s | %10s | %-10s |\n' task "ours ms/file" "floor ms/file" ours/floor outputs
printf '|%s|\n' "------------|--------------|---------------|------------|------------"
for task in "${tasks[@]}"; do
  o=$(median "${times[$task,ours]}"); f=$(median "${times[$task,floor]}")
  printf '| %-10s | %12s | %13s | %10s | %-10s |\n' "$task" "$(ms "$o")" "$(ms "$f")" "$(ratio "$o" "$f")" "${verdict[$task,floor]}"
done
echo "Target: ours/floor <= 1.05 for every task. Ours is the whole run of tessaly-batch, its start-up included. outputs: the floor's files against ours (same bytes, or the same pixel sizes)."
if [ -n "${times[shrink,vips]:-}" ]; then
  o=$(median "${times[shrink,ours]}"); v=$(median "${times[shrink,vips]}")
  echo
  echo "Resize 50 % with shrink-on-load at $threads jobs: ours $(ms "$o") ms per file, libvips in one process with $threads threads $(ms "$v"), ours/libvips $(ratio "$o" "$v") (target <= 0.9)."
fi
