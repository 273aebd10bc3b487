#!/usr/bin/env bash
# Times a one-file run converting a 24-megapixel (6000 x 4000) 24-bit BMP to a JPEG of quality 90
# with the file-size tab, one worker pinned to one core, against cjpeg on the same file pinned to
# the same core. Both write 4:2:0 baseline files with standard tables (the sizes are compared);
# runs alternate and the medians of whole-process wall and processor times are printed.
#   bash bench/bmp_to_jpeg.sh [--reps N] [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
parse_reps_files "$@"
find_runner "$build"
command -v cjpeg >/dev/null || { echo "cjpeg is needed (libjpeg-turbo-progs)" >&2; exit 2; }
core=$(( $(nproc) - 1 ))
work=$(mktemp -d /tmp/tessaly-bmp-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
/usr/bin/python3 - "$work/big.bmp" <<'PY'
import sys
from PIL import Image, ImageFilter
size = (6000, 4000)
noise = Image.effect_noise(size, 40).filter(ImageFilter.GaussianBlur(1))
Image.merge("RGB", (Image.linear_gradient("L").resize(size), Image.radial_gradient("L").resize(size),
                    noise)).save(sys.argv[1])
PY
printf '[Common]\n' > "$work/empty.dat"
run() {
  case "$1" in
    ours) "$ours" --settings "$work/empty.dat" --quiet --jobs 1 --out "$work/out" --tab filesize \
            --set JpegQuality=90 "$work/big.bmp" ;;
    cjpeg) cjpeg -quality 90 "$work/big.bmp" > "$work/cjpeg.jpg" ;;
  esac
}
# The processor time (user + system, microseconds) of every child this shell had waited for when
# the builtin `times` wrote file $1 (it runs in this shell, never in $(...), whose subshell
# would count only its own children).
children_cpu() {
  awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%d", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1e6 }' "$1"
}
declare -A times cpu
for ((rep = 0; rep < reps; rep++)); do
  while read -r column; do
    times > "$work/before"
    start=$(date +%s%N)
    (taskset -cp "$core" $BASHPID >/dev/null && run "$column") >/dev/null 2>&1 ||
      { echo "$column failed" >&2; exit 1; }
    end=$(date +%s%N)
    times[$column]+="$(( (end - start) / 1000 )) "
    times > "$work/after"
    cpu[$column]+="$(( $(children_cpu "$work/after") - $(children_cpu "$work/before") )) "
  done < <(alternate "$rep" ours cjpeg)
done
[ "$(stat -c %s "$work/out/big.jpg")" = "$(stat -c %s "$work/cjpeg.jpg")" ] ||
  echo "note: the two files differ in size" >&2
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
a=$(median "${times[ours]}") b=$(median "${times[cjpeg]}")
awk -v a="$a" -v b="$b" -v r="$reps" \
  'BEGIN { printf "24 MP BMP to JPEG q90, one core, median of %d: ours %.1f ms, cjpeg %.1f ms, ours/cjpeg %.2f\n", r, a / 1000, b / 1000, a / b }'
c=$(median "${cpu[ours]}") d=$(median "${cpu[cjpeg]}")
awk -v a="$c" -v b="$d" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
  'BEGIN { printf "  processor time (user + system): ours %.1f ms, cjpeg %.1f ms, ours/cjpeg %.2f; load average %s\n", a / 1000, b / 1000, a / b, load }'
