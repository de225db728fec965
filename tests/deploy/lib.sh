# shellcheck shell=bash
# Shared by the deployment tests: tools, photographs to work on, and the checks of results and reports.
# Sourced, not run. The tests set -euo pipefail themselves.

deploy_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -x /usr/bin/python3 ]; then py=/usr/bin/python3; else py=python3; fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# need TOOL...: a missing tool skips the test (CTest's SKIP_RETURN_CODE 77), except in CI, where
# scripts/setup.sh has installed them all and a missing one is a failure.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    [ "${CI:-}" = true ] && fail "$tool is missing (scripts/setup.sh installs it)"
    echo "SKIP: $tool is missing (scripts/setup.sh installs it)"
    exit 77
  done
}

# say MESSAGE: the test's log line, after the seconds since it started.
deploy_start=$SECONDS
say() { echo "[$((SECONDS - deploy_start))s] $*"; }

# alive PID...: whether any of these processes is still there.
alive() {
  local pid
  for pid in "$@"; do
    kill -0 "$pid" 2>/dev/null && return 0
  done
  return 1
}

# stop_processes_in DIR: ends every process whose working folder or an open file lies below DIR (what
# a test started there and that outlived it), by its id: TERM, then KILL after 5 s.
stop_processes_in() {
  local dir="$1" pid pids=()
  for pid in $(find /proc/[0-9]*/cwd /proc/[0-9]*/fd/ -maxdepth 1 \( -lname "$dir/*" -o -lname "$dir" \) \
                 2>/dev/null | cut -d/ -f3 | sort -u); do
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || pids+=("$pid")
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    alive "${pids[@]}" || return 0
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
}

# make_photos ROOT COUNT SIZE: COUNT JPEG photographs of about SIZE (WxH) in nested folders below
# ROOT/photos, a folder name with a space among them, plus two PNG pictures; writes their paths,
# relative to ROOT/photos, to ROOT/list.txt (in no particular order: shuffled).
make_photos() {
  local root="$1" count="$2" size="$3" w h i dir q
  w="${size%x*}"
  h="${size#*x}"
  mkdir -p "$root/photos"
  gm convert -size "$((w + 200))x$((h + 150))" plasma:fractal "$root/base.ppm"
  : >"$root/gm-batch"
  : >"$root/list.txt"
  for ((i = 0; i < count; i++)); do
    case $((i % 5)) in
      0) dir="2023/summer" ;;
      1) dir="2023/winter/trip one" ;;
      2) dir="2024" ;;
      3) dir="2024/family/kids" ;;
      4) dir="." ;;
    esac
    mkdir -p "$root/photos/$dir"
    q=$((70 + i % 25))
    # Each one a different part of the plasma picture, so that no two results are the same.
    echo "convert -crop ${w}x${h}+$((i * 5 % 200))+$((i * 3 % 150)) -quality $q \"$root/base.ppm\" \"$root/photos/$dir/img_$i.jpg\"" >>"$root/gm-batch"
    echo "$dir/img_$i.jpg" | sed 's|^\./||' >>"$root/list.txt"
  done
  mkdir -p "$root/photos/scans"
  for i in 1 2; do
    echo "convert -crop 400x300+$((i * 10))+0 \"$root/base.ppm\" \"$root/photos/scans/scan_$i.png\"" >>"$root/gm-batch"
    echo "scans/scan_$i.png" >>"$root/list.txt"
  done
  gm batch -stop-on-error on "$root/gm-batch" >/dev/null
  shuf -o "$root/list.txt" "$root/list.txt"
  rm -f "$root/base.ppm" "$root/gm-batch"
}

# result_of ENTRY: the result's path below the output folder for a list entry: same folders, .jpg.
result_of() { echo "${1%.*}.jpg"; }

# same_results REF OUT LIST: OUT holds exactly the results of LIST, each byte for byte the one in REF,
# and nothing else (no unfinished result file, no report).
same_results() {
  local ref="$1" out="$2" list="$3" entry result expected actual
  while IFS= read -r entry; do
    result="$(result_of "$entry")"
    [ -f "$out/$result" ] || fail "no result $out/$result"
    cmp -s "$ref/$result" "$out/$result" || fail "$out/$result differs from the plain run's $ref/$result"
  done <"$list"
  expected="$(while IFS= read -r entry; do result_of "$entry"; done <"$list" | sort)"
  actual="$(cd "$out" && find . -type f | sed 's|^\./||' | sort)"
  [ "$expected" = "$actual" ] ||
    fail "$out holds other files than the results: $(comm -13 <(echo "$expected") <(echo "$actual") | head -5 | tr '\n' ' ')"
}

# leftovers DIR: the unfinished result files below DIR.
leftovers() { find "$1" -name '.vantorel-*.tmp'; }

# reports ARGS...: tests/deploy/reports.py, the checks of the JSON-lines reports.
reports() { "$py" "$deploy_dir/reports.py" "$@"; }
