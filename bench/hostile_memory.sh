#!/usr/bin/env bash
# A check, not a timed benchmark: tessaly-batch (a quarter turn, which holds every picture whole)
# at the default jobs over 15 copies of a 527-byte
# progressive JPEG whose header claims 18000 x 18000 pixels and 5 valid photos, under an
# address-space limit of 4 GiB (prlimit --as). Each header bomb alone would need about 4 GiB to
# decode and convert; 15 of them at once would get the run killed. Passes when the run is not
# killed, exits with 1, names every bomb ("needs ..., more than the memory limit of ...") and
# writes every valid photo. Prints the numbers: exit status, files written, bombs named, the
# memory limit the run chose, peak resident memory and the time taken.
#   bash bench/hostile_memory.sh [BUILD_DIR]      (default build; LIMIT=4G picks the limit)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build}}
limit=${LIMIT:-4G}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j8 --target tessaly-batch >/dev/null
batch="$(cd "$build" && pwd)/tessaly-batch"
[ -x "$batch" ] || { echo "tessaly-batch was not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/in"

# A valid photo-like picture of 4000 x 3000 and a tiny one, as PPM files.
python3 scripts/photo_ppm.py 4000 3000 "$work/photo.ppm"
python3 scripts/photo_ppm.py 8 8 "$work/tiny.ppm"
cjpeg -quality 90 "$work/photo.ppm" > "$work/photo.jpg"
# The bomb: a progressive JPEG of 8 x 8 pixels whose frame header is changed to 18000 x 18000.
cjpeg -quality 90 -progressive "$work/tiny.ppm" > "$work/tiny.jpg"
python3 - "$work/tiny.jpg" "$work/bomb.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"\xff\xc2")
data[at + 5:at + 9] = (18000).to_bytes(2, "big") * 2
open(sys.argv[2], "wb").write(data)
PY
files=()
for i in $(seq -w 1 15); do
  cp "$work/bomb.jpg" "$work/in/bomb$i.jpg"
  files+=("$work/in/bomb$i.jpg")
done
for i in 1 2 3 4 5; do
  cp "$work/photo.jpg" "$work/in/photo$i.jpg"
  files+=("$work/in/photo$i.jpg")
done

start=$(date +%s.%N)
set +e
/usr/bin/time -f '%M' -o "$work/time" prlimit --as="$(numfmt --from=iec "$limit")" -- \
  "$batch" --quiet --tab rotate --set RotateIndex=1 --out "$work/out" "${files[@]}" 2> "$work/err"
status=$?
set -e
end=$(date +%s.%N)

written=$(ls "$work/out" | grep -c '^photo' || true)
named=$(grep -c 'bomb[0-9]*\.jpg: the picture (18000 × 18000) needs' "$work/err" || true)
chosen=$(grep -o 'more than the memory limit of [0-9.]* [KMGT]*B' "$work/err" | head -1 | sed 's/.*of //')
bytes=$(stat -c %s "$work/bomb.jpg")
echo "address-space limit:   $limit"
echo "bomb file size:        $bytes bytes"
echo "exit status:           $status (1 expected: some files failed)"
echo "photos written:        $written of 5"
echo "bombs named:           $named of 15"
echo "run's memory limit:    ${chosen:-?}"
echo "peak resident memory:  $(( $(tail -1 "$work/time") / 1024 )) MiB"
awk -v a="$start" -v b="$end" 'BEGIN { printf "time:                  %.2f s\n", b - a }'
if [ "$status" -ne 1 ] || [ "$written" -ne 5 ] || [ "$named" -ne 15 ]; then
  echo "FAILED; the run said:" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "passed"
