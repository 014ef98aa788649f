#!/usr/bin/env python3
"""Source lint: every C++ source is UTF-8, and a narrow string literal that holds
non-ASCII characters carries the _cp suffix (which turns it into Windows-1251) or, where UTF-8 is
meant (file names, JSON, terminal text), the _utf8 suffix; and no #include reaches up the layers
(LAYER_RULES: the include prefixes each folder may use).
Usage: lint.py [FILE...]   (no files: the whole tree)"""
import os
import re
import sys

EXTS = ('.cpp', '.cc', '.h', '.hpp', '.inc')
SKIP_DIRS = {'.git', 'demo-root', 'node_modules'}
SKIP_PREFIX = ('build', 'tests/fixtures/lint')


def tree_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        rel = '' if rel == '.' else rel.replace(os.sep, '/')
        dirnames[:] = [d for d in dirnames
                       if d not in SKIP_DIRS
                       and not (rel + '/' + d if rel else d).startswith(SKIP_PREFIX)]
        for f in filenames:
            if f.endswith(EXTS):
                yield os.path.join(dirpath, f)


# The layers, bottom-up: platform/ -> Library/ -> subsystems (ReportsSRC/Common under the
# other subsystems, then ReportsSRC/Sheetmill, ReportsSRC/Reports, jsongate) -> programs and
# stand-ins (jsongate/program, standins/). Each row: a folder (the longest row that holds a
# file decides) and the include prefixes its files may use. "x/." is the folder x itself,
# without its subfolders. A folder no row holds (bench/, fuzz/, tests/fuzz/) is not checked.
# An include is matched by the file it names (the including file's folder, the tree, then
# tests/); a file under tests/ matches as its path without "tests/", so a test kit belongs
# to the layer it mirrors. Keep docs/architecture.md in step.
_PLATFORM_BASE = ['platform/rtl/', 'platform/com/', 'platform/win/']
_SUBSYSTEM_BASE = ['platform/', 'Library/', 'ReportsSRC/Common/']
LAYER_RULES = [
    ('platform/rtl', ['platform/rtl/']),
    ('platform/com', ['platform/rtl/', 'platform/com/']),
    ('platform/win', _PLATFORM_BASE),
    ('platform/db', _PLATFORM_BASE + ['platform/db/']),
    ('platform/basekit', _PLATFORM_BASE + ['platform/db/', 'platform/basekit/']),
    ('platform/link', _PLATFORM_BASE + ['platform/link/']),
    ('platform', ['platform/']),
    ('Library', ['platform/', 'Library/']),
    ('ReportsSRC', _SUBSYSTEM_BASE),
    ('ReportsSRC/Sheetmill', _SUBSYSTEM_BASE + ['ReportsSRC/Sheetmill/']),
    # A report family (reports/<family>, its subfolders with it) builds on the frame and
    # the engine and is reached through the dispatcher: it includes no other family.
    # "{family}" is the family folder of the including file; the registration header
    # (reports/.) is the families' common ground.
    ('ReportsSRC/Sheetmill/reports', _SUBSYSTEM_BASE + ['ReportsSRC/Sheetmill/frame/', 'ReportsSRC/Sheetmill/engine/',
                                                        'ReportsSRC/Sheetmill/reports/.', '{family}']),
    # The report client side: the client below its dialogs, the library's exports
    # (library/) over both; nothing below includes the library.
    ('ReportsSRC/Reports', _SUBSYSTEM_BASE + ['ReportsSRC/Reports/']),
    ('ReportsSRC/Reports/client', _SUBSYSTEM_BASE + ['ReportsSRC/Reports/client/']),
    ('ReportsSRC/Reports/forms', _SUBSYSTEM_BASE + ['ReportsSRC/Reports/client/', 'ReportsSRC/Reports/forms/']),
    ('jsongate', ['platform/', 'Library/', 'jsongate/.']),
    ('jsongate/http', ['platform/', 'Library/', 'jsongate/.', 'jsongate/http/']),
    ('jsongate/service', ['platform/', 'Library/', 'jsongate/service/']),
    ('jsongate/window', _SUBSYSTEM_BASE + ['jsongate/.', 'jsongate/service/', 'jsongate/window/']),
    ('jsongate/program', _SUBSYSTEM_BASE + ['jsongate/']),
    ('standins', ['platform/', 'Library/', 'ReportsSRC/', 'jsongate/', 'standins/']),
    # Tests: their layer and the ones below, and the shared test helpers.
    ('tests/support', ['platform/', 'tests/support/']),
    ('tests/platform', ['platform/', 'tests/support/']),
    ('tests/Library', ['platform/', 'Library/', 'tests/support/']),
    ('tests/ReportsSRC', _SUBSYSTEM_BASE + ['tests/support/']),
    ('tests/ReportsSRC/Sheetmill', _SUBSYSTEM_BASE + ['ReportsSRC/Sheetmill/', 'tests/support/']),
    ('tests/ReportsSRC/Reports', _SUBSYSTEM_BASE + ['ReportsSRC/Reports/', 'tests/support/']),
    # The request check resolves every request of the report client by the report
    # generator's own dispatch table: it reads both libraries of the layer.
    ('tests/ReportsSRC/Reports/requests', _SUBSYSTEM_BASE + ['ReportsSRC/Reports/', 'ReportsSRC/Sheetmill/',
                                                             'tests/support/']),
    ('tests/jsongate', _SUBSYSTEM_BASE + ['jsongate/.', 'jsongate/http/', 'jsongate/service/',
                                          'jsongate/window/', 'jsongate/requests/', 'tests/support/']),
    ('tests/jsongate/program', _SUBSYSTEM_BASE + ['jsongate/', 'tests/support/']),
    ('tests/standins', ['platform/', 'Library/', 'ReportsSRC/', 'jsongate/', 'standins/', 'tests/support/']),
]
LINT_PATH = re.compile(r'^// lint-path: (\S+)', re.M)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def layer_rule(rel):
    best = None
    for folder, allowed in LAYER_RULES:
        if rel.startswith(folder + '/') and (best is None or len(folder) > len(best[0])):
            best = (folder, allowed)
    return best


def resolve_include(root, rel_dir, name):
    for base in (rel_dir, '', 'tests'):
        cand = os.path.normpath(os.path.join(base, name)).replace(os.sep, '/')
        if not cand.startswith('..') and os.path.isfile(os.path.join(root, cand)):
            return cand
    return None


def allowed_by(target, allowed):
    for t in (target, target[len('tests/'):] if target.startswith('tests/') else None):
        if t is None:
            continue
        folder = os.path.dirname(t)
        for a in allowed:
            if (a.endswith('/.') and folder == a[:-2]) or (not a.endswith('/.') and t.startswith(a)):
                return True
    return False


def rule_prefixes(folder, allowed, rel):
    """The row's prefixes for the file rel, "{family}" made the folder below the row's one
    that holds the file (dropped for a file of the row's folder itself)."""
    parts = rel[len(folder) + 1:].split('/')
    family = folder + '/' + parts[0] + '/' if len(parts) > 1 else None
    return [family if a == '{family}' else a for a in allowed if a != '{family}' or family]


def check_layers(root, path, text):
    """Includes that reach up: a file may include its own folder and the prefixes of its row."""
    rel = os.path.relpath(os.path.abspath(path), root).replace(os.sep, '/')
    if rel.startswith('tests/fixtures/lint/'):
        m = LINT_PATH.search(text)  # a lint sample says where it pretends to live
        if not m:
            return []
        rel = m.group(1)
    rule = layer_rule(rel)
    if rule is None:
        return []
    allowed = rule_prefixes(rule[0], rule[1], rel)
    src_dir = os.path.dirname(os.path.relpath(os.path.abspath(path), root).replace(os.sep, '/'))
    problems = []
    for m in INCLUDE.finditer(text):
        name = m.group(1)
        target = resolve_include(root, src_dir, name)
        if target is None:
            continue  # a system, generated or missing header: not ours to place
        if os.path.dirname(target) == src_dir or allowed_by(target, allowed):
            continue
        line = text.count('\n', 0, m.start()) + 1
        problems.append('%s:%d: include "%s" reaches up or across from %s/ (allowed there: %s)'
                        % (path, line, name, rule[0], ' '.join(allowed)))
    return problems


def check(path, root=None):
    problems = []
    data = open(path, 'rb').read()
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError as e:
        return ['%s: not UTF-8 (byte %d)' % (path, e.start)]
    if root is not None:
        problems.extend(check_layers(root, path, text))
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == '\n':
            line += 1
            i += 1
        elif text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            line += text.count('\n', i, j)
            i = j
        elif c == "'" and not (i > 0 and (text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != "'" and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            i = j + 1
        elif c == '"':
            # Find the literal's prefix (u8, u, U, L, R and combinations).
            k = i
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] == '_'):
                k -= 1
            prefix = text[k:i]
            if prefix and not all(ch in 'u8ULR' for ch in prefix):
                prefix = ''
            raw = prefix.endswith('R')
            start_line = line
            if raw:
                d = text.find('(', i)
                delim = ')' + text[i + 1:d] + '"'
                j = text.find(delim, d)
                j = n if j < 0 else j + len(delim)
                body = text[d + 1:j - len(delim)]
            else:
                j = i + 1
                while j < n and text[j] != '"' and text[j] != '\n':
                    j += 2 if text[j] == '\\' else 1
                body = text[i + 1:j]
                j += 1
            line += text.count('\n', i, j)
            narrow = prefix.rstrip('R') in ('',)
            if narrow and any(ord(ch) > 127 for ch in body) and not (text.startswith('_cp', j) or text.startswith('_utf8', j)):
                problems.append('%s:%d: non-ASCII narrow literal without _cp: "%s"'
                                % (path, start_line, body[:40]))
            i = j
        else:
            i += 1
    return problems


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    files = argv[1:] or list(tree_files(root))
    problems = []
    for f in files:
        problems.extend(check(f, root))
    for p in problems:
        print(p)
    if problems:
        print('lint: %d problem(s)' % len(problems))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
