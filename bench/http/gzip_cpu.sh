#!/usr/bin/env bash
# What a compressed answer costs: the processor time of the service per
# one-day sales answer (type 101, about 2,222 rows of one station of 200,000
# sales over 180 shifts, office install as the demo ships it), plain and
# gzip, and the compressor's own share of the gzip answer, in one run of the
# real `jsongate --service` (Release build).
#   - CPU per answer: the service process's user + system time (all its
#     threads: the engine, the writer, the compressing threads) over a wrk
#     run, divided by the answers of the run;
#   - the compressor's share: the processor time the answer body reports for
#     its compression and the check of its text (the service's "Сжатие
#     данных" log lines of the run, summed and divided the same way).
# Plain and gzip runs alternate (--rounds of each, at each --conns count) so
# that both meet the same load of a shared machine; the medians are printed
# with the load average, and the check that the gzip answer costs at most
# the plain one plus 1.5 times the compressor's share.
#   bench/http/gzip_cpu.sh [--duration 4s] [--conns "1 8"] [--rounds 3]
#                          [--build DIR] [--service BUILD] [--keep DIR]
# --build: this tree's Release build (default build-bench, as sales.sh);
# --service: measure the jsongate of another build folder (before/after).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/common.sh"
duration=4s
conns="1 8"
rounds=5
build=$top/build-bench
service=""
keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --duration) duration=$2; shift ;;
    --conns) conns=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --build) build=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    --service) service=$(cd "$2" && pwd); shift ;;
    --keep) keep=$2; shift ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
  esac
  shift
done

koru_install_packages wrk curl
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/koru-ccache} CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
fi
[ -f "$build/build.ninja" ] ||
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORU_BENCH=ON -DKORU_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(koru_jobs)" --target jsongate jsongate-setup koru-mkdb >/dev/null
svc=${service:-$build}

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
svc_pid=""
cleanup() {
  [ -z "$svc_pid" ] || kill "$svc_pid" 2>/dev/null || true
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/fb-lock"
chmod 700 "$work/fb-lock"
export FIREBIRD_LOCK=$work/fb-lock/

station=$work/station.fdb
[ -f "$station" ] || "$build/bin/koru-mkdb" station "$station" --seed 1 --shifts 180 --logtran 200000 --force >/dev/null
office=$work/office.fdb
[ -f "$office" ] || "$build/bin/koru-mkdb" office "$office" --station 'C:\KORU\DB\' --force >/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
root=$work/root
rm -rf "$root"
mkdir -p "$root/INI" "$root/DB" "$root/LogFiles" "$root/OFFICEDB"
chmod 700 "$root/INI"
printf '[Firebird]\r\nUser=SYSDBA\r\nPort=0\r\n' >"$root/INI/Basekit.set"
chmod 600 "$root/INI/Basekit.set"
cp "$station" "$root/DB/VELKMOVRA.FDB"
cp "$office" "$root/OFFICEDB/Office.FDB"
printf '[Port]\r\nName=Bench\r\n' >"$root/INI/CNF.SET"
printf 'demo\n' | KORU_ROOT=$root "$svc/bin/jsongate-setup" --mode 5 --port "$port" --user demo >/dev/null
printf '[Server]\r\nMaxRecordsLimit=1000\r\n' >>"$root/INI/JsonGate.set"

KORU_ROOT=$root KORU_JSONGATE_BIND=127.0.0.1 "$svc/bin/jsongate" --service >"$root/service.out" 2>&1 &
svc_pid=$!
for _ in $(seq 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  kill -0 "$svc_pid" 2>/dev/null || { cat "$root/service.out" >&2; exit 1; }
  sleep 0.05
done
url="http://127.0.0.1:$port/GetJson?JType=101&BDateTime=2024-05-02T00:00:00&EDateTime=2024-05-02T23:59:59.999"
auth=$(printf 'demo:demo' | base64)
# Warm: the connections, the prepared statements, the compressing threads.
for _ in 1 2 3; do
  curl -s -o /dev/null -u demo:demo "$url"
  curl -s -o /dev/null -u demo:demo -H 'Accept-Encoding: gzip' "$url"
done
rows=$(curl -s -u demo:demo "$url" | grep -o '"Date":' | wc -l)
bytes=$(curl -s -u demo:demo "$url" | wc -c)
gzbytes=$(curl -s -u demo:demo -H 'Accept-Encoding: gzip' "$url" | wc -c)
if ! curl -s -u demo:demo -H 'Accept-Encoding: gzip' "$url" | gzip -dc | sed -E '0,/"DateTime":"[^"]*"/s///' |
    cmp -s - <(curl -s -u demo:demo "$url" | sed -E '0,/"DateTime":"[^"]*"/s///'); then
  echo "the gzip answer does not unpack to the plain one" >&2
  exit 1
fi

tick=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$svc_pid/stat"; }
# Seconds of compression and the count of compressed answers in log lines.
compress_seconds() {  # file
  iconv -f CP1251 -t UTF-8 "$1" | python3 -c '
import re, sys
total = 0.0
n = 0
for line in sys.stdin:
    if "Сжатие данных" not in line: continue
    m = re.search(r"\(([^()]*?)\s*(µs|ms|s)\)\s*$", line)
    if not m: continue
    v = float(m.group(1).replace("\u00a0", "").replace(" ", "").replace(",", "."))
    total += v / {"µs": 1e6, "ms": 1e3, "s": 1.0}[m.group(2)]
    n += 1
print(f"{total:.6f} {n}")'
}

# One wrk run: "answers cpu-ms-per-answer compress-ms-per-answer p99".
run_once() {  # conns gzip(0|1)
  local c=$1 gz=$2 args out a b n tailpid cs=0 cn=0
  args=(-t "$(( c < 4 ? c : 4 ))" -c "$c" -d "$duration" --timeout 10s --latency -H "Authorization: Basic $auth")
  [ "$gz" = 1 ] && args+=(-H "Accept-Encoding: gzip")
  # The log lines of the run, followed by name across the log's roll-over.
  : >"$work/run.log"
  tail -n 0 -F "$root/LogFiles/jsongate.log" >"$work/run.log" 2>/dev/null &
  tailpid=$!
  sleep 0.2
  a=$(cpu_ticks)
  out=$(wrk "${args[@]}" "$url")
  b=$(cpu_ticks)
  sleep 0.5  # the log's writer catches up
  kill "$tailpid" 2>/dev/null || true
  wait "$tailpid" 2>/dev/null || true
  n=$(awk '/requests in/ {print $1}' <<<"$out")
  if [ "$gz" = 1 ]; then
    read -r cs cn < <(compress_seconds "$work/run.log")
    # A line missed (the log rolled over mid-line) is made up by the mean.
    [ "$cn" -ge "$n" ] || cs=$(awk -v s="$cs" -v k="$cn" -v n="$n" 'BEGIN {print (k > 0 ? s / k * n : 0)}')
  fi
  awk -v a="$a" -v b="$b" -v n="$n" -v t="$tick" -v cs="$cs" \
    -v p="$(awk '$1 == "99%" {print $2}' <<<"$out")" \
    'BEGIN {printf "%d %.2f %.2f %s\n", n, (b - a) * 1000 / t / n, cs * 1000 / n, p}'
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

echo "== $(nproc) CPUs; service $svc/bin/jsongate ($(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "== one-day answer: $rows rows, $bytes bytes plain, $gzbytes bytes gzip; wrk $duration per run, $rounds rounds"
for c in $conns; do
  plain=() gzip=() comp=()
  for r in $(seq "$rounds"); do
    read -r n p _ p99 < <(run_once "$c" 0)
    printf '  conn %2d round %d plain: %5d answers  CPU %6.2f ms/answer  p99 %8s  load %s\n' "$c" "$r" "$n" "$p" "$p99" \
      "$(cut -d' ' -f1-3 /proc/loadavg)"
    plain+=("$p")
    read -r n g z p99 < <(run_once "$c" 1)
    printf '  conn %2d round %d gzip:  %5d answers  CPU %6.2f ms/answer  p99 %8s  load %s  (compressor %.2f ms)\n' "$c" "$r" \
      "$n" "$g" "$p99" "$(cut -d' ' -f1-3 /proc/loadavg)" "$z"
    gzip+=("$g")
    comp+=("$z")
  done
  mp=$(printf '%s\n' "${plain[@]}" | median)
  mg=$(printf '%s\n' "${gzip[@]}" | median)
  mz=$(printf '%s\n' "${comp[@]}" | median)
  awk -v c="$c" -v p="$mp" -v g="$mg" -v z="$mz" 'BEGIN {
    printf "conn %2d: CPU per one-day answer plain %.2f ms, gzip %.2f ms (+%.2f ms), compressor %.2f ms; ", c, p, g, g - p, z
    printf "bound plain + 1.5 x compressor = %.2f ms: %s\n", p + 1.5 * z, (g <= p + 1.5 * z ? "within" : "OVER") }'
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
