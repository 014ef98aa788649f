# The comparison side of bench/http/sales.sh, sourced by it:
# bench/http/sales.php behind nginx + php-fpm (8 static workers, each with
# one persistent attachment per database; the worker compresses at gzip
# level 6 when the client accepts it, nginx buffers the answers) on a station
# database, opened embedded with the engine settings of the service's own
# root or through the Firebird server; with an office database, in office
# mode (the office's station list read first).
#   php_start WORK DSN [ENGINE-ROOT] [OFFICE-DSN]   starts both; sets php_url
#   php_stop                           stops both
#   php_peak                           the peak memory of the biggest worker
#   php_compare SERVICE.json PHP.json  whether two answers are the same JSON
# DSN is a file (embedded) or host/port:file; the user and password, when
# the server needs them, come from KORU_FB_USER and KORU_FB_PASSWORD.
# Needs the Debian packages php8.2-fpm, php8.2-interbase, nginx.

php__here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
php__pids=()

php_start() {  # work dsn [engine-root] [office-dsn]
  local work=$1 dsn=$2 engine=${3:-} odsn=${4:-}
  rm -rf "$work"
  mkdir -p "$work/www" "$work/tmp" "$work/lock"
  chmod 700 "$work"
  cp "$php__here/sales.php" "$work/www/GetJson.php"
  local port fpm user
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  fpm=$(command -v php-fpm8.2 || echo /usr/sbin/php-fpm8.2)
  user=$(id -un)
  # The workers' environment: the engine root and a lock folder of their own
  # (embedded), the server's login (kept in this private folder).
  (umask 077 && cat >"$work/fpm.conf" <<EOF
[global]
pid = $work/fpm.pid
error_log = $work/fpm.log
daemonize = no
[bench]
user = $user
listen = $work/fpm.sock
pm = static
pm.max_children = 8
clear_env = yes
env[FIREBIRD_LOCK] = $work/lock
${engine:+env[FIREBIRD] = $engine}
${KORU_FB_USER:+env[KORU_FB_USER] = $KORU_FB_USER}
${KORU_FB_PASSWORD:+env[KORU_FB_PASSWORD] = $KORU_FB_PASSWORD}
php_admin_value[memory_limit] = 1024M
php_admin_value[output_buffering] = 0
EOF
  )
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
  gzip off;
  server {
    listen 127.0.0.1:$port;
    location = /GetJson {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $work/www/GetJson.php;
      fastcgi_param KORU_DSN firebird:dbname=$dsn;
      ${odsn:+fastcgi_param KORU_OFFICE_DSN firebird:dbname=$odsn;}
      fastcgi_buffering on;
      fastcgi_pass unix:$work/fpm.sock;
    }
  }
}
EOF
  php__work=$work
  "$fpm" -R -y "$work/fpm.conf" &
  php__pids+=($!)
  nginx -c "$work/nginx.conf" -p "$work" &
  php__pids+=($!)
  php_url="http://127.0.0.1:$port/GetJson"
  local _
  for _ in $(seq 100); do
    [ -S "$work/fpm.sock" ] && curl -sf -o /dev/null "$php_url?JType=101&BDateTime=2000-01-01T00:00:00&EDateTime=2000-01-01T00:00:01" && return 0
    sleep 0.1
  done
  echo "php-fpm or nginx did not start:" >&2
  cat "$work/fpm.log" "$work/nginx.log" >&2 2>/dev/null || true
  return 1
}

php_stop() {
  local p
  for p in "${php__pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${php__pids[@]}"; do wait "$p" 2>/dev/null || true; done
  php__pids=()
  rm -f "${php__work:-/nonexistent}/fpm.sock"
}

php_peak() {
  local worst=0 p v master
  master=$(cat "$php__work/fpm.pid" 2>/dev/null || true)
  for p in $(pgrep -P "${master:-0}" || true); do
    v=$(awk '/VmHWM/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    [ "${v:-0}" -gt "$worst" ] && worst=$v
  done
  awk -v k="$worst" 'BEGIN {printf "%.1f MiB", k / 1024}'
}

# json_encode writes \u escapes in lower-case hex where the service writes
# upper case, so byte identity cannot hold. The answers (their creation time
# masked) are first compared byte for byte with the hex of every \u escape
# in lower case; failing that, as decoded JSON (same keys in the same order,
# same texts, numbers equal as doubles), and the first difference is shown.
# Prints how they compare; fails when they differ.
php_compare() {  # service.json php.json
  python3 - "$1" "$2" <<'PY'
import json, re, sys
def text(name):
    with open(name, "rb") as f:
        t = f.read()
    t = re.sub(rb'"DateTime":"[^"]*"', b'"DateTime":"-"', t, count=1)
    return t
a, b = text(sys.argv[1]), text(sys.argv[2])
low = lambda t: re.sub(rb"\\u([0-9A-Fa-f]{4})", lambda m: b"\\u" + m.group(1).lower(), t)
if low(a) == low(b):
    print(f"byte-identical but for the case of the \\u escapes' hex digits ({len(b)} bytes)")
    sys.exit(0)
def load(t):
    return json.loads(t, object_pairs_hook=lambda pairs: pairs)
def diff(a, b, at):
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b): return f"{at}: {len(a)} against {len(b)} items"
        for i, (x, y) in enumerate(zip(a, b)):
            if isinstance(x, tuple) and isinstance(y, tuple):
                if x[0] != y[0]: return f"{at}[{i}]: key {x[0]!r} against {y[0]!r}"
                d = diff(x[1], y[1], f"{at}.{x[0]}")
            else:
                d = diff(x, y, f"{at}[{i}]")
            if d: return d
        return None
    if isinstance(a, (bool, str)) or isinstance(b, (bool, str)) or a is None or b is None:
        return None if a == b and type(a) == type(b) else f"{at}: {a!r} against {b!r}"
    return None if float(a) == float(b) else f"{at}: {a!r} against {b!r}"
d = diff(load(a), load(b), "$")
if d:
    print(f"DIFFERS: {d}")
    sys.exit(1)
print(f"the same decoded JSON, not the same bytes ({len(b)} bytes)")
PY
}
