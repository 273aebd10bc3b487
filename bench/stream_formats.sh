#!/usr/bin/env bash
# Times the formats whose files are read and written a strip, a row or a frame at a time against
# the tools users would pick instead, with one worker pinned to one core and with a worker per
# core, taking turns (the order flips every repetition) and printing medians of wall and
# processor time (user + system, children included) and minor page faults:
#
# - tiff: uncompressed 3000 x 2000 RGB TIFFs to deflated TIFF (predictor 2, one row per strip)
#   with the resize tab at 100 %, against libtiff's copier `tiffcp -c zip:2 -r 1`, which writes
#   the same layout with the same encoder: every output is compared byte for byte.
# - gif-turn, gif-resize: 1500 x 1000 GIFs of 256 colours (a photo quantised by Pillow, dithered)
#   turned 90 degrees clockwise and halved, against Pillow (one process over its share of the
#   files), ImageMagick and libvips (one process per file). The script says for each output
#   whether its pixels are the exact turn of the source, and for the resize how far each is
#   from the exact 2 x 2 average (PSNR): every tool there makes an adaptive palette of its own.
#
#   bash bench/stream_formats.sh [--reps N] [--files N] [--tasks tiff,gif-turn,gif-resize] [BUILD_DIR]
#
# The peers are installed from Debian's packages for this comparison only.
set -euo pipefail
reps=5
nfiles=16
build=build
tasks=(tiff gif-turn gif-resize)
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift ;;
    --files) nfiles=$2; shift ;;
    --tasks) IFS=, read -r -a tasks <<< "$2"; shift ;;
    *) build=$1 ;;
  esac
  shift
done
source "$(dirname "$0")/bench_lib.sh"
find_runner "$build"

need=()
command -v tiffcp >/dev/null || need+=(libtiff-tools)
command -v convert-im6.q16 >/dev/null || need+=(imagemagick)
command -v vips >/dev/null || need+=(libvips-tools)
command -v taskset >/dev/null || need+=(util-linux)
[ -x /usr/bin/time ] || need+=(time)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || need+=(python3-pil)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi
PY=/usr/bin/python3
IM=$(command -v convert-im6.q16)
cores=$(nproc)
core=$((cores - 1))
base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
work=$(mktemp -d "$base/tessaly-stream-XXXXXX")
trap 'rm -rf "$work"' EXIT
: > "$work/empty.dat"
mkdir -p "$work/jpeg" "$work/tiff" "$work/gif"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

"$PY" "$here/bench/photo_corpus.py" "$work" "$nfiles" >/dev/null
"$PY" - "$work" <<'PY'
import glob, os, sys
from PIL import Image
work = sys.argv[1]
for path in sorted(glob.glob(work + "/jpeg/*.jpg")):
    name = os.path.splitext(os.path.basename(path))[0]
    picture = Image.open(path).convert("RGB")
    picture.save(f"{work}/tiff/{name}.tif")
    small = picture.resize((1500, 1000), Image.BOX)
    small.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.FLOYDSTEINBERG).save(f"{work}/gif/{name}.gif")
PY

# The Python peer: Pillow over the files given, as its users write it.
cat > "$work/pillow.py" <<'PY'
import os, sys
from PIL import Image
task, out = sys.argv[1], sys.argv[2]
for path in sys.argv[3:]:
    picture = Image.open(path)
    if task == "gif-turn":
        result = picture.transpose(Image.Transpose.ROTATE_270)  # keeps the palette
    else:  # the 2 x 2 average, then an adaptive palette, dithered
        result = picture.convert("RGB").reduce(2).quantize(256, dither=Image.Dither.FLOYDSTEINBERG)
    result.save(os.path.join(out, os.path.basename(path)))
PY

# Runs "$@" and appends "wall cpu faults" (seconds, seconds, count) to the file $1.
measure() {
  local into=$1; shift
  /usr/bin/time -f "%e %U %S %R" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$work/time" >> "$into"
}

# The command of column $1 for task $2 at $3 workers ("1": pinned to one core), output folder $4.
column_command() {
  local column=$1 task=$2 jobs=$3 out=$4 folder ext
  case "$task" in tiff) folder=tiff ext=tif ;; *) folder=gif ext=gif ;; esac
  local files=("$work/$folder"/*."$ext")
  local pin=(); [ "$jobs" = 1 ] && pin=(taskset -c "$core")
  local per=$(( (${#files[@]} + jobs - 1) / jobs ))
  case "$column:$task" in
    ours:tiff)
      echo "${pin[*]} $ours --quiet --settings $work/empty.dat --tab resize --set UsePercent=1" \
        "--set ZoomPercent=100 --set ZoomWidth=1 --set ZoomHeight=1 --format tif --jobs $jobs --out $out ${files[*]}" ;;
    ours:gif-turn)
      echo "${pin[*]} $ours --quiet --settings $work/empty.dat --tab rotate --set RotateIndex=1 --set RotateAuto=1" \
        "--jobs $jobs --out $out ${files[*]}" ;;
    ours:gif-resize)
      echo "${pin[*]} $ours --quiet --settings $work/empty.dat --tab resize --set UsePercent=1" \
        "--set ZoomPercent=50 --set ZoomWidth=1 --set ZoomHeight=1 --jobs $jobs --out $out ${files[*]}" ;;
    tiffcp:tiff)
      echo "${pin[*]} xargs -P $jobs -I{} sh -c 'tiffcp -c zip:2 -r 1 {} $out/\$(basename {})' <<< \"$(printf '%s\n' "${files[@]}")\"" ;;
    pillow:*)
      echo "${pin[*]} xargs -P $jobs -n $per $PY $work/pillow.py $task $out <<< \"$(printf '%s\n' "${files[@]}")\"" ;;
    im:gif-turn)
      echo "${pin[*]} xargs -P $jobs -I{} sh -c '$IM {} -rotate 90 $out/\$(basename {})' <<< \"$(printf '%s\n' "${files[@]}")\"" ;;
    im:gif-resize)
      echo "${pin[*]} xargs -P $jobs -I{} sh -c '$IM {} -scale 50% $out/\$(basename {})' <<< \"$(printf '%s\n' "${files[@]}")\"" ;;
    vips:gif-turn)
      echo "${pin[*]} xargs -P $jobs -I{} sh -c 'vips rot {} $out/\$(basename {}) d90' <<< \"$(printf '%s\n' "${files[@]}")\"" ;;
    vips:gif-resize)
      echo "${pin[*]} xargs -P $jobs -I{} sh -c 'vips shrink {} $out/\$(basename {}) 2 2' <<< \"$(printf '%s\n' "${files[@]}")\"" ;;
  esac
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Prints, for each output folder of a GIF task, whether its pixels are the exact turn (gif-turn)
# or its PSNR against the exact 2 x 2 average (gif-resize), and whether they equal ours.
check_gif() {
  "$PY" - "$1" "$work/gif" "$work/out" "${@:2}" <<'PY'
import glob, math, os, sys
from PIL import Image
task, sources, out, columns = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
def pixels(image):
    return image.convert("RGBA").tobytes()
ours = {}
for column in columns:
    exact, same, squared, count = 0, 0, 0.0, 0
    for path in sorted(glob.glob(sources + "/*.gif")):
        name = os.path.basename(path)
        got = Image.open(os.path.join(out, column, name))
        source = Image.open(path).convert("RGB")
        if task == "gif-turn":
            want = source.transpose(Image.Transpose.ROTATE_270)
            exact += got.convert("RGB").tobytes() == want.tobytes()
        else:
            want = source.reduce(2).tobytes()
            mine = got.convert("RGB").tobytes()
            if len(mine) == len(want):
                squared += sum((a - b) ** 2 for a, b in zip(mine[::7], want[::7]))
                count += len(want[::7])
        if column == "ours":
            ours[name] = pixels(got)
        same += ours.get(name) == pixels(got)
    files = len(glob.glob(sources + "/*.gif"))
    if task == "gif-turn":
        print(f"  {column:7} exact turn of the source: {exact}/{files}, the same pixels as ours: {same}/{files}")
    else:
        psnr = 10 * math.log10(255 ** 2 / (squared / count)) if count and squared else float("inf")
        print(f"  {column:7} PSNR against the exact 2 x 2 average: {psnr:.2f} dB, the same pixels as ours: {same}/{files}")
PY
}

for task in "${tasks[@]}"; do
  case "$task" in
    tiff) columns=(ours tiffcp) ;;
    gif-turn | gif-resize) columns=(ours pillow im vips) ;;
    *) echo "unknown task $task" >&2; exit 2 ;;
  esac
  for jobs in 1 "$cores"; do
    for column in "${columns[@]}"; do : > "$work/times.$column"; done
    for ((rep = 0; rep < reps; rep++)); do
      while read -r column; do
        rm -rf "$work/out/$column"; mkdir -p "$work/out/$column"
        measure "$work/times.$column" bash -c "$(column_command "$column" "$task" "$jobs" "$work/out/$column")"
      done < <(alternate "$rep" "${columns[@]}")
    done
    label=$([ "$jobs" = 1 ] && echo "one worker pinned" || echo "$jobs workers")
    echo "$task, $nfiles files, $label, medians of $reps (wall s, cpu s, minor faults):"
    for column in "${columns[@]}"; do
      wall=$(cut -d' ' -f1 "$work/times.$column" | median)
      cpu=$(cut -d' ' -f2 "$work/times.$column" | median)
      faults=$(cut -d' ' -f3 "$work/times.$column" | median)
      echo "$column $wall $cpu $faults" >> "$work/medians.$task.$jobs"
      printf '  %-7s wall %7.3f  cpu %7.3f  faults %8d\n' "$column" "$wall" "$cpu" "$faults"
    done
    read -r _ ow oc _ < <(grep '^ours ' "$work/medians.$task.$jobs")
    grep -v '^ours ' "$work/medians.$task.$jobs" | while read -r column w c _; do
      awk -v n="$column" -v ow="$ow" -v oc="$oc" -v w="$w" -v c="$c" \
        'BEGIN { printf "  ours / %-7s wall %.2f  cpu %.2f\n", n, ow / w, oc / c }'
    done
  done
  if [ "$task" = tiff ]; then
    differ=0
    for f in "$work"/out/ours/*.tif; do cmp -s "$f" "$work/out/tiffcp/$(basename "$f")" || differ=$((differ + 1)); done
    echo "  outputs differing from tiffcp's: $differ"
  else
    check_gif "$task" "${columns[@]}"
  fi
done
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
