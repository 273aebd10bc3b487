#!/usr/bin/env bash
# End-to-end test of tessaly-batch as a Slurm job array, on a one-node cluster started here.
#
#   bash scripts/slurm_test.sh [PATH/TO/tessaly-batch]
#
# Starts munged, slurmctld and slurmd (Debian's munge and slurm-wlm packages) with a configuration
# and state of their own in a temporary folder, on free ports, so nothing of a cluster this machine
# may belong to is touched; all of it is stopped and removed at the end, also when a step fails.
# Then:
#   1. 200 pictures are resized once by a single run and once by a 4-task job array (task
#      $SLURM_ARRAY_TASK_ID of $SLURM_ARRAY_TASK_COUNT runs one share); the outputs must be the
#      same bytes, and the four reports must name every picture exactly once.
#   2. The array runs again into a fresh folder; one task is killed (SIGKILL) half-way. Its report
#      must still parse line by line. The same array submitted again, resuming from the reports,
#      must handle exactly the pictures the killed task had not finished, and the outputs must then
#      be the single run's.
# Needs root (the daemons run as root here) and the munge and slurm-wlm packages: without them the
# test is skipped (status 77, which ctest reports as skipped) with the reason. Daemons that are
# installed but do not start make it fail; it never passes without having run the job array.
set -euo pipefail

BATCH=$(realpath "${1:-build/tessaly-batch}")
PICTURES=200
SHARES=4
WAIT_SECONDS=${SLURM_TEST_WAIT:-180}

fail() {
  echo "slurm test: FAILED: $*" >&2
  exit 1
}
note() { echo "slurm test: $*"; }
skip() {
  echo "slurm test: skipped: $*"
  exit 77
}

[ -x "$BATCH" ] || fail "no runner at $BATCH (build it first)"
[ "$(id -u)" -eq 0 ] || skip "needs root: slurmd and munged are started as root by this test"
for tool in munged munge slurmctld slurmd sbatch squeue scontrol scancel python3 cjpeg; do
  command -v "$tool" >/dev/null ||
    skip "'$tool' is missing (install the packages with: bash scripts/install-deps.sh --test)"
done

# The whole test is bounded: past SLURM_TEST_LIMIT seconds (8 minutes) it stops itself, and its
# clean-up runs.
LIMIT=${SLURM_TEST_LIMIT:-480}
(
  trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
  sleep "$LIMIT" &
  sleeper=$!
  wait "$sleeper"
  echo "slurm test: FAILED: still running after $LIMIT s" >&2
  kill -TERM $$
) &
WATCHDOG=$!

T=$(mktemp -d /tmp/tessaly-slurm.XXXXXX)
chmod 755 "$T"
mkdir -p "$T/munge" "$T/state" "$T/spool" "$T/log" "$T/pids"
chmod 700 "$T/munge"
export SLURM_CONF="$T/slurm.conf"

# Stops everything this test started, by the ids it recorded, then removes the folder.
cleanup() {
  local status=$?
  set +e
  if [ -S "$T/munge/munge.socket" ] && [ -f "$T/slurmctld.pid" ]; then
    timeout 10 scancel --quiet --signal=KILL --full --partition=tessaly >/dev/null 2>&1
  fi
  # A task's process only while it still runs the runner (its id may have been reused since).
  for pidfile in "$T"/pids/*; do
    [ -f "$pidfile" ] || continue
    local task
    task=$(cat "$pidfile")
    [ "$(readlink "/proc/$task/exe" 2>/dev/null)" = "$BATCH" ] && kill -KILL "$task" 2>/dev/null
  done
  [ -f "$T/slurmctld.pid" ] && timeout 10 scontrol shutdown >/dev/null 2>&1
  for daemon in slurmctld slurmd munged; do
    local pidfile="$T/$daemon.pid"
    [ "$daemon" = munged ] && pidfile="$T/munge/munged.pid"
    [ -f "$pidfile" ] || continue
    local pid
    pid=$(cat "$pidfile")
    alive() { [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$daemon" ]; }
    alive && kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do alive || break; sleep 0.1; done
    alive && kill -KILL "$pid" 2>/dev/null
  done
  if [ "$status" -ne 0 ]; then
    for log in "$T"/log/*.log "$T"/munge/munged.log; do
      [ -f "$log" ] && { echo "---- last lines of $log"; tail -n 15 "$log"; } >&2
    done
  fi
  rm -rf "$T"
  kill "$WATCHDOG" 2>/dev/null
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- the cluster ----

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
NODE=$(hostname -s)
CTLD_PORT=$(free_port)
SLURMD_PORT=$(free_port)
while [ "$SLURMD_PORT" = "$CTLD_PORT" ]; do SLURMD_PORT=$(free_port); done
CPUS=$(nproc)

if command -v mungekey >/dev/null; then
  mungekey --create --keyfile="$T/munge/munge.key"
else
  dd if=/dev/urandom of="$T/munge/munge.key" bs=1024 count=1 status=none
fi
chmod 600 "$T/munge/munge.key"
munged --force --key-file="$T/munge/munge.key" --socket="$T/munge/munge.socket" \
  --pid-file="$T/munge/munged.pid" --log-file="$T/munge/munged.log" \
  --seed-file="$T/munge/munged.seed" ||
  fail "munged did not start (see its log below)"
for _ in $(seq 100); do [ -S "$T/munge/munge.socket" ] && break; sleep 0.1; done
munge --socket="$T/munge/munge.socket" -n | unmunge --socket="$T/munge/munge.socket" >/dev/null ||
  fail "munged runs but cannot sign and check a credential"

cat >"$SLURM_CONF" <<EOF
ClusterName=tessalytest
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$T/munge/munge.socket
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/slurmctld.pid
SlurmdPidFile=$T/slurmd.pid
SlurmctldLogFile=$T/log/slurmctld.log
SlurmdLogFile=$T/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=3600
MailProg=/bin/true
NodeName=$NODE NodeAddr=127.0.0.1 CPUs=$CPUS State=UNKNOWN
PartitionName=tessaly Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -i || fail "slurmctld did not start (see its log below)"
slurmd -N "$NODE" || fail "slurmd did not start (see its log below)"
state=""
for _ in $(seq 300); do
  state=$(sinfo --noheader --format=%t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.1
done
[ "$state" = idle ] || fail "the node did not come up (state '${state:-none}' after 30 s)"
note "one-node cluster up on $NODE (slurmctld port $CTLD_PORT, slurmd port $SLURMD_PORT, $CPUS CPUs)"

# ---- the pictures and the job ----

mkdir -p "$T/in/a" "$T/in/b"
python3 - "$T/in" "$PICTURES" <<'EOF'
import subprocess, sys
folder, count = sys.argv[1], int(sys.argv[2])
width, height = 640, 480
row = bytes((x * 3) % 256 if c == 0 else (x // 3) % 256 if c == 1 else (x ^ 0x55) % 256
            for x in range(width) for c in range(3))
base = b"".join(row[(y * 7) % len(row):] + row[:(y * 7) % len(row)] for y in range(height))
for i in range(count):
    shift = (i * 997) % len(base)
    ppm = b"P6\n%d %d\n255\n" % (width, height) + base[shift:] + base[:shift]
    # Every tenth name is also in the second folder: names that meet in the output folder.
    sub = "b" if i % 10 == 9 else "a"
    name = "photo%03d.jpg" % (i - 1 if sub == "b" else i)
    subprocess.run(["cjpeg", "-quality", "85", "-outfile", f"{folder}/{sub}/{name}"], input=ppm, check=True)
EOF
find "$T/in" -type f -print0 | sort -z >"$T/list"
[ "$(tr -cd '\0' <"$T/list" | wc -c)" -eq "$PICTURES" ] || fail "the pictures were not all made"
printf '[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=5\nZoomHeight=5\nCanvasUse=0\n' >"$T/job.dat"

# The job script of the README's recipe: one share per task, a report per task, resuming from it.
cat >"$T/job.sh" <<EOF
#!/bin/bash
echo \$\$ >"$T/pids/\$SLURM_ARRAY_JOB_ID.\$SLURM_ARRAY_TASK_ID"
exec "$BATCH" --settings "$T/job.dat" --tab resize --jobs 1 --quiet \\
  --files-from "$T/list" --null --out "\$OUT" \\
  --shard "\$SLURM_ARRAY_TASK_ID/\${SHARDS:-\$SLURM_ARRAY_TASK_COUNT}" \\
  --report "\$OUT.reports/\$SLURM_ARRAY_TASK_ID.jsonl" \\
  --resume "\$OUT.reports/\$SLURM_ARRAY_TASK_ID.jsonl"
EOF
chmod +x "$T/job.sh"

# Submits the array writing into folder $1; prints the job id.
submit() {
  mkdir -p "$1" "$1.reports"
  OUT="$1" sbatch --parsable --array=0-$((SHARES - 1)) --cpus-per-task=1 \
    --output="$T/log/task-%A_%a.txt" --chdir="$T" "$T/job.sh"
}
# Waits until job $1 has left the queue.
wait_job() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  while [ -n "$(squeue --noheader --jobs="$1" 2>/dev/null)" ]; do
    [ $SECONDS -lt $deadline ] || fail "job $1 still runs after $WAIT_SECONDS s"
    sleep 0.2
  done
}
# The final states of job $1's tasks, one "task state exitcode" a line.
task_states() {
  scontrol --oneliner show job "$1" |
    sed -n 's/.* ArrayTaskId=\([0-9]*\) .* JobState=\([A-Z_]*\) .* ExitCode=\([0-9:]*\).*/\1 \2 \3/p' | sort -n
}
# Outputs of folder $1 against the single run (temporary files of a killed write left aside).
same_outputs() {
  diff -r --exclude='.*.tmp' "$T/single" "$1" >"$T/diff" 2>&1
}

mkdir -p "$T/single"
"$BATCH" --settings "$T/job.dat" --tab resize --quiet --files-from "$T/list" --null --out "$T/single" ||
  fail "the single run failed"
[ "$(ls "$T/single" | wc -l)" -eq $((PICTURES - PICTURES / 10)) ] || fail "the single run wrote $(ls "$T/single" | wc -l) files"

# ---- 1. the array writes what one run writes ----

job=$(submit "$T/array")
wait_job "$job"
states=$(task_states "$job")
[ "$(echo "$states" | grep -c ' COMPLETED 0:0$')" -eq "$SHARES" ] || fail "tasks did not all complete: $states"
same_outputs "$T/array" || fail "the array's outputs differ from the single run's: $(head -5 "$T/diff")"
python3 - "$T/list" "$T/array.reports" "$SHARES" <<'EOF' || fail "the reports are not a partition of the list"
import json, os, sys
names = [os.fsencode(n) for n in open(sys.argv[1], "rb").read().decode("utf-8", "surrogateescape").split("\0") if n]
seen = {}
for share in range(int(sys.argv[3])):
    for line in open(os.path.join(sys.argv[2], f"{share}.jsonl"), encoding="utf-8"):
        record = json.loads(line)
        if "job" in record:
            continue  # the job's fingerprint, one line a run
        source = os.fsencode(record["source"])
        assert record["status"] == "written", record
        assert source not in seen, f"{source} in shares {seen[source]} and {share}"
        seen[source] = share
assert sorted(seen) == sorted(names), f"{len(seen)} of {len(names)} names reported"
counts = [list(seen.values()).count(s) for s in range(int(sys.argv[3]))]
print("slurm test: shares of the array:", counts)
EOF
note "1. the $SHARES-task array wrote the single run's bytes"

# ---- 2. a task killed half-way, and the resubmission resuming from the reports ----

killed_task=2
pidfile=""
for attempt in 1 2 3; do
  out="$T/killed$attempt"
  job=$(submit "$out")
  log="$out.reports/$killed_task.jsonl"
  pidfile="$T/pids/$job.$killed_task"
  share=$(grep -c '' "$T/array.reports/$killed_task.jsonl")
  deadline=$((SECONDS + WAIT_SECONDS))
  caught=0
  # Stopped once a few pictures are done, then killed if some are still to do.
  while [ $SECONDS -lt $deadline ]; do
    lines=$(grep -c '' "$log" 2>/dev/null || true)
    lines=${lines:-0}
    [ "$lines" -lt "$share" ] || break
    if [ "$lines" -ge 3 ] && [ -f "$pidfile" ]; then
      pid=$(cat "$pidfile")
      if kill -STOP "$pid" 2>/dev/null; then
        if [ "$(grep -c '' "$log")" -lt "$share" ]; then
          kill -KILL "$pid"
          caught=1
        else
          kill -CONT "$pid"
        fi
      fi
      break
    fi
    sleep 0.002
  done
  wait_job "$job"
  [ "$caught" -eq 1 ] && break
  note "task $killed_task finished before it could be killed (attempt $attempt); once more"
done
[ "$caught" -eq 1 ] || fail "task $killed_task always finished before it could be killed"
before=$(grep -c '' "$log")
states=$(task_states "$job")
echo "$states" | grep -q "^$killed_task FAILED " || fail "the killed task is not reported as failed: $states"
same_outputs "$out" && fail "the outputs are complete although a task was killed"
note "2. task $killed_task killed after $before of its $share pictures"

job=$(submit "$out")
wait_job "$job"
states=$(task_states "$job")
[ "$(echo "$states" | grep -c ' COMPLETED 0:0$')" -eq "$SHARES" ] || fail "resubmitted tasks did not all complete: $states"
same_outputs "$out" || fail "after resuming, the outputs differ from the single run's: $(head -5 "$T/diff")"
python3 - "$out.reports" "$SHARES" "$killed_task" "$before" "$T/array.reports" <<'EOF' || fail "the resubmission did not do exactly the rest"
import json, os, sys
folder, shares, killed, before, full = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
for share in range(shares):
    lines = open(os.path.join(folder, f"{share}.jsonl"), encoding="utf-8").read().splitlines()
    raw = [json.loads(line) for line in lines]  # every line parses, the killed task's too
    expected = [r["source"] for r in map(json.loads, open(os.path.join(full, f"{share}.jsonl"), encoding="utf-8"))
                if "job" not in r]
    # Each run's lines follow one line of the job's fingerprint, which must be the same.
    assert len({r["job"] for r in raw if "job" in r}) == 1, (share, "the job's fingerprint changed")
    first = len(expected) + 1 if share != killed else before  # the first run: its job line, its records
    earlier = [r for r in raw[:first] if "job" not in r]
    later = [r for r in raw[first:] if "job" not in r]
    done = {r["source"] for r in earlier if r["status"] == "written"}
    handled = [r["source"] for r in later if not r.get("resumed")]
    resumed = [r["source"] for r in later if r.get("resumed")]
    # A resumed run logs only what it handles: the log holds the done entries' lines already.
    assert not resumed, (share, "resumed lines appended", len(resumed))
    assert sorted(handled) == sorted(set(expected) - done), (share, "handled", len(handled))
    assert all(r["status"] == "written" for r in later if not r.get("resumed")), share
    if share == killed:
        print(f"slurm test: the killed task's share: {len(done)} done before the kill, {len(handled)} after")
    else:
        assert not handled, (share, "handled again", handled[:3])
EOF
leftovers=$(find "$out" -name '.*.tmp' | wc -l)
note "3. the resubmission resumed: every output is the single run's ($leftovers temporary file(s) of the killed write left)"
note "passed"
