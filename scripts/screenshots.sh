#!/usr/bin/env bash
# Writes a PNG of each configuration window of the JSON service into a folder
# (default screenshots/ in the checkout): builds the screenshot program, fills
# a private install root with sample settings (two users, two profiles) and
# runs it under Xvfb.
#   scripts/screenshots.sh reports [DIR]   (the report side: the workplace
#   window, its menus, every dialog and report window met while the menu
#   test clicks through the station mode on a dated demo root, and the
#   windows of the flows it drives: "flows-*.png", the reports opened over
#   the forms that stay open: "over-*.png", and the current shift report:
#   "current-*.png")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
# The test programs below move between install roots they remove when done,
# and an engine chooses its lock folder once: they share the build tree's,
# as under ctest (else every report after the first root meets "Can not
# access lock files directory").
engine_lock() { mkdir -p "$1/firebird-lock" && export FIREBIRD_LOCK=$1/firebird-lock/; }
if [ "${1:-}" = reports ]; then
  out=${2:-$top/screenshots/reports}
  build=${KORU_BUILD_DIR:-$top/build-asan}
  cmake --build "$build" --target test_standins_workplace Basekit >/dev/null
  engine_lock "$build"
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  KORU_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    "$build/bin/test_standins_workplace" --gtest_filter='Modes/ReportMenus.*/station:ReportMenuFlows.*:ReportsOverForms.*:CurrentShiftReport.*' >/dev/null
  echo "screenshots: $out"
  exit 0
fi
out=${1:-$top/screenshots}
build=${KORU_BUILD_DIR:-$top/build-asan}
cmake --build "$build" --target jsongate_screenshots >/dev/null
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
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
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$out"
out=$(cd "$out" && pwd)
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/jsongate_screenshots" "$out"
# The report client's viewer with the shift report and a statement over a
# period, asked through the report menu of a workplace on the station-server
# stand-in and answered by the report generator (the menu reports' test
# writes them into the build's screenshots folder).
cmake --build "$build" --target test_standins_dialogs >/dev/null
engine_lock "$build"
(cd "$build/tests" && KORU_ROOT= xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bin/test_standins_dialogs" --gtest_filter='MenuReports.ShiftReportAndStatementInTheReportWindow' >/dev/null)
for shot in ShiftReportViewer StatementViewer; do
  cp "$build/screenshots/$shot.png" "$out/$shot.png"
done
