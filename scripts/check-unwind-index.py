#!/usr/bin/env python3
"""Checks that every function of an ELF program or library can be unwound.

The unwinder finds a function's unwind entry (FDE) through the sorted table of
.eh_frame_hdr: the last entry that starts at or below the address. A linker
that puts a zero-length FDE into that table at the address where a real
function starts (GCC emits one for an empty cold part of a function; lld 14
keeps the first of two entries at one address) leaves that function without
unwind information, and an exception passing through it aborts the process.
This looks every FDE of .eh_frame up the way the unwinder does and names the
functions' addresses that end up with no entry or another one.

  check-unwind-index.py FILE...   exits 1 when any file has such a function
  check-unwind-index.py --link COMMAND...
      runs the link command, then checks the file it wrote (after -o); a
      file that fails is removed and the exit status is 1 (the build's link
      step: CMake's linker launcher)
"""
import bisect
import os
import struct
import subprocess
import sys


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 2 or d[5] != 1:
            raise ValueError("not a 64-bit little-endian ELF file")
        shoff, = struct.unpack_from("<Q", d, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", d, 0x3A)
        heads = []
        for i in range(shnum):
            name, _type, _flags, addr, off, size = struct.unpack_from("<IIQQQQ", d, shoff + i * shentsize)
            heads.append((name, addr, off, size))
        stroff = heads[shstrndx][2]
        self.sections = {}
        for name, addr, off, size in heads:
            end = d.index(b"\0", stroff + name)
            self.sections[d[stroff + name:end].decode()] = (addr, off, size)


def uleb(d, i):
    v = shift = 0
    while True:
        b = d[i]
        i += 1
        v |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return v, i


def encoded(d, i, enc, here, data_base=0):
    """A pointer in DWARF exception-header encoding at d[i]; here is its address."""
    if enc == 0xFF:
        return None, i
    fmt = enc & 0x0F
    sizes = {0x00: ("<Q", 8), 0x02: ("<H", 2), 0x03: ("<I", 4), 0x04: ("<Q", 8),
             0x0A: ("<h", 2), 0x0B: ("<i", 4), 0x0C: ("<q", 8)}
    if fmt == 0x01:
        v, i2 = uleb(d, i)
    else:
        code, n = sizes[fmt]
        v, = struct.unpack_from(code, d, i)
        i2 = i + n
    app = enc & 0x70
    if app == 0x10:
        v += here
    elif app == 0x30:
        v += data_base
    return v & 0xFFFFFFFFFFFFFFFF, i2


def fdes(elf):
    """(address of the FDE, first pc, length) of every FDE of .eh_frame."""
    addr, off, size = elf.sections[".eh_frame"]
    d = elf.data
    cies = {}
    out = []
    i = off
    while i < off + size:
        start = i
        length, = struct.unpack_from("<I", d, i)
        i += 4
        if length == 0:
            break
        if length == 0xFFFFFFFF:
            length, = struct.unpack_from("<Q", d, i)
            i += 8
        body = i
        next_record = body + length
        cie_id, = struct.unpack_from("<I", d, i)
        i += 4
        if cie_id == 0:
            version = d[i]
            i += 1
            aug_end = d.index(b"\0", i)
            aug = d[i:aug_end].decode()
            i = aug_end + 1
            _, i = uleb(d, i)  # code alignment
            _, i = uleb(d, i)  # data alignment (its sign does not matter here)
            if version == 1:
                i += 1
            else:
                _, i = uleb(d, i)
            fde_enc = 0
            if aug.startswith("z"):
                _, i = uleb(d, i)
                for c in aug[1:]:
                    if c == "R":
                        fde_enc = d[i]
                        i += 1
                    elif c == "P":
                        penc = d[i]
                        i += 1
                        _, i = encoded(d, i, penc, addr + (i - off))
                    elif c == "L":
                        i += 1
            cies[start] = fde_enc
        else:
            cie = (body - cie_id)
            enc = cies[cie]
            pc, i = encoded(d, i, enc, addr + (i - off))
            rng, i = encoded(d, i, enc & 0x0F, 0)
            out.append((addr + (start - off), pc, rng))
        i = next_record
    return out


def table(elf):
    """The sorted (first pc, FDE address) table of .eh_frame_hdr."""
    addr, off, size = elf.sections[".eh_frame_hdr"]
    d = elf.data
    version, ptr_enc, count_enc, table_enc = d[off:off + 4]
    if version != 1 or table_enc != 0x3B:
        raise ValueError("unexpected .eh_frame_hdr encoding")
    i = off + 4
    _, i = encoded(d, i, ptr_enc, addr + (i - off))
    count, i = encoded(d, i, count_enc, addr + (i - off))
    rows = []
    for _ in range(count):
        loc, i = encoded(d, i, table_enc, 0, addr)
        fde, i = encoded(d, i, table_enc, 0, addr)
        rows.append((loc, fde))
    return rows


def check(path):
    elf = Elf(path)
    if ".eh_frame" not in elf.sections:
        return []
    if ".eh_frame_hdr" not in elf.sections:
        return ["no .eh_frame_hdr: every exception looks its functions up in .eh_frame"]
    all_fdes = fdes(elf)
    by_address = {a: (pc, rng) for a, pc, rng in all_fdes}
    rows = table(elf)
    locs = [loc for loc, _ in rows]
    bad = []
    for fde, pc, rng in all_fdes:
        if rng == 0:
            continue
        for probe in (pc, pc + rng - 1):
            k = bisect.bisect_right(locs, probe) - 1
            found = by_address.get(rows[k][1]) if k >= 0 else None
            if not found or not (found[0] <= probe < found[0] + found[1]):
                bad.append("no unwind entry found for 0x%x (its FDE covers 0x%x..0x%x)" % (probe, pc, pc + rng))
                break
    return bad


def report(path):
    """Prints what is wrong with the file: True when something is."""
    try:
        bad = check(path)
    except (OSError, ValueError, KeyError, IndexError, struct.error) as e:
        print("%s: cannot read its unwind tables: %s" % (path, e), file=sys.stderr)
        return True
    for line in bad[:10]:
        print("%s: %s" % (path, line), file=sys.stderr)
    if len(bad) > 10:
        print("%s: and %d more" % (path, len(bad) - 10), file=sys.stderr)
    return bool(bad)


def link(command):
    rc = subprocess.call(command)
    if rc != 0:
        return rc
    out = command[command.index("-o") + 1] if "-o" in command[:-1] else None
    if out is None or not os.path.isfile(out):
        return 0
    if report(out):
        print("%s: an exception through the functions above would abort the program; "
              "link with another linker (see KORU_LLD in CMakeLists.txt)" % out, file=sys.stderr)
        os.remove(out)
        return 1
    return 0


def main():
    if sys.argv[1:2] == ["--link"]:
        return link(sys.argv[2:])
    failed = False
    for path in sys.argv[1:]:
        failed = report(path) or failed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
