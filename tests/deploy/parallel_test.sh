#!/usr/bin/env bash
# deploy/parallel/vantorel-parallel.sh: its shards give the results of one plain run, byte for byte,
# on this computer (-S :) and through an ssh stand-in that runs the command here (paths with a space
# cross the remote shell intact); a computer that runs nothing fails the run; a failing shard is
# retried, and the same command run again redoes only the shards that failed.
# usage: parallel_test.sh VANTOREL_CLI SOURCE_DIR
set -euo pipefail
cli="$(realpath "$1")"
src="$(realpath "$2")"
source "$src/tests/deploy/lib.sh"

need parallel perl gm cmp shuf

work="$(mktemp -d "${TMPDIR:-/tmp}/vantorel-parallel.XXXXXX")"
trap 'stop_processes_in "$work"; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT

script="$src/deploy/parallel/vantorel-parallel.sh"
root="$work/photo library"
photos="$root/photos"
list="$root/list.txt"
make_photos "$root" 40 640x480
mkdir "$work/ref"
"$cli" --files-from "$list" --base "$photos" -o "$work/ref" >/dev/null 2>"$work/ref.err" ||
  fail "the plain run failed: $(cat "$work/ref.err")"

# run NAME EXPECTED-STATUS OPTION...: the script with results in $work/NAME, reports in
# $work/NAME-reports, five shards.
run() {
  local name="$1" expected="$2" status=0
  shift 2
  mkdir -p "$work/$name"
  (cd "$work" && "$script" -n 5 --reports "$work/$name-reports" "$@" "$list" "$photos" "$work/$name") \
    >"$work/$name.log" 2>&1 || status=$?
  [ "$status" = "$expected" ] || fail "$name: status $status, expected $expected: $(tail -n 5 "$work/$name.log")"
}

# This computer.
run local 0 -S : --cli "$cli"
same_results "$work/ref" "$work/local" "$list"
for shard in 0 1 2 3 4; do
  [ -f "$work/local-reports/report-$shard.jsonl" ] || fail "shard $shard wrote no report"
done
reports --list "$list" --base "$photos" --out "$work/local" --each-once --status ok "$work"/local-reports/report-*.jsonl ||
  fail "the reports are not one ok line per photograph"
say "-S : gives the plain run's results"

# Two "computers" reached through an ssh stand-in: parallel's remote command, quoted for a remote
# shell, runs here.
cat >"$work/ssh" <<EOF
#!/usr/bin/env bash
while [ \$# -gt 0 ]; do case "\$1" in -[bcDEeFIiJLlmOopQRSWw]) shift 2 ;; -*) shift ;; *) break ;; esac; done
echo "\$1" >>"$work/ssh.hosts"
shift
[ "\${1:-}" = -- ] && shift
# sshd gives the remote command the user's login shell in SHELL; parallel's remote worker runs the
# job with it. With the file "shell-off" the stand-in is a computer without one.
if [ -f "$work/shell-off" ]; then unset SHELL; else export SHELL=/bin/bash; fi
exec bash -c "\$*"
EOF
chmod +x "$work/ssh"
printf '# two slots on the first\n2/node-a\nnode-b\n' >"$work/hosts"
run remote 0 --sshloginfile "$work/hosts" --ssh "$work/ssh" --cli "$cli"
same_results "$work/ref" "$work/remote" "$list"
[ "$(sort -u "$work/ssh.hosts" | tr '\n' ' ')" = "node-a node-b " ] ||
  fail "the shards did not go to both computers: $(sort "$work/ssh.hosts" | uniq -c | tr '\n' ' ')"
say "through ssh: the same results"

# A computer whose remote shell runs nothing, and says success: the script sees the shards' missing
# reports and fails.
touch "$work/shell-off"
run no-shell 2 --sshloginfile "$work/hosts" --ssh "$work/ssh" --cli "$cli"
grep -q "ended without running vantorel-cli" "$work/no-shell.log" ||
  fail "the run with shards that ran nothing did not say so: $(tail -n 3 "$work/no-shell.log")"
rm "$work/shell-off"
say "a computer that runs nothing: status 2"

# A vantorel-cli that logs the shards it is given, and fails shard 2 (with the status in the file
# "fail") while that file is there; "fail-once" makes it remove the file as it fails.
cat >"$work/flaky-cli" <<EOF
#!/usr/bin/env bash
shard=""
previous=""
for word in "\$@"; do [ "\$previous" = --shard ] && shard="\$word"; previous="\$word"; done
echo "\$shard" >>"$work/calls"
if [ "\$shard" = 2/5 ] && [ -f "$work/fail" ]; then
  status=\$(cat "$work/fail")
  [ -f "$work/fail-once" ] && rm "$work/fail"
  exit "\$status"
fi
exec "$cli" "\$@"
EOF
chmod +x "$work/flaky-cli"
calls() { sort "$work/calls" 2>/dev/null | tr '\n' ' '; rm -f "$work/calls"; }

# A shard that fails once is tried again in the same run.
echo 1 >"$work/fail"
touch "$work/fail-once"
run retried 0 -S : --retries 2 --cli "$work/flaky-cli"
[ "$(calls)" = "0/5 1/5 2/5 2/5 3/5 4/5 " ] || fail "the failed shard was not retried once"
same_results "$work/ref" "$work/retried" "$list"
rm -f "$work/fail-once"

# A shard that keeps failing: the run says how (1 some photographs failed, 2 the shard could not
# run); the same command again runs that shard alone, and once it is through, nothing.
echo 2 >"$work/fail"
run resumed 2 -S : --retries 1 --cli "$work/flaky-cli"
[ "$(calls)" = "0/5 1/5 2/5 3/5 4/5 " ] || fail "the first run did not take each shard once"
echo 1 >"$work/fail"
run resumed 1 -S : --retries 1 --cli "$work/flaky-cli"
[ "$(calls)" = "2/5 " ] || fail "the run after a failed shard ran more than that shard"
rm "$work/fail"
run resumed 0 -S : --retries 1 --cli "$work/flaky-cli"
[ "$(calls)" = "2/5 " ] || fail "the last run did not take the failed shard alone"
same_results "$work/ref" "$work/resumed" "$list"
reports --list "$list" --base "$photos" --out "$work/resumed" --ok-once "$work"/resumed-reports/report-*.jsonl ||
  fail "the resumed runs did some photographs twice or not at all"
run resumed 0 -S : --retries 1 --cli "$work/flaky-cli"
[ "$(calls)" = "" ] || fail "a run after everything was done ran shards again"
say "passed"
