#!/usr/bin/env bash
# Times tessaly-batch against the tools users would pick instead (ImageMagick, GraphicsMagick,
# libvips, Pillow) on the same files, whole processes, alternating, into fresh folders, and prints
# a table of medians (milliseconds per file) with the ratio ours / best peer. The PNG resize
# writes PNG files at each tool's default compression, so it is the one row whose output settings
# are not held equal.
#
#   bash bench/compare_tools.sh [--small] [--reps N] [BUILD_DIR]
#
# BUILD_DIR (default: build) holds tessaly-batch. The peers are installed from Debian's packages
# for this comparison only; they are not dependencies of the program. The corpus is made in a
# temporary folder: 100 photo-like JPEGs of 3000 x 2000 at quality 90, 50 PNGs of 1600 x 1200 and
# 30 JPEGs with a uniform white border (--small: 16, 8 and 8 of them). Output settings are held
# equal: baseline 4:2:0 JPEG with the standard Huffman tables, quality 90 (75 for the re-encode).
set -euo pipefail

small=0
reps=3
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=1 ;;
    --reps) reps=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
here=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build="$here/$build" ;; esac
ours="$build/tessaly-batch"
[ -x "$ours" ] || { echo "no $ours; build the target tessaly-batch first" >&2; exit 2; }
cores=$(nproc)

# ---- the peers, from Debian's packages ----
need=()
command -v convert-im6.q16 >/dev/null || need+=(imagemagick)
[ -x /usr/bin/gm ] || need+=(graphicsmagick)
[ -x /usr/bin/vips ] || need+=(libvips-tools)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || need+=(python3-pil)
command -v cc >/dev/null || need+=(gcc)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}" >/dev/null
fi
IM_CONVERT=$(command -v convert-im6.q16)
IM_MOGRIFY=$(command -v mogrify-im6.q16)
GM=/usr/bin/gm
VIPS=/usr/bin/vips
PY=/usr/bin/python3
# The same face for every tool that draws text (ours asks fontconfig for it by name).
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

work=$(mktemp -d /tmp/tessaly-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/png" "$work/border" "$work/tools"

if [ $small -eq 1 ]; then njpeg=16; npng=8; nborder=8; else njpeg=100; npng=50; nborder=30; fi

# ---- the corpus: smooth gradients with noise, each file a different window of a large base ----
"$PY" - "$work" "$njpeg" "$npng" "$nborder" <<'PY'
import sys
from PIL import Image, ImageFilter
work, njpeg, npng, nborder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
W, H = 3400, 2400
r = Image.linear_gradient("L").resize((W, H))
g = Image.radial_gradient("L").resize((W, H))
b = Image.effect_noise((W, H), 40).filter(ImageFilter.GaussianBlur(2))
base = Image.merge("RGB", (r, g, b))
detail = Image.effect_noise((W, H), 25).convert("RGB")
base = Image.blend(base, detail, 0.15)
for i in range(njpeg):
    x, y = (i * 37) % 400, (i * 23) % 400
    base.crop((x, y, x + 3000, y + 2000)).save(f"{work}/jpeg/p{i:03d}.jpg", quality=90, subsampling=2)
for i in range(npng):
    x, y = (i * 41) % 400, (i * 29) % 400
    base.crop((x, y, x + 3000, y + 2000)).resize((1600, 1200), Image.BOX).save(f"{work}/png/q{i:03d}.png")
for i in range(nborder):
    canvas = Image.new("RGB", (3000, 2000), (255, 255, 255))
    x, y = (i * 31) % 400, (i * 19) % 400
    canvas.paste(base.crop((x, y, x + 2400, y + 1400)), (300, 300))
    canvas.save(f"{work}/border/b{i:03d}.jpg", quality=90, subsampling=2)
PY

# ---- a bare in-process libjpeg-turbo decode + encode, the floor of a re-encode ----
cat > "$work/tools/bare.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
  const char* out = argv[1];
  int quality = atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    FILE* in = fopen(argv[i], "rb");
    if (!in) return 1;
    struct jpeg_decompress_struct d; struct jpeg_compress_struct c; struct jpeg_error_mgr e1, e2;
    d.err = jpeg_std_error(&e1); jpeg_create_decompress(&d); jpeg_stdio_src(&d, in);
    jpeg_read_header(&d, TRUE); d.out_color_space = JCS_RGB; jpeg_start_decompress(&d);
    size_t stride = (size_t)d.output_width * 3;
    unsigned char* pixels = malloc(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = pixels + stride * d.output_scanline; jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d); fclose(in);
    const char* name = argv[i]; for (const char* p = argv[i]; *p; ++p) if (*p == '/') name = p + 1;
    char path[4096]; snprintf(path, sizeof path, "%s/%s", out, name);
    FILE* o = fopen(path, "wb"); if (!o) return 1;
    c.err = jpeg_std_error(&e2); jpeg_create_compress(&c); jpeg_stdio_dest(&c, o);
    c.image_width = d.output_width; c.image_height = d.output_height; c.input_components = 3;
    c.in_color_space = JCS_RGB; jpeg_set_defaults(&c); jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = pixels + stride * c.next_scanline; jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c); fclose(o); jpeg_destroy_compress(&c); jpeg_destroy_decompress(&d);
    free(pixels);
  }
  return 0;
}
C
cc -O2 -o "$work/tools/bare" "$work/tools/bare.c" -ljpeg

# ---- Pillow, one process over all files ----
cat > "$work/tools/pil.py" <<'PY'
import os, sys
from PIL import Image, ImageChops, ImageDraw, ImageFont
task, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16)
for f in files:
    im = Image.open(f)
    q = 90
    if task in ("resize", "resize-png"):
        im = im.resize((im.width // 2, im.height // 2), Image.BOX)
    elif task == "reencode":
        q = 75
    elif task == "rotate":
        im = im.transpose(Image.Transpose.ROTATE_270)
    elif task == "watermark":
        d = ImageDraw.Draw(im)
        w = d.textlength("Tessaly", font=font)
        d.text((im.width - 10 - w, im.height - 10 - 16), "Tessaly", font=font, fill=(0, 0, 0))
    elif task == "crop":
        im = im.crop((0, 0, 1000, 1000))
    elif task == "trim":
        bg = Image.new(im.mode, im.size, (255, 255, 255))
        box = ImageChops.difference(im, bg).point(lambda v: 255 if v > 9 else 0).getbbox()
        if box: im = im.crop(box)
    name = os.path.join(out, os.path.basename(f))
    if name.endswith(".png"): im.save(name)
    else: im.save(name, quality=q, subsampling=2, optimize=False)
PY

# ---- one command per tool and task: run_<tool> TASK OUT FILE... ----
JPEG_IM=(-sampling-factor 2x2 -define jpeg:optimize-coding=false -interlace none)
im_args() {
  case "$1" in
    resize) echo "-filter box -resize 50% -quality 90" ;;
    resize-png) echo "-filter box -resize 50%" ;;
    reencode) echo "-quality 75" ;;
    rotate) echo "-rotate 90 -quality 90" ;;
    watermark) echo "-font $FONT -gravity southeast -pointsize 12 -fill black -annotate +10+10 Tessaly -quality 90" ;;
    crop) echo "-crop 1000x1000+0+0 +repage -quality 90" ;;
    trim) echo "-fuzz 4% -trim +repage -quality 90" ;;
  esac
}
run_imagemagick() {
  local task=$1 out=$2; shift 2
  # shellcheck disable=SC2046
  MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 "$IM_MOGRIFY" -path "$out" $(im_args "$task") "${JPEG_IM[@]}" "$@"
}
run_graphicsmagick() {
  local task=$1 out=$2; shift 2
  local args=()
  case "$task" in
    resize) args=(-filter box -resize 50% -quality 90) ;;
    resize-png) args=(-filter box -resize 50%) ;;
    reencode) args=(-quality 75) ;;
    rotate) args=(-rotate 90 -quality 90) ;;
    watermark) args=(-font "$FONT" -gravity SouthEast -pointsize 12 -fill black -draw "text 10,10 'Tessaly'" -quality 90) ;;
    crop) args=(-crop 1000x1000+0+0 -quality 90) ;;
    trim) args=(-fuzz 4% -trim -quality 90) ;;
  esac
  MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 "$GM" mogrify -output-directory "$out" "${args[@]}" \
    -sampling-factor 2x2 "$@"
}
run_vips() {
  local task=$1 out=$2; shift 2
  local f name
  for f in "$@"; do
    name="$out/$(basename "$f")"
    case "$task" in
      resize) VIPS_CONCURRENCY=1 "$VIPS" shrink "$f" "$name[Q=90,optimize_coding=false]" 2 2 ;;
      resize-png) VIPS_CONCURRENCY=1 "$VIPS" shrink "$f" "$name" 2 2 ;;
      reencode) VIPS_CONCURRENCY=1 "$VIPS" copy "$f" "$name[Q=75,optimize_coding=false]" ;;
      rotate) VIPS_CONCURRENCY=1 "$VIPS" rot "$f" "$name[Q=90,optimize_coding=false]" d90 ;;
      watermark) return 3 ;;  # no one-process text overlay in the command-line tools
      crop) VIPS_CONCURRENCY=1 "$VIPS" crop "$f" "$name[Q=90,optimize_coding=false]" 0 0 1000 1000 ;;
      trim)
        read -r l t w h < <(VIPS_CONCURRENCY=1 "$VIPS" find_trim "$f" --threshold 10 --background 255 | tr '\n' ' ')
        VIPS_CONCURRENCY=1 "$VIPS" crop "$f" "$name[Q=90,optimize_coding=false]" "$l" "$t" "$w" "$h" ;;
    esac
  done
}
run_pillow() {
  local task=$1 out=$2; shift 2
  "$PY" "$work/tools/pil.py" "$task" "$out" "$@"
}
# Sets OURS to the runner's options for a task.
ours_args() {
  case "$1" in
    resize | resize-png) OURS=(--tab resize --set UsePercent=1 --set UseExact=0 --set ZoomPercent=50 --set ZoomWidth=1 --set ZoomHeight=1 --set CanvasUse=0) ;;
    reencode) OURS=(--tab filesize --set JpegQuality=75) ;;
    rotate) OURS=(--tab rotate --set RotateIndex=1 --set RotateAuto=1) ;;
    watermark) OURS=(--tab watermark --set UseWaterText=1 --set UseWaterImage=0 --set WaterText=Tessaly --set WaterPosition=0 --set WaterX=10 --set WaterY=10 --set "WaterFontName=DejaVu Sans" --set WaterFontSize=12) ;;
    crop) OURS=(--tab crop --set DispZoom=100 --set UseCutFix=1 --set UseCutPercent=0 --set CutX=0 --set CutY=0 --set CutWidth=1000 --set CutHeight=1000 --set CutAuto=1) ;;
    trim) OURS=(--tab outline --set OutlineColor=0xFFFFFF --set OutlineEdge=0) ;;
  esac
}
run_ours1() {
  local task=$1 out=$2; shift 2
  ours_args "$task"
  "$ours" --settings "$work/empty.dat" --quiet --jobs 1 --out "$out" "${OURS[@]}" "$@"
}
run_ours() {
  local task=$1 out=$2; shift 2
  ours_args "$task"
  "$ours" --settings "$work/empty.dat" --quiet --out "$out" "${OURS[@]}" "$@"
}
run_bare() {
  local task=$1 out=$2; shift 2
  [ "$task" = reencode ] || return 3
  "$work/tools/bare" "$out" 75 "$@"
}
printf '[Common]\n' > "$work/empty.dat"

# The all-cores form of a single-threaded peer: the files dealt into one process per core.
spread() {
  local tool=$1 task=$2 out=$3; shift 3
  local i pids=() status=0
  for ((i = 0; i < cores; i++)); do
    local part=() j
    for ((j = i; j < $#; j += cores)); do part+=("${@:j+1:1}"); done
    [ ${#part[@]} -gt 0 ] || continue
    "run_$tool" "$task" "$out" "${part[@]}" & pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || status=$?; done
  return $status
}

tasks=(resize resize-png reencode rotate watermark crop trim)
single=(imagemagick graphicsmagick vips pillow)
columns=(ours1 ours bare imagemagick graphicsmagick vips pillow imagemagick_all graphicsmagick_all vips_all pillow_all)
declare -A times

folder_for() {
  case "$1" in trim) echo "$work/border" ;; resize-png) echo "$work/png" ;; *) echo "$work/jpeg" ;; esac
}

# One timed whole-process run into a fresh folder; milliseconds per file, or "-" when the tool
# has no such operation or fails.
time_one() {
  local column=$1 task=$2
  local out="$work/out"
  rm -rf "$out"; mkdir -p "$out"
  local folder; folder=$(folder_for "$task")
  # shellcheck disable=SC2207
  local files=($(cd "$folder" && ls))
  local start end status=0
  # Every tool gets the same bare file names from inside the corpus folder.
  pushd "$folder" >/dev/null
  start=$(date +%s%N)
  case "$column" in
    *_all) spread "${column%_all}" "$task" "$out" "${files[@]}" >/dev/null 2>&1 || status=$? ;;
    *) "run_$column" "$task" "$out" "${files[@]}" >/dev/null 2>&1 || status=$? ;;
  esac
  end=$(date +%s%N)
  popd >/dev/null
  if [ $status -ne 0 ] || [ -z "$(ls -A "$out")" ]; then echo "-"; return; fi
  echo $(( (end - start) / 1000 / ${#files[@]} ))  # microseconds per file
}

for ((rep = 0; rep < reps; rep++)); do
  order=("${columns[@]}")
  # Alternate the order from one repetition to the next, so no tool always runs on a warm cache.
  if [ $((rep % 2)) -eq 1 ]; then
    order=(); for ((k = ${#columns[@]} - 1; k >= 0; k--)); do order+=("${columns[k]}"); done
  fi
  for task in "${tasks[@]}"; do
    for column in "${order[@]}"; do
      times[$column,$task]+="$(time_one "$column" "$task") "
    done
  done
  echo "repetition $((rep + 1)) of $reps done" >&2
done

median() {
  local values=() v
  for v in $1; do [ "$v" = "-" ] || values+=("$v"); done
  [ ${#values[@]} -gt 0 ] || { echo "-"; return; }
  # shellcheck disable=SC2207
  values=($(printf '%s\n' "${values[@]}" | sort -n))
  echo "${values[$(( ${#values[@]} / 2 ))]}"
}
ms() { [ "$1" = "-" ] && echo "-" || awk -v v="$1" 'BEGIN { printf "%.1f", v / 1000 }'; }
ratio() { { [ "$1" = "-" ] || [ "$2" = "-" ]; } && echo "-" || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "Milliseconds per file, medians of $reps alternating runs; $cores cores; corpus $njpeg JPEGs 3000x2000 q90, $npng PNGs 1600x1200 (resize-png), $nborder bordered JPEGs (trim)"
printf '| %-10s | %8s | %8s | %8s | %8s | %8s | %8s | %8s | %9s | %9s |\n' task "ours -j1" "ours" "bare jpeg" IM GM vips Pillow "-j1/best1" "all/bestN"
printf '|%s|\n' "------------|----------|----------|----------|----------|----------|----------|----------|-----------|-----------"
for task in "${tasks[@]}"; do
  declare -A med=()
  for column in "${columns[@]}"; do med[$column]=$(median "${times[$column,$task]}"); done
  best1="-"; bestN="-"
  for tool in "${single[@]}"; do
    v=${med[$tool]}; [ "$v" != "-" ] && { [ "$best1" = "-" ] || [ "$v" -lt "$best1" ]; } && best1=$v
    v=${med[${tool}_all]}; [ "$v" != "-" ] && { [ "$bestN" = "-" ] || [ "$v" -lt "$bestN" ]; } && bestN=$v
  done
  cell() { local one=${med[$1]} all=${med[${1}_all]:-}; if [ -n "$all" ]; then echo "$(ms "$one")/$(ms "$all")"; else ms "$one"; fi; }
  printf '| %-10s | %8s | %8s | %8s | %8s | %8s | %8s | %8s | %9s | %9s |\n' "$task" \
    "$(ms "${med[ours1]}")" "$(ms "${med[ours]}")" "$(ms "${med[bare]}")" "$(cell imagemagick)" \
    "$(cell graphicsmagick)" "$(cell vips)" "$(cell pillow)" "$(ratio "${med[ours1]}" "$best1")" \
    "$(ratio "${med[ours]}" "$bestN")"
  unset med
done
echo "Peer cells: one process / one process per core. -j1/best1: ours with --jobs 1 over the best single-threaded peer; all/bestN: ours at the default --jobs over the best all-cores peer."
