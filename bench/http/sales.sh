#!/usr/bin/env bash
# Side-by-side load run of the sales answers (type 101) of one station of
# 200,000 sales over 180 shifts, asked of the real `jsongate --service`
# (Release build), in three modes: the station database opened embedded,
# through a loopback Firebird server (a private one, ServerMode Super), and
# the office install (embedded, its office database listing the station):
#   - the one-day answer (about 2,222 rows) with wrk at 1, 8 and 64
#     connections, plain and gzip: requests per second, p50 and p99, non-2xx
#     answers, and the share of requests that opened their station
#     connection (from the pool's counts in the service's DetailedLog);
#   - the whole period (200,000 rows): time to the last byte (median of 3)
#     and the service's peak memory (VmHWM of a fresh process), plain and
#     gzip, against the engine's own time for the statements the answer runs
#     (bench/http/sales_engine: prepared, run and fetched bare, in one pass
#     and in the service's slices at once);
#   - the engine alone on the one-day answer's statements, 8 threads of one
#     process against 8 processes (what one process can take at most);
#   - the time of each phase of a request, medians of the service's
#     DetailedLog lines during the 8-connection run (in office mode the
#     office connection and query; station connection, shift list, login
#     history, sales query and writing, whole answer, sending).
# The modes (--modes, all three by default): "embedded" and "server" are the
# one-station install; "office" is the office install the demo ships: the
# service in office mode (embedded) with an office database that lists the
# station, so that every request first reads the office's station list.
# With --php (needs the Debian packages php8.2-fpm, php8.2-interbase, nginx;
# installed here when missing) bench/http/sales.php behind nginx + php-fpm
# (8 workers with a persistent attachment each, the service's statements,
# json_encode, gzip level 6 in the worker, nginx buffering its answers)
# answers the same requests on the same database in the same mode (in
# office mode reading the office's station list first, as the service
# does); its answers are compared with the service's, and each wrk run of
# the service is followed at once by the same run of php-fpm, with the
# ratio of their rates.
# With --baseline BUILD (a build folder of the code to compare with, holding
# bin/jsongate and bin/Basekit.so) the same two answers are first taken from
# that build and compared byte for byte (the answer's time stamp masked).
# With --service BUILD the service of that build folder is measured instead
# of this tree's (for a before/after table of two commits; the tools of the
# run, koru-mkdb and sales_engine, still come from this tree's build).
# With --build DIR this tree's Release build (with -DKORU_BENCH=ON) is that
# folder instead of build-bench.
# With --slices K the service reads a large period in K parts at once ([Main]
# SalesSlices; 1 reads it in one pass, 0 or none lets the service choose by
# the processor count).
#   bench/http/sales.sh [--duration 10s] [--conns "1 8 64"] [--baseline BUILD] [--php]
#                       [--service BUILD] [--build DIR] [--mode SuperClassic|Super]
#                       [--rows 200000] [--shifts 180] [--slices K] [--keep DIR]
#                       [--modes "embedded server office"]
# --mode sets the embedded engine's ServerMode in the service's root (the
# embedded mode's setting; php-fpm's workers use the same root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/common.sh"
duration=10s
conns="1 8 64"
baseline=""
php=0
mode=""
rows=200000
shifts=180
keep=""
slices=""
build=$top/build-bench
service=""
modes="embedded server office"
while [ $# -gt 0 ]; do
  case $1 in
    --duration) duration=$2; shift ;;
    --conns) conns=$2; shift ;;
    --baseline) baseline=$(cd "$2" && pwd); shift ;;
    --php) php=1 ;;
    --service) service=$(cd "$2" && pwd); shift ;;
    --build) build=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    --mode) mode=$2; shift ;;
    --rows) rows=$2; shift ;;
    --shifts) shifts=$2; shift ;;
    --slices) slices=$2; shift ;;
    --keep) keep=$2; shift ;;
    --modes) modes=$2; shift ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
  esac
  shift
done

koru_install_packages wrk curl
if [ "$php" = 1 ]; then koru_install_packages php8.2-fpm php8.2-interbase nginx; fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/koru-ccache} CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
fi
[ -f "$build/build.ninja" ] ||
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORU_BENCH=ON -DKORU_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(koru_jobs)" --target jsongate jsongate-setup koru-mkdb sales_engine >/dev/null
svc=${service:-$build}
for f in "$svc/bin/jsongate" "$svc/bin/jsongate-setup"; do
  [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ "$(type -t php_stop)" = function ]; then php_stop || true; fi
  if [ "$(type -t koru_firebird_stop)" = function ]; then koru_firebird_stop || true; fi
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
# The embedded engine's locks in a folder of this run: a process of another
# run that holds the machine's shared one (/tmp/firebird) while it starts its
# engine slowly, such as one under a profiler, would stall every start here.
mkdir -p "$work/fb-lock"
chmod 700 "$work/fb-lock"
export FIREBIRD_LOCK=$work/fb-lock/
[ "$php" = 1 ] && source "$here/php-fpm.sh"

bday=2024-05-02T00:00:00 eday=2024-05-02T23:59:59.999
bwhole=2024-01-01T00:00:00 ewhole=2025-01-01T00:00:00
day="JType=101&BDateTime=$bday&EDateTime=$eday"
whole="JType=101&BDateTime=$bwhole&EDateTime=$ewhole"
auth="demo:demo"

echo "== station database: $rows sales over $shifts shifts"
station=$work/station.fdb
[ -f "$station" ] || "$build/bin/koru-mkdb" station "$station" --seed 1 --shifts "$shifts" --logtran "$rows" --force >/dev/null
# The office database of the office mode: the one station, in the root's
# station folder.
office=$work/office.fdb
[ -f "$office" ] || "$build/bin/koru-mkdb" office "$office" --station 'C:\KORU\DB\' --force >/dev/null

# An install root in server mode (office mode with "office": the office
# database beside it) with the station, the demo user and a record limit
# above the whole period. Basekit.set comes as an argument.
make_root() {  # root basekit-settings-file port [office]
  local root=$1 set=$2 port=$3 appmode=1
  rm -rf "$root"
  mkdir -p "$root/INI" "$root/DB" "$root/LogFiles"
  chmod 700 "$root/INI"
  cp "$set" "$root/INI/Basekit.set"
  chmod 600 "$root/INI/Basekit.set"
  cp "$station" "$root/DB/VELKMOVRA.FDB"
  if [ "${4:-}" = office ]; then
    appmode=5
    mkdir -p "$root/OFFICEDB"
    cp "$office" "$root/OFFICEDB/Office.FDB"
  fi
  printf '[Port]\r\nName=Bench\r\n' >"$root/INI/CNF.SET"
  if [ -n "$mode" ]; then
    mkdir -p "$root/Firebird"
    printf 'ServerMode = %s\n' "$mode" >"$root/Firebird/firebird.conf"
  fi
  printf 'demo\n' | KORU_ROOT=$root "$svc/bin/jsongate-setup" --mode "$appmode" --port "$port" --user demo
  printf '[Server]\r\nMaxRecordsLimit=1000\r\n' >>"$root/INI/JsonGate.set"
  if [ -n "$slices" ]; then printf '[Main]\r\nSalesSlices=%s\r\n' "$slices" >>"$root/INI/JsonGate.set"; fi
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }

# Starts jsongate --service of a build on a root; sets $svc_pid.
start_service() {  # bin-folder root port
  local bin=$1 root=$2 port=$3
  KORU_ROOT=$root KORU_JSONGATE_BIND=127.0.0.1 "$bin/jsongate" --service >"$root/service.out" 2>&1 &
  svc_pid=$!
  pids+=("$svc_pid")
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    kill -0 "$svc_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the service did not start:" >&2
  cat "$root/service.out" >&2
  exit 1
}
stop_service() {
  kill "$svc_pid" 2>/dev/null || true
  wait "$svc_pid" 2>/dev/null || true
}

# The answer with its creation time masked.
masked() { sed -E '0,/"DateTime":"[^"]*"/s//"DateTime":"-"/'; }

capture() {  # url-base out-prefix
  curl -s -u "$auth" "$1?$day" | masked >"$2.day.json"
  curl -s -u "$auth" "$1?$whole" | masked >"$2.whole.json"
  # The compressed answers unpack to the same text.
  local a
  for a in day whole; do
    local q=$day
    [ "$a" = whole ] && q=$whole
    if curl -s -u "$auth" -H "Accept-Encoding: gzip" "$1?$q" | gzip -dc | masked | cmp -s - "$2.$a.json"; then
      echo "$(basename "$2"): the gzip $a answer unpacks to the plain one"
    else
      echo "$(basename "$2"): the gzip $a answer DIFFERS from the plain one" >&2
    fi
  done
}

# One wrk run: "req/s p50 p99 errors" (errors: non-2xx answers and socket errors).
wrk_once() {  # connections gzip(0|1) url
  local c=$1 gz=$2 url=$3 out
  local args=(-t "$(( c < 4 ? c : 4 ))" -c "$c" -d "$duration" --timeout 10s --latency
              -H "Authorization: Basic $(printf '%s' "$auth" | base64)")
  [ "$gz" = 1 ] && args+=(-H "Accept-Encoding: gzip")
  out=$(wrk "${args[@]}" "$url")
  awk '/^Requests\/sec:/ {r = $2} $1 == "50%" {m = $2} $1 == "99%" {p = $2} /Non-2xx/ {e += $NF}
       /Socket errors/ {gsub(",", ""); e += $4 + $6 + $8 + $10}
       END {printf "%s %s %s %d\n", r, m, p, e}' <<<"$out"
}

# The station connection pool's running counts, "opened asked", from the
# newest DetailedLog line of the service that states them (opened: for the
# request itself, as none was idle; those opened ahead are not waited for).
pool_counts() {  # root
  local line
  line=$(tac "$1/LogFiles/jsongate.log" 2>/dev/null | grep -a -m1 -o 'opened [0-9]*+[0-9]* of [0-9]*' || true)
  [ -n "$line" ] || { echo "0 0"; return; }
  awk '{split($2, a, "+"); print a[1], $4}' <<<"$line"
}
# The share of requests between two counts that opened a connection.
open_share() {  # "opened asked" before, "opened asked" after
  awk -v a="$1" -v b="$2" 'BEGIN {split(a, x, " "); split(b, y, " "); n = y[2] - x[2];
    if (n > 0) printf "%.1f%%", 100 * (y[1] - x[1]) / n; else printf "-"}'
}

# The one-day table: each run of the service, then (with --php) the same
# run of php-fpm, so that the two meet the same load of the shared machine.
# open: the share of the service's requests in the run that opened their
# station connection.
day_table() {  # label service-url php-url-or-empty service-root
  local label=$1 url=$2 purl=$3 root=$4 gz c
  printf '%-9s %-5s %5s  %10s %9s %9s %4s %6s   %10s %9s %9s %4s   %6s\n' "$label" "" conn "JsonGate/s" p50 p99 err open \
    "php-fpm/s" p50 p99 err ratio
  for gz in 0 1; do
    for c in $conns; do
      local r m p e pr="" pm="" pp="" pe="" ratio="" c0 c1
      c0=$(pool_counts "$root")
      read -r r m p e < <(wrk_once "$c" "$gz" "$url?$day")
      sleep 0.5  # the log's writer catches up
      c1=$(pool_counts "$root")
      if [ -n "$purl" ]; then
        read -r pr pm pp pe < <(wrk_once "$c" "$gz" "$purl?$day")
        ratio=$(awk -v a="$r" -v b="$pr" 'BEGIN {if (b > 0) printf "%.2f", a / b}')
      fi
      printf '%-9s %-5s %5d  %10s %9s %9s %4s %6s   %10s %9s %9s %4s   %6s\n' "$label" \
        "$([ "$gz" = 1 ] && echo gzip || echo plain)" "$c" "$r" "$m" "$p" "$e" "$(open_share "$c0" "$c1")" \
        "$pr" "$pm" "$pp" "$pe" "$ratio"
    done
  done
}

# Median time to the last byte of three whole-period answers ("seconds bytes").
whole_time() {  # url [curl args...]
  local url=$1 times=() t size
  shift
  for _ in 1 2 3; do
    read -r t size < <(curl -s -u "$auth" "$@" -o /dev/null -w '%{time_total} %{size_download}\n' "$url?$whole")
    times+=("$t")
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p) $size"
}
peak_of() { awk '/VmHWM/ {printf "%.1f MiB", $2/1024}' "/proc/$1/status"; }

# Medians of the phase times in the service log since a mark.
phases() {  # log-file from-line
  tail -n +"$2" "$1" | iconv -f CP1251 -t UTF-8 | python3 -c '
import re, sys, statistics
names = {"BorrowOfficeDB": "office connection", "Office query opened": "office query",
         "ConnectWalkDatabase": "station connection", "GetShiftInfo": "shift list",
         "GetAuthenticationInfo": "login history", "GetTransactions": "sales query and rows",
         "CG: JsonAPI: Данные получены": "whole answer", "CG: Ответ отправлен": "sending"}
def ms(text):
    text = text.replace("\u00a0", "").replace(" ", "").replace(",", ".")
    m = re.match(r"(?:(\d+)s)?([\d.]+)(µs|ms)", text)
    if not m: return None
    v = float(m.group(2)) / (1000 if m.group(3) == "µs" else 1)
    return v + (int(m.group(1)) * 1000 if m.group(1) else 0)
seen = {}
for line in sys.stdin:
    for key, name in names.items():
        i = line.find(key)
        if i < 0: continue
        rest = line[i + len(key):]
        if key.startswith("CG"): m = re.search(r"\(([^()]*?(?:µs|ms))\)\s*$", rest)
        elif key.startswith("Office"): m = re.match(r"[.:]*\s*(.*?)\s*$", rest)
        else: m = re.match(r"[.:]*\s*([^(]*?)\s*\(", rest)
        if m and (v := ms(m.group(1))) is not None: seen.setdefault(name, []).append(v)
for name in names.values():
    if name in seen: print(f"    {name:<22} median {statistics.median(seen[name]):8.2f} ms  ({len(seen[name])} lines)")
'
}

# One mode: the service on its root and, with --php, php-fpm on the database
# named by DSN (ENGINE: the embedded engine's root, empty through a server;
# OFFICE-DSN: the office database php-fpm reads its station list from first).
measure() {  # label root port php-dsn engine-root [office-dsn]
  local label=$1 root=$2 port=$3 dsn=$4 engine=$5 odsn=${6:-} url="http://127.0.0.1:$3/GetJson" purl=""
  start_service "$svc/bin" "$root" "$port"
  capture "$url" "$work/$label"
  if [ -n "$baseline" ]; then
    for a in day whole; do
      if cmp -s "$work/base.$a.json" "$work/$label.$a.json"; then
        echo "$label: the $a answer is byte-identical to the baseline's ($(wc -c <"$work/$label.$a.json") bytes)"
      else
        echo "$label: the $a answer DIFFERS from the baseline's" >&2
        cmp "$work/base.$a.json" "$work/$label.$a.json" | head -3 >&2 || true
      fi
    done
  fi
  echo "$label: one-day answer $(wc -c <"$work/$label.day.json") bytes, $(grep -o '"Date":' "$work/$label.day.json" | wc -l) rows"
  if [ "$php" = 1 ]; then
    php_start "$work/php-$label" "$dsn" "$engine" "$odsn"
    purl=$php_url
    for a in day whole; do
      local q=$day
      [ "$a" = whole ] && q=$whole
      curl -s "$purl?$q" >"$work/php-$label.$a.json"
      echo "php-fpm $label: the $a answer against the service's: $(php_compare "$work/$label.$a.json" "$work/php-$label.$a.json" || true)"
      if curl -s -H "Accept-Encoding: gzip" "$purl?$q" | gzip -dc | masked | cmp -s - <(masked <"$work/php-$label.$a.json"); then
        echo "php-fpm $label: the gzip $a answer unpacks to the plain one"
      else
        echo "php-fpm $label: the gzip $a answer DIFFERS from the plain one" >&2
      fi
    done
  fi
  # The phases at 8 connections, from the DetailedLog lines of a run of its
  # own, before the long runs (whose lines make the log roll over).
  local log from
  log=$(ls -t "$root"/LogFiles/*.log 2>/dev/null | head -1)
  from=$(($(wc -l <"$log") + 1))
  wrk -t 4 -c 8 -d 3s -H "Authorization: Basic $(printf '%s' "$auth" | base64)" "$url?$day" >/dev/null
  echo "  phases of the one-day answer at 8 connections ($log):"
  phases "$log" "$from"
  echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
  day_table "$label" "$url" "$purl" "$root"
  echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
  stop_service
  # The whole period, each from fresh processes (their peak memory is its).
  local gz t size peak pt psize ppeak
  for gz in plain gzip; do
    local hdr=()
    [ "$gz" = gzip ] && hdr=(-H "Accept-Encoding: gzip")
    start_service "$svc/bin" "$root" "$port"
    read -r t size < <(whole_time "$url" "${hdr[@]}")
    peak=$(peak_of "$svc_pid")
    stop_service
    local line
    line=$(printf '%-9s whole %-5s JsonGate %7s s %9s bytes peak %9s' "$label" "$gz" "$t" "$size" "$peak")
    if [ "$php" = 1 ]; then
      php_stop
      php_start "$work/php-$label" "$dsn" "$engine" "$odsn"
      read -r pt psize < <(whole_time "$php_url" "${hdr[@]}")
      ppeak=$(php_peak)
      line+=$(printf ' | php-fpm %7s s %9s bytes peak %9s | ratio %s' "$pt" "$psize" "$ppeak" \
        "$(awk -v a="$t" -v b="$pt" 'BEGIN {printf "%.2f", a / b}')")
    fi
    eval "whole_$gz=\$t"
    echo "$line"
  done
  [ "$php" = 1 ] && php_stop
  # The engine's own time, on the database php-fpm read (the service's own is
  # locked by its root's engine settings when embedded): in one pass, and in
  # the service's slices at once (as many as it reads by default, or --slices).
  local k=${slices:-0} env=() one sliced
  [ "$k" -gt 0 ] || k=$(( $(nproc) >= 4 ? 2 : 1 ))
  [ -n "$engine" ] && env=(FIREBIRD="$engine" FIREBIRD_LOCK="$work/engine-lock")
  one=$(env "${env[@]}" "$build/bin/sales_engine" "$dsn" "$bwhole" "$ewhole" 3 1)
  sliced=$(env "${env[@]}" "$build/bin/sales_engine" "$dsn" "$bwhole" "$ewhole" 3 "$k")
  printf '%-9s whole: the engine alone %s\n' "$label" "$one"
  printf '%-9s whole: the engine alone %s\n' "$label" "$sliced"
  printf '%-9s whole: JsonGate / engine in %d slices: plain %s, gzip %s; / engine in one pass: plain %s, gzip %s\n' \
    "$label" "$k" \
    "$(awk -v a="$whole_plain" -v b="${sliced%% *}" 'BEGIN {printf "%.2f", a / b}')" \
    "$(awk -v a="$whole_gzip" -v b="${sliced%% *}" 'BEGIN {printf "%.2f", a / b}')" \
    "$(awk -v a="$whole_plain" -v b="${one%% *}" 'BEGIN {printf "%.2f", a / b}')" \
    "$(awk -v a="$whole_gzip" -v b="${one%% *}" 'BEGIN {printf "%.2f", a / b}')"
  # What one process can take of the database at most: the one-day answer's
  # statements on 8 threads of one process, against 8 processes of one
  # thread each (their rates summed).
  local threaded processes
  threaded=$(env "${env[@]}" "$build/bin/sales_engine" "$dsn" "$bday" "$eday" 100 1 8)
  processes=$(for _ in 1 2 3 4 5 6 7 8; do
    env "${env[@]}" "$build/bin/sales_engine" "$dsn" "$bday" "$eday" 100 1 1 &
  done | awk '{s += $1} END {printf "%.1f", s}')
  printf '%-9s day: the engine alone, 8 threads of one process: %s; 8 processes: %s answers/s\n' \
    "$label" "${threaded%% answers*}" "$processes"
}

echo "== $(nproc) CPUs; wrk $duration per run; one day: $day"
echo "== service: $svc/bin/jsongate ($(git -C "$(dirname "$svc")" rev-parse --short HEAD 2>/dev/null || echo '?'))"

# The embedded mode.
printf '[Firebird]\r\nUser=SYSDBA\r\nPort=0\r\n' >"$work/basekit-embedded.set"
# php-fpm embedded reads copies of its own, with the engine root the
# service made (so that the two engines' locks never meet on one file).
cp "$station" "$work/php-station.fdb"
cp "$office" "$work/php-office.fdb"
mkdir -p "$work/engine-lock"
for m in $modes; do
  case $m in
    embedded|office)
      port=$(free_port)
      make_root "$work/$m" "$work/basekit-embedded.set" "$port" "$m"
      if [ -n "$baseline" ]; then
        start_service "$baseline/bin" "$work/$m" "$port"
        capture "http://127.0.0.1:$port/GetJson" "$work/base"
        stop_service
        echo "baseline answers: $(wc -c <"$work/base.day.json") and $(wc -c <"$work/base.whole.json") bytes"
      fi
      measure "$m" "$work/$m" "$port" "$work/php-station.fdb" "$work/$m/Firebird" \
        "$([ "$m" = office ] && echo "$work/php-office.fdb")"
      ;;
    server)
      # Through the server: a private loopback Firebird server; php-fpm reads
      # the service's own database through it.
      source "$top/scripts/firebird-server.sh"
      koru_firebird_start
      port=$(free_port)
      make_root "$work/server" "$KORU_FB_SETTINGS" "$port"
      KORU_FB_USER=SYSDBA
      KORU_FB_PASSWORD=$(sed -n 's/^Password=//p' "$KORU_FB_SETTINGS" | tr -d '\r')
      export KORU_FB_USER KORU_FB_PASSWORD
      measure server "$work/server" "$port" "$KORU_FB_SERVER:$work/server/DB/VELKMOVRA.FDB" ""
      ;;
    *) echo "unknown mode $m (embedded, server, office)" >&2; exit 2 ;;
  esac
done
