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
tool=tiffcp tool_package=libtiff-tools
source "$here/bench/compare_common.sh"
mkdir -p "$work/jpeg" "$work/tiff" "$work/ours" "$work/tiffcp"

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

i=0
for f in "$work"/tiff/*.tif; do
  name=$(basename "$f" .tif)
  for k in 0 1; do
    case $(((i + k) % 2)) in
      0) timed 0 ours_unscaled tiff "$work/ours" "$f" ;;
      1) timed 1 tiffcp -c zip:2 -r 1 "$f" "$work/tiffcp/$name.tif" ;;
    esac
  done
  i=$((i + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
bytes() { mean_bytes "$work/$1" "$i"; }
echo "TIFF 3000x2000 RGB -> TIFF deflate, predictor 2, one row per strip, $i files, one process per file:"
echo "  tessaly-batch  $(ms $((total[0] / i))) ms per file, $(bytes ours) bytes per file"
echo "  tiffcp         $(ms $((total[1] / i))) ms per file, $(bytes tiffcp) bytes per file"
echo "  tessaly-batch / tiffcp $(ratio "${total[0]}" "${total[1]}")"
echo "  load average before: $load_before, after: $load_after"
