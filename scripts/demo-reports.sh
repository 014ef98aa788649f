#!/usr/bin/env bash
# Runs the report side on a demo install root: installs the missing Debian
# packages, builds the report libraries and the stand-ins, creates (or
# refreshes) the root with a station database (the workplace's own, under
# DB\), an office database and two trade departments filled with generated
# data, the host values of the workplace, the station link's key (0600) and
# the dispenser list; then, unless --prepare-only, starts the station-server
# stand-in in the background and the workplace stand-in window koru-workplace
# in the foreground (closing the window stops both).
#   scripts/demo-reports.sh [--root DIR] [--mode station|office|keeper|card-only|receipts|oil-depot] [--build DIR] [--prepare-only]
# --build: a ready build tree whose programs and libraries are used as they
# are (no package check, no build; it may belong to another account); without
# it the missing Debian packages are installed and the programs built in
# build/ of the tree. (KORU_BUILD_DIR=DIR with KORU_DEMO_BUILT=1 is the same
# as --build DIR.)
# One demo runs on a root at a time: a second run while the first one's
# window is open says so and leaves the root alone, and so does a run on a
# root whose databases another program has open (it is named).
# --mode: the workplace mode and its host values (default station: the
# reports are made in the workplace's process, mode 0; office: mode 3;
# keeper: the station with the keeper-movement item; card-only: the card
# reports' variant of the menu; receipts: the station whose operator sets up
# the goods receipt templates, host value 56 = 0, which also makes the
# reports in the alternative data mode; oil-depot: the station as an oil
# depot, with its production waybills and dispenser history items).
# (also reached as: scripts/demo.sh reports ...)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
source "$here/common.sh"

usage() { echo "usage: $0 [--root DIR] [--mode station|office|keeper|card-only|receipts|oil-depot] [--build DIR] [--prepare-only]" >&2; }
root=$top/demo-reports-root
prepare_only=0
mode=station
ready=""
[ "${KORU_DEMO_BUILT:-0}" != 1 ] || ready=${KORU_BUILD_DIR:-}
while [ $# -gt 0 ]; do
  case $1 in
    --root|--mode|--build)
      if [ $# -lt 2 ]; then echo "demo: $1 needs a value" >&2; usage; exit 2; fi
      case $1 in --root) root=$2 ;; --mode) mode=$2 ;; --build) ready=$2 ;; esac
      shift ;;
    --prepare-only) prepare_only=1 ;;
    -h|--help) sed -n 2,27p "$0"; exit 0 ;;
    *) case $1 in -*) echo "demo: unknown option: $1" >&2 ;; *) echo "demo: unexpected argument: $1" >&2 ;; esac
       usage; exit 2 ;;
  esac
  shift
done

# The host values that differ from standins/host/HostValues.set per mode.
case $mode in
  station) mode_values='46=i:0' ;;
  office) mode_values='46=i:3' ;;
  keeper) mode_values='46=i:0\n89=b:1' ;;
  card-only) mode_values='46=i:0\n116=b:1' ;;
  receipts) mode_values='46=i:0\n56=i:0' ;;
  oil-depot) mode_values='46=i:0\n80=b:1' ;;
  *) echo "demo: unknown mode: $mode (station, office, keeper, card-only, receipts, oil-depot)" >&2; exit 2 ;;
esac

programs=(koru-workplace station-server sheetmill-run koru-mkdb finrep-table Basekit.so)
libraries=(libSheetmill.so libSheetdesk.so TTN.so)
if [ -n "$ready" ]; then
  # A ready build: nothing of it is written, so that an account that may not
  # write it runs the demo on it.
  build=$(cd "$ready" 2>/dev/null && pwd) || { echo "demo: no build folder: $ready" >&2; exit 2; }
  for p in "${programs[@]/#/bin/}" "${libraries[@]/#/lib/}"; do
    [ -e "$build/$p" ] || { echo "demo: $build/$p is missing: build it first (or leave out --build)" >&2; exit 2; }
  done
  echo "== the programs of $build"
else
  # KORU_BUILD_DIR alone: a configured build tree to build in instead of build/.
  build=${KORU_BUILD_DIR:-$top/build}
  koru_install_packages "${KORU_PACKAGES[@]}"
  echo "== build ($build)"
  [ -n "${KORU_BUILD_DIR:-}" ] ||
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(koru_jobs)" --target koru-workplace station-server sheetmill-run koru-mkdb finrep-table Sheetmill Sheetdesk Basekit TTN
fi

mkdir -p "$root"
root=$(cd "$root" && pwd)
export KORU_ROOT=$root

# The processes (pid and command line) that hold any of the given files open.
# One find reads every process's open files (a program per file would take
# minutes on a busy machine); it does not inherit the lock (fd 9).
holders() {
  local me=$BASHPID list dir link pid want
  list=$(exec find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -type l -printf '%h\t%l\n' 2>/dev/null 9>&-) || true
  while IFS=$'\t' read -r dir link; do
    for want in "$@"; do
      [ "$link" = "$want" ] || continue
      pid=${dir#/proc/}
      pid=${pid%%/*}
      [ "$pid" = $$ ] || [ "$pid" = "$me" ] && continue
      printf '%s (%s)\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ $//')"
    done
  done <<<"$list" | sort -u
}

# One demo at a time on a root: this run and every program it starts hold
# the root's lock file open while they live, so a second run neither
# rebuilds the databases under the first one nor changes its station link.
lock=$root/.demo-reports.lock
exec 9>>"$lock"
if ! flock -n 9; then
  echo "demo: the report demo on $root is still running; close its window first (or give another --root)." >&2
  exec 9>&-
  running=$(holders "$lock")
  if [ -n "$running" ]; then
    echo "demo: it runs as:" >&2
    printf '%s\n' "$running" | sed 's/^/  /' >&2
  fi
  echo "demo: the root was left as it is." >&2
  exit 1
fi

# The databases are made anew below; a program that still has one open (a
# station server or a workplace started on this root by hand, or left over
# from an earlier demo) would go on with a deleted file, or keep the new
# one from opening: it is named and the root left as it is.
mapfile -t dbs < <(find "$root/DB" "$root/OFFICEDB" -iname '*.fdb' 2>/dev/null)
if [ ${#dbs[@]} -gt 0 ]; then
  busy=$(holders "${dbs[@]}")
  if [ -n "$busy" ]; then
    echo "demo: the databases of $root are open in another program:" >&2
    printf '%s\n' "$busy" | sed 's/^/  /' >&2
    echo "demo: stop it (kill PID) and run the demo again; the root was left as it is." >&2
    exit 1
  fi
fi

# Makes FOLDER the Firebird root of the programs started from here: the
# settings above, the rest (plugins, messages, character sets) from the
# installed engine; the character set module is copied, it is not loaded
# through a link.
koru_engine_root() {
  local folder=$1 installed="" d e
  for d in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/aarch64-linux-gnu/firebird/3.0 /usr/lib/firebird/3.0 /opt/firebird; do
    [ -d "$d/plugins" ] && { installed=$d; break; }
  done
  [ -n "$installed" ] || { echo "demo: the installed Firebird (its plugins folder) was not found" >&2; exit 1; }
  mkdir -p "$folder"
  printf '%s\n' "# Settings of the embedded Firebird engine of the report library." \
    "# SuperClassic: each attachment with its own page cache, the station's" \
    "# databases open to the installation's other programs at the same time." \
    "ServerMode = SuperClassic" "# Sorts keep at most this much in memory, the rest in temporary files." \
    "TempCacheLimit = 1M" >"$folder/firebird.conf.new"
  mv "$folder/firebird.conf.new" "$folder/firebird.conf"
  for e in "$installed"/*; do
    case ${e##*/} in firebird.conf|databases.conf|include) continue ;; esac
    [ -e "$folder/${e##*/}" ] && continue
    if [ "${e##*/}" = intl ]; then cp -r "$e" "$folder/intl.new" && mv "$folder/intl.new" "$folder/intl"
    else ln -s "$e" "$folder/${e##*/}"; fi
  done
  export FIREBIRD=$folder
}

koru_engine_lock_folder "$root"
# The engine of the demo's programs: the report library's own settings
# (SuperClassic), so that the station server and the workplace, two
# processes, open the same station database at once; under the machine's
# settings the first one to open it keeps it to itself and the other gets
# "Database already opened with engine instance, incompatible with current".
koru_engine_root "$root/Firebird/Reports"
echo "== demo root $root"
mkdir -p "$root/INI" "$root/DB" "$root/OFFICEDB" "$root/LogFiles" "$root/FORMS/REPORT" "$root/FORMS/WEBREP"
chmod 700 "$root/INI"
# The waybill module lives in the install root (C:\KORU\TTN), where the
# report menu's waybill items load it; replaced whole, never half-written.
install -m 0755 "$build/lib/TTN.so" "$root/TTN.so.new"
mv -f "$root/TTN.so.new" "$root/TTN.so"

# The database utility library opens every database embedded (no server).
(umask 077 && cat >"$root/INI/Basekit.set" <<'SET'
[Firebird]
User=SYSDBA
Port=0
SET
)

mkdb=$build/bin/koru-mkdb
# The data of the sixty days before today (two shifts a day, the last one
# closed this morning), so that the dialogs, which open on today or the last
# month, find rows; the workplace keeps the shift after it open.
# KORU_DEMO_KEEP_DATABASES=1 (the demo's own check, which starts the demo
# again and again on a root it has prepared): databases the root already
# holds are kept as they are.
dbfiles=("$root/DB/VELKMOVRA.FDB" "$root/OFFICEDB/Office.FDB" "$root/DB/Trade1/Trade1.FDB" "$root/DB/Trade2/Trade2.FDB")
keep=0
if [ "${KORU_DEMO_KEEP_DATABASES:-0}" = 1 ]; then
  keep=1
  for f in "${dbfiles[@]}"; do [ -s "$f" ] || keep=0; done
fi
if [ "$keep" = 1 ]; then
  echo "== the databases of $root are kept"
else
  # The four are made at once (the station's takes longest); any that
  # fails fails the preparation once all have ended.
  pids=()
  "$mkdb" station "$root/DB/VELKMOVRA.FDB" --seed 1 --days 60 --logtran 6000 --force >/dev/null &
  pids+=($!)
  "$mkdb" office "$root/OFFICEDB/Office.FDB" --station 'C:\KORU\DB\' --days 60 --force >/dev/null &
  pids+=($!)
  for n in 1 2; do
    mkdir -p "$root/DB/Trade$n"
    "$mkdb" trade "$root/DB/Trade$n/Trade$n.FDB" --seed "$n" --force >/dev/null &
    pids+=($!)
  done
  made=0
  for p in "${pids[@]}"; do wait "$p" || made=1; done
  [ "$made" = 0 ] || { echo "demo: the databases of $root could not be made" >&2; exit 1; }
fi
# The open shift the programs keep in the registry belongs to the databases
# made above: the workplace and the station server write it anew from them,
# and a program started by hand reads none rather than an earlier root's.
reg=$root/Registry/HKEY_LOCAL_MACHINE.reg
[ ! -f "$reg" ] || sed -i '/^\(IsSmenaOpen\|SmenaNum\|SmenaBeginTime\)=/d' "$reg"
# The main settings file: the office database, and the station's owner that
# receipts, invoices and statements print (Windows-1251, as the programs read it);
# the subdivision is the station itself, by the name the workplace's host
# values (13) and the office's list of stations give it.
{
  printf '[OFCDB]\r\nConnStr=127.0.0.1/{fbport}:C:\\KORU\\OFFICEDB\\Office.FDB\r\n'
  printf '[Organization]\r\nOrgName=ООО "Демо-АЗС"\r\nSubOrgName=АЗС №5 "Северная"\r\nAddress=г. Тверь, ул. Заводская, д. 1\r\n'
  printf 'INN=6901000017\r\nKPP=690101001\r\nRSchet=40702810000000000001\r\nKSchet=30101810000000000001\r\n'
  printf 'Bank=АО "Демо-Банк"\r\nBIK=042809001\r\nOKPO=12345678\r\nHeadName=Иванов И. И.\r\n'
  printf 'AccountantName=Петрова А. С.\r\nManagerName=Сидоров П. П.\r\n'
} | iconv -f UTF-8 -t CP1251 >"$root/INI/cnf.set"

# The workplace's host values (mode 0: the reports are made in process) and
# the dispenser list the station server gives for the hidden shortcuts.
# The mode's own values end the [Values] section: the last key of an id holds.
awk -v extra="$(printf "$mode_values")" '/^\[Reports\]/ { n = split(extra, l, "\n"); for (i = 1; i <= n; i++) printf "%s\r\n", l[i] } { print }' \
  "$top/standins/host/HostValues.set" >"$root/INI/HostValues.set"
printf '[Trk]\r\nCount=4\r\nTrk1=1\r\nTrk2=2\r\nTrk3=3\r\nTrk4=4\r\n' >"$root/INI/MOVRAConfig.set"
# The station sells on the statement pay type 104, which the built-in
# financial table has no column for: its table is the one the table editor
# saves for its pay-type list (a column for every pay type it sells).
"$build/bin/finrep-table" "$root/INI/HostValues.set" "$root/FORMS/WEBREP/Финансовый отчет.html"

# The station link: a fresh shared key on a free port, readable by the owner only.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
(umask 077 && printf '[Link]\r\nKey=%s\r\nPort=%s\r\n' "$key" "$port" >"$root/INI/StationLink.set")
echo "== prepared ($mode mode): host values $root/INI/HostValues.set, station link port $port"
[ "$prepare_only" = 1 ] && exit 0
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: the workplace window needs a display (DISPLAY is not set); the root is prepared" >&2
  exit 1
fi

# The station server serves the report generator's "GetReportEx" and every
# provider the report client reads, on the workplace's station database.
"$build/bin/station-server" --root "$root" --port "$port" --host-values "$root/INI/HostValues.set" \
  --database "$root/DB/VELKMOVRA.FDB" >"$root/LogFiles/station-server.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q listening "$root/LogFiles/station-server.out" 2>/dev/null && break
  sleep 0.1
done
echo "== starting koru-workplace (the report menus are under \"Журналы/Отчеты\"); the log: $root/LogFiles/Reports.log"
# The workplace waits in the background, so that Ctrl-C and SIGTERM reach
# the trap below at once: the database engine inside the workplace takes
# SIGINT and SIGTERM for itself and the window would stay open, without its
# station server, with the demo waiting on it.
"$build/bin/koru-workplace" --host-values "$root/INI/HostValues.set" &
workplace=$!
stop_demo() {
  trap - INT TERM
  echo "demo: stopping the workplace and the station server" >&2
  kill -TERM "$workplace" 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "$workplace" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$workplace" 2>/dev/null || true
  wait "$workplace" 2>/dev/null || true
  exit 130
}
trap stop_demo INT TERM
status=0
wait "$workplace" || status=$?
if [ "$status" != 0 ]; then
  # Qt ends the window with status 1 when the display goes away; the
  # window's settings are written all the same.
  echo "demo: the workplace ended with status $status; the station server is stopped with it" >&2
fi
exit "$status"
