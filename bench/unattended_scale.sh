#!/bin/bash
# The runner at the scale of an archive: numbering many equal names, and resuming a long report.
#
#   bash bench/unattended_scale.sh [--names N] [--lines N] [--rounds N] [--cold] [BUILD_DIR]
#
# 1. N (3000) pictures of one name in N folders, resized into one folder with --clash number and
#    with --clash replace: numbering costs one check a file, so the two take about the same time.
# 2. A report of N (1000000) written lines whose outputs all exist, resumed: the time and peak
#    memory of a run that finds everything done, against reading the list alone.
#    --rounds N (1) resumes N times; with --cold the kernel's caches are dropped before each
#    resume (as root: echo 3 > /proc/sys/vm/drop_caches), so each output is looked up on disk.
# Prints wall time (s), processor time (user + system, s) and peak resident memory (KiB) of each,
# from /usr/bin/time.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
names=3000
lines=1000000
rounds=1
cold=0
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --names) names=$2; shift ;;
    --lines) lines=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --cold) cold=1 ;;
    *) build=$1 ;;
  esac
  shift
done
find_runner "$build"
work=$(mktemp -d /tmp/tessaly-scale.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$names" "$lines" <<'EOF'
import json, os, struct, sys, zlib
work, names, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def png(w, h):
    raw = b"".join(b"\0" + bytes((x * 7 + y) & 255 for x in range(w * 3)) for y in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
picture = png(16, 12)
with open(os.path.join(work, "same.list"), "w") as same:
    for i in range(names):
        folder = os.path.join(work, "same", f"{i:05d}")
        os.makedirs(folder)
        with open(os.path.join(folder, "photo.png"), "wb") as f:
            f.write(picture)
        same.write(os.path.join(folder, "photo.png") + "\n")
# The resumed job: every source listed, every output there with the size the report gives.
out = os.path.join(work, "done")
os.makedirs(out)
with open(os.path.join(work, "long.list"), "w") as listing, \
        open(os.path.join(work, "long.jsonl"), "w") as report:
    for i in range(lines):
        source = f"/archive/2024/roll{i // 1000:04d}/photo{i:07d}.jpg"
        output = os.path.join(out, f"photo{i:07d}.jpg")
        open(output, "wb").close()
        listing.write(source + "\n")
        report.write(json.dumps({"source": source, "output": output, "status": "written",
                                 "error": "", "bytes_in": 5120, "bytes_out": 0, "ms": 3}) + "\n")
EOF

measure() {  # LABEL COMMAND...: "LABEL  <seconds> s  <KiB> KiB"
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  read -r seconds user system kib <"$work/time"
  printf '%-40s %6s s (processor %s + %s s) %9s KiB\n' "$label" "$seconds" "$user" "$system" "$kib"
}

resize=(--tab resize --set UsePercent=1 --set ZoomPercent=100 --set ZoomWidth=1 --set ZoomHeight=1
        --quiet --no-sandbox)
for policy in replace number; do
  rm -rf "$work/out" && mkdir "$work/out"
  measure "$names equal names, --clash $policy" \
    "$ours" "${resize[@]}" --clash "$policy" --out "$work/out" --files-from "$work/same.list"
done
measure "$lines-line list, one share of a million" \
  "$ours" "${resize[@]}" --out "$work/done" --files-from "$work/long.list" --shard 999999/1000000
for ((round = 1; round <= rounds; round++)); do
  label="$lines-line report resumed"
  if [ "$cold" = 1 ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
    label="$label, caches cold"
  fi
  measure "$label" \
    "$ours" "${resize[@]}" --out "$work/done" --files-from "$work/long.list" --resume "$work/long.jsonl"
done
tail -2 "$work/err"
