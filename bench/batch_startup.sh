#!/bin/bash
# Start-up cost of tessaly-batch: one small picture re-encoded, the whole process timed from start to
# exit, repeated; prints the median and the fastest run in milliseconds. Then `tessaly-batch
# --version` against `cjpeg -version` and `cwebp -version` (where installed), taking turns: the
# bare start of each program, the libraries they load included; and the instructions of each
# bare start where valgrind is installed.
#
#   bench/batch_startup.sh [--reps N] [BUILD_DIR]
set -euo pipefail
reps=50
while [[ $# -gt 0 ]]; do
  case "$1" in
    --reps) reps="$2"; shift 2 ;;
    *) break ;;
  esac
done
build="${1:-build}"
runner="$build/tessaly-batch"
[[ -x "$runner" ]] || { echo "no $runner (build first)" >&2; exit 2; }

# On a memory file system when there is one, so the disk flush of the result does not drown the
# start-up being measured.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
: >"$work/empty.dat"  # no settings: the design values
# A 4 × 3 BMP of 24-bit pixels, written byte by byte: no picture tool needed.
python3 - "$work/small.bmp" <<'PY'
import struct, sys
w, h = 4, 3
pixels = b''
for y in range(h):
    line = b''.join(bytes(((x * 60) & 255, (y * 80) & 255, 200)) for x in range(w))
    pixels += line + b'\0' * ((4 - len(line) % 4) % 4)
header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(header + info + pixels)
PY

times=()
for ((i = 0; i < reps; i++)); do
  start=$(date +%s%N)
  "$runner" --quiet --settings "$work/empty.dat" --tab filesize --out "$work/out" "$work/small.bmp" \
    >/dev/null 2>&1 || { echo "tessaly-batch failed" >&2; exit 1; }
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median=${sorted[$((reps / 2))]}
fastest=${sorted[0]}
printf 'tessaly-batch start-up, one 4 x 3 file, %d runs: median %d.%03d ms, fastest %d.%03d ms\n' \
  "$reps" $((median / 1000)) $((median % 1000)) $((fastest / 1000)) $((fastest % 1000))

# Median of the microsecond times in the array named $1, as milliseconds.
median_ms() {
  local -n list=$1
  local sorted=($(printf '%s\n' "${list[@]}" | sort -n))
  local m=${sorted[$((${#sorted[@]} / 2))]}
  printf '%d.%03d' $((m / 1000)) $((m % 1000))
}
# The bare start against the start of a C program of the same kind (cjpeg from
# libjpeg-turbo-progs, cwebp from webp), taking turns.
for peer in cjpeg cwebp; do
  command -v "$peer" >/dev/null || continue
  ours=()
  theirs=()
  for ((i = 0; i < 2 * reps; i++)); do
    start=$(date +%s%N)
    if (((i / 2 + i) % 2 == 0)); then "$runner" --version >/dev/null; else "$peer" -version >/dev/null 2>&1; fi
    end=$(date +%s%N)
    if (((i / 2 + i) % 2 == 0)); then ours+=($(((end - start) / 1000))); else theirs+=($(((end - start) / 1000))); fi
  done
  printf 'bare start, %d runs each, median: tessaly-batch --version %s ms, %s -version %s ms\n' \
    "$reps" "$(median_ms ours)" "$peer" "$(median_ms theirs)"
done

# Instructions of each bare start (valgrind, where installed), every symbol bound at the start as
# the package's hardening (BIND_NOW) does, so that the count does not depend on the load.
command -v valgrind >/dev/null || exit 0
instructions() {
  LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for command in "$runner --version" "cjpeg -version"; do
  command -v "${command%% *}" >/dev/null || continue
  printf 'instructions: %s %s\n' "$command" "$(instructions $command)"
done
