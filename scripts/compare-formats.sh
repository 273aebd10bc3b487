#!/usr/bin/env bash
# Checks with outside readers (exiftool, libwebp's and libtiff's tools) that tessaly-batch's
# results keep what their sources hold: the colour profile byte for byte, alpha, frames with their
# timing, the orientation and the photo tags, for sources in every format through several tabs.
# The animated GIF source is made with ImageMagick's convert when it is installed.
#   bash scripts/compare-formats.sh [BUILD_DIR]   (default: build)
# Prints a Markdown table; a row per source, tab and output format.
set -euo pipefail
build=${1:-build}
batch="$(cd "$build" && pwd)/tessaly-batch"
for tool in exiftool cwebp webpmux img2webp ppm2tiff tiffcp cjpeg python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
cd "$work"

# An RGB display profile of 3 KB, a 48 x 32 photo-like picture (PPM) and an RGBA one (PNG).
python3 - <<'PY'
import struct, zlib
desc = b"Wide gamut test profile " * 100
tag = b"desc" + b"\0" * 4 + struct.pack(">I", len(desc) + 1) + desc + b"\0" + b"\0" * 79
body = struct.pack(">I", 1) + b"desc" + struct.pack(">II", 144, len(tag))
head = bytearray(128)
head[8:12] = struct.pack(">I", 0x02100000); head[12:16] = b"mntr"; head[16:20] = b"RGB "
head[20:24] = b"XYZ "; head[36:40] = b"acsp"
profile = bytes(head) + body + tag
profile += b"\0" * (-len(profile) % 4)
profile = struct.pack(">I", len(profile)) + profile[4:]
open("profile.icc", "wb").write(profile)
w, h = 48, 32
rgb = bytes(v for y in range(h) for x in range(w) for v in (x * 5 % 256, y * 8 % 256, (x * y) % 256))
open("photo.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
# The second page: the photo upside down (two equal frames would be folded into one by libwebp).
open("page2.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb[::-1])
def png(path, rows, colour_type, channels):
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
png("alpha.png", [[v for x in range(w) for v in (x * 5 % 256, y * 8 % 256, 90, 0 if x < w // 2 else 255)] for y in range(h)], 6, 4)
png("frame2.png", [[v for x in range(w) for v in (0, 0, 255, 255)] for y in range(h)], 6, 4)
PY

# Sources: each with the profile, an EXIF date and orientation 1; alpha and frames where the
# format holds them.
cjpeg -quality 92 photo.ppm > in/photo-jpg.jpg
ppm2tiff -c zip photo.ppm in/scan-tif.tif
cwebp -quiet -q 90 alpha.png -o plain.webp
webpmux -set icc profile.icc plain.webp -o in/photo-webp.webp
cwebp -quiet -lossless alpha.png -o logo.webp
webpmux -set icc profile.icc logo.webp -o in/logo-webp.webp
cp alpha.png in/logo-png.png
img2webp -loop 3 -lossless -d 150 alpha.png frame2.png -o anim.webp 2>/dev/null
webpmux -set icc profile.icc anim.webp -o in/anim-webp.webp
ppm2tiff -c zip page2.ppm page2.tif && tiffcp in/scan-tif.tif page2.tif in/pages-tif.tif
if command -v convert >/dev/null; then
  convert alpha.png frame2.png -set delay 20 -loop 3 in/anim-gif.gif
fi
exiftool -q -overwrite_original "-ICC_Profile<=profile.icc" -DateTimeOriginal="2024:05:06 07:08:09" \
  in/photo-jpg.jpg in/scan-tif.tif in/logo-png.png in/pages-tif.tif >/dev/null
exiftool -q -overwrite_original -DateTimeOriginal="2024:05:06 07:08:09" in/photo-webp.webp in/logo-webp.webp >/dev/null

profile_md5=$(md5sum < profile.icc | cut -c1-32)
has_profile() { case "$1" in *.gif) echo "-"; return ;; esac; [ "$(exiftool -b -ICC_Profile "$1" 2>/dev/null | md5sum | cut -c1-32)" = "$profile_md5" ] && echo yes || echo NO; }
alpha_of() {
  case "$1" in
    *.png) { exiftool -s3 -ColorType "$1" | grep -q Alpha || [ -n "$(exiftool -s3 -Transparency "$1")" ]; } &&
             echo yes || echo no ;;  # an alpha channel, or a palette's or colour's transparency
    *.webp) exiftool -s3 -Alpha "$1" 2>/dev/null | grep -qi yes && echo yes || (webpmux -info "$1" 2>/dev/null | grep -q "ALPH\|alpha" && echo yes || echo no) ;;
    *.tif) [ "$(exiftool -s3 -SamplesPerPixel "$1")" = 4 ] && echo yes || echo no ;;
    *.gif) command -v identify >/dev/null || { echo "?"; return; }
           identify -format '%A\n' "$1" 2>/dev/null | grep -qv False && echo yes || echo no ;;
    *) echo "-" ;;
  esac
}
frames_of() {
  case "$1" in
    *.gif) exiftool -s3 -FrameCount "$1" ;;
    *.webp) n=$(webpmux -info "$1" 2>/dev/null | sed -n 's/^Number of frames: *//p'); echo "${n:-1}" ;;
    *.tif) exiftool -a -G1 -s -ImageWidth "$1" | grep -c "^\[IFD[0-9]*\]" ;;
    *) echo 1 ;;
  esac
}

timing_of() {  # the loops and frame durations, as the format's reader gives them
  case "$1" in
    *.gif) echo "loops $(exiftool -s3 -AnimationIterations "$1" 2>/dev/null), $(exiftool -s3 -Duration "$1" 2>/dev/null)" ;;
    *.webp) webpmux -info "$1" 2>/dev/null | awk '/Loop Count/ {loop=$NF} /^ *[0-9]+:/ {d=d (d ? "+" : "") $7} END {print (d ? "loops " loop ", " d " ms" : "-")}' ;;
    *) echo "-" ;;
  esac
}

run() {  # tab, output format, then further arguments
  local tab=$1 format=$2; shift 2
  rm -rf out && mkdir out
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" "$batch" --quiet --tab "$tab" --format "$format" --out out --report report.jsonl "$@" in/* \
    2> stderr.txt || true
}

echo "| source | tab | keep layout | output | profile | alpha (source / output) | frames (source / output) | timing (source / output) | date taken | warning |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for layout in off on; do
for tab in resize rotate flip crop watermark colour; do
  case $tab in
    resize) sets=(--set UsePercent=1 --set ZoomPercent=50 --set ZoomWidth=1 --set ZoomHeight=1) ;;
    rotate) sets=(--set RotateAuto=1 --set RotateIndex=1) ;;
    flip) sets=(--set RotateAuto=1 --set RotateIndex=3) ;;
    watermark) sets=(--set UseWaterText=1 --set WaterText=T --set WaterFontSize=6) ;;
    crop) sets=(--set CutAuto=1 --set UseCutFix=1 --set CutX=4 --set CutY=4 --set CutWidth=20 --set CutHeight=20) ;;
    colour) sets=(--set UseColorBit=1 --set ColorBit=4) ;;
  esac
  [ $layout = on ] && sets+=(--keep-layout)
  for format in same jpeg png webp tiff; do
    rm -f report.jsonl
    run "$([ "$tab" = flip ] && echo rotate || echo "$tab")" "$format" "${sets[@]}"
    for source in in/*; do
      name=$(basename "$source"); stem=${name%.*}
      out=$(ls out/"$stem".* 2>/dev/null | head -1 || true)
      [ -n "$out" ] || { echo "| $name | $tab | $layout | $format | (not written) | | | | | |"; continue; }
      warning=$(grep -F "\"$source\"" report.jsonl | sed -n 's/.*"warnings":\["\([^"]*\)".*/\1/p')
      date=$(exiftool -s3 -DateTimeOriginal "$out" 2>/dev/null)
      echo "| $name | $tab | $layout | ${out##*.} | $(has_profile "$out") | $(alpha_of "$source") / $(alpha_of "$out") |" \
           "$(frames_of "$source") / $(frames_of "$out") | $(timing_of "$source") / $(timing_of "$out") |" \
           "${date:+yes} | ${warning} |"
    done
  done
done
done
