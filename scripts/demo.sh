#!/usr/bin/env bash
# Runs the JSON service on a demo install root: installs the missing Debian
# packages, builds, creates (or refreshes) the root with its settings files,
# an office database listing three stations, the station databases with
# their pay-kind and fuel settings, two trade departments filled with
# generated data and the office's list of the departments of each station,
# the database utility library set to open databases embedded and the API
# user demo/demo; then, unless --prepare-only, runs `jsongate --service`
# (Ctrl-C stops it) and prints example requests once it listens.
#   scripts/demo.sh [--root DIR] [--port N] [--build DIR] [--prepare-only]
#   scripts/demo.sh --examples [--port N] [--build DIR]   (only prints the example requests)
#   scripts/demo.sh reports ...             (the report side: demo-reports.sh)
# --root: the install root (default demo-root in the tree); --port: the
# listening port (default 8888); --build: a ready build tree whose programs
# are used as they are (no package check, no build; it may belong to another
# account); without it the missing Debian packages are installed and the
# programs built in build/ of the tree (configured RelWithDebInfo).
# The log is <root>/LogFiles/jsongate.log, in Windows-1251:
#   iconv -f CP1251 -t UTF-8 <root>/LogFiles/jsongate.log | less
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")

usage() { echo "usage: $0 [--root DIR] [--port N] [--build DIR] [--prepare-only] | --examples [--port N] [--build DIR] | reports ..." >&2; }
# The report side has a demo of its own.
[ "${1:-}" = reports ] && { shift; exec "$here/demo-reports.sh" "$@"; }

root=$top/demo-root
port=8888
build=""
prepare_only=0
examples_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --root|--port|--build)
      if [ $# -lt 2 ]; then echo "demo: $1 needs a value" >&2; usage; exit 2; fi
      case $1 in --root) root=$2 ;; --port) port=$2 ;; --build) build=$2 ;; esac
      shift ;;
    --prepare-only) prepare_only=1 ;;
    --examples) examples_only=1 ;;
    -h|--help) sed -n 2,19p "$0"; exit 0 ;;
    *) case $1 in -*) echo "demo: unknown option: $1" >&2 ;; *) echo "demo: unexpected argument: $1" >&2 ;; esac
       usage; exit 2 ;;
  esac
  shift
done
case $port in ''|*[!0-9]*) echo "demo: bad port: $port (1..65535)" >&2; exit 2 ;; esac
if [ "${#port}" -gt 5 ] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "demo: bad port: $port (1..65535)" >&2; exit 2
fi

# The example requests, one a line: every request type of the table
# (jsongate --types of the build in $2), over the whole data period (May and
# June 2024) where it reads one; type 2 in a JSON body and 101 compressed
# over one day of station 1, the other forms a client may use; and a refused
# login.
demo_examples() {
  local base="http://127.0.0.1:$1/GetJson" period='BDateTime=2024-05-01T00:00:00&EDateTime=2024-07-01T00:00:00'
  local types first="" t p shop name
  types=$("$2/bin/jsongate" --types) || { echo "demo: $2/bin/jsongate --types failed" >&2; exit 1; }
  while IFS=$'\t' read -r t p shop name _; do
    [ -n "$first" ] || first=$t
    case $t in
      2) echo "curl -s -u demo:demo -H 'Content-Type: application/json' -d '{\"JType\":2}' '$base'" ;;
      101) echo "curl -s -u demo:demo --compressed '$base?JType=101&MOVRA=1&BDateTime=2024-05-01&EDateTime=2024-05-02'" ;;
      *) if [ "$p" = period ]; then echo "curl -s -u demo:demo '$base?JType=$t&$period'"; else echo "curl -s -u demo:demo '$base?JType=$t'"; fi ;;
    esac
  done <<<"$types"
  echo "curl -s -i '$base?JType=$first'"
}
if [ "$examples_only" = 1 ]; then
  # The table of the build given, else of the demo's own build.
  demo_examples "$port" "${build:-$top/build}"
  exit 0
fi

# A port another program holds stops the demo before any work.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ "$prepare_only" = 0 ] && port_open "$port"; then
  echo "demo: port $port is taken by another program; choose another with --port" >&2
  exit 1
fi

source "$here/common.sh"
if [ -n "$build" ]; then
  # A ready build: nothing of it is written, so that an account that may not
  # write it (an install's own account) runs the demo on it.
  given=$build
  build=$(cd "$given" 2>/dev/null && pwd) || { echo "demo: no build folder: $given" >&2; exit 2; }
  for p in jsongate jsongate-setup koru-mkdb; do
    [ -x "$build/bin/$p" ] || { echo "demo: $build/bin/$p is missing: build it first (or leave out --build)" >&2; exit 2; }
  done
  echo "== the programs of $build"
else
  build=$top/build
  koru_install_packages "${KORU_PACKAGES[@]}"
  echo "== build ($build)"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_TESTS=OFF >/dev/null
  fi
  # jsongate's build brings the database utility library it loads.
  cmake --build "$build" -j "$(koru_jobs)" --target jsongate jsongate-setup koru-mkdb
fi

mkdir -p "$root"
root=$(cd "$root" && pwd)
koru_engine_lock_folder "$root"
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

# A settings file as the system keeps them: Windows-1251, CR LF.
write_set() {
  sed 's/$/\r/' | iconv -f UTF-8 -t CP1251 >"$1"
}

mkdb=$build/bin/koru-mkdb
stations=()
for n in 1 2 3; do
  dir=$root/DB/STATION$n
  mkdir -p "$dir"
  "$mkdb" station "$dir/VELKMOVRA.FDB" --seed "$n" --shifts 120 --force >/dev/null
  stations+=(--station "C:\\KORU\\DB\\STATION$n\\")
  # The station's pay kinds and fuels, as the office keeps a copy of them.
  write_set "$dir/CNF.SET" <<EOF
[Port]
Name=АЗС №$n
[PayList]
Count=4
P0=0
P1=1
P2=3
P3=105
[Misc]
VidOplN0=Наличные
VidOpl0=1
VidOplN1=Банковская карта
VidOpl1=1
VidOplC1=1
VidOplN3=Безналичный расчет
VidOpl3=1
VidOplC3=2
VidOplN105_1=Мерник
[Payments]
NDS0=20
NalogSystem0=1
AccessLevel0=2
EOF
  write_set "$dir/MOVRAGSM.SET" <<EOF
[GSM]
Count=4
Item0=АИ-92
Item0FullName=Бензин АИ-92
Item0Price=5$((1 + n)).40
Item0GSMTYPE=1
Item0EdIzm=л
Item1=АИ-95
Item1FullName=Бензин АИ-95
Item1Price=5$((5 + n)).90
Item1GSMTYPE=1
Item1EdIzm=л
Item2=ДТ
Item2FullName=Дизельное топливо
Item2Price=6$((3 + n)).10
Item2GSMTYPE=2
Item2EdIzm=л
Item3=АИ-98
Item3FullName=Бензин АИ-98
Item3Price=7$((1 + n)).00
Item3GSMTYPE=1
Item3EdIzm=л
EOF
done
# The office last took the stations' data at their last closed shift.
"$mkdb" office "$root/OFFICEDB/Office.FDB" "${stations[@]}" --shifts 120 --force >/dev/null
for n in 1 2; do
  mkdir -p "$root/DB/Trade$n"
  "$mkdb" trade "$root/DB/Trade$n/Trade$n.FDB" --seed "$n" --force >/dev/null
done
# The trade departments of each station (the office's list: a section per
# station name, department name = its folder) and their trade codes.
write_set "$root/INI/TRADEOFFICEDEPARTMENTS.SET" <<'EOF'
[АЗС №1]
Магазин=C:\KORU\DB\Trade1
[АЗС №2]
Магазин=C:\KORU\DB\Trade2
[АЗС №3]
Магазин=C:\KORU\DB\Trade1
Кафе=C:\KORU\DB\Trade2
EOF
write_set "$root/INI/REPORTS.SET" <<'EOF'
[TradeDepCodes]
Магазин=1
Кафе=2
EOF
# The office database: host/port:path, the port being the database utility
# library's (0 here, so the file under the root opens embedded).
printf '[OFCDB]\r\nConnStr=127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB\r\n' >"$root/INI/cnf.set"

# The service's own settings: office mode, the port, the demo user.
printf 'demo\n' | "$build/bin/jsongate-setup" --mode 5 --port "$port" --user demo
echo "== prepared: $root/INI/JsonGate.set (port $port, user demo/demo)"
[ "$prepare_only" = 1 ] && exit 0

echo "== starting jsongate --service on port $port (Ctrl-C stops it)"
export KORU_JSONGATE_BIND=${KORU_JSONGATE_BIND:-127.0.0.1}
"$build/bin/jsongate" --service &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null || true' INT TERM
for _ in $(seq 1 300); do
  port_open "$port" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! port_open "$port"; then
  kill -TERM "$pid" 2>/dev/null || true
  rc=0
  wait "$pid" || rc=$?
  echo "demo: jsongate did not start (exit status $rc); the log: $root/LogFiles/jsongate.log" >&2
  [ "$rc" -ne 0 ] || rc=1
  exit "$rc"
fi
echo "== listening; try (every request type, a compressed answer, a refused login):"
demo_examples "$port" "$build" | sed 's/^/  /'
echo "  the log (Windows-1251): iconv -f CP1251 -t UTF-8 $root/LogFiles/jsongate.log"
rc=0
wait "$pid" || rc=$?
# Ctrl-C interrupts the first wait; the service then stops by itself.
if kill -0 "$pid" 2>/dev/null; then
  rc=0
  wait "$pid" || rc=$?
fi
exit "$rc"
