#!/usr/bin/env bash
# Before and after side by side in one run: the sales answers (type 101) of
# the office install (office mode, embedded; the office database lists one
# station of 200,000 sales over 180 shifts), asked of two builds of
# `jsongate --service` and of the PHP peer of bench/http/sales.sh
# (bench/http/sales.php behind nginx + php-fpm) on copies of one database.
# The machine may be shared: each round runs the two services and the peer
# one after the other on every load, so that the three meet the same load,
# and every figure is given per round.
#   - the one-day answer (about 2,222 rows) with wrk at 8 connections plain
#     and gzip and at 64 connections plain: answers per second and the ratio
#     to the peer;
#   - the scheduler view at 8 connections plain, from the threads of each
#     process (/proc/PID/task/*/schedstat and status, summed over every
#     thread; for the peer over its php-fpm workers): the run-queue wait of
#     an answer (ms), the share of the threads' time in flight they were on
#     a processor, the context switches of an answer, and the share of them
#     that the service's log writer thread (named "koru-log") made;
#   - the whole period (200,000 rows) from fresh processes, plain and gzip:
#     time to the last byte (median of 3) and peak memory (VmHWM), against
#     the engine's bare fetch of every row in the service's slices
#     (bench/http/sales_engine).
# With --perf, each service also runs 3 s at 8 connections under perf
# (Debian package linux-perf) recording every switch with its call chain,
# and the log's share is the switches whose chain runs through the logger
# (a request thread waiting for the log's lock counts as well as the log's
# own thread).
#   bench/http/versus.sh --before BUILD [--after BUILD] [--rounds 3] [--duration 10s]
#                        [--rows 200000] [--shifts 180] [--keep DIR] [--perf]
# BUILD is a Release build folder holding bin/jsongate and bin/jsongate-setup
# (before: for instance the main branch built with -DKORU_BENCH=ON); --after
# defaults to this tree's build-bench, built here when missing. The tools
# (koru-mkdb, sales_engine) come from this tree's build. Needs the Debian
# packages wrk, curl, php8.2-fpm, php8.2-interbase and nginx (installed here
# when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/common.sh"
duration=10s
rounds=3
rows=200000
shifts=180
keep=""
perf=0
before=""
after=""
build=$top/build-bench
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$(cd "$2" && pwd); shift ;;
    --after) after=$(cd "$2" && pwd); shift ;;
    --rounds) rounds=$2; shift ;;
    --duration) duration=$2; shift ;;
    --rows) rows=$2; shift ;;
    --shifts) shifts=$2; shift ;;
    --keep) keep=$2; shift ;;
    --perf) perf=1 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
  esac
  shift
done
[ -n "$before" ] || { sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2; }

koru_install_packages wrk curl php8.2-fpm php8.2-interbase nginx
[ "$perf" = 1 ] && koru_install_packages linux-perf
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/koru-ccache} CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
fi
[ -f "$build/build.ninja" ] ||
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORU_BENCH=ON -DKORU_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(koru_jobs)" --target jsongate jsongate-setup koru-mkdb sales_engine >/dev/null
after=${after:-$build}
for b in "$before" "$after"; do
  for f in "$b/bin/jsongate" "$b/bin/jsongate-setup"; do
    [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
  done
done

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ "$(type -t php_stop)" = function ]; then php_stop || true; fi
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/fb-lock" "$work/engine-lock"
chmod 700 "$work/fb-lock"
export FIREBIRD_LOCK=$work/fb-lock/
source "$here/php-fpm.sh"

bday=2024-05-02T00:00:00 eday=2024-05-02T23:59:59.999
bwhole=2024-01-01T00:00:00 ewhole=2025-01-01T00:00:00
day="JType=101&BDateTime=$bday&EDateTime=$eday"
whole="JType=101&BDateTime=$bwhole&EDateTime=$ewhole"
auth="demo:demo"

echo "== station database: $rows sales over $shifts shifts; office install"
station=$work/station.fdb
office=$work/office.fdb
[ -f "$station" ] || "$build/bin/koru-mkdb" station "$station" --seed 1 --shifts "$shifts" --logtran "$rows" --force >/dev/null
[ -f "$office" ] || "$build/bin/koru-mkdb" office "$office" --station 'C:\KORU\DB\' --force >/dev/null
cp "$station" "$work/php-station.fdb"
cp "$office" "$work/php-office.fdb"
printf '[Firebird]\r\nUser=SYSDBA\r\nPort=0\r\n' >"$work/basekit.set"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }

make_root() {  # root bin port
  local root=$1 bin=$2 port=$3
  rm -rf "$root"
  mkdir -p "$root/INI" "$root/DB" "$root/LogFiles" "$root/OFFICEDB"
  chmod 700 "$root/INI"
  cp "$work/basekit.set" "$root/INI/Basekit.set"
  chmod 600 "$root/INI/Basekit.set"
  cp "$station" "$root/DB/VELKMOVRA.FDB"
  cp "$office" "$root/OFFICEDB/Office.FDB"
  printf '[Port]\r\nName=Bench\r\n' >"$root/INI/CNF.SET"
  printf 'demo\n' | KORU_ROOT=$root "$bin/jsongate-setup" --mode 5 --port "$port" --user demo >/dev/null
  printf '[Server]\r\nMaxRecordsLimit=1000\r\n' >>"$root/INI/JsonGate.set"
}

# Starts a service; prints its pid.
start_service() {  # bin root port
  local bin=$1 root=$2 port=$3 pid
  KORU_ROOT=$root KORU_JSONGATE_BIND=127.0.0.1 "$bin/jsongate" --service >"$root/service.out" 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && { echo "$pid"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the service did not start:" >&2
  cat "$root/service.out" >&2
  return 1
}
stop_pid() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

masked() { sed -E '0,/"DateTime":"[^"]*"/s//"DateTime":"-"/'; }

# One wrk run: "answers/s answers".
wrk_once() {  # connections gzip(0|1) url
  local c=$1 gz=$2 url=$3 out
  local args=(-t "$(( c < 4 ? c : 4 ))" -c "$c" -d "$duration" --timeout 10s
              -H "Authorization: Basic $(printf '%s' "$auth" | base64)")
  [ "$gz" = 1 ] && args+=(-H "Accept-Encoding: gzip")
  out=$(wrk "${args[@]}" "$url")
  awk '/^Requests\/sec:/ {r = $2} /requests in/ {n = $1} /Non-2xx/ {e = 1} END {printf "%s %s %d\n", r, n, e}' <<<"$out"
}

# The summed scheduler counters of processes' threads: "on-cpu-ns wait-ns
# switches log-switches", the log's being those of the thread LOG-TID (0:
# none).
sched_of() {  # log-tid pid...
  local logtid=$1 p t
  shift
  for p in "$@"; do
    for t in /proc/"$p"/task/*; do
      [ -r "$t/schedstat" ] || continue
      printf '%s %s ' "${t##*/}" "$(cat "$t/schedstat" 2>/dev/null)"
      awk '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2} END {print v + n}' \
        "$t/status" 2>/dev/null
    done
  done | awk -v lt="$logtid" '{cpu += $2; wait += $3; sw += $5; if ($1 == lt) lg += $5}
              END {printf "%.0f %.0f %.0f %.0f\n", cpu, wait, sw, lg}'
}
# The service's log writer thread: the one named koru-log; a build that does
# not name it starts it third (after the main thread and the stop-signal
# thread, at the first line the service logs), so the third by start time.
log_tid() {  # pid
  local t
  for t in /proc/"$1"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = koru-log ] && { echo "${t##*/}"; return; }
  done
  for t in /proc/"$1"/task/*; do
    # starttime is field 22 of stat; the name in brackets may hold blanks.
    echo "$(sed 's/.*) //' "$t/stat" | awk '{print $20}') ${t##*/}"
  done | sort -n -k1,1 -k2,2 | sed -n 3p | cut -d' ' -f2
}
php_workers() { pgrep -P "$(cat "$php__work/fpm.pid")" | tr '\n' ' '; }

# The scheduler view of one wrk run: "wait-ms/answer on-cpu-share switches/answer log-share".
sched_view() {  # before-counters after-counters answers seconds-in-flight-unused
  awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN {split(a, x, " "); split(b, y, " ");
    cpu = y[1] - x[1]; wait = y[2] - x[2]; sw = y[3] - x[3]; lg = y[4] - x[4];
    if (n <= 0) n = 1;
    printf "%.2f %.2f %.1f %.1f%%\n", wait / n / 1e6, (cpu + wait > 0 ? cpu / (cpu + wait) : 0), sw / n,
      (sw > 0 ? 100 * lg / sw : 0)}'
}

port_b=$(free_port); make_root "$work/before" "$before/bin" "$port_b"
port_a=$(free_port); make_root "$work/after" "$after/bin" "$port_a"
url_b="http://127.0.0.1:$port_b/GetJson"
url_a="http://127.0.0.1:$port_a/GetJson"
echo "== $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); wrk $duration per run, $rounds rounds"
echo "== before: $before/bin/jsongate; after: $after/bin/jsongate"

pid_b=$(start_service "$before/bin" "$work/before" "$port_b"); pids+=("$pid_b")
pid_a=$(start_service "$after/bin" "$work/after" "$port_a"); pids+=("$pid_a")
php_start "$work/php" "$work/php-station.fdb" "$work/after/Firebird" "$work/php-office.fdb"
url_p=$php_url
tid_b=$(log_tid "$pid_b")
tid_a=$(log_tid "$pid_a")

# The answers: before and after byte for byte (time stamp masked), the peer
# as the same JSON.
for a in day whole; do
  q=$day; [ "$a" = whole ] && q=$whole
  curl -s -u "$auth" "$url_b?$q" | masked >"$work/b.$a.json"
  curl -s -u "$auth" "$url_a?$q" | masked >"$work/a.$a.json"
  curl -s "$url_p?$q" >"$work/p.$a.json"
  if cmp -s "$work/b.$a.json" "$work/a.$a.json"; then
    echo "the $a answer of after is byte-identical to before's ($(wc -c <"$work/a.$a.json") bytes)"
  else
    echo "the $a answer of after DIFFERS from before's" >&2
  fi
  echo "the $a answer of the peer against the service's: $(php_compare "$work/a.$a.json" "$work/p.$a.json" || true)"
done

printf '\n%-5s %-6s %4s  %10s %10s %10s  %7s %7s\n' round enc conn before/s after/s peer/s b/peer a/peer
sched_rows=()
for r in $(seq "$rounds"); do
  for run in "8 0" "8 1" "64 0"; do
    read -r c gz <<<"$run"
    declare -A rate=()
    for who in before after peer; do
      case $who in
        before) url=$url_b; procs=("$pid_b") ;;
        after) url=$url_a; procs=("$pid_a") ;;
        peer) url=$url_p; read -r -a procs <<<"$(php_workers)" ;;
      esac
      lt=0
      [ "$who" = before ] && lt=$tid_b
      [ "$who" = after ] && lt=$tid_a
      s0=$(sched_of "$lt" "${procs[@]}")
      read -r rps n err < <(wrk_once "$c" "$gz" "$url?$day")
      s1=$(sched_of "$lt" "${procs[@]}")
      rate[$who]=$rps
      if [ "$c" = 8 ] && [ "$gz" = 0 ]; then
        sched_rows+=("$(printf '%-5s %-6s %s %s' "$r" "$who" "$(sched_view "$s0" "$s1" "$n")" \
          "$([ "$err" = 0 ] || echo 'non-2xx!')")")
      fi
      [ "$who" = peer ] || sleep 0.5  # the log's writer catches up
    done
    printf '%-5s %-6s %4s  %10s %10s %10s  %7s %7s\n' "$r" "$([ "$gz" = 1 ] && echo gzip || echo plain)" "$c" \
      "${rate[before]}" "${rate[after]}" "${rate[peer]}" \
      "$(awk -v a="${rate[before]}" -v b="${rate[peer]}" 'BEGIN {printf "%.2f", a / b}')" \
      "$(awk -v a="${rate[after]}" -v b="${rate[peer]}" 'BEGIN {printf "%.2f", a / b}')"
  done
done

echo
echo "scheduler view at 8 connections plain (per answer; on-cpu: share of the threads' time in flight on a processor)"
printf '%-5s %-6s %8s %7s %9s %9s\n' round who wait-ms on-cpu switches log-share
for row in "${sched_rows[@]}"; do
  read -r rr who w oc sw ls rest <<<"$row"
  printf '%-5s %-6s %8s %7s %9s %9s %s\n' "$rr" "$who" "$w" "$oc" "$sw" "$ls" "${rest:-}"
done

# The log's share of the switches by their call chains.
perf_share() {  # pid url
  local data=$work/switches.data
  perf record -q -e sched:sched_switch --call-graph dwarf,16384 -p "$1" -o "$data" -- sleep 3 >/dev/null 2>&1 &
  local rec=$!
  sleep 0.2
  wrk -t 4 -c 8 -d 3s -H "Authorization: Basic $(printf '%s' "$auth" | base64)" "$2?$day" >/dev/null
  wait "$rec" || true
  perf script -i "$data" -F tid,ip,sym 2>/dev/null | python3 -c '
import re, sys
chains = sys.stdin.read().split("\n\n")
n = sum(1 for c in chains if c.strip())
log = sum(1 for c in chains if re.search(r"RVNLogger|TLazyWriteThread|ServiceLog", c))
print(f"{100 * log / max(n, 1):.1f}% of {n} switches")'
  rm -f "$data"
}
if [ "$perf" = 1 ]; then
  echo
  echo "the log's share of the switches at 8 connections plain, by call chains (perf, 3 s each)"
  echo "  before: $(perf_share "$pid_b" "$url_b")"
  echo "  after:  $(perf_share "$pid_a" "$url_a")"
fi
stop_pid "$pid_b"
stop_pid "$pid_a"
php_stop

# The whole period: fresh processes, interleaved before and after.
whole_time() {  # url [curl args...]
  local url=$1 times=() t size
  shift
  for _ in 1 2 3; do
    read -r t size < <(curl -s -u "$auth" "$@" -o /dev/null -w '%{time_total} %{size_download}\n' "$url?$whole")
    times+=("$t")
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p) $size"
}
peak_of() { awk '/VmHWM/ {printf "%.1f", $2/1024}' "/proc/$1/status"; }
k=$(( $(nproc) >= 4 ? 2 : 1 ))
echo
printf '%-5s %-5s %-6s %8s %10s %9s %8s\n' round enc who seconds bytes peak-MiB /bare
for r in $(seq "$rounds"); do
  bare=$(FIREBIRD="$work/after/Firebird" FIREBIRD_LOCK="$work/engine-lock" \
    "$build/bin/sales_engine" "$work/php-station.fdb" "$bwhole" "$ewhole" 3 "$k")
  bare=${bare%% *}
  for enc in plain gzip; do
    hdr=()
    [ "$enc" = gzip ] && hdr=(-H "Accept-Encoding: gzip")
    for who in before after; do
      if [ "$who" = before ]; then bin=$before/bin root=$work/before port=$port_b; else bin=$after/bin root=$work/after port=$port_a; fi
      pid=$(start_service "$bin" "$root" "$port"); pids+=("$pid")
      read -r t size < <(whole_time "http://127.0.0.1:$port/GetJson" "${hdr[@]}")
      peak=$(peak_of "$pid")
      stop_pid "$pid"
      printf '%-5s %-5s %-6s %8s %10s %9s %8s\n' "$r" "$enc" "$who" "$t" "$size" "$peak" \
        "$(awk -v a="$t" -v b="$bare" 'BEGIN {printf "%.2f", a / b}')"
    done
  done
  echo "      the engine's bare fetch of every row in $k slices: $bare s"
done
echo "== load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
