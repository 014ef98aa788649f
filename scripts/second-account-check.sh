#!/usr/bin/env bash
# docs/install.md's station-server route for another account ("Several
# accounts", its example "second account") run as written, with two accounts
# made for the check:
#  - the owner's root is the report demo's, prepared by the owner; its
#    station server is started as the page says;
#  - the other account's root is set up as the page says, and its workplace
#    (the workplace window of the test program test_standins_workplace,
#    offscreen, in place of the page's koru-workplace) asks "Сменный отчет"
#    for the last closed shift through the owner's server;
#  - without its cnf.set a box names the missing file, and the log line is
#    in the account's own LogFiles/;
#  - with it the report is whole: its head names the shift, a row for every
#    nozzle and every tank of the owner's station database, and its litres
#    and cash are that database's sales of the shift.
# The accounts are removed after it, so the check needs root; run by another
# account it is skipped (exit 77).
#   scripts/second-account-check.sh BUILD_DIR
# BUILD_DIR is a built tree (ctest passes its own). Exits non-zero on a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=${1:?usage: second-account-check.sh BUILD_DIR}
build=$(cd "$build" && pwd)
page=$top/docs/install.md
if [ "$(id -u)" -ne 0 ]; then
  echo "second account check: skipped (making accounts needs root)"
  exit 77
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
# Each root's programs take their root's own engine lock folder, as an
# ordinary install's do, not the test tree's.
unset FIREBIRD_LOCK FIREBIRD

owner=kown$$
second=ksec$$
work=$(mktemp -d "${TMPDIR:-/tmp}/koru-second-account-XXXXXX")
chmod 755 "$work"
cleanup() {
  local a p
  for a in "$owner" "$second"; do
    # Whatever of the account still runs (the example's server), by its pid.
    for p in $(pgrep -u "$a" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
    userdel "$a" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
for a in "$owner" "$second"; do
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$a"
  mkdir -p "$work/home-$a/run"
  chmod 700 "$work/home-$a/run"
  chown -R "$a:" "$work/home-$a"
done
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
as() {
  local a=$1
  shift
  runuser -u "$a" -- env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home-$a" XDG_RUNTIME_DIR="$work/home-$a/run" \
    ASAN_OPTIONS="$ASAN_OPTIONS" "$@"
}
owner_root=$work/owner
second_root=$work/second

# The owner's root: the report demo's station, prepared by the owner.
install -d -o "$owner" -g "$owner" "$owner_root"
as "$owner" bash "$here/demo.sh" reports --build "$build" --root "$owner_root" --prepare-only >"$work/prepare.out" 2>&1 ||
  { cat "$work/prepare.out" >&2; fail "the owner's root could not be prepared"; exit 1; }

# The owner's station database, read by the owner before its server opens it:
# the last closed shift, its sales (litres but the measuring can's pours, pay
# kind 5; cash, pay kind 0) and the nozzles and tanks it recorded.
station_sql() {
  printf 'set list on;\n%s\n' "$1" |
    as "$owner" env FIREBIRD="$owner_root/Firebird/Reports" FIREBIRD_LOCK="$owner_root/Locks/Firebird/" \
      isql-fb -user SYSDBA -q "$owner_root/DB/VELKMOVRA.FDB" | awk 'NF == 2 { print $2 }'
}
shift_no=$(station_sql "select first 1 smnum from smlog order by smnum desc;")
[ -n "$shift_no" ] || { fail "no closed shift in the owner's station database"; exit 1; }
echo "== shift $shift_no of the owner's station database"
sales="from logtran l, smlog s where s.smnum = $shift_no and l.data between s.begtime and s.endtime"
expected=$(station_sql "select
  (select count(*) from smtrk where smnum = $shift_no) nozzles,
  (select count(*) from smsilo where smnum = $shift_no) tanks,
  (select coalesce(sum(iif(mod(coalesce(vidopl, 0), 100) = 5, 0, liter)), 0) $sales) litres,
  (select coalesce(sum(iif(vidopl = 0, summa, 0)), 0) $sales) cash
  from rdb\$database;" | paste -sd' ')

# The page's example as written, with the check's accounts, roots and this
# build's programs; the workplace's own line is the test program's below.
script=$(awk -v want="<!-- example: second account -->" '
    $0 == want { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$page")
workplace_line='runuser -u "$SECOND" -- env KORU_ROOT="$SECOND_ROOT" "$B/koru-workplace"'
printf '%s\n' "$script" | grep -qxF "$workplace_line" || { fail "$page: no example \"second account\" ending in its workplace"; exit 1; }
printf '%s\n' "$script" | grep -vxF "$workplace_line" | sed -e "s|^B=.*|B=$build/bin|" \
  -e "s|^OWNER=.*|OWNER=$owner OWNER_ROOT=$owner_root|" -e "s|^SECOND=.*|SECOND=$second SECOND_ROOT=$second_root|" |
  bash -e >"$work/example.out" 2>&1 || { cat "$work/example.out" >&2; fail "the example failed"; exit 1; }
port=$(tr -d '\r' <"$owner_root/INI/StationLink.set" | sed -n 's/^Port=//p')
for _ in $(seq 600); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  pgrep -u "$owner" -x station-server >/dev/null || break
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { cat "$work/example.out" >&2; fail "the owner's station server does not listen on $port"; exit 1; }
[ -d "$second_root/LogFiles" ] || fail "the other account's root has no LogFiles/"

# The other account's workplace: the shift report of the shift, its outcome
# in the account's home, out-NAME.
workplace() {
  local out=$work/home-$second/out-$1
  rm -f "$out"
  as "$second" env KORU_ROOT="$second_root" QT_QPA_PLATFORM=offscreen TMPDIR="$work/home-$second" \
    KORU_SHIFT_REPORT_OUT="$out" KORU_SHIFT_REPORT_SHIFT="$shift_no" \
    "$build/bin/test_standins_workplace" --gtest_filter=SecondAccountWorkplace.* >"$work/run-$1.out" 2>&1 ||
    fail "$1: the workplace's run failed: $(tail -20 "$work/run-$1.out")"
  [ -f "$out" ] || { fail "$1: the workplace wrote no outcome"; return 1; }
}
echo "== without its cnf.set"
mv "$second_root/INI/cnf.set" "$work/cnf.set.kept"
if workplace no-cnf; then
  want="box Отчет \"Сменный отчет\" не запрошен: нет файла настроек $second_root/INI/cnf.set"
  grep -qxF "$want" "$work/home-$second/out-no-cnf" || fail "no box naming the missing cnf.set: $(head -5 "$work/home-$second/out-no-cnf")"
  grep -q '^title ' "$work/home-$second/out-no-cnf" && fail "a report window without cnf.set: $(head -5 "$work/home-$second/out-no-cnf")"
  iconv -f CP1251 -t UTF-8 "$second_root/LogFiles/Reports.log" 2>/dev/null | grep -qF "нет файла настроек $second_root/INI/cnf.set" ||
    fail "the log of the account's root does not name the missing cnf.set"
fi
mv "$work/cnf.set.kept" "$second_root/INI/cnf.set"

echo "== with it"
if workplace report; then
  python3 - "$work/home-$second/out-report" "$shift_no" "$expected" <<'PY' || fail "the shift report is not whole"
import re, sys
out, shift, (nozzle_count, tanks, litres, cash) = sys.argv[1], sys.argv[2], sys.argv[3].split()
nozzle_count, tanks, litres, cash = int(nozzle_count), int(tanks), float(litres), float(cash)
head, text = open(out, encoding="utf-8").read().split("--- text\n", 1)
bad = []
if "title Сменный отчет" not in head.splitlines(): bad.append("no report window \"Сменный отчет\"")
if any(l.startswith("box ") for l in head.splitlines()): bad.append("boxes: " + head)
# The framed rows of the text form whose cell 1 is a number: the nozzles
# (9 cells) and the tanks (16 cells).
def rows(cells):
    found = []
    for line in text.splitlines():
        if not line.startswith("|"): continue
        c = line.split("|")
        if len(c) - 1 == cells and c[1].strip().isdigit(): found.append(c)
    return found
def figure(s):
    s = re.sub(r"[^0-9,.-]", "", s).replace(",", ".")
    return float(s) if s else 0.0
def after(label):
    at = text.find(label)
    if at < 0: return None
    return figure(re.split(r"  |\n", text[at + len(label):].lstrip(), 1)[0])
nozzles, tank_rows = rows(9), rows(16)
sold = sum(figure(n[6]) for n in nozzles)
if len(nozzles) != nozzle_count: bad.append(f"{len(nozzles)} nozzle rows, the shift recorded {nozzle_count} nozzles")
if abs(sold - litres) > 0.0005 * len(nozzles) + 0.001: bad.append(f"nozzles gave out {sold} l, the shift sold {litres}")
if len(tank_rows) != tanks: bad.append(f"{len(tank_rows)} tank rows, the shift recorded {tanks} tanks")
for label in ("Итого руб:", "Выручка за смену:"):
    got = after(label)
    if got is None or abs(got - cash) > 0.005: bad.append(f"{label} {got}, the shift's cash {cash}")
if not re.search(r"\|" + shift + r" ", text): bad.append(f"the head does not name shift {shift}")
print(f"second account: shift {shift}: {len(text.encode())} bytes of text, {len(nozzles)} nozzle rows "
      f"of {nozzle_count} ({sold:.2f} l, sold {litres:.2f}), {len(tank_rows)} tank rows of {tanks}, cash {cash:.2f}; "
      f"{head.split('rows ')[1].split()[0]} data rows in all")
for b in bad: print("  " + b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
fi

[ "$failed" = 0 ] && echo "second account check: passed"
exit "$failed"
