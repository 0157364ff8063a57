#!/usr/bin/env python3
"""The client library from Python ctypes, as an outside client uses it.

Loads libKestlib64.so (path in argv[1]) in an isolated runtime folder and block name, opens
a message port, registers it (0, then 257), sees putcommand refused (256) while no server
has published, and checks the block's size and version text.
"""
import atexit
import ctypes
import os
import shutil
import stat
import sys
import tempfile

BLOCK_SIZE = 1422058
VERSION = b"KESTLIB32.DLL Version 3.4"


class TParam(ctypes.Union):
    _pack_ = 1
    _fields_ = [("l1", ctypes.c_int32), ("r1", ctypes.c_float)]


class TCommand(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("commandID", ctypes.c_uint16), ("param", TParam)]


class TCommandMsg(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("ApId", ctypes.c_int32), ("commandnr", ctypes.c_uint16), ("command", TCommand)]


def main():
    lib_path = sys.argv[1]
    work = tempfile.mkdtemp(prefix="kx-ctypes-")
    prefix = "py%d-" % os.getpid()
    os.environ["KESTRAN_RUNTIME_DIR"] = os.path.join(work, "run")
    os.environ["KESTRAN_SHM_PREFIX"] = prefix
    server_dir = os.path.join(work, "server")
    os.makedirs(server_dir)
    stub = os.path.join(server_dir, "kestran32")
    with open(stub, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(stub, stat.S_IRWXU)
    os.environ["KESTRAN_SERVER_DIR"] = server_dir
    block = "/dev/shm/%skestranmem.%d" % (prefix, os.geteuid())
    try:
        assert ctypes.sizeof(TCommandMsg) == 12
        lib = ctypes.CDLL(lib_path)
        lib.openmessageport.argtypes = [ctypes.POINTER(ctypes.c_uint32)]
        lib.openmessageport.restype = ctypes.c_int
        lib.registerapplication.argtypes = [ctypes.c_size_t]
        lib.registerapplication.restype = ctypes.c_uint16
        lib.putcommand.argtypes = [ctypes.POINTER(TCommandMsg)]
        lib.putcommand.restype = ctypes.c_uint16
        lib.releasedll.argtypes = [ctypes.c_size_t]
        lib.releasedll.restype = ctypes.c_uint16
        lib.closemessageport.argtypes = [ctypes.c_int]
        lib.getmessagenumber.restype = ctypes.c_uint32

        handle = ctypes.c_uint32(0)
        fd = lib.openmessageport(ctypes.byref(handle))
        assert fd >= 0, fd
        assert handle.value != 0
        assert lib.registerapplication(handle.value) == 0
        assert lib.registerapplication(handle.value) == 257
        msg = TCommandMsg(ApId=handle.value, commandnr=1)
        msg.command.commandID = 4114
        assert lib.putcommand(ctypes.byref(msg)) == 256
        assert 0xC000 <= lib.getmessagenumber() <= 0xFFFF

        assert os.path.getsize(block) == BLOCK_SIZE, os.path.getsize(block)
        assert stat.S_IMODE(os.stat(block).st_mode) == 0o600
        with open(block, "rb") as f:
            f.seek(7916)
            assert f.read(len(VERSION) + 1) == VERSION + b"\0"
        lib.mvaltostr.argtypes = [ctypes.c_double, ctypes.c_uint8, ctypes.c_uint8,
                                  ctypes.c_char_p, ctypes.c_uint32]
        lib.mvaltostr.restype = ctypes.c_int32
        text = ctypes.create_string_buffer(32)
        for value, y, want in ((18.2, 1, b"18.2"), (1400, 2, b"1400.00"), (-0.04, 1, b"0.0"),
                               (12.345, 0, b"12")):
            assert lib.mvaltostr(value, 0, y, text, len(text)) == len(want), (value, y)
            assert text.value == want, (value, y, text.value)
        assert lib.mvaltostr(123.45, 0, 2, text, 6) == -1
        assert text.value == b""
        assert lib.releasedll(handle.value) == 0
        lib.closemessageport(fd)
        print("ctypes client: ok")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        # The library detaches at interpreter exit; nothing of an isolated name may outlive
        # the test in any case.
        mutex = "/dev/shm/%skestrandll32.%d" % (prefix, os.geteuid())
        atexit.register(lambda: [os.unlink(p) for p in (block, mutex) if os.path.exists(p)])


if __name__ == "__main__":
    main()
