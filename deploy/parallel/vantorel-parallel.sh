#!/usr/bin/env bash
# Re-compresses a list of photographs on several computers with GNU parallel over SSH: the list is
# cut into N shards (vantorel-cli --shard K/N) and each shard is one job, run on whichever computer
# has a free slot. The photographs, the list, the output folder and the report folder must be seen
# by every computer under the same paths (a shared file system), and vantorel-cli must be installed
# on each.
#
#   vantorel-parallel.sh [options] LIST BASE OUT [-- VANTOREL-CLI-OPTION...]
#
#   LIST   the photographs, one path a line; relative paths are below BASE (--null: NUL-separated)
#   BASE   the folder whose tree the results repeat below OUT: BASE/a/b.jpg gives OUT/a/b.jpg
#   OUT    the folder for the results; it must exist
#
# Options:
#   -S, --sshlogin LOGIN     a computer, as parallel takes it ([N/][user@]host; ":" is this one);
#                            may be repeated
#   --sshloginfile FILE      the computers, one a line (parallel's --sshloginfile)
#   -n, --shards N           the number of shards (default 16): more shards than job slots evens
#                            out computers of different speeds
#   --slots N                shards run at once on each computer (default 1; "N/host" in the login
#                            wins); each shard uses the computer's cores itself (vantorel-cli --jobs)
#   --reports DIR            the folder for the reports (default: the current folder); shard K
#                            appends one JSON line per photograph to DIR/report-K.jsonl
#   --joblog FILE            parallel's job log (default: DIR/parallel-N.joblog)
#   --retries R              tries of a failing shard, on another computer where there is one
#                            (default 2)
#   --profile FILE.jcp       a compression profile for every photograph
#   --null                   the list is NUL-separated (find -print0)
#   --cli PATH               the program on the computers (default: vantorel-cli on their PATH)
#   --ssh COMMAND            how to reach a computer (parallel's --ssh; default ssh)
#
# Every shard runs with --skip-existing, and the job log is read back (--resume-failed): the same
# command run again after a failure, a stopped run or a lost computer runs only the shards that did
# not end well, and in them only the photographs without a result. Keep LIST, N and the job log the
# same between such runs.
#
# Exit status: 0 every shard ended well; 1 some photographs failed (see the reports' "failed" lines)
# or a shard was killed; 2 a shard could not run (a wrong option, an unreadable list, a computer
# that could not be reached or that ran nothing).
set -euo pipefail

die() {
  echo "vantorel-parallel: $*" >&2
  exit 2
}

logins=()
shards=16
slots=1
reports="."
joblog=""
retries=2
profile=""
null=0
cli="vantorel-cli"
ssh=""
positional=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    -S | --sshlogin) [ $# -ge 2 ] || die "$1 needs a value"; logins+=(-S "$2"); shift 2 ;;
    --sshloginfile) [ $# -ge 2 ] || die "$1 needs a value"; logins+=(--sshloginfile "$2"); shift 2 ;;
    -n | --shards) [ $# -ge 2 ] || die "$1 needs a value"; shards="$2"; shift 2 ;;
    --slots) [ $# -ge 2 ] || die "$1 needs a value"; slots="$2"; shift 2 ;;
    --reports) [ $# -ge 2 ] || die "$1 needs a value"; reports="$2"; shift 2 ;;
    --joblog) [ $# -ge 2 ] || die "$1 needs a value"; joblog="$2"; shift 2 ;;
    --retries) [ $# -ge 2 ] || die "$1 needs a value"; retries="$2"; shift 2 ;;
    --profile) [ $# -ge 2 ] || die "$1 needs a value"; profile="$2"; shift 2 ;;
    --cli) [ $# -ge 2 ] || die "$1 needs a value"; cli="$2"; shift 2 ;;
    --ssh) [ $# -ge 2 ] || die "$1 needs a value"; ssh="$2"; shift 2 ;;
    --null) null=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    -*) die "unknown option $1 (vantorel-cli options go after --)" ;;
    *) positional+=("$1"); shift ;;
  esac
done
[ ${#positional[@]} -eq 3 ] || die "usage: vantorel-parallel.sh [options] LIST BASE OUT [-- VANTOREL-CLI-OPTION...]"
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || die "--shards needs a positive number, not '$shards'"
[[ "$slots" =~ ^[1-9][0-9]*$ ]] || die "--slots needs a positive number, not '$slots'"
[[ "$retries" =~ ^[0-9]+$ ]] || die "--retries needs a number, not '$retries'"
[ ${#logins[@]} -gt 0 ] || die "no computers: give -S LOGIN or --sshloginfile FILE (-S : is this one)"
command -v parallel >/dev/null || die "GNU parallel is not installed"

# The computers see the paths as given here: make them absolute.
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
list="$(absolute "${positional[0]}")"
base="$(absolute "${positional[1]}")"
out="$(absolute "${positional[2]}")"
[ -r "$list" ] || die "cannot read the list $list"
[ -d "$out" ] || die "the output folder $out does not exist"
mkdir -p "$reports" || die "cannot make the report folder $reports"
reports="$(absolute "$reports")"
[ -n "$joblog" ] || joblog="$reports/parallel-$shards.joblog"
[ -n "$profile" ] && profile="$(absolute "$profile")"

command=("$cli" --shard "{}/$shards" --files-from "$list" --base "$base" -o "$out" --skip-existing
         --report-jsonl "$reports/report-{}.jsonl")
[ "$null" = 1 ] && command+=(--null)
[ -n "$profile" ] && command+=(--profile "$profile")
command+=("${extra[@]}")

options=(--joblog "$joblog" --resume-failed --retries "$retries" -j "$slots" "${logins[@]}"
         --tagstring "shard {}:" --line-buffer)
[ -n "$ssh" ] && options+=(--ssh "$ssh")

# -q: the command's words reach the computers as they are, spaces and all.
status=0
seq 0 $((shards - 1)) | parallel "${options[@]}" -q "${command[@]}" || status=$?

# parallel's own status counts the failed shards; tell what kind of failure it was, from the last
# try of each shard in the job log (Seq, Host, Starttime, JobRuntime, Send, Receive, Exitval, Signal).
if [ "$status" -ne 0 ]; then
  [ -f "$joblog" ] || exit 2
  worst="$(awk -F'\t' 'NR > 1 { exitval[$1] = $7; signal[$1] = $8 }
    END {
      worst = 0
      for (seq in exitval) {
        if (exitval[seq] >= 2) { worst = 2 } else if ((exitval[seq] != 0 || signal[seq] != 0) && worst < 1) { worst = 1 }
      }
      print worst
    }' "$joblog")"
  echo "vantorel-parallel: not every shard ended well (see $joblog); run the same command again to redo them" >&2
  [ "$worst" -gt 0 ] && exit "$worst"
  exit 2
fi

# Every shard that ran opened its report before reading a photograph. A shard that ended well
# without one never ran its command: a remote shell that started nothing (GNU parallel's remote
# worker needs SHELL set on the computer, as sshd does) and still said success.
missing=()
for ((shard = 0; shard < shards; shard++)); do
  [ -f "$reports/report-$shard.jsonl" ] || missing+=("$shard")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "vantorel-parallel: shard(s) ${missing[*]} ended without running vantorel-cli (no report in $reports);" \
       "check that a remote command runs on those computers (ssh HOST 'echo \$SHELL')" >&2
  exit 2
fi
exit 0
