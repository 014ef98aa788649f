#!/usr/bin/env bash
# Keeps every JSON answer of a build's service, to show that a change of the
# request code leaves them byte for byte as they were.
#   scripts/json-outputs.sh capture BUILD_DIR OUT_DIR [--roots DIR]
#   scripts/json-outputs.sh compare OUT_A OUT_B
# capture: prepares demo install roots (scripts/demo.sh --prepare-only, then
# copies of it set up as the docs/install.md examples of station and shop
# mode) and runs BUILD_DIR's `jsongate --service` on each, on a free port, in
# these sets:
#   station       station mode (1): station 1's database and settings files
#   office        office mode (5): the demo root as it is
#   shop          shop mode (6): the two trade departments
#   office-limit  office mode with [Server] MaxRecordsLimit=1 (1,000 rows)
# The request types, their list parameters and the codes next to them that
# are outside the table come from BUILD_DIR's `jsongate --types`.
# In each set every request type (and types outside the table) is asked by
# three users: "demo" (no profile), "narrow" (a stored profile of a few
# fields) and "typo" (a profile name no stored profile has); "demo" also asks
# each type with Debug, gzip, over the whole data period and with every
# FilterType, and the bad input: lists at their bounds and one past them
# (in a JSON body, as they pass the request line's bound), items that are no
# numbers, parameters given twice, missing or bad JType, dates and
# FilterTypes, bad logins, bodies and methods. The office set also asks
# docs/api.md's examples and the demo's (scripts/demo.sh --examples).
# Each answer is OUT_DIR/<set>/<name>.txt, named by its request (a new
# request type adds its files and moves no other): the request, the status
# line, the header lines (all but Date, Connection and Keep-Alive) and the
# body (a compressed one decompressed, its encoding in its header line).
# The roots are made once and kept in --roots DIR (reused when DIR holds
# them: give the same DIR to both builds, so that the data and every path
# in a Debug answer are the same); by default a new folder under OUT_DIR.
# Masked in every answer, and nothing else:
#   - the port in the request line becomes "<PORT>";
#   - the envelope's "DateTime" (when the answer was made) becomes "<NOW>";
#   - in answers to a request with Debug, the values of the timing keys
#     "QueryTime", "ProcessTime", "Time", "ResponceTime" and
#     "OfficeQueryTime" become "<T>", and Content-Length "<LEN>";
#   - in a compressed answer Content-Length becomes "<LEN>" (the packed
#     size changes with the time stamp).
# compare: lists every file that differs between the two folders or is in
# one only (logs/ left out), with the first differing line; exits 1 when
# there is any, 0 when none, 2 on bad use or a capture that did not end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  sed -n 4,5p "$0" | sed 's/^# *//' >&2
  exit 2
}

compare() {
  [ $# -eq 2 ] || usage
  local a=$1 b=$2 d
  for d in "$a" "$b"; do
    [ -d "$d" ] || { echo "json-outputs: no folder $d" >&2; exit 2; }
    [ ! -e "$d/logs/INCOMPLETE" ] || { echo "json-outputs: the capture into $d did not end (see $d/logs)" >&2; exit 2; }
  done
  python3 - "$a" "$b" <<'PY'
import os, sys
a, b = sys.argv[1], sys.argv[2]
def files(root):
    out = set()
    for d, dirs, names in os.walk(root):
        rel = os.path.relpath(d, root)
        if rel.split(os.sep)[0] in ("logs", "roots"):
            continue
        for n in names:
            out.add(os.path.normpath(os.path.join(rel, n)))
    return out
fa, fb = files(a), files(b)
if not fa:
    print(f"json-outputs: {a} holds no answers", file=sys.stderr)
    sys.exit(2)
bad = 0
for f in sorted(fa | fb):
    if f not in fb:
        print(f"only in {a}: {f}"); bad += 1; continue
    if f not in fa:
        print(f"only in {b}: {f}"); bad += 1; continue
    x = open(os.path.join(a, f), "rb").read().split(b"\n")
    y = open(os.path.join(b, f), "rb").read().split(b"\n")
    if x != y:
        at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
        print(f"differs: {f} (line {at + 1})")
        bad += 1
print(f"{len(fa | fb)} files, {bad} differing")
sys.exit(1 if bad else 0)
PY
}

# Writes UTF-8 text from standard input as a settings file: Windows-1251, CR LF.
write_set() {
  sed 's/$/\r/' | iconv -f UTF-8 -t CP1251 >"$1"
}

# Sets KEY=VALUE in [SECTION] of a settings file (CR LF), adding the section
# or the key when missing.
set_key() {
  python3 - "$@" <<'PY'
import sys
path, section, key, value = sys.argv[1:5]
raw = open(path, "rb").read()
lines = raw.split(b"\r\n")
if lines and lines[-1] == b"":
    lines.pop()
sec = b"[" + section.encode() + b"]"
k = key.encode() + b"="
v = value.encode("cp1251")
at = None
for i, l in enumerate(lines):
    if l.strip().lower() == sec.lower():
        at = i
if at is None:
    lines += [sec, k + v]
else:
    end = at + 1
    while end < len(lines) and not lines[end].startswith(b"["):
        end += 1
    for i in range(at + 1, end):
        if lines[i].lower().startswith(k.lower()):
            lines[i] = k + v
            break
    else:
        lines.insert(end, k + v)
open(path, "wb").write(b"\r\n".join(lines) + b"\r\n")
PY
}

# The users and the stored profiles every root gets.
add_users() {
  local build=$1 root=$2
  KORU_ROOT=$root bash -c "printf 'demo\n' | '$build/bin/jsongate-setup' --user demo >/dev/null
    printf 'pw\n' | '$build/bin/jsongate-setup' --user narrow --profile 'Узкий' >/dev/null 2>&1
    printf 'pw\n' | '$build/bin/jsongate-setup' --user typo --profile 'Узкая' >/dev/null 2>&1"
  set_key "$root/INI/JsonGate.set" Profiles GSMProfiles \
    '{"FieldProfiles":[{"ProfileName":"По умолчанию","FieldGroups":[{"JType":101,"Fields":["MOVRAName","Date","Summa"]}]},{"ProfileName":"Узкий","FieldGroups":[{"JType":1,"Fields":["Name"]},{"JType":3,"Fields":["Name","Price"]},{"JType":4,"Fields":["MOVRAName","Num","EndTime"]},{"JType":6,"Fields":["Name","Code"]},{"JType":10,"Fields":["id","Deleted"]},{"JType":101,"Fields":["Date","Summa","User","SmNum"]},{"JType":102,"Fields":["BegTime","PrxResult.Volume","TTNInfo.Num","CarInfo.Name"]},{"JType":103,"Fields":["DocID","Type","Summa"]},{"JType":104,"Fields":["ID","Type"]}]}]}'
}

make_roots() {
  local build=$1 roots=$2
  local office=$roots/office
  bash "$here/demo.sh" --prepare-only --root "$office" --port 8888 --build "$build" >"$roots/prepare.log" 2>&1 || {
    cat "$roots/prepare.log" >&2
    echo "json-outputs: demo.sh --prepare-only failed" >&2
    exit 1
  }
  add_users "$build" "$office"
  # Station mode: station 1 with its settings files in the station's places.
  local st=$roots/station
  mkdir -p "$st/INI" "$st/DB" "$st/LogFiles"
  chmod 700 "$st/INI"
  cp "$office/INI/Basekit.set" "$st/INI/"
  cp "$office/DB/STATION1/VELKMOVRA.FDB" "$st/DB/"
  mkdir -p "$st/DB/Trade1" "$st/DB/Trade2"
  cp "$office/DB/Trade1/Trade1.FDB" "$st/DB/Trade1/"
  cp "$office/DB/Trade2/Trade2.FDB" "$st/DB/Trade2/"
  cp "$office/DB/STATION1/CNF.SET" "$st/INI/CNF.SET"
  set_key "$st/INI/CNF.SET" Organization Address 'г. Тверь, ул. Заводская, д. 1'
  cp "$office/DB/STATION1/MOVRAGSM.SET" "$st/INI/QWGSM.SET"
  printf 'Магазин=C:\\KORU\\DB\\Trade1\nКафе=C:\\KORU\\DB\\Trade2\nБД МОВРА=C:\\KORU\\DB\n' | write_set "$st/INI/DEPARTMENTS.SET"
  cp "$office/INI/REPORTS.SET" "$st/INI/"
  KORU_ROOT=$st bash -c "printf 'demo\n' | '$build/bin/jsongate-setup' --mode 1 --port 8888 --user demo >/dev/null"
  add_users "$build" "$st"
  # Shop mode: the two trade departments alone.
  local sh=$roots/shop
  mkdir -p "$sh/INI" "$sh/DB/Trade1" "$sh/DB/Trade2" "$sh/LogFiles"
  chmod 700 "$sh/INI"
  cp "$office/INI/Basekit.set" "$office/INI/REPORTS.SET" "$sh/INI/"
  cp "$office/DB/Trade1/Trade1.FDB" "$sh/DB/Trade1/"
  cp "$office/DB/Trade2/Trade2.FDB" "$sh/DB/Trade2/"
  printf 'Магазин=C:\\KORU\\DB\\Trade1\nКафе=C:\\KORU\\DB\\Trade2\n' | write_set "$sh/INI/DEPARTMENTS.SET"
  KORU_ROOT=$sh bash -c "printf 'demo\n' | '$build/bin/jsongate-setup' --mode 6 --port 8888 --user demo >/dev/null"
  add_users "$build" "$sh"
  # The record limit: a copy of the office root's settings on the same files.
  local lim=$roots/office-limit
  mkdir -p "$lim"
  cp -a "$office/." "$lim/"
  rm -f "$lim/LogFiles/"*
  set_key "$lim/INI/JsonGate.set" Server MaxRecordsLimit 1
  touch "$roots/READY"
}

pid=""
stop_service() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=""
}

capture() {
  [ $# -ge 2 ] || usage
  local build=$1 out=$2
  shift 2
  local roots=""
  while [ $# -gt 0 ]; do
    case $1 in
      --roots) [ $# -ge 2 ] || usage; roots=$2; shift ;;
      *) usage ;;
    esac
    shift
  done
  build=$(cd "$build" 2>/dev/null && pwd) || { echo "json-outputs: no build folder: $build" >&2; exit 2; }
  local p
  for p in bin/jsongate bin/jsongate-setup bin/koru-mkdb bin/Basekit.so; do
    [ -e "$build/$p" ] || { echo "json-outputs: $build/$p is missing: build it first" >&2; exit 2; }
  done
  if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
    echo "json-outputs: $out is not empty; give a new folder" >&2
    exit 2
  fi
  mkdir -p "$out/logs"
  out=$(cd "$out" && pwd)
  echo "capture not ended" >"$out/logs/INCOMPLETE"
  [ -n "$roots" ] || roots=$out/roots
  mkdir -p "$roots"
  roots=$(cd "$roots" && pwd)
  trap stop_service EXIT
  {
    echo "build $build"
    echo "source $(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)"
    echo "began $(date -u +%FT%TZ)"
  } >"$out/logs/capture.log"
  [ -e "$roots/READY" ] || make_roots "$build" "$roots"

  port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
  local set root port
  for set in station office shop office-limit; do
    root=$roots/$set
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
    set_key "$root/INI/JsonGate.set" Server HTTPServerPort "$port"
    KORU_ROOT=$root KORU_JSONGATE_BIND=127.0.0.1 "$build/bin/jsongate" --service >"$out/logs/$set.service.out" 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
      port_open "$port" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    port_open "$port" || { echo "json-outputs: jsongate did not start on $root (see $out/logs/$set.service.out)" >&2; exit 1; }
    mkdir -p "$out/$set"
    python3 "$here/json-outputs.py" "$set" "$port" "$out/$set" "$here/.." "$build" >"$out/logs/$set.run.log"
    stop_service
  done
  echo "ended $(date -u +%FT%TZ)" >>"$out/logs/capture.log"
  rm -f "$out/logs/INCOMPLETE"
  echo "json-outputs: $(find "$out" -path "$out/logs" -prune -o -path "$out/roots" -prune -o -type f -print | wc -l) answers in $out"
}

case ${1:-} in
  capture) shift; capture "$@" ;;
  compare) shift; compare "$@" ;;
  *) usage ;;
esac
