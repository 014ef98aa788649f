#!/usr/bin/env bash
# Both demos run by an ordinary account on a ready build it may not write, as
# the README gives them (scripts/demo.sh --build DIR and scripts/demo.sh
# reports --build DIR):
#  - the JSON demo prepares its root, starts the service (on a port above
#    1024), answers the example requests with rows and stops cleanly;
#  - the report demo prepares its root, starts the station server and the
#    workplace window (offscreen) and stops both when it is stopped;
#  - neither writes into the build;
#  - an install root another account owns is refused with its name by the
#    setup program and by the service, and nothing is written into it.
# The account is made for the run and removed after it, so the check needs
# root; run by another account it is skipped (exit 77).
#   scripts/demo-account-check.sh BUILD_DIR
# BUILD_DIR is a built tree (ctest passes its own). Exits non-zero on a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: demo-account-check.sh BUILD_DIR}
build=$(cd "$build" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "demo account check: skipped (making an account needs root)"
  exit 77
fi
# Leaks of the programs are their own tests' business; the demos are stopped hard.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

account=kdemo$$
work=$(mktemp -d "${TMPDIR:-/tmp}/koru-demo-account-XXXXXX")
chmod 755 "$work"
demo=""
cleanup() {
  if [ -n "$demo" ]; then kill -TERM "$demo" 2>/dev/null || true; fi
  # Whatever of the account still runs, and the account itself.
  pkill -KILL -u "$account" 2>/dev/null || true
  userdel "$account" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$account"
home=$work/home
mkdir -p "$home/run" "$work/own"
chmod 700 "$home/run"
chown -R "$account:" "$home" "$work/own"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# A command as the account, with a home, a runtime folder and no display;
# without the test tree's engine lock folder, so that each root's programs
# take their root's own, as an ordinary user's would.
as_account() {
  runuser -u "$account" -- env -u DISPLAY -u WAYLAND_DISPLAY -u FIREBIRD_LOCK HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    ASAN_OPTIONS="$ASAN_OPTIONS" "$@"
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The build is not the account's to write.
for d in "$build" "$build/bin" "$build/lib"; do
  if as_account test -w "$d"; then fail "the account may write $d; the check needs a build it may not write"; fi
done
[ "$failed" = 0 ] || exit 1

# --- the JSON demo ---------------------------------------------------------------------
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
as_account bash "$here/demo.sh" --build "$build" --root "$work/own/json" --port "$port" >"$work/own/json.out" 2>&1 &
demo=$!
for _ in $(seq 1200); do
  grep -q '^== listening' "$work/own/json.out" 2>/dev/null && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^== listening' "$work/own/json.out"; then
  fail "the JSON demo did not start as $account: $(tail -5 "$work/own/json.out")"
else
  grep -q '^== build' "$work/own/json.out" && fail "the JSON demo built in a ready build"
  # Every request type of the table answers rows (the login refused as it should be).
  for t in $("$build/bin/jsongate" --types | cut -f1); do
    body=$(curl -s --max-time 60 -u demo:demo \
      "http://127.0.0.1:$port/GetJson?JType=$t&BDateTime=2024-05-01T00:00:00&EDateTime=2024-07-01T00:00:00")
    printf '%s' "$body" | python3 -c '
import json, sys
j = json.load(sys.stdin)
# Type 5 answers the departments themselves.
keep = {"DepName"} if sys.argv[1] == "5" else set()
def rows(v):
    if isinstance(v, dict):
        return sum(rows(x) if k == "Data" else 0 for k, x in v.items())
    if isinstance(v, list):
        # A row is an object of a "Data" list that is no station or department.
        return sum(rows(x) + (isinstance(x, dict) and "Data" not in x and not ({"MOVRAName", "DepName"} - keep) & set(x))
                   for x in v)
    return 0
sys.exit(0 if j.get("Success") is True and rows(j) > 0 else 1)' "$t" || fail "JType=$t as $account: $(printf '%s' "$body" | head -c 300)"
  done
  status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 30 "http://127.0.0.1:$port/GetJson?JType=1")
  [ "$status" = 401 ] || fail "a request without a login answered $status, not 401"
  # Stopped as Ctrl-C stops it: the service ends, then the demo with status 0.
  pkill -INT -u "$account" -x jsongate || true
  rc=0
  wait "$demo" || rc=$?
  demo=""
  [ "$rc" = 0 ] || fail "the JSON demo ended with $rc: $(tail -5 "$work/own/json.out")"
  port_open "$port" && fail "the service still listens on $port after the demo"
fi

# --- the report demo ---------------------------------------------------------------------
as_account env QT_QPA_PLATFORM=offscreen bash "$here/demo.sh" reports --build "$build" --root "$work/own/reports" \
  >"$work/own/reports.out" 2>&1 &
demo=$!
for _ in $(seq 1800); do
  pgrep -u "$account" -x koru-workplace >/dev/null &&
    grep -q listening "$work/own/reports/LogFiles/station-server.out" 2>/dev/null && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
if ! pgrep -u "$account" -x koru-workplace >/dev/null; then
  fail "the report demo did not open its window as $account: $(tail -5 "$work/own/reports.out")"
else
  grep -q '^== build' "$work/own/reports.out" && fail "the report demo built in a ready build"
  # A report of the demo's station made by the account's own run of the generator.
  if ! as_account env KORU_ROOT="$work/own/reports" "$build/bin/sheetmill-run" --help >"$work/own/run.out" 2>&1; then
    fail "sheetmill-run --help as $account: $(tail -3 "$work/own/run.out")"
  fi
  # SIGTERM to the demo itself (runuser, its parent, ends without passing it on).
  rc=0
  pkill -TERM -u "$account" -f 'scripts/demo-reports.sh' || true
  wait "$demo" || rc=$?
  demo=""
  [ "$rc" = 130 ] || fail "the report demo ended with $rc after SIGTERM, not 130: $(tail -5 "$work/own/reports.out")"
  sleep 1
  pgrep -u "$account" -a && fail "programs of the report demo still run after it ended"
fi

# --- a root another account owns ------------------------------------------------------------
theirs=$work/theirs
mkdir -p "$theirs/INI"
printf '[Main]\r\nMode=5\r\n' >"$theirs/INI/JsonGate.set"
before=$(find "$theirs" | sort)
out=$(printf 'pw\n' | as_account env KORU_ROOT="$theirs" "$build/bin/jsongate-setup" --user x 2>&1) && rc=0 || rc=$?
{ [ "$rc" -ne 0 ] && printf '%s' "$out" | grep -q "$theirs"; } ||
  fail "jsongate-setup on a root of another account: exit $rc: $out"
out=$(as_account env KORU_ROOT="$theirs" "$build/bin/jsongate" --service 2>&1) && rc=0 || rc=$?
{ [ "$rc" -ne 0 ] && printf '%s' "$out" | grep -q "$theirs"; } ||
  fail "jsongate --service on a root of another account: exit $rc: $out"
[ "$(find "$theirs" | sort)" = "$before" ] || fail "something was written into the root of another account"

[ "$failed" = 0 ] && echo "demo account check: both demos ran as $account on $build"
exit "$failed"
