#!/usr/bin/env bash
# Times tessaly-batch against the tools users would pick instead (ImageMagick, GraphicsMagick,
# libvips, Pillow, jpegtran) on the same files, whole processes, alternating, into fresh folders,
# and prints a table of medians (milliseconds per file) with the ratio ours / best peer.
#
#   bash bench/compare_tools.sh [--small] [--reps N] [--tasks a,b,...] [BUILD_DIR]
#
# Fair by construction:
# - every JPEG written is baseline 4:2:0 on libjpeg's standard quantisation and Huffman tables at
#   quality 90 (75 for the re-encode), and every run's outputs are checked (size, tables,
#   subsampling) before its time counts: a run that fails the check shows "x" instead of a time;
# - each peer runs its fastest path as its users would write it: libvips in one process with
#   shrink-on-load (the JPEG loader's "shrink") and sequential access, Pillow with draft() for JPEGs
#   and reduce() for PNGs, jpegtran for a lossless quarter turn;
# - the single-threaded columns (ours with --jobs 1 among them) are pinned to one core, so a
#   library's helper threads cannot borrow another;
# - the PNG resize writes at each tool's default compression, so the bytes written per file are
#   printed beside the times.
#
# BUILD_DIR (default: build) holds tessaly-batch. The peers are installed from Debian's packages
# for this comparison only; they are not dependencies of the program. The corpus is made in a
# temporary folder: 100 photo-like JPEGs of 3000 x 2000 at quality 90, 50 PNGs of 1600 x 1200 and
# 30 JPEGs with a uniform white border (--small: 16, 8 and 8 of them). --tasks times only some of
# resize, resize-png, reencode, rotate, watermark, crop, trim. The whole corpus takes about 10
# minutes per repetition on 15 cores (--small --reps 1: a minute and a half); the table printed at
# the end is docs/performance.md's, ready to paste.
set -euo pipefail

small=0
reps=3
build=build
tasks=(resize resize-png reencode rotate watermark crop trim)
while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=1 ;;
    --reps) reps=$2; shift ;;
    --tasks) IFS=, read -r -a tasks <<< "$2"; shift ;;
    *) build=$1 ;;
  esac
  shift
done
source "$(dirname "$0")/bench_lib.sh"
find_runner "$build"
cores=$(nproc)

# ---- the peers, from Debian's packages ----
need=()
command -v convert-im6.q16 >/dev/null || need+=(imagemagick)
[ -x /usr/bin/gm ] || need+=(graphicsmagick)
pkg-config --exists vips 2>/dev/null || need+=(libvips-dev)
command -v jpegtran >/dev/null || need+=(libjpeg-turbo-progs)
command -v taskset >/dev/null || need+=(util-linux)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || need+=(python3-pil)
command -v cc >/dev/null || need+=(gcc)
command -v c++ >/dev/null || need+=(g++)
pkg-config --exists freetype2 2>/dev/null || need+=(libfreetype-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}" >/dev/null
fi
IM_CONVERT=$(command -v convert-im6.q16)
IM_MOGRIFY=$(command -v mogrify-im6.q16)
GM=/usr/bin/gm
PY=/usr/bin/python3
# The same face for every tool that draws text (ours asks fontconfig for it by name).
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

work=$(mktemp -d /tmp/tessaly-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/png" "$work/border" "$work/tools"

if [ $small -eq 1 ]; then njpeg=16; npng=8; nborder=8; else njpeg=100; npng=50; nborder=30; fi

# ---- the corpus: smooth gradients with noise, each file a different window of a large base ----
"$PY" "$here/bench/photo_corpus.py" "$work" "$njpeg" "$npng" "$nborder"

# ---- the floor of a re-encode: a bare in-process libjpeg-turbo decode + encode, one thread ----
build_floor "$work/tools/task_floor"

# ---- Pillow, one process over all files, on its fastest paths ----
cat > "$work/tools/pil.py" <<'PY'
import os, sys
from PIL import Image, ImageChops, ImageDraw, ImageFont
task, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16)
for f in files:
    im = Image.open(f)
    q = 90
    if task == "resize":
        target = (im.width // 2, im.height // 2)
        im.draft("RGB", target)  # the decoder's own scaling: a half-size decode
        if im.size != target:
            im = im.reduce(2)
    elif task == "resize-png":
        im = im.reduce(2)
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

# ---- libvips in one process: shrink-on-load for the resize, sequential access where it can ----
build_vips_run "$work/tools/vipsrun"

# ---- the check every output passes before its time counts ----
cat > "$work/tools/check.py" <<'PY'
# check.py TASK SOURCE_FOLDER OUTPUT_FOLDER: exits with a message naming the first output that is
# missing, of the wrong size, progressive, not 4:2:0, or not on libjpeg's standard quantisation and
# Huffman tables at the task's quality.
import io, os, sys
from PIL import Image, JpegImagePlugin
task, src, out = sys.argv[1:4]
quality = 75 if task == "reencode" else 90

def huffman_tables(data):
    """The DHT tables of a JPEG file, and b"progressive" when its frame is progressive."""
    tables, i = set(), 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], "big")
        body = data[i + 4:i + 2 + length]
        if marker == 0xC4:
            j = 0
            while j < len(body):
                count = 17 + sum(body[j + 1:j + 17])
                tables.add(bytes(body[j:j + count]))
                j += count
        if marker in (0xC2, 0xC6, 0xCA):
            tables.add(b"progressive")
        if marker == 0xDA:
            break
        i += 2 + length
    return tables

reference = io.BytesIO()
Image.new("RGB", (64, 64), (90, 120, 200)).save(reference, "JPEG", quality=quality, subsampling=2,
                                                 optimize=False)
ref_quant = Image.open(io.BytesIO(reference.getvalue())).quantization
# A lossless quarter turn transposes the coefficients and with them the tables (natural order).
transposed = {k: [t[(i % 8) * 8 + i // 8] for i in range(64)] for k, t in ref_quant.items()}
ref_huff = huffman_tables(reference.getvalue())

def expected_size(w, h):
    if task in ("resize", "resize-png"): return (w // 2, h // 2)
    if task == "rotate": return (h, w)
    if task == "crop": return (1000, 1000)
    if task == "trim": return (2400, 1400)
    return (w, h)

for name in sorted(os.listdir(src)):
    path = os.path.join(out, name)
    if not os.path.exists(path): sys.exit(f"{name}: missing")
    with Image.open(os.path.join(src, name)) as s: want = expected_size(*s.size)
    with Image.open(path) as o:
        # a trim may keep the ringing around a JPEG border (up to two blocks); every other size is exact
        slack = 32 if task == "trim" else 0
        if abs(o.size[0] - want[0]) > slack or abs(o.size[1] - want[1]) > slack:
            sys.exit(f"{name}: {o.size[0]} x {o.size[1]}, expected {want[0]} x {want[1]}")
        if o.format != "JPEG": continue
        if JpegImagePlugin.get_sampling(o) != 2: sys.exit(f"{name}: not 4:2:0")
        tables = {k: list(t) for k, t in o.quantization.items()}
        if tables != {k: list(t) for k, t in ref_quant.items()} and not (task == "rotate" and tables == transposed):
            sys.exit(f"{name}: not the standard tables at quality {quality}")
    with open(path, "rb") as f: huff = huffman_tables(f.read())
    if b"progressive" in huff: sys.exit(f"{name}: progressive")
    if not huff <= ref_huff: sys.exit(f"{name}: optimised Huffman tables")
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
    -sampling-factor 2x2 -define jpeg:optimize-coding=false -interlace none "$@"
}
run_vips() {
  local task=$1 out=$2; shift 2
  [ "$task" != watermark ] || return 3  # no text overlay on the fast path
  VIPS_CONCURRENCY=1 "$work/tools/vipsrun" --threads 1 "$task" "$out" "$@"
}
# The lossless quarter turn: one jpegtran process per file, as a shell loop would run it.
run_jpegtran() {
  local task=$1 out=$2; shift 2
  [ "$task" = rotate ] || return 3
  local f
  for f in "$@"; do jpegtran -rotate 90 -outfile "$out/$(basename "$f")" "$f" || return 1; done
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
  "$work/tools/task_floor" reencode --threads 1 --quality 75 "$out" "$@"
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

for task in "${tasks[@]}"; do
  case "$task" in resize | resize-png | reencode | rotate | watermark | crop | trim) ;; *) echo "no task $task" >&2; exit 2 ;; esac
done
single=(imagemagick graphicsmagick vips pillow jpegtran)
columns=(ours1 ours bare imagemagick graphicsmagick vips pillow jpegtran imagemagick_all graphicsmagick_all vips_all pillow_all)
declare -A times
: > "$work/sizes"

folder_for() {
  case "$1" in trim) echo "$work/border" ;; resize-png) echo "$work/png" ;; *) echo "$work/jpeg" ;; esac
}

# One timed whole-process run into a fresh folder; microseconds per file, "-" when the tool has no
# such operation or fails, "x" when its files fail the output check (the reason goes to stderr).
# A single-threaded column runs pinned to one core (its helper threads too). The bytes written per
# file go to $work/sizes.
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
    ours) run_ours "$task" "$out" "${files[@]}" >/dev/null 2>&1 || status=$? ;;
    *) (taskset -cp "$((cores - 1))" $BASHPID >/dev/null && "run_$column" "$task" "$out" "${files[@]}") \
         >/dev/null 2>&1 || status=$? ;;
  esac
  end=$(date +%s%N)
  popd >/dev/null
  if [ $status -ne 0 ] || [ -z "$(ls -A "$out")" ]; then echo "-"; return; fi
  local problem
  if ! problem=$("$PY" "$work/tools/check.py" "$task" "$folder" "$out" 2>&1); then
    echo "$column $task: $problem" >&2
    echo "x"; return
  fi
  echo "$column $task $(( $(du -sb "$out" | cut -f1) / ${#files[@]} ))" >> "$work/sizes"
  echo $(( (end - start) / 1000 / ${#files[@]} ))  # microseconds per file
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
SECONDS=0
for ((rep = 0; rep < reps; rep++)); do
  mapfile -t order < <(alternate "$rep" "${columns[@]}")
  for task in "${tasks[@]}"; do
    for column in "${order[@]}"; do
      times[$column,$task]+="$(time_one "$column" "$task") "
    done
  done
  echo "repetition $((rep + 1)) of $reps done after $SECONDS s" >&2
done

# The median of the times that passed; "x" when every run failed its check, "-" when there is none.
median() {
  local values=() v failed=0
  for v in $1; do
    case "$v" in -) ;; x) failed=1 ;; *) values+=("$v") ;; esac
  done
  if [ ${#values[@]} -eq 0 ]; then [ $failed -eq 1 ] && echo "x" || echo "-"; return; fi
  # shellcheck disable=SC2207
  values=($(printf '%s\n' "${values[@]}" | sort -n))
  echo "${values[$(( ${#values[@]} / 2 ))]}"
}
number() { case "$1" in - | x) return 1 ;; esac; }
ms() { number "$1" && awk -v v="$1" 'BEGIN { printf "%.1f", v / 1000 }' || echo "$1"; }
ratio() { number "$1" && number "$2" && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo "-"; }

echo
echo "Milliseconds per file, medians of $reps alternating runs; $cores cores, load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after; corpus $njpeg JPEGs 3000x2000 q90, $npng PNGs 1600x1200 (resize-png), $nborder bordered JPEGs (trim)"
printf '| %-10s | %8s | %8s | %8s | %11s | %11s | %11s | %11s | %8s | %9s | %9s |\n' task "ours -j1" "ours" "bare jpeg" IM GM vips Pillow jpegtran "-j1/best1" "all/bestN"
printf '|%s|\n' "------------|----------|----------|-----------|-------------|-------------|-------------|-------------|----------|-----------|-----------"
for task in "${tasks[@]}"; do
  declare -A med=()
  for column in "${columns[@]}"; do med[$column]=$(median "${times[$column,$task]}"); done
  best1="-"; bestN="-"
  for tool in "${single[@]}"; do
    v=${med[$tool]}; number "$v" && { [ "$best1" = "-" ] || [ "$v" -lt "$best1" ]; } && best1=$v
    v=${med[${tool}_all]:--}; number "$v" && { [ "$bestN" = "-" ] || [ "$v" -lt "$bestN" ]; } && bestN=$v
  done
  cell() { local one=${med[$1]} all=${med[${1}_all]:-}; if [ -n "$all" ]; then echo "$(ms "$one")/$(ms "$all")"; else ms "$one"; fi; }
  printf '| %-10s | %8s | %8s | %9s | %11s | %11s | %11s | %11s | %8s | %9s | %9s |\n' "$task" \
    "$(ms "${med[ours1]}")" "$(ms "${med[ours]}")" "$(ms "${med[bare]}")" "$(cell imagemagick)" \
    "$(cell graphicsmagick)" "$(cell vips)" "$(cell pillow)" "$(ms "${med[jpegtran]}")" \
    "$(ratio "${med[ours1]}" "$best1")" "$(ratio "${med[ours]}" "$bestN")"
  unset med
done
echo "Peer cells: one process pinned to one core / one process per core. -j1/best1: ours with --jobs 1 (pinned) over the best single-threaded peer; all/bestN: ours at the default --jobs over the best all-cores peer. x: the outputs failed the check (the reason was printed above)."
echo
echo "Kilobytes written per file (the last run that passed its check):"
for task in "${tasks[@]}"; do
  line="  $task:"
  for column in ours1 imagemagick graphicsmagick vips pillow jpegtran; do
    size=$(awk -v c="$column" -v t="$task" '$1 == c && $2 == t { s = $3 } END { if (s != "") printf "%.0f", s / 1024 }' "$work/sizes")
    [ -n "$size" ] && line+=" $column $size"
  done
  echo "$line"
done
