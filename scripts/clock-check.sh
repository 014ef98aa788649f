#!/usr/bin/env bash
# Runs the tests that read the clock at a table of moments, with the clock
# faked (faketime), so that a test that passes only at some hours fails
# whatever hour the suite runs at:
#   scripts/clock-check.sh BUILD_DIR
# The tests: at the moments of the day, the report menus of every mode and
# the current shift's report (the demo data made up to now, the dialogs
# opening on today or on the current shift), the period dialogs' defaults
# and choosers, the clock itself, the demo's books, the open shift's report
# and the host's open shift; at the moments of the calendar, the menus of
# the station and the office, the dialogs and the clock. The moments: just
# after midnight, before the day's first card fuelling, either side of each
# shift's begin, ten seconds before midnight (the day changes during the
# run), 1 January, a leap day, the first of a month, and the change to
# summer time in a zone that has one; in the machine's own zone (TZ unset)
# and in UTC. The moments run side by side, two for each of $KORU_JOBS
# (else every core): the menus' run waits on its windows most of its time.
# Each moment's output is kept in BUILD_DIR/clock-check/; the last line is
# "clock: N passed, N failed", one count a moment. Exits non-zero when a
# moment fails.
#
# The faked clock starts at the moment and runs on; the programs that a test
# starts (the station server, sheetmill-run) inherit it and go on from the
# test's time instead of starting over (FAKETIME_DONT_RESET). The monotonic
# clock stays the real one, which the timers and time-outs (Qt's, the
# database engine's) run on (this faketime then refuses a sleep until a
# moment of the monotonic clock, as Python's time.sleep asks: none of these
# programs sleeps so). A loopback database server started before
# (KORU_FB_SERVER) keeps the real clock; the server-mode tests ask nothing of
# its time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

[ $# -eq 1 ] || { echo "usage: scripts/clock-check.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
command -v faketime >/dev/null || { echo "clock-check: faketime is not installed (Debian package faketime)" >&2; exit 2; }

# program<TAB>test filter: what reads the clock, through data made up to now
# or a default of today or of the current shift. At the moments of the day,
# all of it: the menus of every mode, the current shift's report, the period
# dialogs and choosers, the clock, the books' programs, the open shift's
# report and the host's open shift. At the moments of the calendar, what
# takes the date: the menus of the station and of the office (the other
# modes open the same dialogs), the dialogs and the clock.
day=(
  "test_standins_workplace	Modes/ReportMenus.*:ReportMenusRemote.*:CurrentShiftReport.*:ReportMenuFlows.OfficeRootReachesTheOfficeLoginHistory:WorkplaceTest.KeepsTheOpenShiftOfTheStationDatabase"
  "test_ReportsSRC_Reports_forms_qt	CardShifts.*:ChooserTest.*:DialogTest.*Period*:DialogTest.*Banknote*"
  "test_platform_rtl	DateTime*.*:FixedClock.*"
  "test_standins_programs	*DemoBooks*:DemoFinancialTable.*:DemoMoment.*:OpenShiftReport.*:HostOpenShift.*"
)
date=(
  "test_standins_workplace	Modes/ReportMenus.*/station:Modes/ReportMenus.*/office"
  "test_ReportsSRC_Reports_forms_qt	CardShifts.*:ChooserTest.*:DialogTest.*Period*:DialogTest.*Banknote*"
  "test_platform_rtl	DateTime*.*:FixedClock.*"
)
# zone<TAB>moment<TAB>which tests (day or date, above)<TAB>what ("-" for the
# zone: TZ unset, the machine's own).
moments=(
  "-	2026-12-19 00:00:30	day	just after midnight"
  "-	2026-12-19 03:00:00	day	before the day's first card fuelling"
  "-	2026-12-19 07:59:59	day	before the day shift's begin"
  "-	2026-12-19 08:00:30	day	just after the day shift's begin"
  "UTC	2026-12-19 19:59:59	day	before the night shift's begin"
  "UTC	2026-12-19 20:00:30	day	just after the night shift's begin"
  "-	2026-12-19 23:59:50	day	ten seconds before midnight"
  "UTC	2027-01-01 00:05:00	date	1 January"
  "-	2028-02-29 00:00:30	date	a leap day"
  "-	2027-03-01 00:00:30	date	the first of a month"
  "Europe/Berlin	2027-03-28 02:30:00	date	the change to summer time (02:30 is 03:30 summer time there)"
)

for t in "${day[@]}"; do
  [ -x "$build/bin/${t%%	*}" ] || { echo "clock-check: $build/bin/${t%%	*} is not built" >&2; exit 2; }
done
# The faked clock's shared memory of a process that was killed (a test ends
# the programs it started) stays behind in /dev/shm, and a later process of
# the same number would fail to start under faketime: those of processes
# gone are removed before and after the run.
clear_stale_clocks() {
  local f pid
  for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    [ -e "$f" ] || continue
    pid=${f##*_}
    case $pid in *[!0-9]*|"") continue ;; esac
    [ -d "/proc/$pid" ] || rm -f "$f" 2>/dev/null || true
  done
}
clear_stale_clocks
trap clear_stale_clocks EXIT

logs=$build/clock-check
rm -rf "$logs"
mkdir -p "$logs" "$build/firebird-lock"

# One moment: every program of the list under the faked clock, one after
# the other; its log is logs/N.log, its exit status logs/N.rc.
run_moment() {
  local n=$1 zone=$2 at=$3 which=$4 t status=0
  local -a tz=(env -u TZ) tests=("${day[@]}")
  [ "$which" = day ] || tests=("${date[@]}")
  [ "$zone" = - ] || tz=(env TZ="$zone")
  {
    echo "== moment $n: $at, TZ ${zone/#-/unset}"
    for t in "${tests[@]}"; do
      echo "-- ${t%%	*} --gtest_filter=${t#*	}"
      "${tz[@]}" KORU_FIXTURE_FORCED_WRITES=0 FIREBIRD_LOCK="$build/firebird-lock/" QT_QPA_PLATFORM=offscreen \
        FAKETIME_DONT_RESET=1 DONT_FAKE_MONOTONIC=1 \
        faketime -f "@$at" "$build/bin/${t%%	*}" --gtest_filter="${t#*	}" --gtest_brief=1 || status=1
    done
  } >"$logs/$n.log" 2>&1
  echo "$status" >"$logs/$n.rc"
}

jobs=$((2 * $(koru_jobs)))
started=$(date +%s)
n=0
for m in "${moments[@]}"; do
  n=$((n + 1))
  IFS=$'\t' read -r zone at which what <<<"$m"
  run_moment "$n" "$zone" "$at" "$which" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait

passed=0
failed=0
n=0
for m in "${moments[@]}"; do
  n=$((n + 1))
  IFS=$'\t' read -r zone at which what <<<"$m"
  if [ "$(cat "$logs/$n.rc" 2>/dev/null)" = 0 ]; then
    passed=$((passed + 1))
    echo "clock: $at TZ ${zone/#-/unset} ($what): passed"
  else
    failed=$((failed + 1))
    echo "clock: $at TZ ${zone/#-/unset} ($what): FAILED; its output:"
    grep -E '^\[  FAILED  \]|Failure|Expected|actual|Which is|error' "$logs/$n.log" | head -40 | sed 's/^/    /'
    echo "    (whole output: $logs/$n.log)"
  fi
done
echo "clock: ${#moments[@]} moments in $(( $(date +%s) - started )) s, $jobs at a time"
echo "clock: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
