#!/usr/bin/env bash
# The cost of list filters at their bound on the demo (scripts/demo.sh, office
# mode, three stations, two trade departments, databases embedded), asked of
# the real `jsongate --service`:
#   - each list request alone, three times (median and worst time to the last
#     byte): types 6 (ID), 103 (DocID, Type) and 104 (ID, Type), each list of
#     1,500 single values and 100 ranges (the most a list may hold after
#     merging), sent as a JSON body (the list is longer than a header line);
#   - eight of them at once (the five cases in turn), kept running while a
#     type-1 request is timed five times: its median and worst time, with the
#     service's resident memory before and after.
#   bench/http/lists.sh [--build DIR] [--service BUILD] [--keep DIR]
# --build: this tree's Release build (default build-bench); --service: the
# build folder of the service to measure (default the same), whose source
# tree's code is what runs; --keep: the work folder (the demo root), kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/common.sh"
build=$top/build-bench
service=""
keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    --service) service=$(cd "$2" && pwd); shift ;;
    --keep) keep=$2; shift ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
  esac
  shift
done
koru_install_packages curl

if [ -z "$service" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
      export CCACHE_DIR=${CCACHE_DIR:-/var/cache/koru-ccache} CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
    fi
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORU_BENCH=ON -DKORU_TESTS=OFF "${launcher[@]}" >/dev/null
  fi
  service=$build
fi

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
svc_pid=""
loaders=()
cleanup() {
  local p
  for p in "${loaders[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$svc_pid" ] && kill "$svc_pid" 2>/dev/null || true
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
# The embedded engine's locks in a folder of this run: a process of another
# run that holds the machine's shared one (/tmp/firebird) while it starts its
# engine slowly, such as one under a profiler, would stall every start here.
mkdir -p "$work/fb-lock"
chmod 700 "$work/fb-lock"
export FIREBIRD_LOCK=$work/fb-lock/

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
root=$work/demo
# The demo's own preparation, building the service's programs in its build.
"$top/scripts/demo.sh" --prepare-only --root "$root" --build "$service" --port "$port" >"$work/demo.out" 2>&1 ||
  { cat "$work/demo.out" >&2; exit 1; }
KORU_ROOT=$root KORU_JSONGATE_BIND=127.0.0.1 "$service/bin/jsongate" --service >"$work/service.out" 2>&1 &
svc_pid=$!
base="http://127.0.0.1:$port/GetJson"
for _ in $(seq 200); do
  curl -s -o /dev/null "$base" && break
  kill -0 "$svc_pid" 2>/dev/null || { cat "$work/service.out" >&2; exit 1; }
  sleep 0.05
done

# A list at the bound: 1,500 single values (odd numbers, none adjacent) and
# 100 ranges of 50 numbers above them.
list=$(python3 -c '
singles = [str(2 * i + 1) for i in range(1500)]
ranges = [f"{10000 + 200 * j}:{10049 + 200 * j}" for j in range(100)]
print(",".join(singles + ranges))')
period='"BDateTime":"2024-05-01T00:00:00","EDateTime":"2024-07-01T00:00:00"'
names=("6 ID" "103 DocID" "103 Type" "104 ID" "104 Type")
bodies=(
  "{\"JType\":6,\"ID\":\"$list\"}"
  "{\"JType\":103,$period,\"DocID\":\"$list\"}"
  "{\"JType\":103,$period,\"Type\":\"$list\"}"
  "{\"JType\":104,$period,\"ID\":\"$list\"}"
  "{\"JType\":104,$period,\"Type\":\"$list\"}"
)
for i in "${!bodies[@]}"; do printf '%s' "${bodies[$i]}" >"$work/body$i.json"; done

ask() {  # body-file: "status seconds bytes"
  curl -s -u demo:demo -H 'Content-Type: application/json' --data-binary @"$1" -o /dev/null \
    -w '%{http_code} %{time_total} %{size_download}\n' "$base"
}
rss() { awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' "/proc/$svc_pid/status"; }
stats() { sort -n | awk '{v[NR] = $1} END {printf "median %.3f s, worst %.3f s", v[int((NR + 1) / 2)], v[NR]}'; }

echo "== demo root $root; service $service/bin/jsongate; $(nproc) CPUs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "list: $(tr ',' '\n' <<<"$list" | grep -vc :) single values and $(tr ',' '\n' <<<"$list" | grep -c :) ranges, $(printf '%s' "$list" | wc -c) bytes"
ask "$work/body0.json" >/dev/null  # the engine's caches warm
echo "== each alone (3 runs)"
for i in "${!bodies[@]}"; do
  times=()
  for _ in 1 2 3; do
    read -r code t size < <(ask "$work/body$i.json")
    times+=("$t")
  done
  printf '  type %-10s HTTP %s, %8s bytes: %s\n' "${names[$i]}" "$code" "$size" "$(printf '%s\n' "${times[@]}" | stats)"
done

echo "== eight at once, kept running, while type 1 is timed (5 runs)"
read -r code t size < <(curl -s -u demo:demo -o /dev/null -w '%{http_code} %{time_total} %{size_download}\n' "$base?JType=1")
echo "  type 1 alone: HTTP $code, $size bytes, $t s; service memory $(rss)"
for n in 0 1 2 3 4 5 6 7; do
  (
    i=$((n % ${#bodies[@]}))
    while :; do ask "$work/body$i.json" >>"$work/load$n.txt"; done
  ) &
  loaders+=($!)
done
sleep 1
waits=()
for _ in 1 2 3 4 5; do
  read -r code t size < <(curl -s -u demo:demo -o /dev/null -w '%{http_code} %{time_total} %{size_download}\n' "$base?JType=1")
  [ "$code" = 200 ] || echo "  type 1 answered HTTP $code" >&2
  waits+=("$t")
  sleep 0.5
done
for p in "${loaders[@]}"; do kill "$p" 2>/dev/null || true; done
for p in "${loaders[@]}"; do wait "$p" 2>/dev/null || true; done
loaders=()
echo "  type 1 under the load: $(printf '%s\n' "${waits[@]}" | stats)"
echo "  list requests during the load: $(cat "$work"/load*.txt | wc -l) answered," \
  "$(awk '$1 != 200' "$work"/load*.txt | wc -l) not 200, $(awk '{print $2}' "$work"/load*.txt | stats)"
echo "  service memory after: $(rss) (peak $(awk '/VmHWM/ {printf "%.1f MiB", $2 / 1024}' "/proc/$svc_pid/status"))"
