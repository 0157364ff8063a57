#!/usr/bin/env python3
"""Makes the names of lasdef.h available to Python, at build time.

Reads the C header and writes
  - a Python module with every enumeration constant and #define mask as a module attribute,
    and the dictionaries COMMANDS (command codes), EVENTS (event codes), RESULTS (the
    library's result codes) and MASKS, by the header's own section headings;
  - optionally a C program that prints every one of these names with the value the C
    compiler gives it, so that a test can hold the two against each other.

  gen_lasdef.py LASDEF_H OUT_PY [OUT_C]
"""
import re
import sys

SECTION = re.compile(r"^\s*\*\s+([A-Z][A-Za-z -]+?)\s*(?:\(|$)")
ENUM_START = re.compile(r"^\s*(?:typedef\s+)?enum\b[^{]*\{")
ENTRY = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*([^,/]+?))?\s*,?\s*(?:/\*.*)?$")
DEFINE = re.compile(r"^\s*#define\s+(mask[A-Za-z0-9_]*)\s+(0x[0-9A-Fa-f]+|[0-9]+)u?\b")
INT = re.compile(r"\b(0x[0-9A-Fa-f]+|[0-9]+)[uUlL]*\b")
EXPR_OK = re.compile(r"^[A-Za-z0-9_ x+\-|&<>()~]+$")

# Section heading of the header -> dictionary of the generated module.
GROUPS = {"Command codes": "COMMANDS", "Event codes": "EVENTS", "Bit masks": "MASKS"}


def evaluate(expr, known, name):
    expr = INT.sub(lambda m: m.group(1), expr.strip())
    if not EXPR_OK.match(expr):
        raise ValueError("%s: cannot read the value %r" % (name, expr))
    return int(eval(expr, {"__builtins__": {}}, dict(known)))  # names and integers only


def parse(text):
    """Returns [(name, value, group)] in the header's order."""
    out, known = [], {}
    section, in_enum, nxt = "", False, 0
    in_comment = False
    for raw in text.splitlines():
        line = raw
        m = SECTION.match(line)
        if m and line.strip().startswith("*"):
            section = m.group(1).strip()
        if in_enum:
            code = re.sub(r"/\*.*?\*/", "", line)
            if in_comment:
                if "*/" in code:
                    in_comment = False
                    code = code.split("*/", 1)[1]
                else:
                    continue
            if "/*" in code:
                in_comment = True
                code = code.split("/*", 1)[0]
            code = code.strip()
            if code.startswith("}"):
                in_enum = False
                continue
            for part in filter(None, (p.strip() for p in code.split(","))):
                e = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*(.+))?$", part)
                if not e:
                    raise ValueError("unreadable enumeration entry: %r" % part)
                name, expr = e.group(1), e.group(2)
                value = evaluate(expr, known, name) if expr else nxt
                known[name] = value
                nxt = value + 1
                group = GROUPS.get(section, "")
                if not group and name.startswith("err_"):
                    group = "RESULTS"
                out.append((name, value, group))
            continue
        if ENUM_START.match(line):
            in_enum, nxt, in_comment = True, 0, False
            continue
        d = DEFINE.match(line)
        if d:
            value = int(d.group(2), 0)
            known[d.group(1)] = value
            out.append((d.group(1), value, "MASKS"))
    return out


def write_python(entries, header, path):
    lines = [
        '"""Names and values of lasdef.h (generated from %s; do not edit)."""' % header,
        "",
    ]
    for name, value, _ in entries:
        lines.append("%s = %d" % (name, value))
    for group in ("COMMANDS", "EVENTS", "RESULTS", "MASKS"):
        lines.append("")
        lines.append("%s = {" % group)
        for name, value, g in entries:
            if g == group:
                lines.append("    %r: %d," % (name, value))
        lines.append("}")
    lines.append("")
    lines.append("ALL = {")
    for name, value, _ in entries:
        lines.append("    %r: %d," % (name, value))
    lines.append("}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_c(entries, path):
    lines = [
        "/* Prints every name of lasdef.h with its C value (generated; do not edit). */",
        "#include <stdio.h>",
        "",
        '#include "clientlib/lasdef/lasdef.h"',
        "",
        "int main(void) {",
    ]
    for name, _, _ in entries:
        lines.append('    printf("%%s %%lld\\n", "%s", (long long)(%s));' % (name, name))
    lines += ["    return 0;", "}"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        entries = parse(f.read())
    names = [n for n, _, _ in entries]
    if len(names) != len(set(names)):
        sys.stderr.write("gen_lasdef: a name appears twice\n")
        return 1
    for group in ("COMMANDS", "EVENTS", "RESULTS"):
        if not any(g == group for _, _, g in entries):
            sys.stderr.write("gen_lasdef: no %s found; has the header's layout changed?\n" % group)
            return 1
    write_python(entries, "lasdef.h", argv[2])
    if len(argv) == 4:
        write_c(entries, argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
