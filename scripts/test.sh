#!/usr/bin/env bash
# Runs the whole test suite on a fresh Debian 12 machine: installs the missing
# Debian packages, runs the source lint, starts a loopback Firebird server for
# the server-mode tests, builds the project twice, as the README's commands
# build it (RelWithDebInfo, the build users run) and under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test in both trees, then the
# demo on a private root with its example requests (scripts/demo-smoke.sh, on
# the users' build) and the ThreadSanitizer run; the tests that read the
# clock run again in the users' build at a table of faked moments
# (scripts/clock-check.sh). Both trees fail to build on
# a warning in the project's own code (KORU_WERROR). Its next-to-last line gives the step times and the
# run's CPU seconds (user + system of the whole run); its last line is the
# summary "summary: N passed, N failed", alone on its line as CI reads it.
# Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
cd "$top"
source "$here/common.sh"

koru_step packages
koru_install_packages "${KORU_PACKAGES[@]}"

koru_step lint
echo "== lint"
"$here/lint.sh"

build=${KORU_BUILD_DIR:-$top/build-asan}
release=${KORU_RELEASE_BUILD_DIR:-$top/build-release}
koru_ccache "$top"

koru_step configure
echo "== configure"
# The users' build type with line tables only (-g1, as the sanitizer trees):
# the compiler's code is the same at any level of debug information, and
# full variable tracking at -O2 costs a third of the compile time.
# The sanitizer tree has the same build type and flags, and its sanitized
# code (everything but the test programs' own) is compiled unoptimised with
# its assertions after them; the test programs' own code is compiled there
# without the sanitizers, as in the optimised tree (tests/CMakeLists.txt),
# so the compiler cache gives it the optimised tree's objects.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_TESTS=ON -DKORU_WERROR=ON
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
cmake -S "$top" -B "$release" -G Ninja "${flags[@]}" "${KORU_LAUNCHER[@]}" >/dev/null
cmake -S "$top" -B "$build" -G Ninja "${flags[@]}" -DKORU_SANITIZE=ON -DKORU_SANITIZE_CODE_FLAGS="-O0;-UNDEBUG" \
  "${KORU_LAUNCHER[@]}" >/dev/null

koru_step build-release
echo "== build (RelWithDebInfo, as the README builds it)"
cmake --build "$release" -j "$(koru_jobs)"

koru_step build
echo "== build (AddressSanitizer and UndefinedBehaviorSanitizer)"
cmake --build "$build" -j "$(koru_jobs)"

if [ -f "$here/firebird-server.sh" ]; then
  source "$here/firebird-server.sh"
  koru_firebird_start
  # Called from a list so that a failing stop step cannot change the exit status.
  trap 'koru_firebird_stop || true' EXIT
fi

# intercept_tls_get_addr=0: the leak checker's walk over dynamic TLS reads
# the slots of modules unloaded earlier (the Firebird engine plugin, a report
# library loaded and unloaded by its tests) and crashes at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}
# The file's name is quoted: a clone's path may hold blanks (a path with a
# double quote cannot be named to the sanitizers at all).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=\"$top/tests/lsan.supp\":print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
started=$(date +%s)
passed=0
failed=0
# One check outside ctest: its result joins the summary.
count_check() {
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

rc=0
# Every test of a tree but the full browser's (below); its results join the
# summary.
run_ctest() {
  local tree=$1 counts status=0
  ctest --test-dir "$tree" -j "$(koru_jobs)" -LE webengine --output-on-failure --no-tests=error 2>&1 \
    | tee "$tree/ctest.out" || status=$?
  [ "$status" -eq 0 ] || rc=1
  # ctest's own count: "97% tests passed, 1 tests failed out of 40".
  counts=$(sed -n 's/.*tests passed, \([0-9][0-9]*\) tests\{0,1\} failed out of \([0-9][0-9]*\).*/\1 \2/p' "$tree/ctest.out" | tail -1)
  if [ -n "$counts" ]; then
    set -- $counts
    failed=$((failed + $1))
    passed=$((passed + $2 - $1))
  else
    failed=$((failed + 1))
  fi
}

koru_step ctest-release
echo "== test (RelWithDebInfo)"
run_ctest "$release"

# Each target's batched files compiled as one batch, syntax only: a clash of
# two files' file-local names fails here whatever batches the build cuts.
koru_step unity-check
echo "== batch check (scripts/unity-check.sh)"
unity=0
KORU_JOBS=$(koru_jobs) "$here/unity-check.sh" "$release" || unity=$?
[ "$unity" -eq 0 ] || rc=1
count_check "$unity"

# The tests that read the clock, at a table of moments with the clock faked
# (scripts/clock-check.sh), in the users' build only; one count a moment
# joins the summary.
koru_step clock
echo "== clock (the tests that read the clock, at faked moments)"
clock=0
"$here/clock-check.sh" "$release" 2>&1 | tee "$release/clock-check.out" || clock=$?
[ "$clock" -eq 0 ] || rc=1
clock_counts=$(sed -n 's/^clock: \([0-9][0-9]*\) passed, \([0-9][0-9]*\) failed$/\1 \2/p' "$release/clock-check.out" | tail -1)
if [ -n "$clock_counts" ]; then
  set -- $clock_counts
  passed=$((passed + $1))
  failed=$((failed + $2))
else
  count_check 1
fi

koru_step ctest
echo "== test (AddressSanitizer and UndefinedBehaviorSanitizer)"
run_ctest "$build"

# The full browser's tests (label "webengine", on a virtual X server): run
# when the browser engine was built in and starts on this machine, which a
# plain page load in their own program tells first.
koru_step webengine
webengine_test=$build/bin/test_ReportsSRC_Reports_client_qt_webengine
if [ ! -x "$webengine_test" ]; then
  echo "== webengine: skipped: the browser engine is not built in (qt6-webengine-dev missing)"
elif ! env ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0:new_delete_type_mismatch=0:intercept_tls_get_addr=0 \
    QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu --disable-background-networking" \
    timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$webengine_test" --gtest_filter=BrowserEngine.StartsHere \
    >"$build/webengine-probe.out" 2>&1; then
  echo "== webengine: skipped: the browser engine does not start here (see $build/webengine-probe.out)"
else
  echo "== webengine"
  we=0
  ctest --test-dir "$build" -L webengine --output-on-failure --no-tests=error || we=$?
  count_check "$we"
  [ "$we" -eq 0 ] || rc=1
fi

# The README's main command: the demo prepared on a private root and every
# example request it prints answered as it should.
koru_step demo
echo "== demo (scripts/demo.sh --prepare-only and its examples)"
smoke=0
"$here/demo-smoke.sh" "$release" || smoke=$?
count_check "$smoke"
[ "$smoke" -eq 0 ] || rc=1

# The report library under ThreadSanitizer: a tree of its own with only the
# library and its many-threads test (KORU_SKIP_TSAN=1 leaves it out).
if [ "${KORU_SKIP_TSAN:-0}" != 1 ] && [ -x "$here/tsan.sh" ]; then
  koru_step tsan
  echo "== ThreadSanitizer"
  tsan=0
  "$here/tsan.sh" || tsan=$?
  count_check "$tsan"
  [ "$tsan" -eq 0 ] || rc=1
fi
echo "== $((passed + failed)) tests run in $(( $(date +%s) - started )) s (ctest of both trees, the clock's moments, the demo check, ThreadSanitizer)"
echo "$(koru_steps_line), cpu $(koru_cpu_seconds)s"
echo "summary: $passed passed, $failed failed"
exit $rc
