#!/usr/bin/env bash
# Checks with outside readers (ImageMagick's identify, the files' own headers) that tessaly-batch
# keeps a source's depth and layout with "keep layout" on: 16-bit PNG and TIFF stay 16-bit, palette
# PNG, BMP and TIFF stay palette pictures, grey JPEGs stay grey and JPEGs keep their chroma
# subsampling; and that with it off every result is written as it always was.
#   bash scripts/compare-layout.sh [BUILD_DIR]   (default: build)
# Prints a Markdown table: a row per source and tab, what the source stores and what the results
# with the option off and on store.
set -euo pipefail
build=${1:-build}
batch="$(cd "$build" && pwd)/tessaly-batch"
for tool in convert identify od; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
cd "$work"

# Sources of 48 x 32 pixels.
convert -size 48x32 gradient:'#1234ff-#ab12cc' -depth 16 PNG48:in/deep-png.png
convert -size 48x32 gradient:'#1234ff-#ab12cc' -alpha set -channel A -evaluate set 60% +channel \
  -depth 16 PNG64:in/deepalpha-png.png
convert -size 48x32 gradient:'#1234ff-#ab12cc' -depth 16 -compress zip in/deep-tif.tif
convert -size 48x32 gradient:white-black -colorspace Gray -depth 16 PNG:in/deepgrey-png.png
convert -size 48x32 xc:'#1e90ff' -fill '#c81e28' -draw 'rectangle 8,8 30,20' PNG8:in/logo-png.png
convert in/logo-png.png -type Palette BMP3:in/logo-bmp.bmp
convert in/logo-png.png -type Palette -compress zip in/logo-tif.tif
convert -size 48x32 gradient:white-black -colorspace Gray -quality 90 in/grey-jpg.jpg
convert -size 48x32 gradient:'#1234ff-#ab12cc' -sampling-factor 1x1 -quality 90 in/s444-jpg.jpg
convert -size 48x32 gradient:'#1234ff-#ab12cc' -sampling-factor 2x1 -quality 90 in/s422-jpg.jpg

# What a file stores, by its own header or ImageMagick's reading of it.
layout() {
  local f=$1
  case "$f" in
    *.png) echo "$(identify -format '%[png:IHDR.bit_depth]-bit %[png:IHDR.color_type]' "$f" | sed 's/ (.*)//')" |
             sed 's/ 0$/ grey/; s/ 2$/ RGB/; s/ 3$/ palette/; s/ 4$/ grey+alpha/; s/ 6$/ RGBA/' ;;
    *.tif) echo "$(identify -format '%[tiff:photometric] %z-bit' "$f")" ;;
    *.bmp) echo "$(od -An -tu2 -j28 -N2 "$f" | tr -d ' ')-bit BMP" ;;
    *.jpg) identify -format '%[colorspace] %[jpeg:sampling-factor]' "$f" | sed 's/,1x1,1x1$//' ;;
  esac
}

run() {  # tab, keep layout (0/1), settings…
  local tab=$1 keep=$2; shift 2
  local out="out-$tab-$keep"
  mkdir -p "$out"
  local flags=()
  [ "$keep" = 1 ] && flags+=(--keep-layout)
  "$batch" --no-sandbox --quiet --tab "$tab" "$@" "${flags[@]}" --out "$out" in/* >/dev/null 2>&1 || true
}

tabs=(rotate crop resize)
run rotate 0 --set RotateIndex=1; run rotate 1 --set RotateIndex=1
cut=(--set UseCutFix=1 --set CutX=4 --set CutY=4 --set CutWidth=20 --set CutHeight=12)
run crop 0 "${cut[@]}"; run crop 1 "${cut[@]}"
run resize 0 --set UsePercent=1 --set ZoomPercent=200; run resize 1 --set UsePercent=1 --set ZoomPercent=200

echo "| source | stores | tab | keep layout off | keep layout on |"
echo "|---|---|---|---|---|"
for src in in/*; do
  name=$(basename "$src")
  for tab in "${tabs[@]}"; do
    off="out-$tab-0/$name" on="out-$tab-1/$name"
    printf '| %s | %s | %s | %s | %s |\n' "$name" "$(layout "$src")" "$tab" \
      "$([ -f "$off" ] && layout "$off" || echo '(none)')" "$([ -f "$on" ] && layout "$on" || echo '(none)')"
  done
done
