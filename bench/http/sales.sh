#!/usr/bin/env bash
# Side-by-side load run of the sales answers (type 101) of one station of
# 200,000 sales over 180 shifts, asked of the real `jsongate --service`
# (Release build) that opens the station database embedded and through a
# loopback Firebird server:
#   - the one-day answer (about 2,222 rows) with wrk at 1, 8 and 64
#     connections: requests per second, p99, non-2xx answers;
#   - the whole period (200,000 rows): time to the last byte (median of 3)
#     and the service's peak memory (VmHWM of a fresh process), plain and gzip;
#   - the time of each phase of a request, medians of the service's
#     DetailedLog lines during the 8-connection run (station connection,
#     shift list, login history, sales query and writing, whole answer, sending).
# With --baseline BUILD (a build folder of the code to compare with, holding
# bin/jsongate and bin/Basekit.so) the same two answers are first taken from
# that build and compared byte for byte (the answer's time stamp masked).
# With --php (needs the Debian packages php8.2-fpm, php8.2-interbase, php8.2-mbstring, nginx)
# the same query is also run by bench/http/sales.php behind nginx + php-fpm
# (8 workers) and measured the same way.
# With --slices K the service reads a large period in K parts at once ([Main]
# SalesSlices; 1 reads it in one pass, 0 or none lets the service choose by
# the processor count).
#   bench/http/sales.sh [--duration 10s] [--baseline BUILD] [--php] [--mode SuperClassic|Super]
#                       [--rows 200000] [--shifts 180] [--slices K] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/common.sh"
duration=10s
baseline=""
php=0
mode=""
rows=200000
shifts=180
keep=""
slices=""
while [ $# -gt 0 ]; do
  case $1 in
    --duration) duration=$2; shift ;;
    --baseline) baseline=$(cd "$2" && pwd); shift ;;
    --php) php=1 ;;
    --mode) mode=$2; shift ;;
    --rows) rows=$2; shift ;;
    --shifts) shifts=$2; shift ;;
    --slices) slices=$2; shift ;;
    --keep) keep=$2; shift ;;
    *) sed -n 2,24p "$0" >&2; exit 2 ;;
  esac
  shift
done

koru_install_packages wrk curl
if [ "$php" = 1 ]; then koru_install_packages php8.2-fpm php8.2-interbase php8.2-mbstring nginx; fi

build=$top/build-bench
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/koru-ccache} CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORU_BENCH=ON -DKORU_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j 4 --target jsongate jsongate-setup koru-mkdb >/dev/null

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ "$(type -t koru_firebird_stop)" = function ]; then koru_firebird_stop || true; fi
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

day="JType=101&BDateTime=2024-05-02T00:00:00&EDateTime=2024-05-02T23:59:59.999"
whole="JType=101&BDateTime=2024-01-01T00:00:00&EDateTime=2025-01-01T00:00:00"
auth="demo:demo"

echo "== station database: $rows sales over $shifts shifts"
station=$work/station.fdb
[ -f "$station" ] || "$build/bin/koru-mkdb" station "$station" --seed 1 --shifts "$shifts" --logtran "$rows" --force >/dev/null

# An install root in server mode with the station, the demo user and a
# record limit above the whole period. Basekit.set comes as an argument.
make_root() {  # root basekit-settings-file port
  local root=$1 set=$2 port=$3
  rm -rf "$root"
  mkdir -p "$root/INI" "$root/DB" "$root/LogFiles"
  chmod 700 "$root/INI"
  cp "$set" "$root/INI/Basekit.set"
  chmod 600 "$root/INI/Basekit.set"
  cp "$station" "$root/DB/VELKMOVRA.FDB"
  printf '[Port]\r\nName=Bench\r\n' >"$root/INI/CNF.SET"
  if [ -n "$mode" ]; then
    mkdir -p "$root/Firebird"
    printf 'ServerMode = %s\n' "$mode" >"$root/Firebird/firebird.conf"
  fi
  printf 'demo\n' | KORU_ROOT=$root "$build/bin/jsongate-setup" --mode 1 --port "$port" --user demo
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

wrk_run() {  # label url
  local label=$1 url=$2 c out
  for c in 1 8 64; do
    out=$(wrk -t "$(( c < 4 ? c : 4 ))" -c "$c" -d "$duration" --timeout 10s --latency \
      -H "Authorization: Basic $(printf '%s' "$auth" | base64)" "$url")
    printf '%-22s %3d conn  %9s req/s  p99 %9s%s\n' "$label" "$c" \
      "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
      "$(awk '/Non-2xx/ {print "  non-2xx: " $NF}' <<<"$out")"
  done
}

# Median time to the last byte of three whole-period answers and the peak
# memory of the process serving them.
whole_run() {  # label url pid-or-empty [curl args...]
  local label=$1 url=$2 pid=$3
  shift 3
  local times=() t size
  for _ in 1 2 3; do
    read -r t size < <(curl -s -u "$auth" "$@" -o /dev/null -w '%{time_total} %{size_download}\n' "$url?$whole")
    times+=("$t")
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
  local peak="-"
  [ -n "$pid" ] && peak=$(awk '/VmHWM/ {printf "%.1f MiB", $2/1024}' "/proc/$pid/status")
  printf '%-22s whole period %-5s %8s s to the last byte (%s bytes), peak %s\n' "$label" "${*:+gzip}" "$median" \
    "$size" "$peak"
}

# Medians of the phase times in the service log since a mark.
phases() {  # log-file from-line
  tail -n +"$2" "$1" | iconv -f CP1251 -t UTF-8 | python3 -c '
import re, sys, statistics
names = {"ConnectWalkDatabase": "station connection", "GetShiftInfo": "shift list",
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
        m = re.search(r"\(([^()]*?(?:µs|ms))\)\s*$", rest) if key.startswith("CG") else re.match(r"[.:]*\s*([^(]*?)\s*\(", rest)
        if m and (v := ms(m.group(1))) is not None: seen.setdefault(name, []).append(v)
for name in names.values():
    if name in seen: print(f"    {name:<22} median {statistics.median(seen[name]):8.2f} ms  ({len(seen[name])} lines)")
'
}

measure() {  # label root port
  local label=$1 root=$2 port=$3 url="http://127.0.0.1:$3/GetJson"
  start_service "$build/bin" "$root" "$port"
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
  wrk_run "$label" "$url?$day"
  # The phases at 8 connections, from the DetailedLog lines of a run of its own.
  local log=$root/LogFiles/jsongate.log from
  log=$(ls -t "$root"/LogFiles/*.log 2>/dev/null | head -1)
  from=$(($(wc -l <"$log") + 1))
  wrk -t 4 -c 8 -d 3s -H "Authorization: Basic $(printf '%s' "$auth" | base64)" "$url?$day" >/dev/null
  echo "  phases of the one-day answer at 8 connections ($log):"
  phases "$log" "$from"
  stop_service
  start_service "$build/bin" "$root" "$port"
  whole_run "$label" "$url" "$svc_pid"
  stop_service
  start_service "$build/bin" "$root" "$port"
  whole_run "$label" "$url" "$svc_pid" -H "Accept-Encoding: gzip"
  stop_service
}

echo "== $(nproc) CPUs; wrk $duration per run; one day: $day"

# The embedded road.
printf '[Firebird]\r\nUser=SYSDBA\r\nPort=0\r\n' >"$work/basekit-embedded.set"
port=$(free_port)
make_root "$work/embedded" "$work/basekit-embedded.set" "$port"
if [ -n "$baseline" ]; then
  start_service "$baseline/bin" "$work/embedded" "$port"
  capture "http://127.0.0.1:$port/GetJson" "$work/base"
  stop_service
  echo "baseline answers: $(wc -c <"$work/base.day.json") and $(wc -c <"$work/base.whole.json") bytes"
fi
measure embedded "$work/embedded" "$port"

# The server road: a private loopback Firebird server.
source "$top/scripts/firebird-server.sh"
koru_firebird_start
port=$(free_port)
make_root "$work/server" "$KORU_FB_SETTINGS" "$port"
measure server "$work/server" "$port"

if [ "$php" = 1 ]; then
  "$here/php-fpm.sh" "$work" "$work/embedded/DB/VELKMOVRA.FDB" "$day" "$whole" "$duration" "$work/embedded/Firebird"
fi
