# Shared by the scripts that time tessaly-batch against a format's own tool (webp_compare.sh,
# tiff_compare.sh); sourced, with `here` (the source folder), `build` and `tool` set. Checks that
# the runner, the tool and Pillow are there, makes the work folder `work` on a memory file system
# where there is one (the runner flushes its results at the end of a run, which the tools never
# do, and a disk's flush would drown the difference), removed at the end, and defines the timing
# helpers below.
runner="$build/tessaly-batch"
[[ -x "$runner" ]] || { echo "no $runner (build first)" >&2; exit 2; }
command -v "$tool" >/dev/null || { echo "$tool is missing (package $tool_package)" >&2; exit 2; }
PY=/usr/bin/python3
"$PY" -c 'import PIL' 2>/dev/null || { echo "Pillow is missing (package python3-pil)" >&2; exit 2; }
base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
work=$(mktemp -d "$base/tessaly-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
: >"$work/empty.dat"  # no settings: the design values
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
total=(0 0 0)

# Runs the command after $1 and adds its time in nanoseconds to total[$1]; a failure ends the script.
timed() {
  local slot=$1 start end
  shift
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  total[slot]=$((total[slot] + end - start))
}

# The runner's resize tab at 100 %, writing format $1 into folder $2 from file $3, one job.
ours_unscaled() {
  "$runner" --quiet --settings "$work/empty.dat" --tab resize --set UsePercent=1 --set ZoomPercent=100 \
    --set ZoomWidth=1 --set ZoomHeight=1 --format "$1" --jobs 1 --out "$2" "${@:4}" "$3"
}

ms() { printf '%d.%01d' $(($1 / 1000000)) $((($1 / 100000) % 10)); }
ratio() { printf '%d.%03d' $(($1 * 1000 / $2 / 1000)) $((($1 * 1000 / $2) % 1000)); }
# The mean size in bytes of the files in folder $1 over $2 files.
mean_bytes() { echo $(($(du -cb "$1"/* | tail -1 | cut -f1) / $2)); }
