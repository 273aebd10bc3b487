#!/bin/bash
# Converting photo JPEGs to WebP: tessaly-batch (the resize tab at 100 %, output format WebP) against
# cwebp at the same quality and method (4, both programs' default), one file per process, both
# over the same files into fresh folders, taking turns file by file. Prints milliseconds per file.
#
#   bench/webp_compare.sh [--files N] [--quality Q] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
files=100
quality=90
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --quality) quality="$2"; shift 2 ;;
    *) break ;;
  esac
done
build="${1:-build}"
runner="$build/tessaly-batch"
[[ -x "$runner" ]] || { echo "no $runner (build first)" >&2; exit 2; }
command -v cwebp >/dev/null || { echo "cwebp is missing (package webp)" >&2; exit 2; }
PY=/usr/bin/python3
"$PY" -c 'import PIL' 2>/dev/null || { echo "Pillow is missing (package python3-pil)" >&2; exit 2; }

# A memory file system where there is one: the runner flushes its results to disk at the end of a
# run, which cwebp never does, and a disk's flush would drown the encoders' difference.
base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
work=$(mktemp -d "$base/tessaly-webp-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/ours" "$work/cwebp"
: >"$work/empty.dat"  # no settings: the design values

# Photo-like JPEGs of 3000 x 2000 at quality 90, each a different window of one base.
"$PY" "$here/bench/photo_corpus.py" "$work" "$files"

now() { date +%s%N; }
ours=0
theirs=0
i=0
for f in "$work"/jpeg/*.jpg; do
  name=$(basename "$f" .jpg)
  run_ours() {
    local start end
    start=$(now)
    "$runner" --quiet --settings "$work/empty.dat" --tab resize --set UsePercent=1 \
      --set ZoomPercent=100 --set ZoomWidth=1 --set ZoomHeight=1 --format webp --quality "$quality" --jobs 1 --out "$work/ours" "$f" \
      >/dev/null 2>&1 || { echo "tessaly-batch failed on $f" >&2; exit 1; }
    end=$(now)
    ours=$((ours + end - start))
  }
  run_cwebp() {
    local start end
    start=$(now)
    cwebp -quiet -q "$quality" -m 4 "$f" -o "$work/cwebp/$name.webp" || { echo "cwebp failed" >&2; exit 1; }
    end=$(now)
    theirs=$((theirs + end - start))
  }
  if ((i % 2 == 0)); then run_ours; run_cwebp; else run_cwebp; run_ours; fi
  i=$((i + 1))
done
[[ -f "$work/ours/p000.webp" ]] || { echo "tessaly-batch wrote no WebP" >&2; exit 1; }
ms() { printf '%d.%01d' $(($1 / 1000000)) $((($1 / 100000) % 10)); }
ours_sizes=$(du -cb "$work"/ours/*.webp | tail -1 | cut -f1)
cwebp_sizes=$(du -cb "$work"/cwebp/*.webp | tail -1 | cut -f1)
echo "JPEG 3000x2000 -> WebP quality $quality method 4, $i files, one process per file:"
echo "  tessaly-batch $(ms $((ours / i))) ms per file, $((ours_sizes / i)) bytes per file"
echo "  cwebp         $(ms $((theirs / i))) ms per file, $((cwebp_sizes / i)) bytes per file"
