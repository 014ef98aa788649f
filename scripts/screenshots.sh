#!/usr/bin/env bash
# Writes a PNG of each configuration window of the JSON service into a folder
# (default screenshots/ in the checkout): builds the screenshot program, fills
# a private install root with sample settings (two users, two profiles) and
# runs it under Xvfb.
#   scripts/screenshots.sh [--build DIR] [OUT]
#   scripts/screenshots.sh reports [--build DIR] [OUT]   (the report side:
#   the workplace window, its menus, every dialog and report window met
#   while the menu test clicks through the station mode on a dated demo
#   root, and the windows of the flows it drives: "flows-*.png", the reports
#   opened over the forms that stay open: "over-*.png", and the current
#   shift report: "current-*.png"; default OUT screenshots/reports)
# The programs are those of a build tree with the tests (KORU_TESTS=ON):
# --build DIR takes a ready one as it is (nothing is built; the report side
# writes nothing into it, so an account may use a build it may not write);
# without it $KORU_BUILD_DIR, else build-release of the checkout (the tree
# scripts/test.sh configures; configured so here when missing), whose
# screenshot programs are built first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
usage() { echo "usage: $0 [reports] [--build DIR] [OUT]" >&2; }
reports=""
[ "${1:-}" = reports ] && { reports=1; shift; }
given=""
out=""
while [ $# -gt 0 ]; do
  case $1 in
    --build)
      [ $# -ge 2 ] || { echo "screenshots: --build needs a build folder" >&2; usage; exit 2; }
      given=$2; shift 2 ;;
    -*) echo "screenshots: unknown option: $1" >&2; usage; exit 2 ;;
    *)
      [ -z "$out" ] || { echo "screenshots: unexpected argument: $1" >&2; usage; exit 2; }
      out=$1; shift ;;
  esac
done
# The programs a part needs, built first unless the build is a ready one.
programs() {
  if [ -n "$given" ]; then
    local p
    for p in "$@"; do
      [ "$p" = Basekit ] && p=Basekit.so  # the database utility library, beside the programs
      [ -e "$build/bin/$p" ] || { echo "screenshots: $build/bin/$p is missing: build it first (a tree with KORU_TESTS=ON), or leave out --build" >&2; exit 2; }
    done
  else
    cmake --build "$build" -j "$(koru_jobs)" --target "$@" >/dev/null
  fi
}
source "$here/common.sh"
if [ -n "$given" ]; then
  build=$(cd "$given" 2>/dev/null && pwd) || { echo "screenshots: no build folder: $given" >&2; exit 2; }
else
  build=${KORU_BUILD_DIR:-$top/build-release}
  if [ ! -f "$build/CMakeCache.txt" ]; then
    koru_ccache "$top"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_TESTS=ON \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      "${KORU_LAUNCHER[@]}" >/dev/null
  fi
fi
# The test programs below move between install roots they remove when done,
# and an engine chooses its lock folder once: they share one lock folder of
# this run's own (else every report after the first root meets "Can not
# access lock files directory").
lock=$(mktemp -d)
trap 'rm -rf "$lock"' EXIT
export FIREBIRD_LOCK=$lock/
export ASAN_OPTIONS=detect_leaks=0
if [ -n "$reports" ]; then
  out=${out:-$top/screenshots/reports}
  programs test_standins_workplace Basekit
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  # The offscreen platform warns of every window feature it lacks (size
  # hints, raising, keyboard grabs): harmless here, and left out.
  KORU_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=offscreen \
    "$build/bin/test_standins_workplace" --gtest_filter='Modes/ReportMenus.*/station:ReportMenuFlows.*:ReportsOverForms.*:CurrentShiftReport.*' \
    2>&1 >/dev/null | { grep -v -e '^This plugin does not support ' >&2 || true; }
  echo "screenshots: $out"
  exit 0
fi
out=${out:-$top/screenshots}
programs jsongate_screenshots test_standins_dialogs
root=$(mktemp -d)
trap 'rm -rf "$root" "$lock"' EXIT
mkdir -p "$root/INI" "$root/LogFiles"
# Sample users: hashes only (the passwords are never stored in clear).
cat >"$root/INI/jsongate.set" <<'SET'
[Main]
Mode=1
DetailedLog=1
JsonEscape=1
[Server]
HTTPServerPort=8888
MaxRecordsLimit=50
[APIUsers]
Users={"Users":[{"Login":"demo","Password":"","Enabled":true,"Profile":""},{"Login":"office","Password":"","Enabled":false,"Profile":""}]}
SET
export KORU_ROOT=$root XDG_CONFIG_HOME=$root/config
mkdir -p "$out"
out=$(cd "$out" && pwd)
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/jsongate_screenshots" "$out"
# The report client's viewer with the shift report and a statement over a
# period, asked through the report menu of a workplace on the station-server
# stand-in and answered by the report generator (the menu reports' test
# writes them into the build's screenshots folder, which it must be able to
# write).
(cd "$build/tests" && KORU_ROOT= xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bin/test_standins_dialogs" --gtest_filter='MenuReports.ShiftReportAndStatementInTheReportWindow' >/dev/null)
for shot in ShiftReportViewer StatementViewer; do
  cp "$build/screenshots/$shot.png" "$out/$shot.png"
done
