#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into corpus/<target>/seed-*: a few valid
exchanges per input kind, so that the fuzzers start from inputs that reach the decoders.
Regression inputs (crash-*, found by fuzzing and fixed) are kept beside them by hand."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def hex2(v):
    return "%02X" % (v & 0xFF)


def hex4(v):
    return hex2(v >> 8) + hex2(v)


def datareply(t, payload, head="<@0"):
    s = head + t + payload
    return (s + hex2(sum(s.encode("latin-1"))) + "\r").encode("latin-1")


def shortreply(sel, data):
    return b"\x06" + (hex2(sel) + hex2(data) + hex2(6 + sel + data) + "\r").encode()


def chunks(*parts):
    out = b""
    for p in parts:
        while len(p) > 255:
            out += bytes([255]) + p[:255]
            p = p[255:]
        out += bytes([len(p)]) + p
    return out


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def laser():
    status = [
        datareply("U", "T0D000000010A5000001000"),
        datareply("U", "U00008040901000000000001234"),
        datareply("U", "V81010000FF65"),
        datareply("U", "K30000000" + "0" * 26 + "00"),
        datareply("U", "G25000000" + "0" * 26),
        datareply("U", "S00BC614E0042"),
        datareply("U", "P1234ABCD"),
    ]
    other = [
        datareply("V", "BB822000200000050304"),
        datareply("T", "R-2.5700TYPETEXTArF "),
        datareply("Z", "1E3C"),
        datareply("P", "050210002000"),
        datareply("a", "R12ABCD"),
        datareply("a", "B01" + "0" * 200),
        datareply("a", "B02" + "0" * 250),
        datareply("c", "C036A8E173B3A0100"),
        datareply("c", "D0001" + "0" * 32),
        b"\x1b\x1b3\r",
    ]
    # firmware index (see laser_reply_fuzz.cpp), flags
    write("laser_reply", "190-status", bytes([12, 1]) + chunks(*status))
    write("laser_reply", "187-release", bytes([9, 0]) + chunks(shortreply(0x7E, 187), *other))
    write("laser_reply", "181-format-b", bytes([4, 2]) + chunks(status[3], status[4], status[0]))
    write("laser_reply", "170-old", bytes([0, 4]) + chunks(datareply("U", "025000000" + "0" * 60)))
    write("laser_reply", "boot", bytes([12, 0]) + chunks(b"\x06~\xf5B-1.0000\r", shortreply(0xF5, 0)))


def dyx():
    def reply(letter, payload):
        return datareply(letter, payload, head="<@%")

    version = reply("V", "0105" "00000040" "414200")
    status = reply("S", "0203" "04" "00000001" "00000002" "00000003" "3F800000" "40000000" "43FA0000")
    factors = reply("Q", "3F8000007F800000FF8000003F800000")
    # control bytes: 0 standing request + hand out, 1 hand out, 2 reply, 3 watch
    def step_reply(r):
        return bytes([2, len(r)]) + r
    write("dyx_reply", "version-status", bytes([0 | (0 << 2), 1]) + step_reply(version) + bytes([1]) + step_reply(status))
    write("dyx_reply", "factors", bytes([0 | (3 << 2)]) + step_reply(factors) + bytes([3, 7]))
    write("dyx_reply", "offline", bytes([0x81, 3, 3, 3, 1]) + step_reply(b"\x1b\x1b2\r"))


def shell():
    def rec(flags, code, param=0, advance=25):
        return bytes([flags]) + struct.pack("<HI", code, param & 0xFFFFFFFF) + bytes([advance])
    write("shell_intake", "laser-off", rec(1, 0x1013) + rec(1, 0x1012) + rec(0, 0x109A, 1))
    write("shell_intake", "queue", b"".join(rec(0, 0x1013, 0, 1) for _ in range(100)))
    write("shell_intake", "block", rec(5, 0xC002) + bytes(range(140)) + rec(5, 0x8112, 3))
    write("shell_intake", "service", rec(3, 0x1022, 5) + rec(3, 0x7777, 9) + rec(1, 0x1039))


def options():
    write("options_file", "plain", b"[Main]\r\nAutoSave=1\r\nCom=3\r\nSDInterval=250\r\n"
          b"[SYSTEM]\r\nSerial=1234\r\nEnergyCorrFactor=1.2\r\nCount=7\r\nPWEE1=0x1234\r\n")
    write("options_file", "bad-values", b"[Main]\nCom=999\nSDInterval=-1\nAutoSave=maybe\n"
          b"[SYSTEM]\nEnergyCorrFactor=nan\nPWEEByte=300\n")
    write("options_file", "broken", b"[Main\n=\n[]\nCom\n; note\n[main]\ncom=$1F\n")
    write("options_file", "cr-only", b"; notes\r[Main]\rAutoSave=1\rCom=5\r[SYSTEM]\rSerial=99\r")


def lasersim():
    def frame(body):
        s = "#!@" + body
        return (s + hex2(sum(s.encode())) + "\r").encode()
    reqs = [b"\x027E80\r", frame("UT"), frame("UU"), frame("UV"), frame("US"), frame("V"),
            frame("g"), frame("n32"), frame("l03E8"), frame("aR420000"), frame("cD12340000")]
    def steps(*rs):
        return b"".join(bytes([len(r)]) + r + bytes([50]) for r in rs)
    write("lasersim_request", "190", bytes([4 | 0x40]) + steps(*reqs))
    write("lasersim_request", "178-dye", bytes([0 | 0x08 | 0x10 | 0x20]) + steps(
        reqs[0], frame("UG"), b"#%@VDE\r", b"#%@SDB\r", b"#%@QD9\r"))
    def dye(body):
        s = "#%@" + body
        return (s + hex2(sum(s.encode("latin-1"))) + "\r").encode("latin-1")
    write("lasersim_request", "2004-dye-uprg-names", bytes([4 | 0x08 | 0x10 | 0x40]) + steps(
        dye("V"), dye("]5AA5123407"), dye("]5AA4123407"), dye("u00000040"), dye("V"),
        dye("v030C" + "02Na" * 12), dye("v010103A\x01B"), dye("p00FFFF8000"), dye("P"),
        dye("f" + "41" * 16), dye("V")))
    for name, head in (("1003", 0x80), ("2000", 0x80 | 0x10), ("2001", 0x80 | 0x08)):
        write("lasersim_request", name + "-dye-tables", bytes([3 | head | 0x40]) + steps(
            dye("V"), dye("S"), dye("Q"), dye("P"), dye("X"), dye("w0101"), dye("p00FFFF8000"),
            dye("N31"), dye("h"), dye("e" + "41" * 4)))
    write("lasersim_request", "junk", bytes([2]) + steps(b"#!@\r", b"#!@UT00\r", b"\x02\r", b"#%@"))


if __name__ == "__main__":
    laser()
    dyx()
    shell()
    options()
    lasersim()
