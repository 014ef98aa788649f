#!/usr/bin/env bash
# The report demo (scripts/demo-reports.sh) on a root it meets a second
# time, on one whose databases another program has open, and while an
# earlier demo on the same root still runs:
#  - prepared twice, the second run makes the root anew with the same data
#    (no "file exists", no rows added twice);
#  - a database held open by another program: the demo names the program and
#    leaves the root as it is;
#  - the demo's own programs, two processes, open the station database at
#    once (a report made while another attachment holds it);
#  - a second run while the first demo's window is open: it says the demo
#    runs, names its programs and changes nothing of its root;
#  - Ctrl-C on the demo: it stops its programs and ends, nothing keeps running;
#  - the display (a real Xvfb) killed under the demo's window: the demo ends
#    with a failure and a clear last line, nothing of it keeps running, and
#    the root can be prepared again.
# The databases are made by the two preparations of the first case (a
# preparation under a sanitizer costs some twenty CPU-seconds); the demo's
# starts and the later preparations, which check that the root can be
# prepared again, keep them (KORU_DEMO_KEEP_DATABASES=1).
#   scripts/demo-reports-check.sh BUILD_DIR
# BUILD_DIR is a built tree (ctest passes its own). Exits non-zero on a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: demo-reports-check.sh BUILD_DIR}
build=$(cd "$build" && pwd)
export KORU_BUILD_DIR=$build KORU_DEMO_BUILT=1
# Leaks of the programs are their own tests' business; the demo's are stopped hard.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

work=$(mktemp -d "${TMPDIR:-/tmp}/koru-demo-reports-check-XXXXXX")
root=$work/root
holder=""
demo=""
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  if [ -n "$demo" ]; then
    # The workplace leaves SIGTERM to the database engine, which keeps running.
    pkill -KILL -P "$demo" 2>/dev/null || true
    kill "$demo" 2>/dev/null || true
    wait "$demo" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# Waits (at most 120 s: sanitized programs starting on a busy machine) until
# the demo $demo shows its window and its station server listens, or the
# demo has ended.
wait_for_window() {
  for _ in $(seq 1200); do
    pgrep -P "$demo" -f koru-workplace >/dev/null && grep -q "listening" "$root/LogFiles/station-server.out" 2>/dev/null && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
}
prepare() { bash "$here/demo-reports.sh" --root "$root" --prepare-only >"$work/out" 2>&1; }
# A preparation that keeps the databases the root holds.
prepare_again() { KORU_DEMO_KEEP_DATABASES=1 prepare; }
# One number from the station database, opened as the demo's programs open it.
station_count() {
  echo "select count(*) from $1;" | FIREBIRD=$root/Firebird/Reports isql-fb -user SYSDBA -q "$root/DB/VELKMOVRA.FDB" |
    awk 'NF == 1 && $1 ~ /^[0-9]+$/ { print $1 }'
}
# Holds DB open (an attachment that waits on its input) until killed; sets holder.
hold() {
  mkfifo "$work/hold.in"
  FIREBIRD=$root/Firebird/Reports isql-fb -user SYSDBA -q "$1" <"$work/hold.in" >"$work/hold.out" 2>&1 &
  holder=$!
  exec 8>"$work/hold.in"
  echo "select 1 from rdb\$database;" >&8
  for _ in $(seq 600); do grep -q 1 "$work/hold.out" && return 0; sleep 0.1; done
  fail "the holding attachment did not open $1: $(cat "$work/hold.out")"
}
release() {
  exec 8>&-
  wait "$holder" 2>/dev/null || true
  holder=""
  rm -f "$work/hold.in"
}

echo "== prepared twice ($(date +%T))"
prepare || { cat "$work/out" >&2; fail "first preparation failed"; exit 1; }
# The engine's lock folder the demo's programs use (the root's own), for the
# attachments made here.
source "$here/common.sh"
koru_engine_lock_folder "$root" >/dev/null
shifts=$(station_count SMLOG)
sales=$(station_count LOGTRAN)
[ -n "$shifts" ] && [ "$shifts" -gt 0 ] || fail "no shifts in the first preparation ($shifts)"
if prepare; then
  [ "$(station_count SMLOG)" = "$shifts" ] || fail "shifts after the second preparation: $(station_count SMLOG), first $shifts"
  [ "$(station_count LOGTRAN)" = "$sales" ] || fail "sales after the second preparation: $(station_count LOGTRAN), first $sales"
else
  cat "$work/out" >&2
  fail "second preparation failed"
fi

echo "== one name of the station ($(date +%T))"
# What the workplace shows (host value 13), the subdivision the reports print
# (cnf.set) and the station's entry in the office's list are one name.
host_name=$(iconv -f CP1251 -t UTF-8 "$root/INI/HostValues.set" | tr -d '\r' | sed -n 's/^13=s://p' | tail -n 1)
sub_name=$(iconv -f CP1251 -t UTF-8 "$root/INI/cnf.set" | tr -d '\r' | sed -n 's/^SubOrgName=//p')
office_name=$(echo "select movraname from office where dbpath = 'C:\\KORU\\DB\\';" |
  FIREBIRD=$root/Firebird/Reports isql-fb -user SYSDBA -q -ch UTF8 "$root/OFFICEDB/Office.FDB" |
  awk 'NR > 3 && NF { sub(/ +$/, ""); print; exit }')
[ -n "$host_name" ] || fail "no station name in the host values"
[ "$sub_name" = "$host_name" ] || fail "the reports' subdivision \"$sub_name\" is not the workplace's station \"$host_name\""
[ "$office_name" = "$host_name" ] || fail "the office lists the station as \"$office_name\", the workplace as \"$host_name\""

echo "== a database open in another program ($(date +%T))"
hold "$root/DB/Trade1/Trade1.FDB"
before=$(md5sum "$root"/DB/Trade1/Trade1.FDB "$root"/DB/VELKMOVRA.FDB "$root"/INI/StationLink.set)
if prepare; then
  fail "the demo prepared a root whose database another program holds"
else
  grep -q "databases of $root are open in another program" "$work/out" || fail "no clear message: $(cat "$work/out")"
  grep -q "^  $holder (isql-fb " "$work/out" || fail "the holder $holder is not named: $(cat "$work/out")"
  grep -qi "firebird\|I/O error\|lock time" "$work/out" && fail "an engine error reached the user: $(cat "$work/out")"
fi
[ "$(md5sum "$root"/DB/Trade1/Trade1.FDB "$root"/DB/VELKMOVRA.FDB "$root"/INI/StationLink.set)" = "$before" ] ||
  fail "the root changed although the demo refused it"
release

echo "== a report while another process holds the station database ($(date +%T))"
hold "$root/DB/VELKMOVRA.FDB"
# The current balances of the decreasing limits: a report of the station database.
KORU_ROOT=$root FIREBIRD=$root/Firebird/Reports "$build/bin/sheetmill-run" "$root/INI/HostValues.set" 35 '[12]' \
  "$work/t.txt" "$work/h.html" >"$work/run.out" 2>&1 ||
  fail "the report could not open the held station database: $(cat "$work/run.out")"
release

echo "== a second run while the first demo runs ($(date +%T))"
QT_QPA_PLATFORM=offscreen KORU_DEMO_KEEP_DATABASES=1 bash "$here/demo-reports.sh" --root "$root" >"$work/demo.out" 2>&1 &
demo=$!
for _ in $(seq 1200); do
  pgrep -P "$demo" -f koru-workplace >/dev/null && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
pgrep -P "$demo" -f koru-workplace >/dev/null || { cat "$work/demo.out" >&2; fail "the first demo did not start"; exit 1; }
# The running programs write into their database files; a database made
# anew is another file.
state() {
  stat -c '%n %i' "$root"/DB/VELKMOVRA.FDB "$root"/OFFICEDB/Office.FDB "$root"/DB/Trade1/Trade1.FDB
  md5sum "$root"/INI/StationLink.set "$root"/INI/HostValues.set
}
before=$(state)
if prepare; then
  fail "a second demo prepared the root of a running one"
else
  grep -q "report demo on $root is still running" "$work/out" || fail "no clear message: $(cat "$work/out")"
  grep -q "koru-workplace" "$work/out" || fail "the running workplace is not named: $(cat "$work/out")"
  grep -q "station-server" "$work/out" || fail "the running station server is not named: $(cat "$work/out")"
fi
[ "$(state)" = "$before" ] ||
  fail "the second run changed the running demo's root"

echo "== the next run once the first demo has ended ($(date +%T))"
pkill -KILL -P "$demo" -f koru-workplace
wait "$demo" 2>/dev/null || true
demo=""
grep -q "^SmenaNum=" "$root/Registry/HKEY_LOCAL_MACHINE.reg" || fail "the demo's workplace kept no open shift"
if prepare_again; then
  grep -q "^SmenaNum=" "$root/Registry/HKEY_LOCAL_MACHINE.reg" && fail "the open shift of the databases made before is kept"
else
  cat "$work/out" >&2
  fail "the demo does not prepare the root again once the first one has ended"
fi

echo "== Ctrl-C on the demo ($(date +%T))"
# Started from a script the demo would ignore SIGINT; a terminal leaves it as it is.
QT_QPA_PLATFORM=offscreen setsid env --default-signal=INT KORU_DEMO_KEEP_DATABASES=1 bash "$here/demo-reports.sh" --root "$root" >"$work/demo.out" 2>&1 &
demo=$!
wait_for_window
sleep 2
# What the terminal does: SIGINT to the demo's whole process group.
kill -INT -- "-$demo"
# The bound tells a demo that ignores Ctrl-C from one whose sanitized
# programs take seconds to end on a busy machine.
for _ in $(seq 600); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$demo" 2>/dev/null; then
  fail "the demo still runs 60 s after Ctrl-C: $(pgrep -a -f -- "--host-values $root/INI/" || true)"
else
  wait "$demo" && fail "the demo ended with success on Ctrl-C"
  demo=""
  grep -q "stopping the workplace and the station server" "$work/demo.out" || fail "no clear last line: $(cat "$work/demo.out")"
  running=$(pgrep -f -- "--host-values $root/INI/" || true)
  [ -z "$running" ] || fail "left running after Ctrl-C: $running"
fi

echo "== the display goes away under the demo's window ($(date +%T))"
if ! command -v Xvfb >/dev/null; then
  echo "skipped: no Xvfb here"
else
  exec 7< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xpid <&7
  read -r display <&7
  DISPLAY=:$display QT_QPA_PLATFORM=xcb KORU_DEMO_KEEP_DATABASES=1 bash "$here/demo-reports.sh" --root "$root" >"$work/demo.out" 2>&1 &
  demo=$!
  wait_for_window
  sleep 2
  kill -KILL "$xpid"
  for _ in $(seq 600); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$demo" 2>/dev/null; then
    fail "the demo still runs 60 s after its display went away"
  else
    wait "$demo" && fail "the demo ended with success on a lost display"
    demo=""
    grep -q "workplace ended with status 1; the station server is stopped" "$work/demo.out" ||
      fail "no clear last line: $(cat "$work/demo.out")"
    running=$(pgrep -f -- "--host-values $root/INI/" || true)
    [ -z "$running" ] || fail "left running after the demo: $running"
    prepare_again || fail "the demo does not prepare the root again after a lost display: $(cat "$work/out")"
  fi
fi

[ "$failed" = 0 ] && echo "demo-reports check: passed"
exit "$failed"
