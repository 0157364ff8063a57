#!/usr/bin/env python3
"""Every ctypes record of kestran.records against the C header: the offset and size of
every field (nested ones too) and the size of each record, as the C compiler lays them out
(printed by the program in argv[1], made from the header)."""
import ctypes
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_layout_c import fields  # noqa: E402


def main():
    from kestran import records

    c_side = {}
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        rec, path, off, size = line.split()
        c_side[(rec, path)] = (int(off), int(size))

    faults = []
    checked = 0
    for r in records.RECORDS:
        name = r.__name__
        py_side = [("-", 0, ctypes.sizeof(r))] + fields(r)
        for path, off, size in py_side:
            c = c_side.get((name, path))
            checked += 1
            if c is None:
                faults.append("%s.%s: not printed by the C program" % (name, path))
            elif c != (off, size):
                faults.append(
                    "%s.%s: ctypes offset %d size %d, C offset %d size %d"
                    % (name, path, off, size, c[0], c[1])
                )
    if len(c_side) != checked:
        faults.append("C printed %d lines, ctypes has %d" % (len(c_side), checked))
    for f in faults:
        print(f)
    if faults:
        return 1
    print("layout: %d fields and records agree" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
