#!/usr/bin/env bash
# Fails when a C++ source is not UTF-8 or a narrow string literal holds
# non-ASCII characters without the _cp suffix. Arguments: files to check
# (default: the whole tree).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" "$here/lint.py" "$@"
