#!/usr/bin/env python3
"""Makes the protocol table of kxprotocol.h available to Python, at build time.

Reads the rows of the C header as they stand (one macro call per row) and writes
  - a Python module with every kind constant of the header (kxp_..., kxo_..., ...) and the
    tables COMMANDS, ALIASES, ANSWERS, EVENTS and CONDITIONS;
  - optionally a C program that prints, with the header's own rules, the outcome of every
    command for every event and the fit of every command's range edges, so that a test can
    hold the Python rules against the C ones.

  gen_protocol.py LASDEF_H KXPROTOCOL_H OUT_PY [OUT_C]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_lasdef  # noqa: E402

ROW = re.compile(
    r"^\s*(KX_COMMAND|KX_ALIAS|KX_ANSWER|KX_EVENT|KX_RESULT|KX_ROLES|KX_CONDITION)\((.*)\),\s*$")
FLOAT_DEFINE = re.compile(r"^\s*#define\s+(KX_[A-Z0-9_]+)\s+\(?(-?[0-9.e]+)\)?\s*$")
STRING = re.compile(r'^"((?:[^"\\]|\\.)*)"$')


def split_args(text):
    """The arguments of one macro call: commas outside strings separate them."""
    out, cur, in_string = [], "", False
    for ch in text:
        if ch == '"' and not cur.endswith("\\"):
            in_string = not in_string
        if ch == "," and not in_string:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    out.append(cur.strip())
    return out


def value(token, known):
    """A row's value: a string, a number, a name of either header, or minus one of these."""
    m = STRING.match(token)
    if m:
        return m.group(1).encode().decode("unicode_escape")
    negative = token.startswith("-")
    t = token[1:].strip() if negative else token
    if t in known:
        v = known[t]
    elif re.match(r"^(0x[0-9A-Fa-f]+|[0-9]+)[uU]?$", t):
        v = int(t.rstrip("uU"), 0)
    else:
        try:
            v = float(t)
        except ValueError:
            raise ValueError("cannot read the value %r" % token)
    return -v if negative else v


def parse(lasdef_text, protocol_text):
    known = {n: v for n, v, _ in gen_lasdef.parse(lasdef_text)}
    kinds = [(n, v) for n, v, _ in gen_lasdef.parse(protocol_text)]
    known.update(kinds)
    for line in protocol_text.splitlines():
        m = FLOAT_DEFINE.match(line)
        if m:
            known[m.group(1)] = float(m.group(2))
    tables = {"KX_COMMAND": [], "KX_ALIAS": [], "KX_ANSWER": [], "KX_EVENT": [], "KX_RESULT": [],
              "KX_ROLES": [], "KX_CONDITION": []}
    for line in protocol_text.splitlines():
        m = ROW.match(line)
        if not m:
            continue
        args = split_args(m.group(2))
        # The name of a command, alias or event is its own first value.
        if m.group(1) in ("KX_COMMAND", "KX_ALIAS", "KX_EVENT", "KX_RESULT", "KX_ROLES"):
            name = args[0]
            tables[m.group(1)].append([name] + [value(a, known) for a in args])
        else:
            tables[m.group(1)].append([value(a, known) for a in args])
    return kinds, tables


def write_python(kinds, t, path):
    lines = ['"""The protocol table of kxprotocol.h (generated; do not edit)."""', ""]
    for name, v in kinds:
        lines.append("%s = %d" % (name, v))
    lines += ["", "# name, code, layout, (lo1, lo2, lo3), (hi1, hi2, hi3), run, admission, device,",
              "# effect, answer, flags", "COMMANDS = ["]
    for r in t["KX_COMMAND"]:
        name, code, layout, lo1, hi1, lo2, hi2, lo3, hi3, run, adm, dev, eff, ans, flags = r
        lines.append("    (%r, %d, %d, (%r, %r, %r), (%r, %r, %r), %d, %d, %d, %d, %d, %d)," % (
            name, code, layout, float(lo1), float(lo2), float(lo3), float(hi1), float(hi2),
            float(hi3), run, adm, dev, eff, ans, flags))
    lines += ["]", "", "ALIASES = ["]
    for r in t["KX_ALIAS"]:
        lines.append("    (%r, %d)," % (r[0], r[1]))
    lines += ["]", "", "# answer, (event1, event2), (datum1, datum2)", "ANSWERS = ["]
    for r in t["KX_ANSWER"]:
        lines.append("    (%d, (%d, %d), (%d, %d))," % (r[0], r[1], r[3], r[2], r[4]))
    lines += ["]", "", "# name, code, delivery, ends, flags, meaning", "EVENTS = ["]
    for r in t["KX_EVENT"]:
        lines.append("    (%r, %d, %d, %d, %d, %r)," % tuple(r))
    lines += ["]", "", "# name, code, meaning", "RESULTS = ["]
    for r in t["KX_RESULT"]:
        lines.append("    (%r, %d, %r)," % tuple(r))
    lines += ["]", "", "# code: (role of field 1, 2, 3)", "ROLES = {"]
    for r in t["KX_ROLES"]:
        lines.append("    %d: (%r, %r, %r)," % (r[1], r[2], r[3], r[4]))
    lines += ["}", "", "# word, mask, kind, text", "CONDITIONS = ["]
    for r in t["KX_CONDITION"]:
        lines.append("    (%d, %d, %d, %r)," % (r[0], r[1], r[2], r[3]))
    lines.append("]")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_c(path):
    """A program that prints the C rules' answers for the Python test to compare."""
    text = r"""/* Prints the outcome rule and the range fit of kxprotocol.h (generated; do not edit). */
#include <stdio.h>

#include "clientlib/lasdef/kxprotocol.h"

int main(void) {
    static const int datums[] = {0, 39, 40, 41, 42};
    for (size_t i = 0; i < KX_COUNT(kx_commands); ++i) {
        const kx_command_row *c = &kx_commands[i];
        for (int e = 0; e < 256; ++e)
            for (size_t d = 0; d < sizeof datums / sizeof datums[0]; ++d) {
                const int o = kx_command_outcome(c, (uint8_t)e, datums[d]);
                if (o != kxo_pending) printf("outcome %u %d %d %d\n", c->code, e, datums[d], o);
            }
        for (int f = 0; f < kx_layout_fields(c->layout); ++f) {
            const double probes[] = {c->lo[f], c->hi[f], c->lo[f] - 1, c->hi[f] + 1,
                                     c->lo[f] + 0.5, c->hi[f] - 0.5};
            for (size_t p = 0; p < sizeof probes / sizeof probes[0]; ++p)
                printf("fits %u %d %.17g %d\n", c->code, f, probes[p],
                       kx_value_fits(c, f, probes[p]));
        }
    }
    for (int e = 0; e < 256; ++e)
        printf("bare %d %d\n", e, (int)kx_command_outcome(NULL, (uint8_t)e, 0));
    return 0;
}
"""
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        lasdef_text = f.read()
    with open(argv[2]) as f:
        protocol_text = f.read()
    kinds, tables = parse(lasdef_text, protocol_text)
    for key, rows in tables.items():
        if not rows:
            sys.stderr.write("gen_protocol: no %s rows found; has the header's layout changed?\n"
                             % key)
            return 1
    write_python(kinds, tables, argv[3])
    if len(argv) == 5:
        write_c(argv[4])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
