#!/usr/bin/env bash
# Keeps every report's outputs of a build, to show that a change of the
# report code leaves them byte for byte as they were.
#   scripts/report-outputs.sh capture BUILD_DIR OUT_DIR [--databases DIR] [--requests FILE]
#   scripts/report-outputs.sh compare OUT_A OUT_B
# capture: runs every request of bench/reports/requests.tsv (every dispatch
# row but 35/1000, text and HTML form; and that row and the dispenser
# journal for one dispenser, see below) through BUILD_DIR's sheetmill-run,
# one process a report, on these roots and host values:
#   demo          the report demo's root (scripts/demo-reports.sh --prepare-only), station mode
#   demo-receipts the same root, receipts mode (the alternative data mode)
#   demo-office   the same root, office mode
#   fixture       koru-mkdb's fixed-calendar station, office and trade departments
#   fixture-bare  the same with the older station layout (koru-mkdb --bare)
# and writes OUT_DIR/<set>/<request>.txt and .html, OUT_DIR/<set>/status.tsv
# (each request's exit status) and OUT_DIR/<set>/requests.tsv (the requests
# with their marks filled in, as in bench/reports/report_history.cpp: {S} ten
# shifts before the last closed one, {S2} two after it, {B}/{E} their begin
# and end, {E1} the end of {S}, {B0} the begin of shift 1, {SALE} the first
# sale of {S}). OUT_DIR/logs/ holds what the programs printed and is not compared.
# The demo's databases are dated up to the moment they are made, so they are
# made once and kept in --databases DIR (reused when DIR holds them: give the
# same DIR to both builds); the fixture's are made by BUILD_DIR's koru-mkdb on
# every capture (a fixed calendar: the same data every time).
# Normalised in every output, and nothing else (each report's outputs are
# rewritten once its capture has ended):
#   - the capture's work folder (the roots and TMPDIR, a new temporary folder
#     each time) becomes "<WORK>";
#   - the time of the report's own run, where a report prints it: both parts
#     become "<NOW>" when the date and time fall within that report's run
#     (its program's start and end, a second more each side; to the minute
#     where no seconds are printed), in these two forms only:
#       "dd.mm.yyyy hh:mm[:ss]" (the day and the hour with one digit or two),
#         the date and time next to each other or with
#         text between them on one line (the printed-at line: date, station,
#         time);
#       "dd.mm.yy" and the first "hh:mm" within 400 bytes after it (the shift
#         report's date of making, its time in the row below).
#     A date or time alone is left as it is. The demo's data end at the
#     moment its databases were made, and the reports run from the next
#     minute on, so no time of the data falls within a report's run.
# A capture that fails stops with the reason and leaves OUT_DIR/logs/INCOMPLETE.
# compare: lists every file that differs between the two folders or is in
# one only (logs/ left out), with the sizes and the first differing byte and
# line; exits 1 when there is any, 0 when none, 2 on bad use or a folder whose
# capture did not end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")

usage() {
  sed -n 4,5p "$0" | sed 's/^# *//' >&2
  exit 2
}

compare() {
  [ $# -eq 2 ] || usage
  local a=$1 b=$2
  [ -d "$a" ] || { echo "report-outputs: no folder $a" >&2; exit 2; }
  [ -d "$b" ] || { echo "report-outputs: no folder $b" >&2; exit 2; }
  local d
  for d in "$a" "$b"; do
    [ ! -e "$d/logs/INCOMPLETE" ] || { echo "report-outputs: the capture into $d did not end (see $d/logs)" >&2; exit 2; }
  done
  python3 - "$a" "$b" <<'PY'
import os, sys
a, b = sys.argv[1], sys.argv[2]
def files(root):
    out = set()
    for d, dirs, names in os.walk(root):
        rel = os.path.relpath(d, root)
        if rel == "logs" or rel.startswith("logs" + os.sep):
            continue
        for n in names:
            out.add(os.path.normpath(os.path.join(rel, n)))
    return out
fa, fb = files(a), files(b)
if not fa:
    print(f"report-outputs: {a} holds no outputs", file=sys.stderr)
    sys.exit(2)
bad = 0
for f in sorted(fa | fb):
    if f not in fb:
        print(f"only in {a}: {f}"); bad += 1; continue
    if f not in fa:
        print(f"only in {b}: {f}"); bad += 1; continue
    x = open(os.path.join(a, f), "rb").read()
    y = open(os.path.join(b, f), "rb").read()
    if x != y:
        at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
        line = x[:at].count(b"\n") + 1
        print(f"differs: {f} (sizes {len(x)}/{len(y)}, first at byte {at}, line {line})")
        bad += 1
print(f"{len(fa | fb)} files, {bad} differing")
sys.exit(1 if bad else 0)
PY
}

capture() {
  [ $# -ge 2 ] || usage
  local build=$1 out=$2
  shift 2
  local dbs="" requests=$top/bench/reports/requests.tsv
  while [ $# -gt 0 ]; do
    case $1 in
      --databases|--requests) [ $# -ge 2 ] || usage
        case $1 in --databases) dbs=$2 ;; --requests) requests=$2 ;; esac
        shift ;;
      *) usage ;;
    esac
    shift
  done
  build=$(cd "$build" 2>/dev/null && pwd) || { echo "report-outputs: no build folder: $build" >&2; exit 2; }
  [ -f "$requests" ] || { echo "report-outputs: no request list: $requests" >&2; exit 2; }
  local p
  for p in bin/sheetmill-run bin/koru-mkdb lib/libSheetmill.so; do
    [ -e "$build/$p" ] || { echo "report-outputs: $build/$p is missing: build it first" >&2; exit 2; }
  done
  if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
    echo "report-outputs: $out is not empty; give a new folder" >&2
    exit 2
  fi
  mkdir -p "$out/logs"
  out=$(cd "$out" && pwd)
  # Until the capture has ended the folder says so, and compare refuses it.
  echo "capture not ended" >"$out/logs/INCOMPLETE"
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/koru-report-outputs-XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
  [ -n "$dbs" ] || dbs=$work/dbs
  mkdir -p "$dbs"
  dbs=$(cd "$dbs" && pwd)
  mkdir -p "$work/tmp"
  {
    echo "build $build"
    echo "commit $(git -C "$build" rev-parse HEAD 2>/dev/null || echo '?') (of the build's source: $(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt"))"
    echo "began $(date -u +%FT%TZ)"
  } >"$out/logs/capture.log"
  local mkdb=$build/bin/koru-mkdb
  export KORU_BUILD_DIR=$build KORU_DEMO_BUILT=1 KORU_DEMO_KEEP_DATABASES=1

  # The demo root: its databases made by the demo's preparation once, then kept.
  local demo=$work/demo
  local names=(DB/VELKMOVRA.FDB OFFICEDB/Office.FDB DB/Trade1/Trade1.FDB DB/Trade2/Trade2.FDB)
  local f have=1
  for f in "${names[@]}"; do [ -s "$dbs/demo/$f" ] || have=0; done
  mkdir -p "$demo"
  if [ "$have" = 1 ]; then
    echo "demo databases: kept in $dbs/demo" >>"$out/logs/capture.log"
    for f in "${names[@]}"; do mkdir -p "$demo/$(dirname "$f")"; cp "$dbs/demo/$f" "$demo/$f"; done
  else
    echo "demo databases: made now, kept in $dbs/demo" >>"$out/logs/capture.log"
    KORU_DEMO_KEEP_DATABASES=0 bash "$here/demo-reports.sh" --root "$demo" --prepare-only >"$out/logs/prepare-demo.log" 2>&1 ||
      { cat "$out/logs/prepare-demo.log" >&2; exit 1; }
    for f in "${names[@]}"; do mkdir -p "$dbs/demo/$(dirname "$f")"; cp "$demo/$f" "$dbs/demo/$f"; done
    # Their data reaches the moment they were made: the reports run from the
    # next minute on, so that no time of the data is taken for the time of a
    # report's run.
    sleep $((61 - 10#$(date +%S)))
  fi

  # The fixture roots: koru-mkdb's fixed calendar, made anew.
  local set bare
  for set in fixture fixture-bare; do
    bare=()
    [ "$set" = fixture-bare ] && bare=(--bare)
    mkdir -p "$work/$set/DB/Trade1" "$work/$set/DB/Trade2" "$work/$set/OFFICEDB"
    if ! { "$mkdb" station "$work/$set/DB/VELKMOVRA.FDB" --seed 1 "${bare[@]}" --no-forced-writes &&
      "$mkdb" office "$work/$set/OFFICEDB/Office.FDB" --station 'C:\KORU\DB\' --no-forced-writes &&
      "$mkdb" trade "$work/$set/DB/Trade1/Trade1.FDB" --seed 1 --no-forced-writes &&
      "$mkdb" trade "$work/$set/DB/Trade2/Trade2.FDB" --seed 2 --no-forced-writes; } >>"$out/logs/mkdb.log" 2>&1; then
      cat "$out/logs/mkdb.log" >&2
      echo "report-outputs: the $set databases could not be made" >&2
      exit 1
    fi
  done

  # Each root's host values per mode, from the demo's preparation (which
  # keeps the databases it finds).
  local mode root
  for set in demo fixture fixture-bare; do
    root=$work/$set
    for mode in station receipts office; do
      case $set/$mode in demo/*|*/station) ;; *) continue ;; esac
      bash "$here/demo-reports.sh" --root "$root" --mode "$mode" --prepare-only >"$out/logs/prepare-$set-$mode.log" 2>&1 ||
        { cat "$out/logs/prepare-$set-$mode.log" >&2; exit 1; }
      cp "$root/INI/HostValues.set" "$root/INI/HostValues-$mode.set"
    done
  done

  # Beside the list: the dispenser journal asked as the menu asks it, for one
  # dispenser (the list's request names four, which the journal refuses),
  # for the period and for the last rows of the open shift; and the one row
  # the list leaves out, 35/1000, which sets the alternative data mode and
  # makes nothing.
  printf '%s\t%s\t%s\n' \
    10-dispenser-history-one 10 '["1", -1, {B}, {E}, false, false, true]' \
    10-dispenser-history-last 10 '["2", 20, 0, 0, true, false, false]' \
    35.1000-nothing 35 '[1000, 0]' >"$work/extra.tsv"
  # shellcheck source=scripts/common.sh
  source "$here/common.sh"
  local runs=("demo station" "demo-receipts receipts" "demo-office office" "fixture station" "fixture-bare station")
  local run name number json status began made=0 failed=0
  for run in "${runs[@]}"; do
    set=${run% *}
    mode=${run#* }
    case $set in demo-*) root=$work/demo ;; *) root=$work/$set ;; esac
    mkdir -p "$out/$set"
    (
      unset FIREBIRD_LOCK
      koru_engine_lock_folder "$root" >/dev/null
      export FIREBIRD=$root/Firebird/Reports
      marks "$root/DB/VELKMOVRA.FDB"
    ) >"$work/marks" 2>"$out/logs/marks-$set.log" || { cat "$out/logs/marks-$set.log" >&2; exit 1; }
    python3 - "$requests" "$work/marks" "$work/extra.tsv" >"$out/$set/requests.tsv" <<'PY'
import sys
marks = dict(l.rstrip("\n").split("=", 1) for l in open(sys.argv[2], encoding="utf-8") if "=" in l)
for line in open(sys.argv[1], encoding="utf-8").read().splitlines() + open(sys.argv[3], encoding="utf-8").read().splitlines():
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    for k in ("{S2}", "{S}", "{B0}", "{B}", "{E1}", "{E}", "{SALE}"):
        line = line.replace(k, marks[k])
    print(line)
PY
    : >"$out/$set/status.tsv"
    while IFS=$'\t' read -r name number json; do
      status=0
      began=$(date +%s.%N)
      KORU_ROOT=$root FIREBIRD=$root/Firebird/Reports TMPDIR=$work/tmp \
        timeout 600 "$build/bin/sheetmill-run" "$root/INI/HostValues-$mode.set" "$number" "$json" \
        "$out/$set/$name.txt" "$out/$set/$name.html" >"$out/logs/$set-$name.log" 2>&1 || status=$?
      printf '%s\t%s\n' "$name" "$status" >>"$out/$set/status.tsv"
      printf '%s\t%s\t%s\t%s\n' "$set" "$name" "$began" "$(date +%s.%N)" >>"$out/logs/times.tsv"
      if [ "$status" = 0 ]; then made=$((made + 1)); else failed=$((failed + 1)); fi
    done <"$out/$set/requests.tsv"
  done
  python3 - "$out" "$work" "$out/logs/times.tsv" <<'PY'
import datetime, os, re, sys
out, work = sys.argv[1], sys.argv[2].encode()
# Each report's own run: from a second before its program started to a
# second after it ended.
windows = {}
for line in open(sys.argv[3], encoding="utf-8"):
    run, name, began, ended = line.rstrip("\n").split("\t")
    windows[(run, name)] = (datetime.datetime.fromtimestamp(float(began) - 1).replace(microsecond=0),
                            datetime.datetime.fromtimestamp(float(ended) + 1))
# The reports print the day and the hour with or without a leading zero
# ("18.12.2026 0:44:11", "1.01.2027 10:44").
D4 = rb"(?<![\d.])(\d\d?)\.(\d\d)\.(\d\d\d\d)(?![\d.])"
D2 = rb"(?<![\d.])(\d\d?)\.(\d\d)\.(\d\d)(?![\d.])"
HMS_ = rb"(?<![\d:])(\d\d?):(\d\d)(?::(\d\d))?(?![\d:])"
HM = rb"(?<![\d:])(\d\d?):(\d\d)(?![\d:])"
# A date with its time: next to each other, or the print line's date, the
# station's name and the time.
joined = re.compile(D4 + rb"( |(?:&nbsp;| )[^\r\n<>]*?(?:&nbsp;| ))" + HMS_)
# The shift report's date of making (two-digit year) and, in the row below,
# its time to the minute.
making = re.compile(D2 + rb"(.{1,400}?)" + HM, re.S)
def within(lo, hi, y, mo, d, h, mi, sec=None):
    # sec None: a time to the minute, which stands for the whole minute.
    try:
        t = datetime.datetime(y, mo, d, h, mi, sec or 0)
    except ValueError:
        return False
    return t + datetime.timedelta(seconds=59 if sec is None else 0) >= lo and t <= hi
for (run, name), (lo, hi) in windows.items():
    for ext in (".txt", ".html"):
        p = os.path.join(out, run, name + ext)
        if not os.path.exists(p):
            continue
        data = open(p, "rb").read()
        new = data.replace(work, b"<WORK>")
        g = lambda m, i: int(m.group(i))
        new = joined.sub(lambda m: b"<NOW>" + m.group(4) + b"<NOW>"
                         if within(lo, hi, g(m, 3), g(m, 2), g(m, 1), g(m, 5), g(m, 6), m.group(7) and g(m, 7)) else m.group(0), new)
        new = making.sub(lambda m: b"<NOW>" + m.group(4) + b"<NOW>"
                         if within(lo, hi, 2000 + g(m, 3), g(m, 2), g(m, 1), g(m, 5), g(m, 6)) else m.group(0), new)
        if new != data:
            with open(p, "wb") as f:
                f.write(new)
PY
  rm "$out/logs/INCOMPLETE"
  echo "ended $(date -u +%FT%TZ): $made made, $failed not made (exit status in <set>/status.tsv)" >>"$out/logs/capture.log"
  echo "report-outputs: $(find "$out" -path "$out/logs" -prune -o -type f \( -name '*.txt' -o -name '*.html' \) -print | wc -l) outputs in $out ($made made, $failed not made)"
}

# The marks of the request list for the station database DB (see above), as
# lines "{MARK}=value"; dates in days since 1899-12-30.
marks() {
  local db=$1 line shifts s
  line=$(echo "SELECT FIRST 1 'L', SMNUM, DATEDIFF(MILLISECOND FROM TIMESTAMP '1899-12-30 00:00:00' TO ENDTIME),
    DATEDIFF(MILLISECOND FROM TIMESTAMP '1899-12-30 00:00:00' TO BEGTIME) FROM SMLOG ORDER BY SMNUM DESC;" |
    isql-fb -user SYSDBA -q "$db" | awk '$1 == "L" { print $2, $3, $4 }')
  [ -n "$line" ] || { echo "report-outputs: no shift in $db" >&2; return 1; }
  # The shift after the last one in SMLOG is open; it begins when the last
  # one ended (half a day after it began when its end is not written).
  # shellcheck disable=SC2086
  shifts=$(python3 -c '
import sys
last, end, beg = int(sys.argv[1]), sys.argv[2], sys.argv[3]
second = 1.0 / 86400
open_begin = float(beg) / 86400000 + 0.5 if end == "<null>" else float(end) / 86400000 + second
s = max(1, last - 10)
s2 = min(last, s + 2)
begin = lambda sm: open_begin - 0.5 * (last + 1 - sm)
for k, v in (("S", s), ("S2", s2)):
    print("{%s}=%d" % (k, v))
for k, v in (("B0", begin(1)), ("B", begin(s)), ("E1", begin(s + 1) - second), ("E", begin(s2 + 1) - second)):
    print("{%s}=%.9f" % (k, v))
' $line)
  echo "$shifts"
  s=$(sed -n 's/^{S}=//p' <<<"$shifts")
  echo "{SALE}=$(echo "SELECT 'F', MIN(INDEXSALE) FROM LOGTRAN WHERE SMNUM = $s;" | isql-fb -user SYSDBA -q "$db" |
    awk '$1 == "F" { print $2 }')"
}

case ${1:-} in
  capture) shift; capture "$@" ;;
  compare) shift; compare "$@" ;;
  -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) usage ;;
esac
