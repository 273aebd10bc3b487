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
tool=cwebp tool_package=webp
source "$here/bench/compare_common.sh"
mkdir -p "$work/jpeg" "$work/ours" "$work/cwebp" "$work/cwebp-mt"

# Photo-like JPEGs of 3000 x 2000 at quality 90, each a different window of one base.
"$PY" "$here/bench/photo_corpus.py" "$work" "$files"

i=0
for f in "$work"/jpeg/*.jpg; do
  name=$(basename "$f" .jpg)
  for k in 0 1 2; do
    case $(((i + k) % 3)) in
      0) timed 0 ours_unscaled webp "$work/ours" "$f" --quality "$quality" ;;
      1) timed 1 cwebp -quiet -q "$quality" -m 4 "$f" -o "$work/cwebp/$name.webp" ;;
      2) timed 2 cwebp -quiet -mt -q "$quality" -m 4 "$f" -o "$work/cwebp-mt/$name.webp" ;;
    esac
  done
  i=$((i + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
[[ -f "$work/ours/p000.webp" ]] || { echo "tessaly-batch wrote no WebP" >&2; exit 1; }
for f in "$work"/cwebp/*.webp; do
  name=$(basename "$f")
  cmp -s "$f" "$work/ours/$name" || echo "note: $name differs between tessaly-batch and cwebp" >&2
  cmp -s "$f" "$work/cwebp-mt/$name" || echo "note: $name differs between cwebp and cwebp -mt" >&2
done
bytes() { mean_bytes "$work/$1" "$i"; }
echo "JPEG 3000x2000 -> WebP quality $quality method 4, $i files, one process per file:"
echo "  tessaly-batch  $(ms $((total[0] / i))) ms per file, $(bytes ours) bytes per file"
echo "  cwebp          $(ms $((total[1] / i))) ms per file, $(bytes cwebp) bytes per file"
echo "  cwebp -mt      $(ms $((total[2] / i))) ms per file, $(bytes cwebp-mt) bytes per file"
echo "  tessaly-batch / cwebp $(ratio "${total[0]}" "${total[1]}"), / cwebp -mt $(ratio "${total[0]}" "${total[2]}")"
echo "  load average before: $load_before, after: $load_after"
