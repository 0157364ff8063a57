#!/usr/bin/env python3
"""The names generated from lasdef.h against the C compiler's values of the same names
(printed by the program in argv[1]), and the groups the client relies on."""
import subprocess
import sys


def main():
    from kestran import lasdef

    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    c_side = dict((n, int(v)) for n, v in (line.split() for line in out.splitlines()))
    faults = []
    if c_side != lasdef.ALL:
        for name in sorted(set(c_side) | set(lasdef.ALL)):
            if c_side.get(name) != lasdef.ALL.get(name):
                faults.append("%s: C %s, Python %s" % (name, c_side.get(name), lasdef.ALL.get(name)))
    # Each group holds only names of its kind, and the kinds the client needs are all there.
    kinds = {
        "COMMANDS": ("kxcom_", "DyxCom_", "ZrlCom_"),
        "EVENTS": ("event_",),
        "RESULTS": ("err_",),
        "MASKS": ("mask",),
    }
    for group, prefixes in kinds.items():
        names = getattr(lasdef, group)
        if not names:
            faults.append("%s is empty" % group)
        for name, value in names.items():
            if not name.startswith(prefixes):
                faults.append("%s holds %s" % (group, name))
            if getattr(lasdef, name) != value:
                faults.append("%s.%s differs from the attribute" % (group, name))
    for name, value in (("kxcom_LASER_ON", 0x1012), ("event_RX_OK", 96), ("err_dll_no_init", 256)):
        if getattr(lasdef, name, None) != value:
            faults.append("%s is %s, not %s" % (name, getattr(lasdef, name, None), value))
    if not all(0 <= v <= 0xFFFF for v in lasdef.COMMANDS.values()):
        faults.append("a command code does not fit 16 bits")
    if not all(0 <= v <= 0xFF for v in lasdef.EVENTS.values()):
        faults.append("an event code does not fit 8 bits")
    for f in faults:
        print(f)
    if faults:
        return 1
    print("names: %d agree with the C header" % len(c_side))
    return 0


if __name__ == "__main__":
    sys.exit(main())
