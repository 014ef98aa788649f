#!/usr/bin/env bash
# The batch check: compiles all the batched files of each target as one
# batch (koru_unity_all/<target>.cpp, written by the build's configure step),
# syntax only, with the target's own compile command, so that every clash of
# two files' file-local names shows at once, whatever batches the build cuts.
#   scripts/unity-check.sh [TREE]
# TREE is a configured and built tree (default build-release); -j from
# KORU_JOBS (default 4). Exits non-zero and prints the errors when a target
# fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
tree=$(cd "${1:-$top/build-release}" && pwd)
jobs=${KORU_JOBS:-4}
python3 - "$tree" "$jobs" <<'PY'
import glob, json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
tree, jobs = sys.argv[1], int(sys.argv[2])
commands = json.load(open(os.path.join(tree, "compile_commands.json")))
# A target's compile command: that of any of its sources (its batched files
# have no flags of their own).
by_target = {}
for c in commands:
    args = shlex.split(c["command"])
    out = args[args.index("-o") + 1] if "-o" in args else ""
    marker = "CMakeFiles/"
    if marker in out and c["file"].endswith(".cpp"):
        target = out.split(marker, 1)[1].split(".dir/", 1)[0]
        by_target.setdefault(target, (c, args))
units = sorted(glob.glob(os.path.join(tree, "**", "koru_unity_all", "*.cpp"), recursive=True))
def run(unit):
    target = os.path.basename(unit)[:-4]
    if target not in by_target:
        return unit, 1, f"no compile command of {target} in compile_commands.json\n"
    c, args = by_target[target]
    kept, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-MD", "-MMD"):
            pass
        elif a == c["file"] or os.path.join(c["directory"], a) == c["file"]:
            kept.append(unit)
        else:
            kept.append(a)
    p = subprocess.run(kept + ["-fsyntax-only", "-Wno-subobject-linkage"], cwd=c["directory"],
                       capture_output=True, text=True)
    return unit, p.returncode, p.stderr
failed = 0
with ThreadPoolExecutor(jobs) as pool:
    for unit, rc, err in pool.map(run, units):
        if rc != 0:
            failed += 1
            sys.stdout.write(f"== {os.path.relpath(unit, tree)}\n{err}")
print(f"unity-check: {len(units)} targets, {failed} failed")
sys.exit(1 if failed else 0)
PY
