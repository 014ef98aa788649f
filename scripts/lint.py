#!/usr/bin/env python3
"""Source lint: every C++ source is UTF-8, and a narrow string literal that holds
non-ASCII characters carries the _cp suffix (which turns it into Windows-1251) or, where UTF-8 is
meant (file names, JSON, terminal text), the _utf8 suffix.
Usage: lint.py [FILE...]   (no files: the whole tree)"""
import os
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


def check(path):
    problems = []
    data = open(path, 'rb').read()
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError as e:
        return ['%s: not UTF-8 (byte %d)' % (path, e.start)]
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
        problems.extend(check(f))
    for p in problems:
        print(p)
    if problems:
        print('lint: %d problem(s)' % len(problems))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
