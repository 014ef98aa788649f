#!/usr/bin/env bash
# Runs the test programs of one or two build trees over and over, each time
# with several copies of the same program side by side, while writers keep
# the disk busy with synced writes: the load CI may meet. Not part of CI.
#   scripts/stress.sh [--copies N] [--runs R] [--minutes M] [--writers W]
#                     [--filter REGEX] [--logs DIR] TREE [TREE2]
# --copies: copies of a program at once (default 3); --runs: rounds of each
# program (default 3); --minutes: the whole run's bound (default 30; a round
# begun goes on to its end, none begins after it); --writers: background
# writers of synced 1 MiB blocks (default 2, each over a file of 64 MiB of
# its own); --filter: only the tests whose ctest name matches; --logs: where
# a failed copy's output is kept (default a new folder under /tmp).
# Each copy runs as ctest would run it (its command, environment, working
# folder and time-out); the copies share the working folder and the system's
# temporary folder, as copies of a program on one machine do. At the
# end: runs and failures per program; exit status 1 when any copy failed.
# The script signals only the processes it started, by their ids.
set -euo pipefail

usage() { sed -n 5,11p "$0" >&2; }
copies=3 runs=3 minutes=30 writers=2 filter="" logs=""
trees=()
while [ $# -gt 0 ]; do
  case $1 in
    --copies|--runs|--minutes|--writers|--filter|--logs)
      [ $# -ge 2 ] || { echo "stress: $1 needs a value" >&2; usage; exit 2; }
      case $1 in
        --copies) copies=$2 ;; --runs) runs=$2 ;; --minutes) minutes=$2 ;;
        --writers) writers=$2 ;; --filter) filter=$2 ;; --logs) logs=$2 ;;
      esac
      shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "stress: unknown option: $1" >&2; usage; exit 2 ;;
    *) trees+=("$1") ;;
  esac
  shift
done
for n in "$copies" "$runs" "$minutes" "$writers"; do
  case $n in ''|*[!0-9]*) echo "stress: not a number: $n" >&2; exit 2 ;; esac
done
[ "$copies" -ge 1 ] && [ "$runs" -ge 1 ] && [ "$minutes" -ge 1 ] || { echo "stress: copies, runs and minutes are at least 1" >&2; exit 2; }
[ "${#trees[@]}" -ge 1 ] && [ "${#trees[@]}" -le 2 ] || { echo "stress: one or two build trees" >&2; usage; exit 2; }
for t in "${trees[@]}"; do
  [ -f "$t/CTestTestfile.cmake" ] || { echo "stress: $t is not a build tree with tests" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/koru-stress.XXXXXX")
[ -n "$logs" ] || logs=$work/logs
mkdir -p "$logs"
pids=()  # every process this script started and has not reaped
forget() {
  local kept=() q
  for q in "${pids[@]}"; do [ "$q" = "$1" ] || kept+=("$q"); done
  pids=("${kept[@]}")
}
cleanup() {
  local p
  for p in "${pids[@]}"; do
    [ "$p" -gt 0 ] 2>/dev/null && kill "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # Keep the logs of failures when they lie inside the work folder.
  if [ "$logs" = "$work/logs" ] && [ -n "$(ls -A "$logs")" ]; then
    find "$work" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} +
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The disk kept busy: each writer rewrites its own file in synced blocks.
for ((w = 0; w < writers; w++)); do
  (
    trap 'exit 0' TERM
    while :; do
      dd if=/dev/zero of="$work/writer$w" bs=1M count=64 oflag=sync conv=notrunc status=none || exit 0
    done
  ) &
  pids+=("$!")
done

# One line per test: tree, name, time-out, working folder, environment
# (NUL-free, tab-separated), then the command's words.
list_tests() {
  ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, re, sys
tree, pattern = sys.argv[1], sys.argv[2]
for t in json.load(sys.stdin)["tests"]:
    if pattern and not re.search(pattern, t["name"]):
        continue
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if "webengine" in props.get("LABELS", []):
        continue  # ctest leaves these to the full run as well (-LE webengine)
    env = props.get("ENVIRONMENT", [])
    # How ctest judges the run: the output patterns, and a failure expected.
    judge = json.dumps({"pass": props.get("PASS_REGULAR_EXPRESSION", []),
                        "fail": props.get("FAIL_REGULAR_EXPRESSION", []),
                        "will_fail": bool(props.get("WILL_FAIL", False))})
    fields = [tree, t["name"], str(int(props.get("TIMEOUT", 1500))), props.get("WORKING_DIRECTORY", tree),
              "\x1f".join(env), judge] + t["command"]
    print("\t".join(fields))
' "$1" "$filter"
}

# 0 when ctest would count the copy's run as passed (by its exit status, or
# by its output where the test names patterns), else its exit status or 1.
passed() {
  python3 -c '
import json, re, sys
judge, rc, out = json.loads(sys.argv[1]), int(sys.argv[2]), open(sys.argv[3], errors="replace").read()
ok = any(re.search(p, out, re.S) for p in judge["pass"]) if judge["pass"] else rc == 0
if any(re.search(p, out, re.S) for p in judge["fail"]):
    ok = False
if judge["will_fail"]:
    ok = not ok
print(0 if ok else (rc or 1))
' "$1" "$2" "$3"
}

deadline=$(( $(date +%s) + minutes * 60 ))
declare -A ran failed
order=()
status=0
for tree in "${trees[@]}"; do
  while IFS=$'\t' read -r -a f; do
    key="${f[0]##*/}:${f[1]}"
    slot=${key//[^A-Za-z0-9_.-]/_}
    order+=("$key")
    ran[$key]=0 failed[$key]=0
    timeout_s=${f[2]} dir=${f[3]} envs=${f[4]} judge=${f[5]}
    cmd=("${f[@]:6}")
    IFS=$'\x1f' read -r -a env_list <<<"$envs" || true
    for ((round = 1; round <= runs; round++)); do
      if [ "$(date +%s)" -ge "$deadline" ]; then break 2; fi
      copy_pids=()
      for ((c = 1; c <= copies; c++)); do
        tmp=$work/$slot.$round.$c
        mkdir -p "$tmp"
        (
          cd "$dir"
          exec env "${env_list[@]}" timeout -k 10 "$timeout_s" "${cmd[@]}"
        ) </dev/null >"$tmp/out.txt" 2>&1 &
        copy_pids+=("$!")
        pids+=("$!")
      done
      for ((c = 1; c <= copies; c++)); do
        p=${copy_pids[$((c - 1))]}
        rc=0
        wait "$p" || rc=$?
        forget "$p"
        tmp=$work/$slot.$round.$c
        rc=$(passed "$judge" "$rc" "$tmp/out.txt")
        ran[$key]=$(( ${ran[$key]} + 1 ))
        if [ "$rc" -ne 0 ]; then
          failed[$key]=$(( ${failed[$key]} + 1 ))
          status=1
          cp "$tmp/out.txt" "$logs/$slot.round$round.copy$c.txt"
          echo "stress: $key round $round copy $c failed (exit $rc): $logs/$slot.round$round.copy$c.txt"
          grep -E '^\[  FAILED  \]|Failure$' "$tmp/out.txt" | head -5 | sed 's/^/    /' || true
        fi
        rm -rf "$tmp"
      done
    done
    echo "stress: $key: ${ran[$key]} runs, ${failed[$key]} failed"
  done < <(list_tests "$tree")
done

echo "== stress summary ($copies copies side by side, $writers synced writers)"
total_runs=0 total_failed=0
for key in "${order[@]}"; do
  printf '%-60s %4d runs %4d failed\n' "$key" "${ran[$key]}" "${failed[$key]}"
  total_runs=$(( total_runs + ${ran[$key]} )) total_failed=$(( total_failed + ${failed[$key]} ))
done
echo "total: $total_runs runs, $total_failed failed"
[ "$(date +%s)" -lt "$deadline" ] || echo "stress: the time bound ended the run before every program had its rounds"
exit "$status"
