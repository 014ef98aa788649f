#!/usr/bin/env bash
# The settings page checked as an integrator uses it: each minimal example of
# docs/install.md (office, station and shop mode) run as written on a fresh
# install root, the service started by hand as the page says, and every
# request type the mode serves must answer 200 with rows (the others with the
# refusal the page names); then the bad settings the page describes: a file
# missing, empty, in UTF-8 instead of Windows-1251, or naming a database
# that is not there, each answered as the page says.
#   scripts/install-check.sh BUILD_DIR
# BUILD_DIR is a built tree (ctest passes its own). Exits non-zero on a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=${1:?usage: install-check.sh BUILD_DIR}
build=$(cd "$build" && pwd)
page=$top/docs/install.md
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export KORU_FIXTURE_FORCED_WRITES=${KORU_FIXTURE_FORCED_WRITES:-0}
source "$here/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/koru-install-check-XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The shell block that follows the line "<!-- example: MODE -->" of the page.
example() {
  awk -v want="<!-- example: $1 -->" '
    $0 == want { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$page"
}

# GET of one request; sets status, body and curlrc (curl's own exit code:
# an answer cut short shows there, beside the status its head gave).
ask() {
  curlrc=0
  body=$(curl -s --max-time 120 -o - -w '\n%{http_code}' -u api:secret "http://127.0.0.1:$port/GetJson?$1") || curlrc=$?
  status=${body##*$'\n'}
  body=${body%$'\n'*}
}
# What an answer holds: "rows N" (objects of the Data lists that are no
# station or department), then each "DataWarning" met (of a failure: its
# "ErrorMsg"), one a line.
summary() {
  printf '%s' "$body" | python3 -c '
import json, sys
j = json.load(sys.stdin)
# Type 5 answers the departments themselves.
depRows = {"DepName"} if sys.argv[1] == "5" else set()
notes = []
def rows(v):
    n = 0
    if isinstance(v, dict):
        if "DataWarning" in v:
            notes.append(v["DataWarning"])
        for k, x in v.items():
            if k == "Data":
                n += rows(x)
    elif isinstance(v, list):
        for x in v:
            if isinstance(x, dict) and "Data" not in x and not ({"MOVRAName", "DepName"} - depRows) & set(x):
                n += 1
            n += rows(x)
    return n
n = rows(j)
# A failure answered 200 (type 1 without its settings file) says why in ErrorMsg.
if j.get("Success") is not True and "ErrorMsg" in j:
    notes.insert(0, j["ErrorMsg"])
print("rows", n if j.get("Success") is True else -1)
for m in notes:
    print(m)' "${1:-0}"
}

# Starts the service on the root; false when it does not listen.
start() {
  KORU_JSONGATE_BIND=127.0.0.1 "$build/bin/jsongate" --service >"$work/service-$1.out" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    port_open "$port" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "$1: jsongate --service did not start: $(tail -3 "$work/service-$1.out")"
  stop
  return 1
}
stop() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

period='BDateTime=2024-05-01T00:00:00&EDateTime=2024-07-01T00:00:00'
for mode in office station shop; do
  script=$(example "$mode")
  [ -n "$script" ] || { fail "$page has no example for $mode mode"; continue; }
  export KORU_ROOT=$work/$mode
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  # The example as written, with this build's programs and a free port.
  if ! printf '%s\n' "$script" | sed -e "s|^B=.*|B=$build/bin|" -e "s|^export KORU_ROOT=.*|export KORU_ROOT=$KORU_ROOT|" \
         -e "s/8888/$port/g" | bash -e >"$work/prepare-$mode.out" 2>&1; then
    fail "$mode: the example failed: $(tail -5 "$work/prepare-$mode.out")"
    continue
  fi
  koru_engine_lock_folder "$KORU_ROOT" >/dev/null
  start "$mode" || continue
  # Every request type of the table; shop mode refuses the stations' own.
  while IFS=$'\t' read -r t _ shop _ _; do
    ask "JType=$t&$period"
    want=200
    [ "$mode" != shop ] || [ "$shop" = all ] || want=$shop
    if [ "$status" != "$want" ]; then
      fail "$mode: JType=$t answered $status, not $want: $(printf '%s' "$body" | head -c 300)"
      continue
    fi
    [ "$want" = 200 ] || continue
    if ! s=$(summary "$t" 2>&1); then
      fail "$mode: JType=$t answered $status (curl exit $curlrc) with a body that is no JSON: $(printf '%s' "$body" | head -c 300); its log ends: $(tail -5 "$KORU_ROOT/LogFiles/jsongate.log" 2>/dev/null | iconv -f CP1251 -t UTF-8 2>/dev/null)"
      continue
    fi
    case $s in
      "rows 0"*|"rows -1"*) fail "$mode: JType=$t answered no rows: $(printf '%s' "$body" | head -c 300)" ;;
    esac
    [ "$(printf '%s\n' "$s" | wc -l)" = 1 ] || fail "$mode: JType=$t carries DataWarning: $s"
  done < <("$build/bin/jsongate" --types)
  stop
done

# --- bad settings: each case on a copy of a good root, the service started anew -------
# case_ MODE WHAT JTYPE SETUP... : runs SETUP in the copy, asks JTYPE and
# compares status, rows and DataWarning lines (of a failure: its ErrorMsg)
# with the expected text on stdin.
bad_case() {
  local mode=$1 what=$2 query=$3
  shift 3
  rm -rf "$work/bad"
  cp -a "$work/$mode" "$work/bad"
  export KORU_ROOT=$work/bad
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  "$build/bin/jsongate-setup" --port "$port" >/dev/null
  (cd "$KORU_ROOT" && eval "$*")
  start "bad" || return 0
  ask "$query"
  local got want
  got=$(printf '%s\n' "$status"; [ "$status" = 200 ] && summary "${query#JType=}" || printf '%s\n' "$body" |
        python3 -c 'import json, sys; print(json.load(sys.stdin).get("ErrorMsg"))')
  want=$(cat)
  [ "$got" = "$want" ] || fail "$mode: $what: got
$got
instead of
$want"
  stop
}
utf8() { iconv -f CP1251 -t UTF-8 <"$1" >"$1.new" && mv "$1.new" "$1"; }

bad_case office "cnf.set missing, no database at the default path" "JType=2" \
  'rm INI/cnf.set && mv OFFICEDB/Office.FDB OFFICEDB/Moved.FDB' <<'EOF'
500
Ошибка при формировании JSON: БД офиса (нет файла настроек INI\cnf.set, взята база по умолчанию Office.FDB): OfficeDB -> Connect to database "***" -> I/O error during "open" operation for file "***"
-Error while trying to open file
-No such file or directory
EOF
bad_case office "cnf.set naming a database that is not there" "JType=1" \
  "sed -i 's/Office.FDB/None.FDB/' INI/cnf.set" <<'EOF'
500
Ошибка при формировании JSON: БД офиса (INI\cnf.set [OFCDB] ConnStr, база None.FDB): OfficeDB -> Connect to database "***" -> I/O error during "open" operation for file "***"
-Error while trying to open file
-No such file or directory
EOF
bad_case office "the station's CNF.SET empty" "JType=2" ': >DB/ST1/CNF.SET' <<'EOF'
200
rows 0
Файл настроек пуст: C:\KORU\DB\ST1\CNF.SET
EOF
bad_case office "the station's MOVRAGSM.SET missing" "JType=3" 'rm DB/ST1/MOVRAGSM.SET' <<'EOF'
200
rows 0
Отсутствует файл настроек: C:\KORU\DB\ST1\MOVRAGSM.SET
EOF
bad_case office "the station's database missing" "JType=4" 'rm DB/ST1/VELKMOVRA.FDB' <<'EOF'
200
rows 0
ProcessMOVRA: ОШИБКА!!! Отсутствует файл БД: C:\KORU\DB\ST1\VELKMOVRA.FDB
EOF
bad_case office "TRADEOFFICEDEPARTMENTS.SET in UTF-8" "JType=6" 'utf8 INI/TRADEOFFICEDEPARTMENTS.SET' <<'EOF'
200
rows 0
Файл настроек записан в UTF-8, а не в Windows-1251: C:\KORU\INI\TRADEOFFICEDEPARTMENTS.SET
EOF
bad_case office "a department's database missing" "JType=103&$period" 'rm DB/Shop1/Shop1.FDB' <<'EOF'
200
rows 0
ProcessAllDepartments: ОШИБКА!!! Отсутствует файл БД отдела: C:\KORU\DB\Shop1\Shop1.FDB
EOF
bad_case station "CNF.SET missing" "JType=1" 'rm INI/CNF.SET' <<'EOF'
200
rows -1
Ошибка при формировании JSON: Ошибка обработки файла настроек сервера
EOF
bad_case station "QWGSM.SET in UTF-8" "JType=3" 'utf8 INI/QWGSM.SET' <<'EOF'
200
rows 1
Файл настроек записан в UTF-8, а не в Windows-1251: C:\KORU\INI\QWGSM.SET
EOF
bad_case shop "DEPARTMENTS.SET missing" "JType=7" 'rm INI/DEPARTMENTS.SET' <<'EOF'
200
rows 0
Отсутствует файл настроек: C:\KORU\INI\DEPARTMENTS.SET
EOF
bad_case shop "DEPARTMENTS.SET empty" "JType=5" ': >INI/DEPARTMENTS.SET' <<'EOF'
200
rows 0
Файл настроек пуст: C:\KORU\INI\DEPARTMENTS.SET
EOF

[ "$failed" = 0 ] && echo "install check: the three examples of docs/install.md answer every request type"
exit "$failed"
