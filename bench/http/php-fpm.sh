#!/usr/bin/env bash
# The comparison side of bench/http/sales.sh: bench/http/sales.php behind
# nginx + php-fpm (8 static workers) on the same station database, opened
# embedded with the engine settings of the service's own root, measured as
# the service is (wrk at 1, 8 and 64 connections on the one-day answer; the
# whole period to the last byte, plain and gzip, with the workers' peak
# memory). Called by sales.sh --php:
#   php-fpm.sh WORK STATION.FDB DAY-QUERY WHOLE-QUERY DURATION [ENGINE-ROOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1/php
station=$2
day=$3
whole=$4
duration=$5
engine=${6:-}
rm -rf "$work"
mkdir -p "$work/www" "$work/tmp"
cp "$here/sales.php" "$work/www/GetJson.php"
# A copy of its own, so that the service's file locks do not meet PHP's.
cp "$station" "$work/station.fdb"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
fpm=$(command -v php-fpm8.2 || echo /usr/sbin/php-fpm8.2)
user=$(id -un)

cat >"$work/fpm.conf" <<EOF
[global]
pid = $work/fpm.pid
error_log = $work/fpm.log
daemonize = no
[bench]
user = $user
listen = $work/fpm.sock
pm = static
pm.max_children = 8
clear_env = no
php_admin_value[memory_limit] = 1024M
php_admin_value[output_buffering] = 0
EOF
cat >"$work/nginx.conf" <<EOF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 4;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  gzip on;
  gzip_types application/json;
  server {
    listen 127.0.0.1:$port;
    location = /GetJson {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $work/www/GetJson.php;
      fastcgi_param KORU_STATION $work/station.fdb;
      fastcgi_buffering off;
      fastcgi_pass unix:$work/fpm.sock;
    }
  }
}
EOF

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop EXIT
start() {
  if [ -n "$engine" ]; then FIREBIRD=$engine "$fpm" -R -y "$work/fpm.conf" & else "$fpm" -R -y "$work/fpm.conf" & fi
  pids+=($!)
  nginx -c "$work/nginx.conf" -p "$work" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -S "$work/fpm.sock" ] && curl -s -o /dev/null "http://127.0.0.1:$port/GetJson?$day" && return 0
    sleep 0.1
  done
  echo "php-fpm or nginx did not start:" >&2
  cat "$work/fpm.log" "$work/nginx.log" >&2 2>/dev/null || true
  exit 1
}
restart() { stop; pids=(); rm -f "$work/fpm.sock"; start; }
# The peak memory of the biggest worker.
peak() {
  local worst=0 p v
  for p in $(pgrep -f "php-fpm: pool bench" || true); do
    v=$(awk '/VmHWM/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    [ "${v:-0}" -gt "$worst" ] && worst=$v
  done
  awk -v k="$worst" 'BEGIN {printf "%.1f MiB", k / 1024}'
}

url="http://127.0.0.1:$port/GetJson"
start
# The answers against the service's (embedded road), the time stamp masked.
for a in day whole; do
  q=$day
  [ "$a" = whole ] && q=$whole
  curl -s "$url?$q" | sed -E '0,/"DateTime":"[^"]*"/s//"DateTime":"-"/' >"$work/$a.json"
  if [ -f "$1/embedded.$a.json" ]; then
    if cmp -s "$work/$a.json" "$1/embedded.$a.json"; then
      echo "php-fpm: the $a answer is byte-identical to the service's ($(wc -c <"$work/$a.json") bytes)"
    else
      echo "php-fpm: the $a answer DIFFERS from the service's" >&2
      cmp "$work/$a.json" "$1/embedded.$a.json" | head -3 >&2 || true
    fi
  fi
done
echo "php-fpm: one-day answer $(wc -c <"$work/day.json") bytes, $(grep -o '"Date":' "$work/day.json" | wc -l) rows"
for c in 1 8 64; do
  out=$(wrk -t "$(( c < 4 ? c : 4 ))" -c "$c" -d "$duration" --timeout 10s --latency "$url?$day")
  printf '%-22s %3d conn  %9s req/s  p99 %9s%s\n' "php-fpm" "$c" \
    "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
    "$(awk '/Non-2xx/ {print "  non-2xx: " $NF}' <<<"$out")"
done
for gz in "" gzip; do
  restart
  times=()
  for _ in 1 2 3; do
    read -r t size < <(curl -s ${gz:+-H "Accept-Encoding: gzip"} -o /dev/null -w '%{time_total} %{size_download}\n' "$url?$whole")
    times+=("$t")
  done
  printf '%-22s whole period %-5s %8s s to the last byte (%s bytes), peak %s\n' "php-fpm" "$gz" \
    "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)" "$size" "$(peak)"
done
