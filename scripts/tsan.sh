#!/usr/bin/env bash
# Builds the report library and its many-threads test under ThreadSanitizer in
# a tree of its own (build-tsan, or $KORU_TSAN_BUILD_DIR) and runs the test:
# eight threads asking reports of the loaded library at once; then the JSON
# service's HTTP server under bursts of connections past its limits; then one
# station server connection called from several threads. Only the
# targets the tests need are built, failing on a warning in the project's own
# code as the other trees do. Exits non-zero on a race or a failed check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
cd "$top"
source "$here/common.sh"

koru_install_packages "${KORU_PACKAGES[@]}"

build=${KORU_TSAN_BUILD_DIR:-$top/build-tsan}
koru_ccache "$top"

echo "== configure (ThreadSanitizer)"
# -O1: what the race detector needs (its checks are the same at any level),
# at a good part less compile time than -O2.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DKORU_TSAN=ON -DKORU_SANITIZE=OFF -DKORU_TESTS=ON -DKORU_WERROR=ON "${KORU_LAUNCHER[@]}" >/dev/null

echo "== build"
cmake --build "$build" -j "${KORU_JOBS:-$(koru_jobs)}" --target test_ReportsSRC_Sheetmill_library_threads test_jsongate_http_limits \
  test_Library_threads

echo "== test"
# The tests' databases are thrown away: built without forced writes, as
# ctest runs them (tests/CMakeLists.txt).
export KORU_FIXTURE_FORCED_WRITES=0
# The embedded database engine holds more locks at once than the lock-order
# detector can follow, so that detector is off; data races are reported.
# The file's name is quoted, as a clone's path may hold blanks.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:detect_deadlocks=0:suppressions=\"$top/tests/tsan.supp\"}
(cd "$build" && bin/test_ReportsSRC_Sheetmill_library_threads)
(cd "$build" && bin/test_jsongate_http_limits)
(cd "$build" && bin/test_Library_threads)
