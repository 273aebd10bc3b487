#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each of them for SECONDS seconds (default 60):
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# Seed corpora are written by make_seeds into fuzz/corpus/<target>/ (kept between runs, so each run
# goes on from what earlier ones found). Crashing, leaking or slow inputs are kept under
# <build>/fuzz-artifacts/<target>/; the summary counts those of this run. Exits 1 when any target
# found one.
# BUILD_DIR picks the build folder (default build-fuzz in the repository).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-build-fuzz}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$build" -DTESSALY_FUZZ=ON -DTESSALY_BUILD_UI=OFF \
  -DTESSALY_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mapfile -t all < "$build/fuzz_targets.txt"
targets=()
for name in "$@"; do targets+=("${name%_fuzz}_fuzz"); done
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
cmake --build "$build" -j"$jobs" --target make_seeds "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp

corpus=fuzz/corpus
"$build/fuzz/make_seeds" "$corpus"
summary=()
found=0
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$corpus/$name" "$artifacts"
  # Only inputs kept by this run count; those of earlier runs stay beside them.
  stamp="$build/fuzz-artifacts/$name.start"
  touch "$stamp"
  log="$build/fuzz-artifacts/$name.log"
  echo "== $target for $seconds s"
  start=$(date +%s)
  set +e
  # Pictures may claim up to 1 GiB of pixels, which the decoders allow; the memory limit leaves
  # room for that and for the sanitizer's own bookkeeping.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus/$name" >"$log" 2>&1
  rc=$?
  set -e
  took=$(( $(date +%s) - start ))
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')
  crashes=$(find "$artifacts" -type f -newer "$stamp" | wc -l)
  if [ "$rc" -ne 0 ] || [ "$crashes" -ne 0 ]; then found=1; fi
  summary+=("$(printf '%-20s %5s s %10s runs  exit %3s  %s kept input(s)' "$target" "$took" "$runs" "$rc" "$crashes")")
  [ "$rc" -ne 0 ] && tail -n 40 "$log"
done
echo
echo "== fuzz summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
[ "$found" -eq 0 ] || { echo "inputs kept under $build/fuzz-artifacts/"; exit 1; }
