#!/usr/bin/env python3
"""Writes a C program that prints, from lasdef.h, the offset and size of every field the
ctypes records of kestran.records name (nested records field by field), and each record's
size, one line each: "<record> <field path> <offset> <size>" and "<record> - 0 <size>".

  gen_layout_c.py RECORDS_PY OUT_C
"""
import ctypes
import importlib.util
import sys


def fields(record, path="", base=0):
    """(C path, offset, size) of every field, anonymous members seen through."""
    out = []
    anonymous = set(getattr(record, "_anonymous_", ()))
    for name, ftype in record._fields_:
        desc = getattr(record, name)
        off = base + desc.offset
        if name in anonymous:
            out += fields(ftype, path, off)
            continue
        full = path + name
        out.append((full, off, desc.size))
        if isinstance(ftype, type) and issubclass(ftype, (ctypes.Structure, ctypes.Union)):
            out += fields(ftype, full + ".", off)
    return out


def main(argv):
    # The records module alone: the rest of the package is put together at build time.
    spec = importlib.util.spec_from_file_location("kestran_records", argv[1])
    records = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(records)

    lines = [
        "/* Offsets and sizes of the records of lasdef.h (generated from kestran.records). */",
        "#include <stddef.h>",
        "#include <stdio.h>",
        "",
        '#include "clientlib/lasdef/lasdef.h"',
        "",
        "#define FIELD(T, f) \\",
        '    printf("%s %s %zu %zu\\n", #T, #f, offsetof(T, f), sizeof(((T*)0)->f))',
        "",
        "int main(void) {",
    ]
    for r in records.RECORDS:
        name = r.__name__
        lines.append('    printf("%%s - 0 %%zu\\n", "%s", sizeof(%s));' % (name, name))
        for path, _, _ in fields(r):
            lines.append("    FIELD(%s, %s);" % (name, path))
    lines += ["    return 0;", "}"]
    with open(argv[2], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv)
