#!/bin/bash
# Converting uncompressed RGB TIFFs to deflated TIFFs: tessaly-batch (the resize tab at 100 %,
# output format TIFF: deflate with the horizontal predictor, one row per strip) against libtiff's
# own copier `tiffcp -c zip:2 -r 1`, which writes the same layout; one file per process, both over
# the same files, taking turns file by file. Prints milliseconds and bytes per file and the ratio.
#
#   bench/tiff_compare.sh [--files N] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
files=20
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    *) break ;;
  esac
done
build="${1:-build}"
runner="$build/tessaly-batch"
[[ -x "$runner" ]] || { echo "no $runner (build first)" >&2; exit 2; }
command -v tiffcp >/dev/null || { echo "tiffcp is missing (package libtiff-tools)" >&2; exit 2; }
PY=/usr/bin/python3
"$PY" -c 'import PIL' 2>/dev/null || { echo "Pillow is missing (package python3-pil)" >&2; exit 2; }

# On a memory file system where there is one: the runner flushes its results, tiffcp does not.
base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
work=$(mktemp -d "$base/tessaly-tiff-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/tiff" "$work/ours" "$work/tiffcp"
: >"$work/empty.dat"  # no settings: the design values

# The photo corpus's 3000 x 2000 pictures, stored as uncompressed TIFF.
"$PY" "$here/bench/photo_corpus.py" "$work" "$files"
"$PY" - "$work" <<'PY'
import glob, os, sys
from PIL import Image
work = sys.argv[1]
for path in sorted(glob.glob(work + "/jpeg/*.jpg")):
    name = os.path.splitext(os.path.basename(path))[0]
    Image.open(path).save(f"{work}/tiff/{name}.tif")
    os.remove(path)
PY

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
now() { date +%s%N; }
total=(0 0)
run() {
  local start end
  start=$(now)
  if [[ $1 == 0 ]]; then
    "$runner" --quiet --settings "$work/empty.dat" --tab resize --set UsePercent=1 \
      --set ZoomPercent=100 --set ZoomWidth=1 --set ZoomHeight=1 --format tiff --jobs 1 \
      --out "$work/ours" "$2" >/dev/null 2>&1 || { echo "tessaly-batch failed on $2" >&2; exit 1; }
  else
    tiffcp -c zip:2 -r 1 "$2" "$work/tiffcp/$3.tif" || { echo "tiffcp failed" >&2; exit 1; }
  fi
  end=$(now)
  total[$1]=$((total[$1] + end - start))
}
i=0
for f in "$work"/tiff/*.tif; do
  name=$(basename "$f" .tif)
  for k in 0 1; do run $(((i + k) % 2)) "$f" "$name"; done
  i=$((i + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
ms() { printf '%d.%01d' $(($1 / 1000000)) $((($1 / 100000) % 10)); }
ratio() { printf '%d.%03d' $(($1 * 1000 / $2 / 1000)) $((($1 * 1000 / $2) % 1000)); }
bytes() { echo $(($(du -cb "$work/$1"/*.tif | tail -1 | cut -f1) / i)); }
echo "TIFF 3000x2000 RGB -> TIFF deflate, predictor 2, one row per strip, $i files, one process per file:"
echo "  tessaly-batch  $(ms $((total[0] / i))) ms per file, $(bytes ours) bytes per file"
echo "  tiffcp         $(ms $((total[1] / i))) ms per file, $(bytes tiffcp) bytes per file"
echo "  tessaly-batch / tiffcp $(ratio "${total[0]}" "${total[1]}")"
echo "  load average before: $load_before, after: $load_after"
