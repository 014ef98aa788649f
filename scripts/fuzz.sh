#!/usr/bin/env bash
# Runs one libFuzzer harness for a while: builds fuzz/<Name>_fuzz.cpp with
# clang (AddressSanitizer, UndefinedBehaviorSanitizer, coverage) into
# build-fuzz/ and fuzzes from a working copy of its seed corpus, so that the
# seeds kept in fuzz/corpus/<Name>/ stay small. A crash leaves its input in
# build-fuzz/artifacts/<Name>/ and makes the script fail.
#   scripts/fuzz.sh [Name] [seconds]     (default: VariantStream 300)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
source "$here/common.sh"

name=${1:-VariantStream}
seconds=${2:-300}
[ -f "$top/fuzz/${name}_fuzz.cpp" ] || { echo "no harness fuzz/${name}_fuzz.cpp" >&2; exit 2; }

koru_install_packages "${KORU_PACKAGES[@]}" clang libclang-rt-14-dev

build=${KORU_FUZZ_BUILD_DIR:-$top/build-fuzz}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DKORU_SANITIZE=ON -DKORU_FUZZ=ON -DKORU_TESTS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(koru_jobs)" --target "${name}_fuzz"

work="$build/corpus/$name"
artifacts="$build/artifacts/$name"
mkdir -p "$work" "$artifacts"
cp -n "$top/fuzz/corpus/$name"/* "$work/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/bin/${name}_fuzz" "$work" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1
