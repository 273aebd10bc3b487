#!/usr/bin/env bash
# Measures the peak memory of tessaly-batch over 100 JPEG files of 3000 x 2000 pixels, for the
# resize (50 %) and file-size tabs at --jobs 1, 2, 4 and 8, and checks the bounds the runner
# promises: with one worker under 4 decoded pictures, with N workers under N + 3, counted above
# the program's own footprint (its peak over one tiny picture).
#   bash scripts/batch_memory.sh            (BUILD_DIR picks the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tessaly-batch >/dev/null
batch="$(cd "$build" && pwd)/tessaly-batch"
[ -x "$batch" ] || { echo "tessaly-batch was not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# One photo-like picture (gradients with a little texture), copied 100 times.
python3 scripts/photo_ppm.py 3000 2000 "$work/big.ppm"
python3 scripts/photo_ppm.py 16 16 "$work/tiny.ppm"
cjpeg -quality 90 "$work/big.ppm" > "$work/big.jpg"
cjpeg -quality 90 "$work/tiny.ppm" > "$work/tiny.jpg"
files=()
for i in $(seq -w 0 99); do
  cp "$work/big.jpg" "$work/p$i.jpg"
  files+=("$work/p$i.jpg")
done
printf '[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=5\nZoomHeight=5\nCanvasUse=0\n' \
  > "$work/settings.dat"

# Peak resident memory in KiB of one run.
peak() {
  local tab=$1 jobs=$2
  shift 2
  /usr/bin/time -f '%M' -o "$work/time" \
    "$batch" --quiet --settings "$work/settings.dat" --tab "$tab" --jobs "$jobs" \
    --out "$work/out" "$@" >/dev/null
  cat "$work/time"
}

picture=$((3000 * 2000 * 3))
failed=0
printf '%-9s %5s %10s %10s %9s %7s %s\n' tab jobs "peak MiB" "base MiB" pictures limit result
for tab in resize filesize; do
  base=$(peak "$tab" 1 "$work/tiny.jpg")
  for jobs in 1 2 4 8; do
    start=$(date +%s.%N)
    top=$(peak "$tab" "$jobs" "${files[@]}")
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    limit=$([ "$jobs" -eq 1 ] && echo 4 || echo $((jobs + 3)))
    net=$(( (top - base) * 1024 ))
    ratio=$(awk -v n="$net" -v p="$picture" 'BEGIN { printf "%.2f", n / p }')
    verdict=ok
    if awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r >= l) }'; then verdict=OVER; failed=1; fi
    printf '%-9s %5s %10s %10s %9s %7s %s (%s s)\n' "$tab" "$jobs" $((top / 1024)) \
      $((base / 1024)) "$ratio" "$limit" "$verdict" "$seconds"
  done
done
echo "(one decoded picture: $((picture / 1024 / 1024)) MiB; pictures = (peak - base) / picture)"
exit $failed
