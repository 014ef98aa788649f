#!/usr/bin/env bash
# Every dispatch row's report (bench/reports/requests.tsv) on two stations
# made by the fixture builder with the same sales in every shift and the
# same calendar up to now: one of 90 days and one of a long history (3 years
# unless --long-days says otherwise), for the same shifts (ten before the
# last closed one and the two after it) and the period they span. Each
# report in process as the report program asks it (bench/reports/
# report_history: median of the repeats after a first run), with the engine
# time of its own statements beside, then the table of both, their ratio,
# and the statements whose time grew more than 1.2 times (over 2 ms) with
# the history. Also the phases of the report program's start on the long
# history's root.
#   bench/reports/history.sh [--build DIR] [--long-days 1095] [--sales 100]
#                            [--repeats 3] [--keep DIR] [--out DIR] [--requests FILE]
# --sales: sales a shift (the size option: generating the long history takes
# most of the run; 100 sales a shift over 3 years is 219,000 sales).
# --keep DIR keeps the made databases there for later runs (made again only
# when missing). The build is this tree's Release build with -DKORU_BENCH=ON
# (default build-rel). --out DIR keeps each root's answers (DIR/out90/<report>.txt
# and .html, for comparing two builds byte for byte) and the programs' lines
# (DIR/d90.tsv); --requests FILE times the requests of that file instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/common.sh"
build=$top/build-rel
long=1095
sales=100
repeats=3
keep=""
out=""
requests=$here/requests.tsv
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift ;;
    --long-days) long=$2; shift ;;
    --sales) sales=$2; shift ;;
    --repeats) repeats=$2; shift ;;
    --keep) keep=$2; shift ;;
    --out) out=$2; shift ;;
    --requests) requests=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
    *) echo "history.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
cmake --build "$build" -j "$(koru_jobs)" --target koru-mkdb report_history Sheetmill Basekit TTN \
  koru-workplace station-server sheetmill-run Sheetdesk >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/koru-history-XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "$out" ]; then
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
else
  out=$work
fi
[ -n "$keep" ] || keep=$work/dbs
mkdir -p "$keep"
keep=$(cd "$keep" && pwd)
mkdb=$build/bin/koru-mkdb

# The databases: both stations made at once (the long one takes longest),
# the office and trade departments once for both roots.
pids=()
for days in 90 "$long"; do
  f=$keep/station-$days-$sales.fdb
  [ -s "$f" ] && continue
  ( "$mkdb" station "$f.tmp" --seed 1 --days "$days" --logtran $((2 * days * sales)) --no-forced-writes --force &&
      mv "$f.tmp" "$f" ) &
  pids+=($!)
done
[ -s "$keep/office.fdb" ] || "$mkdb" office "$keep/office.fdb" --station 'C:\KORU\DB\' --days 60 --force --no-forced-writes &
pids+=($!)
for n in 1 2; do
  [ -s "$keep/trade$n.fdb" ] || "$mkdb" trade "$keep/trade$n.fdb" --seed "$n" --force --no-forced-writes &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

for days in 90 "$long"; do
  root=$work/root$days
  mkdir -p "$root/DB/Trade1" "$root/DB/Trade2" "$root/OFFICEDB" "$out/out$days"
  cp "$keep/station-$days-$sales.fdb" "$root/DB/VELKMOVRA.FDB"
  cp "$keep/office.fdb" "$root/OFFICEDB/Office.FDB"
  cp "$keep/trade1.fdb" "$root/DB/Trade1/Trade1.FDB"
  cp "$keep/trade2.fdb" "$root/DB/Trade2/Trade2.FDB"
  KORU_BUILD_DIR=$build KORU_DEMO_BUILT=1 KORU_DEMO_KEEP_DATABASES=1 \
    bash "$top/scripts/demo-reports.sh" --root "$root" --prepare-only >"$work/prepare$days.log" 2>&1 ||
    { cat "$work/prepare$days.log" >&2; exit 1; }
  KORU_ROOT=$root FIREBIRD=$root/Firebird/Reports KORU_HISTORY_SALES=$sales \
    "$build/bin/report_history" "$root/INI/HostValues.set" "$requests" "$out/out$days" "$repeats" \
    >"$out/d$days.tsv" 2>"$out/d$days.err" || { cat "$out/d$days.err" >&2; exit 1; }
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== stations: 90 days and $long days, $sales sales a shift (load average before $load_before, after $load_after)"
for days in 90 "$long"; do echo "  $days days: $(grep '^marks' "$out/d$days.tsv" | cut -f2)"; done
echo "== the report program's start on the $long-day root (seconds)"
awk -F'\t' '$1 == "phase" { printf "  %-36s %8.3f\n", $2, $3 }' "$out/d$long.tsv"
python3 - "$out/d90.tsv" "$out/d$long.tsv" "$long" <<'PY'
import sys
def load(p):
    reports, stmts = {}, {}
    for line in open(p, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if f[0] == "report":
            reports[f[1]] = (float(f[2]), float(f[3]), int(f[4]), f[5] == "1", float(f[6]))
        elif f[0] == "statement":
            stmts.setdefault(f[1], {})[f[5]] = (float(f[2]), int(f[3]), int(f[4]))
    return reports, stmts
short, long_ = load(sys.argv[1]), load(sys.argv[2])
days = sys.argv[3]
print(f"== reports: median of the repeats after the first run, seconds (engine: the time inside its statements)")
print(f"{'report':34} {'90 d':>8} {days + ' d':>8} {'ratio':>6} {'eng 90':>8} {'eng ' + days:>8} {'x eng':>6} {'stmts':>5} made")
for name, a in short[0].items():
    b = long_[0].get(name)
    if not b:
        continue
    ratio = b[0] / a[0] if a[0] > 0 else 0
    xeng = b[0] / b[1] if b[1] > 0 else 0
    made = ("yes" if a[3] else "no") + "/" + ("yes" if b[3] else "no")
    print(f"{name:34} {a[0]:8.4f} {b[0]:8.4f} {ratio:6.2f} {a[1]:8.4f} {b[1]:8.4f} {xeng:6.2f} {b[2]:5d} {made}")
print("== statements whose time grew more than 1.2 times with the history (and by over 2 ms)")
for name, sts in long_[1].items():
    for sql, (t, rows, runs) in sts.items():
        base = short[1].get(name, {}).get(sql)
        if base is None:
            continue
        if t > 1.2 * base[0] and t - base[0] > 0.002:
            print(f"{name:34} {base[0]:8.4f} {t:8.4f} {t / base[0] if base[0] else 0:6.2f}  rows {base[1]}/{rows} runs {runs}  {sql[:300]}")
PY
