#!/usr/bin/env bash
# The batch check: compiles all the batched files of each target as one
# batch (koru_unity_all/<target>.cpp, written by the build's configure step),
# syntax only, with the target's own compile command, so that every clash of
# two files' file-local names shows at once, whatever batches the build cuts.
#   scripts/unity-check.sh [--alone] [TREE]
# TREE is a configured and built tree (default build-release); -j from
# KORU_JOBS (default 4). --alone also compiles each batched file on its own
# (a file that leans on an include of the file before it in its batch; some
# ten times longer). Exits non-zero and prints the errors when a target or
# a file fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
alone=0
if [ "${1:-}" = --alone ]; then
  alone=1
  shift
fi
tree=$(cd "${1:-$top/build-release}" && pwd)
jobs=${KORU_JOBS:-4}
python3 - "$tree" "$jobs" "$alone" "$top" <<'PY'
import glob, json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
tree, jobs, alone, top = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4]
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
def own(unit):
    # Not a unit of another build tree inside this one (a test's sample).
    d = os.path.dirname(unit)
    while d != tree and len(d) > len(tree):
        if os.path.exists(os.path.join(d, "CMakeCache.txt")):
            return False
        d = os.path.dirname(d)
    return True
units = sorted(u for u in glob.glob(os.path.join(tree, "**", "koru_unity_all", "*.cpp"), recursive=True) if own(u))
# A unit is (the file compiled, the target whose command compiles it).
jobs_list = [(u, os.path.basename(u)[:-4]) for u in units]
if alone:
    for u in units:
        for line in open(u):
            if line.startswith("#include"):
                jobs_list.append((os.path.join(top, line.split('"')[1]), os.path.basename(u)[:-4]))
def run(job):
    unit, target = job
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
    for unit, rc, err in pool.map(run, jobs_list):
        if rc != 0:
            failed += 1
            sys.stdout.write(f"== {os.path.relpath(unit, tree)}\n{err}")
print(f"unity-check: {len(units)} targets" + (f" and {len(jobs_list) - len(units)} files alone" if alone else "") +
      f", {failed} failed")
sys.exit(1 if failed else 0)
PY
