#!/usr/bin/env bash
# Load test of the JSON endpoint with wrk: request type 4 (a station of 100
# shifts, answered by the real server object and request object from memory),
# Basic authentication, keep-alive, 1, 8 and 64 connections, over HTTP and
# HTTPS. Prints requests per second and the 99th-percentile latency.
#   bench/http/wrk.sh [--duration 10s] [--shifts 100] [--url URL]
# With --url the running server at URL (e.g. the demo's) is measured instead,
# over whatever scheme the URL names, with the demo's user.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
duration=10s
shifts=100
url=""
while [ $# -gt 0 ]; do
  case $1 in
    --duration) duration=$2; shift ;;
    --shifts) shifts=$2; shift ;;
    --url) url=$2; shift ;;
    *) echo "usage: $0 [--duration 10s] [--shifts N] [--url URL]" >&2; exit 2 ;;
  esac
  shift
done
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
auth="Authorization: Basic $(printf 'demo:demo' | base64)"

run() {  # scheme label url
  local label=$1 target=$2 c out rps p99
  for c in 1 8 64; do
    out=$(wrk -t "$(( c < 4 ? c : 4 ))" -c "$c" -d "$duration" --latency -H "$auth" -H "Accept-Encoding: gzip" "$target")
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
    printf '%-6s %4d conn  %10s req/s  p99 %8s%s\n' "$label" "$c" "$rps" "$p99" "${non2xx:+  (non-2xx: $non2xx)}"
  done
}

if [ -n "$url" ]; then
  run "${url%%:*}" "$url"
  exit 0
fi

build=$top/build-bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORU_BENCH=ON -DKORU_TESTS=OFF >/dev/null
cmake --build "$build" --target jsongate_bench_server -j 4 >/dev/null
server=$build/bin/jsongate_bench_server
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/crt.pem" -days 2 \
  -subj /CN=127.0.0.1 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/crt.pem" -out "$work/cert.p12" -passout pass:bench
chmod 600 "$work/cert.p12"  # the service refuses a key file others may read

start() {  # output-file args...
  local out=$1; shift
  "$server" --shifts "$shifts" "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^port ' "$out" 2>/dev/null && break; sleep 0.05; done
  awk '/^port / {print $2}' "$out"
}
http_port=$(start "$work/http.out")
https_port=$(start "$work/https.out" --tls "$work/cert.p12" bench)
q="/GetJson?JType=4"
size=$(curl -s -u demo:demo "http://127.0.0.1:$http_port$q" | wc -c)
echo "answer: $size bytes of JSON ($shifts shifts), gzip on; $(nproc) CPUs; $duration per run"
run http "http://127.0.0.1:$http_port$q"
run https "https://127.0.0.1:$https_port$q"
