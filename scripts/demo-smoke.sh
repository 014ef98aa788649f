#!/usr/bin/env bash
# The README's main command, checked end to end: prepares a demo root with
# scripts/demo.sh --prepare-only on a private folder and a free port, starts
# `jsongate --service` on it as the demo does, runs every example request the
# demo prints (each request type must answer 200 with rows, the compressed
# one gzip, the one without a login 401 with its challenge) and stops it.
#   scripts/demo-smoke.sh BUILD_DIR
# BUILD_DIR is a configured build tree (scripts/test.sh passes its own).
# Exits non-zero when any example fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: demo-smoke.sh BUILD_DIR}

work=$(mktemp -d "${TMPDIR:-/tmp}/koru-demo-smoke-XXXXXX")
pid=""
holder=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$holder" ]; then kill -TERM "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
root=$work/root
bash "$here/demo.sh" --prepare-only --root "$root" --port "$port" --build "$build" >"$work/prepare.out" 2>&1 || {
  cat "$work/prepare.out" >&2
  echo "demo smoke: demo.sh --prepare-only failed" >&2
  exit 1
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
KORU_ROOT=$root KORU_JSONGATE_BIND=127.0.0.1 "$build/bin/jsongate" --service >"$work/service.out" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  port_open "$port" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! port_open "$port"; then
  cat "$work/service.out" >&2
  echo "demo smoke: jsongate --service did not start" >&2
  exit 1
fi

# Rows of an answer: objects of the "Data" arrays that hold no "Data" of
# their own and are more than a station's name and number.
count_rows='
import json, sys
def rows(v):
    n = 0
    if isinstance(v, dict):
        for k, x in v.items():
            if k == "Data" and isinstance(x, list):
                for r in x:
                    if isinstance(r, dict) and "Data" not in r and not set(r) <= {"MOVRAName", "MOVRANum"}:
                        n += 1
                    n += rows(r)
    elif isinstance(v, list):
        for x in v:
            n += rows(x)
    return n
j = json.load(open(sys.argv[1], encoding="utf-8"))
print(rows(j) if j.get("Success") is True else -1)
'

passed=0
failed=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  h=$work/h.txt
  b=$work/b.txt
  rm -f "$h" "$b"
  # Each example as printed, with its header and body kept aside.
  if ! eval "curl -sS --max-time 120 -D '$h' -o '$b' ${line#curl -s }"; then
    echo "FAILED (curl): $line" >&2
    failed=$((failed + 1))
    continue
  fi
  status=$(awk 'toupper($1) ~ /^HTTP\// {s=$2} END {print s}' "$h")
  ok=1
  why=""
  case $line in
    *" -i "*)
      # The refused login: 401 and how to log in.
      [ "$status" = 401 ] || { ok=0; why="status $status, not 401"; }
      grep -qi '^WWW-Authenticate: Basic realm=' "$h" || { ok=0; why="$why; no WWW-Authenticate"; } ;;
    *)
      if [ "$status" != 200 ]; then
        ok=0
        why="status $status: $(head -c 300 "$b")"
      else
        case $line in
          *--compressed*) grep -qi '^Content-Encoding: gzip' "$h" || { ok=0; why="not gzip"; } ;;
        esac
        n=$(python3 -c "$count_rows" "$b" 2>&1) || n="bad JSON: $n"
        case $n in
          ''|*[!0-9]*|0) ok=0; why="$why rows: $n" ;;
        esac
      fi ;;
  esac
  if [ "$ok" = 1 ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $line: $why" >&2
    failed=$((failed + 1))
  fi
done < <(bash "$here/demo.sh" --examples --port "$port" --build "$build"
         # The API reference's examples run against the demo too.
         sed -n '/^```/,/^```/p' "$here/../docs/api.md" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta' |
           grep '^curl ' | sed "s/127\.0\.0\.1:8888/127.0.0.1:$port/")

kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
if [ "$rc" -ne 0 ]; then
  echo "FAILED: jsongate --service ended with $rc after SIGTERM" >&2
  failed=$((failed + 1))
fi
# The port held by another program for the next check.
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(120)' "$port" &
holder=$!
for _ in $(seq 1 50); do port_open "$port" && break; sleep 0.1; done
# A port in use stops the demo at once, with the reason.
out=$(bash "$here/demo.sh" --root "$root" --port "$port" --build "$build" 2>&1) && rc=0 || rc=$?
pid=""
if [ "$rc" -ne 0 ] && printf '%s' "$out" | grep -q "port $port is taken"; then
  passed=$((passed + 1))
else
  echo "FAILED: demo.sh on a taken port: exit $rc: $out" >&2
  failed=$((failed + 1))
fi
kill -TERM "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

# A ready build that is not there is refused by both demos with its name.
for demo in "" reports; do
  out=$(bash "$here/demo.sh" $demo --prepare-only --root "$work/unused" --build "$work/no-build" 2>&1) && rc=0 || rc=$?
  if [ "$rc" -eq 2 ] && printf '%s' "$out" | grep -qF "no build folder: $work/no-build"; then
    passed=$((passed + 1))
  else
    echo "FAILED: demo.sh $demo --build of a missing folder: exit $rc: $out" >&2
    failed=$((failed + 1))
  fi
done

# Every program of the build given a bad argument: its usage and exit 2,
# also without a display (on the demo's root: a program that needs an
# install root refuses a missing one first).
for prog in "$build"/bin/*; do
  case $(basename "$prog") in test_*|*.so) continue ;; esac
  [ -x "$prog" ] || continue
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KORU_ROOT="$root" "$prog" --no-such-argument </dev/null >"$work/usage.out" 2>&1 || rc=$?
  if [ "$rc" -eq 2 ] && grep -qi usage "$work/usage.out"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $(basename "$prog") --no-such-argument: exit $rc: $(head -c 200 "$work/usage.out")" >&2
    failed=$((failed + 1))
  fi
done
echo "demo smoke: $passed checks passed, $failed failed"
[ "$failed" -eq 0 ]
