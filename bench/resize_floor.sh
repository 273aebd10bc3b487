#!/usr/bin/env bash
# Times a 50 % JPEG resize of tessaly-batch with one worker (pinned to one core) against its own
# floor — one process doing a full libjpeg-turbo decode, an exact 2 × 2 box and an encode, the
# least work that gives the exact average — and, with shrink-on-load, against libvips in one
# process with its shrink-on-load. Every column writes 4:2:0 files of quality 90 with standard
# Huffman tables; the sizes of the outputs are checked before a time counts.
#   bash bench/resize_floor.sh [--reps N] [--files N] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
reps=5
nfiles=16
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift ;;
    --files) nfiles=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
build=${build:-build}
ours="$(cd "$build" && pwd)/tessaly-batch"
[ -x "$ours" ] || { echo "no $ours; build the target tessaly-batch first" >&2; exit 2; }
pkg-config --exists vips || { echo "libvips-dev is needed (bench/compare_tools.sh installs it)" >&2; exit 2; }
core=$(( $(nproc) - 1 ))

work=$(mktemp -d /tmp/tessaly-floor-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/out"

/usr/bin/python3 bench/photo_corpus.py "$work" "$nfiles"

cat > "$work/floor.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>
/* Full decode, exact 2 x 2 box (rounded), encode at quality 90: one process over all files. */
int main(int argc, char** argv) {
  const char* out = argv[1];
  for (int i = 2; i < argc; ++i) {
    FILE* in = fopen(argv[i], "rb");
    if (!in) return 1;
    struct jpeg_decompress_struct d; struct jpeg_compress_struct c; struct jpeg_error_mgr e1, e2;
    d.err = jpeg_std_error(&e1); jpeg_create_decompress(&d); jpeg_stdio_src(&d, in);
    jpeg_read_header(&d, TRUE); d.out_color_space = JCS_EXT_BGR; jpeg_start_decompress(&d);
    const size_t w = d.output_width, h = d.output_height, stride = w * 3;
    unsigned char* pixels = malloc(stride * h);
    while (d.output_scanline < h) {
      JSAMPROW rows[16]; int n = 0;
      for (; n < 16 && d.output_scanline + n < h; ++n) rows[n] = pixels + stride * (d.output_scanline + n);
      jpeg_read_scanlines(&d, rows, n);
    }
    jpeg_finish_decompress(&d); fclose(in);
    const size_t tw = w / 2, th = h / 2, tstride = tw * 3;
    unsigned char* small = malloc(tstride * th);
    for (size_t y = 0; y < th; ++y) {
      const unsigned char* a = pixels + stride * 2 * y; const unsigned char* b = a + stride;
      unsigned char* o = small + tstride * y;
      for (size_t x = 0; x < tw; ++x)
        for (int k = 0; k < 3; ++k)
          o[3 * x + k] = (unsigned char)((a[6 * x + k] + a[6 * x + 3 + k] + b[6 * x + k] + b[6 * x + 3 + k] + 2) >> 2);
    }
    const char* name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
    char path[4096]; snprintf(path, sizeof path, "%s/%s", out, name);
    FILE* o = fopen(path, "wb"); if (!o) return 1;
    c.err = jpeg_std_error(&e2); jpeg_create_compress(&c); jpeg_stdio_dest(&c, o);
    c.image_width = (JDIMENSION)tw; c.image_height = (JDIMENSION)th; c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR; jpeg_set_defaults(&c); jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = small + tstride * c.next_scanline; jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c); fclose(o); jpeg_destroy_compress(&c); jpeg_destroy_decompress(&d);
    free(pixels); free(small);
  }
  return 0;
}
C
cc -O2 -o "$work/floor" "$work/floor.c" -ljpeg

cat > "$work/vips.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <vips/vips.h>
/* libvips in one process, one thread: shrink-on-load to half, sequential access. */
int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  for (int i = 2; i < argc; ++i) {
    const char* name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
    char path[4096]; snprintf(path, sizeof path, "%s/%s", argv[1], name);
    VipsImage* in = vips_image_new_from_file(argv[i], "shrink", 2, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!in || vips_jpegsave(in, path, "Q", 90, "optimize_coding", FALSE, "interlace", FALSE,
                             "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, NULL)) return 1;
    g_object_unref(in);
  }
  vips_shutdown();
  return 0;
}
C
cc -O2 -o "$work/vips" "$work/vips.c" $(pkg-config --cflags --libs vips)

printf '[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=1\nZoomHeight=1\nCanvasUse=0\n' > "$work/settings.dat"
run() {
  case "$1" in
    exact) "$ours" --settings "$work/settings.dat" --tab resize --quiet --jobs 1 --out "$work/out" "$work"/jpeg/*.jpg ;;
    shrink) "$ours" --settings "$work/settings.dat" --tab resize --quiet --jobs 1 --shrink-on-load --out "$work/out" "$work"/jpeg/*.jpg ;;
    floor) "$work/floor" "$work/out" "$work"/jpeg/*.jpg ;;
    vips) "$work/vips" "$work/out" "$work"/jpeg/*.jpg ;;
  esac
}
columns=(exact floor vips)
"$ours" --help | grep -q -- --shrink-on-load && columns+=(shrink)
declare -A times
for ((rep = 0; rep < reps; rep++)); do
  order=("${columns[@]}")
  if [ $((rep % 2)) -eq 1 ]; then
    order=(); for ((k = ${#columns[@]} - 1; k >= 0; k--)); do order+=("${columns[k]}"); done
  fi
  for column in "${order[@]}"; do
    rm -rf "$work/out"; mkdir "$work/out"
    start=$(date +%s%N)
    (taskset -cp "$core" $BASHPID >/dev/null && run "$column") >/dev/null 2>&1 || { echo "$column failed" >&2; exit 1; }
    end=$(date +%s%N)
    for f in "$work"/out/*.jpg; do
      size=$(/usr/bin/python3 -c 'import sys; from PIL import Image; print("%dx%d" % Image.open(sys.argv[1]).size)' "$f")
      [ "$size" = 1500x1000 ] || { echo "$column wrote $f of $size" >&2; exit 1; }
    done
    times[$column]+="$(( (end - start) / 1000 / nfiles )) "
  done
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A med
for column in "${columns[@]}"; do med[$column]=$(median "${times[$column]}"); done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "Resize 50 %, ms per file (median of $reps), $nfiles JPEGs 3000x2000 q90, one worker pinned to core $core:"
for column in "${columns[@]}"; do
  awk -v c="$column" -v v="${med[$column]}" 'BEGIN { printf "  %-7s %7.1f\n", c, v / 1000 }'
done
echo "  exact / floor:  $(ratio "${med[exact]}" "${med[floor]}")"
[ -n "${med[shrink]:-}" ] && echo "  shrink / vips:  $(ratio "${med[shrink]}" "${med[vips]}")"
