#!/usr/bin/env bash
#SBATCH --job-name=vantorel
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=2G
#SBATCH --time=04:00:00
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=vantorel-%A_%a.out
#
# Re-compresses a list of photographs as a Slurm job array: array task K takes shard K of the list
# (vantorel-cli --shard K/N), so the tasks split the work among themselves without talking to each
# other, whatever node each runs on. The photographs, the list and the output folder must be seen
# by every node under the same paths (a shared file system).
#
#   sbatch --array=0-15 vantorel-array.sbatch LIST BASE OUT [REPORTS [PROFILE]] [-- OPTION...]
#
# or with the same values in the environment (sbatch hands the submitting shell's environment to
# the job):
#
#   VANTOREL_LIST=LIST VANTOREL_BASE=BASE VANTOREL_OUT=OUT sbatch --array=0-15 vantorel-array.sbatch
#
#   LIST      VANTOREL_LIST      the photographs, one path a line; relative paths are below BASE.
#                                VANTOREL_NULL=1 reads a NUL-separated list (find -print0).
#   BASE      VANTOREL_BASE      the folder whose tree the results repeat below OUT:
#                                BASE/a/b.jpg gives OUT/a/b.jpg. A path outside BASE fails.
#   OUT       VANTOREL_OUT       the folder for the results; it must exist.
#   REPORTS   VANTOREL_REPORTS   the folder for the reports (default: the folder sbatch was run in).
#                                Each task appends one JSON line per photograph to
#                                REPORTS/report-<array job id>_<task>.jsonl.
#   PROFILE   VANTOREL_PROFILE   a compression profile (.jcp) for every photograph (optional).
#   OPTION... VANTOREL_OPTIONS   more vantorel-cli options, e.g. -- --target-size 400 --strip-location
#                                (the variable is split at spaces).
#             VANTOREL_SHARDS    the number of shards N (default: the array's task count). Set it when
#                                the array is not 0..N-1, e.g. to re-run only tasks 3 and 7 of a
#                                16-task array: VANTOREL_SHARDS=16 sbatch --array=3,7 ...
#             VANTOREL_CLI       the program (default: vantorel-cli on the PATH).
#
# Pictures processed at once: the task's CPUs (--cpus-per-task), else the CPUs Slurm gave it.
#
# Every run passes --skip-existing: a photograph whose result exists and is not older than the
# photograph is skipped. A requeued task (--requeue: the node failed or the task was preempted),
# a re-submitted array or a second array after a cancelled one thus only does what is still
# missing; a killed task leaves no half-written result (results are renamed into place).
#
# The task ends with vantorel-cli's exit status: 0 every photograph done or skipped, 1 some failed
# (see the report's "failed" lines), 2 the task could not run (a wrong option, an unreadable list).
set -uo pipefail

usage() {
  sed -n '/^#   sbatch/,/^#   VANTOREL_LIST=/s/^# \{0,1\}//p' "$0" >&2 2>/dev/null
  echo "vantorel-array: $*" >&2
  exit 2
}

positional=()
extra=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    shift
    extra=("$@")
    break
  fi
  positional+=("$1")
  shift
done
[ ${#positional[@]} -le 5 ] || usage "too many arguments (vantorel-cli options go after --)"

list="${positional[0]:-${VANTOREL_LIST:-}}"
base="${positional[1]:-${VANTOREL_BASE:-}}"
out="${positional[2]:-${VANTOREL_OUT:-}}"
reports="${positional[3]:-${VANTOREL_REPORTS:-${SLURM_SUBMIT_DIR:-$PWD}}}"
profile="${positional[4]:-${VANTOREL_PROFILE:-}}"
cli="${VANTOREL_CLI:-vantorel-cli}"

[ -n "$list" ] || usage "no list of photographs (LIST or VANTOREL_LIST)"
[ -n "$base" ] || usage "no base folder (BASE or VANTOREL_BASE)"
[ -n "$out" ] || usage "no output folder (OUT or VANTOREL_OUT)"
mkdir -p "$reports" || usage "cannot make the report folder $reports"

# Shard K of N. An array of 0..N-1 names N by itself; any other array must say N, or the tasks would
# split the list differently from the first submission and some photographs would belong to none.
shard=()
job="${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-local}}"
if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  task="$SLURM_ARRAY_TASK_ID"
  if [ -n "${VANTOREL_SHARDS:-}" ]; then
    shards="$VANTOREL_SHARDS"
  elif [ "${SLURM_ARRAY_TASK_MIN:-0}" = 0 ] &&
       [ "${SLURM_ARRAY_TASK_MAX:-}" = "$((SLURM_ARRAY_TASK_COUNT - 1))" ]; then
    shards="$SLURM_ARRAY_TASK_COUNT"
  else
    usage "the array ${SLURM_ARRAY_TASK_MIN:-?}-${SLURM_ARRAY_TASK_MAX:-?} of ${SLURM_ARRAY_TASK_COUNT:-?} tasks is not 0..N-1: set VANTOREL_SHARDS to the number of shards"
  fi
  [[ "$shards" =~ ^[1-9][0-9]*$ ]] || usage "VANTOREL_SHARDS must be a positive number, not '$shards'"
  [ "$task" -lt "$shards" ] || usage "task $task is beyond the $shards shards"
  shard=(--shard "$task/$shards")
  report="$reports/report-${job}_${task}.jsonl"
  what="shard $task/$shards"
else
  # Not an array: this one task does the whole list.
  report="$reports/report-${job}.jsonl"
  what="the whole list"
fi

jobs="${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-1}}"

args=(--files-from "$list" --base "$base" -o "$out" --skip-existing --report-jsonl "$report"
      --jobs "$jobs" "${shard[@]}")
[ "${VANTOREL_NULL:-0}" = 1 ] && args+=(--null)
[ -n "$profile" ] && args+=(--profile "$profile")
# shellcheck disable=SC2206  # VANTOREL_OPTIONS is split at spaces on purpose
[ -n "${VANTOREL_OPTIONS:-}" ] && args+=($VANTOREL_OPTIONS)
args+=("${extra[@]}")

echo "vantorel-array: $what on $(hostname) with $jobs at once" \
     "(job $job, restart ${SLURM_RESTART_COUNT:-0}), report $report"

# The program runs as a child so that a signal sent to this shell alone (scancel --batch,
# sbatch --signal=B:TERM@120) reaches it too: on SIGTERM it removes its unfinished result file.
child=""
trapped=""
# shellcheck disable=SC2317  # called by the traps
forward() {
  trapped=1
  [ -n "$child" ] && kill -s "$1" "$child" 2>/dev/null
}
trap 'forward TERM' TERM
trap 'forward INT' INT
"$cli" "${args[@]}" &
child=$!
while :; do
  trapped=""
  wait "$child"
  status=$?
  [ -n "$trapped" ] || break
  # The wait was cut short by the signal: wait again for the program's own status.
  if ! kill -0 "$child" 2>/dev/null; then
    wait "$child" 2>/dev/null
    rc=$?
    [ "$rc" -eq 127 ] || status=$rc   # 127: its status was the one already had
    break
  fi
done

echo "vantorel-array: $what ended with status $status"
exit "$status"
