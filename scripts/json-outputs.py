#!/usr/bin/env python3
"""The requests of scripts/json-outputs.sh, asked with curl of a running
service and written one answer a file, with the masks that script lists.
    json-outputs.py SET PORT OUT_DIR TREE BUILD_DIR
"""
import hashlib
import json
import os
import re
import subprocess
import sys

SET, PORT, OUT, TREE, BUILD = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
BASE = f"http://127.0.0.1:{PORT}/GetJson"
DAY = "BDateTime=2024-05-01&EDateTime=2024-05-03"
WHOLE = "BDateTime=2024-05-01T00:00:00&EDateTime=2024-07-01T00:00:00"
# The build's request-type table (jsongate --types): JType, "period" or "-",
# what shop mode answers, the name, the list parameters ("-": none).
_TABLE = [l.split("\t") for l in subprocess.run([os.path.join(BUILD, "bin/jsongate"), "--types"], check=True,
                                                capture_output=True, text=True).stdout.splitlines()]
TYPES = [int(row[0]) for row in _TABLE]
PERIODIC = {int(row[0]) for row in _TABLE if row[1] == "period"}
LISTS = {int(row[0]): ([] if row[4] == "-" else row[4].split(",")) for row in _TABLE}
# Codes outside the table: each one next to a row that no row has, and
# codes no table can hold.
OUTSIDE = sorted({jt + d for jt in TYPES for d in (-1, 1) if jt + d >= 0 and jt + d not in TYPES})
USERS = {"demo": "demo", "narrow": "pw", "typo": "pw"}
TIMING_KEYS = ("QueryTime", "ProcessTime", "Time", "ResponceTime", "OfficeQueryTime")

requests = []  # (name, curl arguments after "curl -s -i")


def ask(name, query="", user="demo", body=None, headers=(), method=None, path="/GetJson", extra=()):
    args = []
    if user:
        args += ["-u", f"{user}:{USERS.get(user, 'wrong')}"]
    for h in headers:
        args += ["-H", h]
    if body is not None:
        args += ["-H", "Content-Type: application/json", "--data-binary", body]
    if method:
        args += ["-X", method]
    args += list(extra)
    url = f"http://127.0.0.1:{PORT}{path}" + (f"?{query}" if query else "")
    args.append(url)
    requests.append((name, args))


def typed(jt, rest=""):
    q = f"JType={jt}"
    if jt in PERIODIC:
        q += "&" + DAY
    return q + (f"&{rest}" if rest else "")


# Every request type by every user; the types outside the table.
for user in USERS:
    for jt in TYPES:
        ask(f"{user}-type{jt}", typed(jt), user)
for jt in [str(n) for n in OUTSIDE] + ["-1", "2147483648", "x", ""]:
    ask(f"outside-type[{jt}]", f"JType={jt}&{DAY}")
ask("no-type", DAY)

if SET != "office-limit":
    for jt in TYPES:
        ask(f"debug-type{jt}", typed(jt, "Debug"))
        ask(f"debug-narrow-type{jt}", typed(jt, "Debug"), "narrow")
        ask(f"gzip-type{jt}", typed(jt), extra=["--compressed"])
    ask("deflate-type101", typed(101), headers=["Accept-Encoding: deflate"], extra=["--compressed"])
# The whole data period, and every FilterType of the periodic types.
for jt in sorted(PERIODIC):
    ask(f"whole-type{jt}", f"JType={jt}&{WHOLE}" + ("&MOVRA=2" if jt in (101, 102) else ""))
    for ft in ["0", "1", "2", "3", "4", "-1", "x"]:
        ask(f"filter{ft}-type{jt}", f"JType={jt}&FilterType={ft}&{DAY}&SmNum=3:5&ModifyDiff=5")
    ask(f"filter1-nosm-type{jt}", f"JType={jt}&FilterType=1&MOVRA=1")
    ask(f"noperiod-type{jt}", f"JType={jt}")
    ask(f"badbegin-type{jt}", f"JType={jt}&BDateTime=2024-13-01&EDateTime=2024-05-03")
    ask(f"badend-type{jt}", f"JType={jt}&BDateTime=2024-05-01&EDateTime=yesterday")
    ask(f"reversed-type{jt}", f"JType={jt}&BDateTime=2024-05-03&EDateTime=2024-05-01")
    ask(f"offset-type{jt}", f"JType={jt}&BDateTime=2024-05-01T10:00%2B03:00&EDateTime=2024-05-02T10:00Z")
# Every list parameter at its bounds and one past them, and bad items.
if SET != "office-limit":
    # Each row's own lists (MOVRA and DEP of the walk once, by the first
    # type that reads them), and MOVRA of type 1, which reads none.
    lists, walk = [(1, "MOVRA")], set()
    for jt in TYPES:
        for name in LISTS[jt]:
            if name in ("MOVRA", "DEP"):
                if name in walk:
                    continue
                walk.add(name)
            lists.append((jt, name))
    values = {
        "items10000": ",".join(str(i) for i in range(1, 10001)),
        "items10001": ",".join(str(i) for i in range(1, 10002)),
        "singles1500": ",".join(str(2 * i) for i in range(1, 1501)),
        "singles1501": ",".join(str(2 * i) for i in range(1, 1502)),
        "ranges100": ",".join(f"{10 * i}:{10 * i + 3}" for i in range(1, 101)),
        "ranges101": ",".join(f"{10 * i}:{10 * i + 3}" for i in range(1, 102)),
        "span100000": "1:100000",
        "span100001": "100001:1",
        "few": "3,1,2,7:5,7",
        "x": "x",
        "sql": "1 OR 1=1",
        "empty": "",
        "gap": "1,,2",
        "negative": "-5:-1",
        "big": "2147483648",
    }
    for jt, name in lists:
        for what, value in values.items():
            body = {"JType": str(jt), name: value}
            if jt in PERIODIC:
                body.update({"BDateTime": "2024-05-01", "EDateTime": "2024-05-03"})
            if name == "SmNum":
                body["FilterType"] = "1"
            ask(f"list-type{jt}-{name}-{what}", "", body=json.dumps(body, ensure_ascii=False))
    ask("list-json-array", "", body='{"JType":4,"NUM":[1,2]}')
    ask("fuel-name", "JType=3&NAME=%D0%90%D0%98-95")
    ask("fuel-name-case", "JType=3&NAME=%D0%B0%D0%B8-95")
    ask("shop-ops-doc", typed(103, "Doc=1&FoldSrv=2"))
    ask("shop-ops-fold1", typed(103, "FoldSrv=1&Type=1"))
    ask("shop-ops-docid", "JType=103&DocID=1:20&Doc")
    ask("shop-ops-foldsrv-bad", typed(103, "FoldSrv=x"))
    ask("shop-ops-modifydiff-bad", typed(103, "FilterType=3&ModifyDiff=x"))
    ask("batches-doc", "JType=104&ID=10:12&Doc=1")

# Parameters given twice, logins, bodies and methods.
ask("twice-jtype", "JType=1&JType=2")
ask("twice-movra", f"JType=4&MOVRA=1&MOVRA=2&{DAY}")
ask("twice-dep", "JType=6&DEP=1&DEP=2")
ask("twice-begin", f"JType=101&BDateTime=2024-05-02&{DAY}")
ask("twice-debug", typed(2, "Debug&debug"))
ask("twice-login", "Login=demo&Password=demo&Login=narrow&Password=pw&JType=1", user=None)
ask("twice-query-and-body", "JType=2", body='{"JType":1,"MOVRA":"2"}')
ask("lowercase-names", "jtype=4&movra=2&bdatetime=2024-05-01&edatetime=2024-05-02")
ask("no-login", "JType=1", user=None)
ask("wrong-password", "JType=1", user="nobody")
ask("login-params", "Login=demo&Password=demo&JType=2", user=None)
ask("login-body", "", user=None, body='{"Login":"demo","Password":"demo","JType":5}')
ask("body-not-object", "", body="[1]")
ask("body-broken", "", body="{")
ask("body-not-json", "JType=1", headers=["Content-Type: text/plain"], extra=["--data-binary", "JType=2"])
ask("options-preflight", "", user=None, method="OPTIONS", headers=["Access-Control-Request-Method: POST"])
ask("options-bare", "", user=None, method="OPTIONS")
ask("put", "JType=1", method="PUT")
ask("head", "JType=1", extra=["-I"])
ask("other-path", "JType=1", path="/Other")
ask("path-case", "JType=1", path="/getjson")

if SET == "office":
    # The examples of docs/api.md and of the demo, as written there.
    text = open(os.path.join(TREE, "docs/api.md"), encoding="utf-8").read()
    lines = []
    for block in re.findall(r"```\n(.*?)```", text, re.S):
        block = block.replace("\\\n", " ")
        lines += [l for l in block.splitlines() if l.startswith("curl ")]
    demo = subprocess.run(["bash", os.path.join(TREE, "scripts/demo.sh"), "--examples", "--port", PORT, "--build", BUILD],
                          check=True, capture_output=True, text=True).stdout
    lines += [f"{l}" for l in demo.splitlines() if l.startswith("curl ")]
    # Named by the request itself (its query, and a digest of the whole
    # line), so that an example added to the docs moves no other one's file;
    # an example both print is asked once.
    seen = set()
    for l in lines:
        l = l.replace(f"127.0.0.1:{PORT}", "127.0.0.1:8888")  # the demo's lines name the port asked
        if l in seen:
            continue
        seen.add(l)
        query = re.search(r"GetJson\??([^' ]*)", l)
        digest = hashlib.sha1(l.encode("utf-8")).hexdigest()[:8]
        name = f"example-{(query.group(1) if query else '')[:60]}-{digest}"
        requests.append((name, ["--shell", l.replace("127.0.0.1:8888", f"127.0.0.1:{PORT}")]))


def mask(body, debug):
    body = re.sub(r'"DateTime":"[^"]*"(?=,"Request")', '"DateTime":"<NOW>"', body)
    if debug:
        body = re.sub(r'"(%s)":"[^"]*"' % "|".join(TIMING_KEYS), r'"\1":"<T>"', body)
    return body


# One file an answer, named by its request: a name twice is a fault of this
# script (one answer would hide the other).
_names = [re.sub(r"[^A-Za-z0-9_.\[\]=&,:-]", "_", name) for name, _ in requests]
_twice = sorted({n for n in _names if _names.count(n) > 1})
if _twice:
    sys.exit(f"json-outputs: answer names given twice: {', '.join(_twice)}")

for slug, (name, args) in zip(_names, requests):
    if args and args[0] == "--shell":
        shown = args[1]
        cmd = ["bash", "-c", re.sub(r"^curl ", "curl -i ", shown)]
    else:
        shown = " ".join(args)
        cmd = ["curl", "-s", "-i", "--max-time", "300"] + args
    r = subprocess.run(cmd, capture_output=True)
    raw = r.stdout
    head, sep, body = raw.partition(b"\r\n\r\n")
    # A 100 Continue before the answer.
    while head.startswith(b"HTTP/1.1 100"):
        head, sep, body = body.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    debug = re.search(r"[?&]debug(&|$|=)", shown, re.I) is not None
    packed = any(l.lower().startswith("content-encoding:") for l in lines)
    kept = [lines[0]] if lines else []
    for l in lines[1:]:
        key = l.split(":", 1)[0].lower()
        if key in ("date", "connection", "keep-alive"):
            continue
        if key == "content-length" and (debug or packed):
            l = "Content-Length: <LEN>"
        kept.append(l)
    text = body.decode("utf-8", "replace")
    shown = shown.replace(f"127.0.0.1:{PORT}", "127.0.0.1:<PORT>")
    out = "request: " + shown[:400] + ("..." if len(shown) > 400 else "") + "\n"
    out += f"curl exit: {r.returncode}\n" + "\n".join(kept) + "\n\n" + mask(text, debug) + "\n"
    with open(os.path.join(OUT, f"{slug}.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(out)
    print(f"{name}: {kept[0] if kept else '(no answer)'}")
