#!/usr/bin/env bash
# deploy/slurm/vantorel-array.sbatch on a real one-node Slurm cluster started for the test: a
# 4-task array gives the results of one plain run, byte for byte, with one report line per
# photograph; a task cancelled while it works leaves no half-written result, and the array
# submitted again does only what is missing; a requeued task redoes nothing; tasks re-run alone
# take the shards they took in the full array.
# usage: slurm_test.sh VANTOREL_CLI SOURCE_DIR
set -euo pipefail
cli="$(realpath "$1")"
src="$(realpath "$2")"
source "$src/tests/deploy/lib.sh"
source "$src/tests/deploy/slurm_cluster.sh"

PATH="$PATH:/usr/sbin:/sbin" # the daemons
need munged mungekey slurmctld slurmd sbatch squeue scancel scontrol sinfo gm cmp shuf
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: slurmd starts jobs as their owner and runs as root only"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vantorel-slurm.XXXXXX")"
# The daemons outlive a test that is killed: the test ends itself (and them) before CTest's timeout.
# (The watchdog holds none of the test's output open: CTest waits for the output's end.)
(
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  sleep "${VANTOREL_DEPLOY_TEST_LIMIT:-1100}" &
  nap=$!
  wait "$nap" && touch "$work/timed-out" && kill -TERM $$
) </dev/null >/dev/null 2>&1 &
watchdog=$!
finish() {
  local status=$?
  kill "$watchdog" 2>/dev/null || true
  [ -f "$work/timed-out" ] && echo "FAIL: the test took longer than ${VANTOREL_DEPLOY_TEST_LIMIT:-1100} s" >&2
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for f in "$work"/run/*.out; do
      [ -f "$f" ] && { echo "---- $f"; tail -n 20 "$f"; }
    done
    slurm_cluster_logs
  fi
  slurm_cluster_stop
  stop_processes_in "$work"
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap 'exit 143' TERM INT

script="$src/deploy/slurm/vantorel-array.sbatch"
photos="$work/photos"
list="$work/list.txt"
out="$work/out"
mkdir -p "$work/run" "$out" "$work/tmp"

slurm_cluster_start "$work/slurm"
say "cluster up: $(sinfo -h -o '%P %D %t %c')"

# Pictures large enough that a shard of them takes a few seconds with --ssim and one at a time.
make_photos "$work" 40 2400x1800
count=$(wc -l <"$list")
mkdir "$work/ref"
"$cli" --files-from "$list" --base "$photos" -o "$work/ref" --jobs 2 >/dev/null 2>"$work/ref.err" ||
  fail "the plain run failed: $(cat "$work/ref.err")"
say "$count photographs, one plain run done"

# submit REPORTS [vantorel-cli option...]: the array of 4 tasks, one CPU each (ARRAY, if set, names
# other tasks), with a TMPDIR of their own; prints the job id.
submit() {
  local reports="$1"
  shift
  mkdir -p "$reports"
  (cd "$work/run" && VANTOREL_CLI="$cli" TMPDIR="$work/tmp" sbatch --parsable --array="${ARRAY:-0-3}" --cpus-per-task=1 \
    "$script" "$list" "$photos" "$out" "$reports" -- "$@")
}

# finished JOB: waits (up to 10 minutes) until no task of JOB is pending or running.
finished() {
  local job="$1"
  for _ in $(seq 3000); do
    [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  squeue -j "$job"
  fail "job $job did not finish in 10 minutes"
}

# task_states JOB: "TASK STATE EXITCODE" for each task of a finished array.
task_states() {
  scontrol -o show job "$1" | sed -E 's/.*ArrayTaskId=([^ ]+).* JobState=([^ ]+).* ExitCode=([^ ]+).*/\1 \2 \3/' |
    sort -n
}

all_completed() {
  local job="$1" states
  states="$(task_states "$job")"
  [ "$states" = "$(printf '%s COMPLETED 0:0\n' 0 1 2 3)" ] || fail "job $job ended: $(echo "$states" | tr '\n' ';')"
}

# 1. The array does the list once, as one plain run does.
job=$(submit "$work/reports1")
finished "$job"
say "first array $job done"
all_completed "$job"
same_results "$work/ref" "$out" "$list"
for task in 0 1 2 3; do
  [ -f "$work/reports1/report-${job}_$task.jsonl" ] || fail "task $task wrote no report-${job}_$task.jsonl"
  grep -q "shard $task/4 on " "$work/run/vantorel-${job}_$task.out" ||
    fail "task $task did not say which shard it took: $(cat "$work/run/vantorel-${job}_$task.out")"
  shard_size[task]=$(wc -l <"$work/reports1/report-${job}_$task.jsonl")
done
reports --list "$list" --base "$photos" --out "$out" --each-once --status ok "$work"/reports1/*.jsonl ||
  fail "the reports of the first array are not one ok line per photograph"
say "shards of ${shard_size[*]} photographs"

# 2. Without the results, again, with --ssim (slower, the same bytes): one task is cancelled while
#    its program works, once it has written a result or has run for 2.5 s, whichever comes first.
rm -rf "$out"
mkdir "$out"
job=$(submit "$work/reports2" --ssim)
victim=""
declare -A running_since=()
now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }
for _ in $(seq 6000); do
  for task in $(squeue -h -j "$job" -t RUNNING -o %K 2>/dev/null); do
    report="$work/reports2/report-${job}_$task.jsonl"
    [ -f "$report" ] || continue # the program has not started
    : "${running_since[$task]:=$(now_ms)}"
    done_lines=$(wc -l <"$report")
    if [ "$done_lines" -lt "$((shard_size[task] - 1))" ] &&
       { [ "$done_lines" -ge 1 ] || [ "$(( $(now_ms) - running_since[$task] ))" -ge 2500 ]; }; then
      scancel "${job}_$task"
      victim=$task
      break 2
    fi
  done
  [ -z "$(squeue -h -j "$job" -o %i)" ] && break
  sleep 0.05
done
[ -n "$victim" ] || fail "no task of job $job could be caught while it worked"
say "cancelled task $victim after $done_lines of ${shard_size[victim]} photographs"
finished "$job"
states="$(task_states "$job")"
grep -q "^$victim CANCELLED" <<<"$states" || fail "the cancelled task ended: $(grep "^$victim " <<<"$states")"
[ "$(grep -c ' COMPLETED 0:0$' <<<"$states")" = 3 ] || fail "the other tasks ended: $(echo "$states" | tr '\n' ';')"
[ "$(wc -l <"$work/reports2/report-${job}_$victim.jsonl")" -lt "${shard_size[victim]}" ] ||
  fail "the cancel came after the task had done its shard"
[ -z "$(leftovers "$out")" ] || fail "the cancelled task left $(leftovers "$out")"
[ -z "$(ls -A "$work/tmp")" ] || fail "the cancelled task left $(ls -A "$work/tmp") in its TMPDIR"
while IFS= read -r result; do
  cmp -s "$work/ref/$result" "$out/$result" || fail "$result, written before the cancel, differs from the plain run's"
done < <(cd "$out" && find . -type f | sed 's|^\./||')
done_after_cancel=$(cd "$out" && find . -type f | wc -l)
[ "$done_after_cancel" -lt "$count" ] || fail "the cancel came after all the work was done"
reports --list "$list" --base "$photos" --out "$out" --ok-at-most-once "$work"/reports2/*.jsonl ||
  fail "the reports of the cancelled array are wrong"

# A temporary file that a killed run on this machine left (the name of a process that is gone, older
# than the next run) where the next run writes: the next run removes it.
missing=""
while IFS= read -r entry; do
  [ -f "$out/$(result_of "$entry")" ] || { missing="$entry"; break; }
done <"$list"
sleep 0 &
gone_pid=$!
wait "$gone_pid" # reaped: no process has that id now
stale="$out/$(dirname "$missing")/.vantorel-$gone_pid-qqqqqqqq.tmp"
mkdir -p "$(dirname "$stale")"
head -c 1000 /dev/urandom >"$stale"
touch -d '1 hour ago' "$stale"

# 3. The same array once more: it does the rest, and skips what the cancelled array did.
job=$(submit "$work/reports3")
finished "$job"
say "array $job after the cancel done ($done_after_cancel of $count were there)"
all_completed "$job"
same_results "$work/ref" "$out" "$list"
reports --list "$list" --base "$photos" --out "$out" --each-once --status ok,skipped "$work"/reports3/*.jsonl ||
  fail "the array after the cancel did not take each photograph once"
reports --list "$list" --base "$photos" --out "$out" --ok-once "$work"/reports2/*.jsonl "$work"/reports3/*.jsonl ||
  fail "the two arrays together did not do each photograph exactly once"

# 4. A requeued task (what Slurm does when its node fails) runs again under the same job id: it
#    appends to its report and rewrites nothing.
before="$(cd "$out" && find . -type f -printf '%P %s %T@ %C@ %i\n' | sort)"
scontrol requeue "${job}_0"
scontrol update JobId="${job}_0" StartTime=now >/dev/null # else it waits two minutes
finished "$job"
grep -q '^0 COMPLETED 0:0$' <<<"$(task_states "$job")" || fail "the requeued task ended: $(task_states "$job" | head -n 1)"
report0="$work/reports3/report-${job}_0.jsonl"
[ "$(grep -c '"status":"skipped"' "$report0")" -ge "${shard_size[0]}" ] ||
  fail "the requeued task did not skip its shard: $(tail -n 3 "$report0")"
[ "$(wc -l <"$report0")" = "$(( $(grep -c '"status":"ok"' "$report0") + $(grep -c '"status":"skipped"' "$report0") ))" ] ||
  fail "the requeued task's report has other lines: $(grep -v '"status":"\(ok\|skipped\)"' "$report0" | head -n 3)"
[ "$before" = "$(cd "$out" && find . -type f -printf '%P %s %T@ %C@ %i\n' | sort)" ] || fail "the requeued task changed results"
grep -q 'restart 1)' "$work/run/vantorel-${job}_0.out" || fail "the requeued task's output was not appended"

# 5. Tasks 1 and 3 alone: they cannot know the number of shards, unless told.
job=$(ARRAY=1,3 submit "$work/reports5")
finished "$job"
[ "$(task_states "$job")" = "$(printf '%s FAILED 2:0\n' 1 3)" ] ||
  fail "an array of tasks 1 and 3 ended: $(task_states "$job" | tr '\n' ';')"
grep -q VANTOREL_SHARDS "$work/run/vantorel-${job}_1.out" || fail "task 1 did not say what was missing"
job=$(export VANTOREL_SHARDS=4 && ARRAY=1,3 submit "$work/reports5")
finished "$job"
[ "$(task_states "$job")" = "$(printf '%s COMPLETED 0:0\n' 1 3)" ] ||
  fail "tasks 1 and 3 of 4 ended: $(task_states "$job" | tr '\n' ';')"
for task in 1 3; do
  report="$work/reports5/report-${job}_$task.jsonl"
  for lines in "$(grep -c '"status":"skipped"' "$report")" "$(wc -l <"$report")"; do
    [ "$lines" = "${shard_size[task]}" ] ||
      fail "task $task of 4 did not skip its ${shard_size[task]} photographs: $(head -n 3 "$report")"
  done
done
say "passed"
