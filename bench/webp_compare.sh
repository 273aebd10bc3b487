#!/bin/bash
# Converting photo JPEGs to WebP: tessaly-batch (the resize tab at 100 %, output format WebP) against
# cwebp at the same quality and method (4, both programs' default), one file per process, all
# over the same files into fresh folders, taking turns file by file (the order turns too).
# tessaly-batch lets the encoder use a second thread for its analysis and filtering; cwebp does
# so with -mt, so cwebp runs both ways: plain (one thread) and with -mt (the same encoder
# settings as ours). The three write the same bytes, which is checked. Prints milliseconds per
# file, the ratios, and the load average before and after.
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
mkdir -p "$work/cwebp-mt"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
total=(0 0 0)
# Runs program `1` (0 ours, 1 cwebp, 2 cwebp -mt) on file $2 named $3, adding its time.
run() {
  local start end
  start=$(now)
  case "$1" in
    0) "$runner" --quiet --settings "$work/empty.dat" --tab resize --set UsePercent=1 \
         --set ZoomPercent=100 --set ZoomWidth=1 --set ZoomHeight=1 --format webp \
         --quality "$quality" --jobs 1 --out "$work/ours" "$2" >/dev/null 2>&1 ||
         { echo "tessaly-batch failed on $2" >&2; exit 1; } ;;
    1) cwebp -quiet -q "$quality" -m 4 "$2" -o "$work/cwebp/$3.webp" || { echo "cwebp failed" >&2; exit 1; } ;;
    2) cwebp -quiet -mt -q "$quality" -m 4 "$2" -o "$work/cwebp-mt/$3.webp" ||
         { echo "cwebp -mt failed" >&2; exit 1; } ;;
  esac
  end=$(now)
  total[$1]=$((total[$1] + end - start))
}
i=0
for f in "$work"/jpeg/*.jpg; do
  name=$(basename "$f" .jpg)
  for k in 0 1 2; do run $(((i + k) % 3)) "$f" "$name"; done
  i=$((i + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
[[ -f "$work/ours/p000.webp" ]] || { echo "tessaly-batch wrote no WebP" >&2; exit 1; }
for f in "$work"/cwebp/*.webp; do
  name=$(basename "$f")
  cmp -s "$f" "$work/ours/$name" || echo "note: $name differs between tessaly-batch and cwebp" >&2
  cmp -s "$f" "$work/cwebp-mt/$name" || echo "note: $name differs between cwebp and cwebp -mt" >&2
done
ms() { printf '%d.%01d' $(($1 / 1000000)) $((($1 / 100000) % 10)); }
ratio() { printf '%d.%03d' $(($1 * 1000 / $2 / 1000)) $((($1 * 1000 / $2) % 1000)); }
bytes() { echo $(($(du -cb "$work/$1"/*.webp | tail -1 | cut -f1) / i)); }
echo "JPEG 3000x2000 -> WebP quality $quality method 4, $i files, one process per file:"
echo "  tessaly-batch  $(ms $((total[0] / i))) ms per file, $(bytes ours) bytes per file"
echo "  cwebp          $(ms $((total[1] / i))) ms per file, $(bytes cwebp) bytes per file"
echo "  cwebp -mt      $(ms $((total[2] / i))) ms per file, $(bytes cwebp-mt) bytes per file"
echo "  tessaly-batch / cwebp $(ratio "${total[0]}" "${total[1]}"), / cwebp -mt $(ratio "${total[0]}" "${total[2]}")"
echo "  load average before: $load_before, after: $load_after"
