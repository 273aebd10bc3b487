#!/bin/bash
# What the confinement costs: a 50 % resize of NFILES photos (3000 × 2000 JPEGs) at the default
# jobs, with the sandbox on (Landlock and seccomp, the default) and with --no-sandbox, the two
# taking turns; prints for each the median wall time and the median processor time (user and
# system, which other programs on the machine move much less than the wall time), and the ratios
# (the target is at most 1.02). The files sit on a memory file system (/dev/shm; SHM= picks
# another) so the disk does not drown the difference; each run's output folder is emptied first.
#
#   bench/sandbox_cost.sh [--reps N] [--files N] [BUILD_DIR]     (defaults: 5 runs, 1000 files)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
parse_reps_files "$@"
[ "$nfiles" = 16 ] && nfiles=1000  # this benchmark's own default
find_runner "$build"

work=$(mktemp -d -p "${SHM:-/dev/shm}" 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/in" "$work/out"
# Twenty distinct photos, copied under NFILES names.
/usr/bin/python3 "$here/bench/photo_corpus.py" "$work" 20
for ((i = 0; i < nfiles; i++)); do
  cp "$work/jpeg/p$(printf %03d $((i % 20))).jpg" "$work/in/f$(printf %04d $i).jpg"
done
: >"$work/empty.dat"

list=("$work"/in/*.jpg)
run() {  # run MODE (on or off): prints the run's wall and processor time in milliseconds
  local flags=()
  [ "$1" = off ] && flags=(--no-sandbox)
  rm -f "$work/out"/*
  printf '%s\n' "${list[@]}" >"$work/list"
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$ours" --quiet "${flags[@]}" \
    --settings "$work/empty.dat" --tab resize --set UsePercent=1 --set ZoomPercent=50 \
    --set ZoomWidth=1 --set ZoomHeight=1 --out "$work/out" --files-from "$work/list" \
    >/dev/null 2>"$work/err" || true
  [ "$(ls "$work/out" | wc -l)" = "$nfiles" ] || { echo "the $1 run did not write $nfiles files:" >&2; cat "$work/err" >&2; exit 1; }
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' "$work/time"
}

run on >/dev/null  # warm the page cache and the libraries
wall_on=() wall_off=() cpu_on=() cpu_off=() loads=()
for ((r = 0; r < reps; r++)); do
  for mode in $(alternate "$r" on off); do
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    read -r wall cpu < <(run "$mode")
    if [ "$mode" = on ]; then wall_on+=("$wall"); cpu_on+=("$cpu"); else wall_off+=("$wall"); cpu_off+=("$cpu"); fi
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo "resize 50 %, $nfiles files of 3000 x 2000, $reps runs each, load average before each run: ${loads[*]}"
echo "wall ms:      sandbox ${wall_on[*]}; --no-sandbox ${wall_off[*]}"
echo "processor ms: sandbox ${cpu_on[*]}; --no-sandbox ${cpu_off[*]}"
awk -v a="$(median "${wall_on[@]}")" -v b="$(median "${wall_off[@]}")" \
    -v c="$(median "${cpu_on[@]}")" -v d="$(median "${cpu_off[@]}")" \
  'BEGIN {printf "median wall: sandbox %d ms, --no-sandbox %d ms, ratio %.3f\n", a, b, a / b;
          printf "median processor: sandbox %d ms, --no-sandbox %d ms, ratio %.3f\n", c, d, c / d}'
