# Shared by the timing scripts (sourced, not run).

# Sets `here` (the source tree) and `ours` (tessaly-batch in BUILD_DIR, a relative one taken from
# the source tree); stops when the runner has not been built.
find_runner() {
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local build=$1
  case "$build" in /*) ;; *) build="$here/$build" ;; esac
  ours="$build/tessaly-batch"
  [ -x "$ours" ] || { echo "no $ours; build the target tessaly-batch first" >&2; exit 2; }
}

# Reads the arguments [--reps N] [--files N] [BUILD_DIR] into reps, nfiles and build (5, 16 and
# build when not given).
parse_reps_files() {
  reps=5
  nfiles=16
  build=build
  while [ $# -gt 0 ]; do
    case "$1" in
      --reps) reps=$2; shift ;;
      --files) nfiles=$2; shift ;;
      *) build=$1 ;;
    esac
    shift
  done
}

# Builds the floor (bench/floor/task_floor.cpp) as DEST.
build_floor() {
  c++ -O2 -std=c++20 -pthread -o "$1" "$here/bench/floor/task_floor.cpp" -ljpeg \
    $(pkg-config --cflags --libs freetype2)
}

# Builds libvips' tool (bench/floor/vips_run.c) as DEST.
build_vips_run() {
  cc -O2 -o "$1" "$here/bench/floor/vips_run.c" $(pkg-config --cflags --libs vips) -pthread
}

# Prints the columns in the order of repetition REP: as given on even repetitions, reversed on
# odd ones, so that no column always runs on a warm cache.
alternate() {
  local rep=$1; shift
  local columns=("$@") k
  if [ $((rep % 2)) -eq 0 ]; then
    printf '%s\n' "${columns[@]}"
  else
    for ((k = ${#columns[@]} - 1; k >= 0; k--)); do printf '%s\n' "${columns[k]}"; done
  fi
}
