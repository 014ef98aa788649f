#!/usr/bin/env bash
# Runs the JSON service on a demo install root: installs the missing Debian
# packages, builds, creates (or refreshes) the root with its settings files,
# an office database listing three stations, the station databases and two
# trade departments filled with generated data, the database utility library
# set to open databases embedded and the API user demo/demo; then, unless
# --prepare-only, runs `jsongate --service` in the foreground (Ctrl-C stops it).
#   scripts/demo.sh [--root DIR] [--port N] [--prepare-only]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
source "$here/common.sh"
# The report side has a demo of its own.
[ "${1:-}" = reports ] && { shift; exec "$here/demo-reports.sh" "$@"; }

root=$top/demo-root
port=8888
prepare_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=$2; shift ;;
    --port) port=$2; shift ;;
    --prepare-only) prepare_only=1 ;;
    -h|--help) sed -n 2,8p "$0"; exit 0 ;;
    *) echo "usage: $0 [--root DIR] [--port N] [--prepare-only]" >&2; exit 2 ;;
  esac
  shift
done
case $port in ''|*[!0-9]*) echo "demo: bad port: $port" >&2; exit 2 ;; esac

koru_install_packages "${KORU_PACKAGES[@]}"

build=$top/build
echo "== build ($build)"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(koru_jobs)" --target jsongate jsongate-setup koru-mkdb

mkdir -p "$root"
root=$(cd "$root" && pwd)
export KORU_ROOT=$root
echo "== demo root $root"
mkdir -p "$root/INI" "$root/DB" "$root/OFFICEDB" "$root/LogFiles"
chmod 700 "$root/INI"

# The database utility library opens every database embedded (no server).
(umask 077 && cat >"$root/INI/Basekit.set" <<'SET'
[Firebird]
User=SYSDBA
Port=0
SET
)

mkdb=$build/bin/koru-mkdb
stations=()
for n in 1 2 3; do
  mkdir -p "$root/DB/STATION$n"
  "$mkdb" station "$root/DB/STATION$n/VELKMOVRA.FDB" --seed "$n" --shifts 120 --force >/dev/null
  stations+=(--station "C:\\KORU\\DB\\STATION$n\\")
done
"$mkdb" office "$root/OFFICEDB/Office.FDB" "${stations[@]}" --force >/dev/null
for n in 1 2; do
  mkdir -p "$root/DB/Trade$n"
  "$mkdb" trade "$root/DB/Trade$n/Trade$n.FDB" --seed "$n" --force >/dev/null
done
# The office database: host/port:path, the port being the database utility
# library's (0 here, so the file under the root opens embedded).
printf '[OFCDB]\r\nConnStr=127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB\r\n' >"$root/INI/cnf.set"

# The service's own settings: office mode, the port, the demo user.
printf 'demo\n' | "$build/bin/jsongate-setup" --mode 5 --port "$port" --user demo
echo "== prepared: $root/INI/JsonGate.set (port $port, user demo/demo)"
[ "$prepare_only" = 1 ] && exit 0

cat <<EOF2
== starting jsongate --service on port $port (Ctrl-C stops it); try:
  curl -s -u demo:demo 'http://127.0.0.1:$port/GetJson?JType=1'
  curl -s -u demo:demo --compressed 'http://127.0.0.1:$port/GetJson?JType=4&BDateTime=2024-01-01&EDateTime=2024-02-01'
  curl -s -u demo:demo -H 'Content-Type: application/json' -d '{"JType":2}' 'http://127.0.0.1:$port/GetJson'
  curl -s -i 'http://127.0.0.1:$port/GetJson?JType=1'          # 401: no login
  the log: $root/LogFiles/jsongate.log
EOF2
export KORU_JSONGATE_BIND=${KORU_JSONGATE_BIND:-127.0.0.1}
exec "$build/bin/jsongate" --service
