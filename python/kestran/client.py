"""A client of the laser server kestran32 through the client library.

    with kestran.Client() as laser:          # registers; the library starts the server
        laser.wait_ready()
        laser.send("LASER_ON")                # waits for the command's final event
        print(laser.kestran.Energyreal)       # the published status, as attributes
        for event in laser.events(timeout=5): # every event of the next 5 s
            print(event.name, event.datum)
                                              # released on leaving the block
"""
import collections
import ctypes
import select
import time

from . import _library, lasdef, protocol
from .records import TCommandMsg, TLaserStatus2, tparam

_EVENT_NAMES = {}
for _name, _code in lasdef.EVENTS.items():
    _EVENT_NAMES.setdefault(_code, _name)
_RESULT_NAMES = {code: name for name, code in lasdef.RESULTS.items()}


class KestranError(Exception):
    """A failure of the client library (its result code in .code) or of the server."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code


class CommandRefused(KestranError):
    """The server (or the dye module) refused a command; nothing was done. .event is the
    refusing event."""

    def __init__(self, command, event):
        super().__init__(
            "%s refused: %s (%s, %d)" % (command, _meaning(event.code), event.name, event.code),
            event.code,
        )
        self.event = event


class OutcomeUnknown(KestranError):
    """The laser did not answer a command in time (event 128): it may or may not have been
    carried out. The status the laser reports next is the truth. .event is the event."""

    def __init__(self, command, event):
        super().__init__(
            "%s: %s (%s, %d)" % (command, _meaning(event.code), event.name, event.code), event.code
        )
        self.event = event


def _meaning(code):
    e = protocol.EVENTS.get(code)
    return e.meaning if e else "event %d" % code


Event = collections.namedtuple("Event", "code name datum command number")
Event.__doc__ = """One event from the server: its code and name, its datum (low byte), the
requester's command code (or another datum) and the requester's command number."""


def event_name(code):
    """Name of an event code from lasdef.h, or event_<n> for one without a name."""
    return _EVENT_NAMES.get(code, "event_%d" % code)


def command_code(command):
    """The code of a command given by number or by name (with or without its kxcom_/DyxCom_/
    ZrlCom_ prefix, any case)."""
    row = protocol.find_command(command)
    return row.code if row is not None else command


def _encode(row, code, value, real):
    """The parameter of a command from its value(s), checked against the protocol table
    before anything is sent: a number, a sequence of numbers for the layouts with several
    fields, or a tparam as it stands (whose fields are checked too). A code without a row
    takes an int as its raw 32-bit parameter."""
    if real is not None:
        if value not in (None, 0):
            raise ValueError("give either a value or real=, not both")
        value = real
    if isinstance(value, tparam):
        if row is not None and protocol.FIELDS[row.layout]:
            fields = protocol.FIELDS[row.layout]
            got = [getattr(value, f) for f in fields]
            if "l1" in fields and row.hi[0] > 2147483647:
                got = [v & 0xFFFFFFFF for v in got]
            protocol.check_values(row, got)
        return value
    if row is None:
        if value is None:
            return tparam()
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError("the value of a bare code is a 32-bit integer")
        if not -(1 << 31) <= value < (1 << 32):
            raise ValueError("the value of a bare code is a 32-bit integer: %d" % value)
        return tparam(l1=value - (1 << 32) if value >= (1 << 31) else value)
    if not protocol.FIELDS[row.layout] and value in (None, 0):
        return tparam()  # no value (0 stands for none, as the parameter's default)
    return protocol.set_fields(row, tparam(), protocol.check_values(row, value))


def _check(result, what):
    if result != 0:
        raise KestranError(
            "%s: %s (%d)" % (what, _RESULT_NAMES.get(result, "error"), result), result
        )


class Client:
    """One registered client of the laser server (a message port of the library as its
    window). Registers on construction (the library starts the server when none runs) and
    releases itself on close() or at the end of a `with` block."""

    def __init__(self, dyx=False, library=None):
        self._lib = _library.load(library)
        self._message = self._lib.getmessagenumber()
        self._handle = ctypes.c_uint32(0)
        self._fd = self._lib.openmessageport(ctypes.byref(self._handle))
        self._registered = False
        self._number = 0
        self._pending = collections.deque()
        if self._fd < 0:
            raise KestranError("no message port")
        register = self._lib.RegisterDyxApplication if dyx else self._lib.registerapplication
        result = register(self._handle.value)
        # A failed start of the server leaves the registration in place (result 256).
        self._registered = result in (0, lasdef.err_dll_no_init)
        if not self._registered:
            self._lib.closemessageport(self._fd)
            self._fd = -1
            _check(result, "registration")

    # --- life cycle ---
    def close(self):
        """Releases the registration and closes the port; a second call does nothing."""
        self._pending.clear()
        if self._registered:
            self._lib.releasedll(self._handle.value)
            self._registered = False
        if self._fd >= 0:
            self._lib.closemessageport(self._fd)
            self._fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def handle(self):
        """This client's handle (its message port id), as the server knows it."""
        return self._handle.value

    # --- status ---
    @property
    def status(self):
        """The whole status record (tstatusrec), refreshed; None while nothing is mapped."""
        p = self._lib.getstatuspointer()
        return p.contents if p else None

    @property
    def ready(self):
        s = self.status
        return bool(s and s.initstat)

    @property
    def kestran(self):
        """The laser status (TKestranStatus), refreshed."""
        return self._need_status().kestran

    @property
    def dyx(self):
        """The dye-module status (TDyxStatus), refreshed."""
        return self._need_status().DYX

    @property
    def laser2(self):
        """The laser status written in place by the server (TLaserStatus2)."""
        ptr = self._need_status().pointers.paf_LaserStatus2
        if not ptr:
            raise KestranError("the shared block is not mapped")
        return ptr.contents

    @property
    def online(self):
        """The laser line is online (as kestranctl status reports it)."""
        k = self.kestran
        return bool(k.FLAG1 & lasdef.mask_online) and not (k.FLAG8 & lasdef.mask_offline)

    def _need_status(self):
        s = self.status
        if s is None:
            raise KestranError("the shared block is not mapped", lasdef.err_dll_no_init)
        return s

    # --- events ---
    def next_event(self, timeout=None):
        """The next event, or None when none came within `timeout` seconds (None: wait)."""
        if self._fd < 0:
            raise KestranError("the client is closed")
        if self._pending:
            return self._pending.popleft()
        end = None if timeout is None else time.monotonic() + timeout
        msg, wp, lp = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
        while True:
            if self._fd < 0:
                raise KestranError("the client is closed")
            r = self._lib.readmessage(
                self._fd, ctypes.byref(msg), ctypes.byref(wp), ctypes.byref(lp)
            )
            if r < 0:
                raise KestranError("the message port failed")
            if r == 1:
                if msg.value != self._message:
                    continue
                code = lp.value & 0xFF
                return Event(
                    code, event_name(code), (lp.value >> 8) & 0xFF, lp.value >> 16, wp.value & 0xFFFF
                )
            left = None if end is None else end - time.monotonic()
            if left is not None and left <= 0:
                return None
            select.select([self._fd], [], [], 0.2 if left is None else min(left, 0.2))

    def events(self, timeout=None):
        """Iterates over the events as they arrive, for `timeout` seconds in all (None:
        without end; leave the loop with break)."""
        end = None if timeout is None else time.monotonic() + timeout
        while True:
            left = None if end is None else end - time.monotonic()
            if left is not None and left <= 0:
                return
            e = self.next_event(left)
            if e is None:
                return
            yield e

    # --- commands ---
    def wait_ready(self, timeout=10.0):
        """Waits until the server has published its status; reminds the library to start the
        server every 2 s meanwhile."""
        end = time.monotonic() + timeout
        kicked = time.monotonic()
        while not self.ready:
            now = time.monotonic()
            if now >= end:
                raise TimeoutError("the laser server did not come up in %.1f s" % timeout)
            if now - kicked >= 2.0:
                kicked = now
                self.put(lasdef.kxcom_kestran_load)
            e = self.next_event(min(0.2, end - now))
            if e is not None:
                self._pending.append(e)
                if len(self._pending) > 1000:
                    self._pending.popleft()

    def wait_online(self, timeout=30.0):
        """Waits until the laser line is online."""
        end = time.monotonic() + timeout
        self.wait_ready(timeout)
        while not self.online:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("the laser did not come online in %.1f s" % timeout)
            self.next_event(min(left, 0.2))

    def put(self, command, value=None, real=None, block=None, number=0):
        """Puts one command into the ring without waiting; returns the library's result
        (0 done, 260 ring full, ...). `value` is the command's value: a number, a sequence
        of numbers for the layouts with several fields (e.g. GASMODE (2, 5)), or a tparam;
        `real` a float for the r1 commands; commands from 0xC000 on take a data block of up
        to 140 bytes. Every value is checked against the command's range in the protocol
        table first: ValueError names the range, and nothing is sent."""
        row = protocol.find_command(command)
        code = command_code(command)
        p = _encode(row, code, value, real)
        data = self._block(code, block)
        msg = TCommandMsg(ApId=ctypes.c_int32(self._handle.value).value, commandnr=number)
        msg.command.commandID = code
        msg.command.param = p
        if data is not None:
            buf = ctypes.create_string_buffer(data, lasdef.wDllSendBufferSize)
            return self._lib.putcommandblock(ctypes.byref(msg), buf)
        return self._lib.putcommand(ctypes.byref(msg))

    @staticmethod
    def _block(code, block):
        if code >= 0xC000:
            data = bytes(block or b"")
            if len(data) > lasdef.wDllSendBufferSize:
                raise ValueError("a data block holds at most 140 bytes")
            return data
        if block is not None:
            raise ValueError("only commands from 0xC000 on take a data block")
        return None

    def send(self, command, value=None, real=None, block=None, timeout=10.0):
        """Sends one command and waits for its final event, which it returns. Every argument
        is checked before anything is sent (ValueError, TypeError). Raises CommandRefused
        when the server or the dye module refuses it, OutcomeUnknown when the laser did not
        answer in time (the command may have been carried out: read the status),
        TimeoutError when no final event comes in time, KestranError when the library
        refuses it or the server ends. Events of other requests that arrive meanwhile stay
        available to next_event()/events()."""
        if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not timeout > 0:
            raise ValueError("timeout must be a positive number of seconds, not %r" % (timeout,))
        row = protocol.find_command(command)
        code = command_code(command)
        _encode(row, code, value, real)
        self._block(code, block)
        if not isinstance(command, str):
            command = row.name if row is not None else "0x%04X" % code
        end = time.monotonic() + timeout
        self.wait_ready(timeout)
        self._number = self._number % 0x7FFF + 1
        number = self._number
        while True:
            result = self.put(code, value, real, block, number)
            if result != lasdef.err_command_queue_full or time.monotonic() >= end:
                break
            self._collect(0.05)  # the server drains the ring
        _check(result, "command %s" % command)
        if row is not None and row.answer == protocol.t.kxans_none:
            return None
        skipped = []
        try:
            while True:
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no answer to %s in %.1f s" % (command, timeout))
                e = self._read(left)
                if e is None:
                    continue
                if not protocol.event_concerns(e.code, e.number, e.command, number, code):
                    skipped.append(e)
                    continue
                result = protocol.outcome(row, e.code, e.datum)
                if result == protocol.OK:
                    return e
                if result == protocol.REFUSED:
                    raise CommandRefused(command, e)
                if result == protocol.UNKNOWN:
                    raise OutcomeUnknown(command, e)
                if result == protocol.SERVER_GONE:
                    if code == lasdef.kxcom_close:
                        return e
                    raise KestranError("the laser server ended", e.code)
                skipped.append(e)
        finally:
            self._pending.extend(skipped)  # after the older pending ones, in arrival order

    def _read(self, timeout):
        """The next event straight from the port (not from the pending ones)."""
        pending, self._pending = self._pending, collections.deque()
        try:
            return self.next_event(timeout)
        finally:
            pending.extend(self._pending)
            self._pending = pending

    def _collect(self, timeout):
        e = self._read(timeout)
        if e is not None:
            self._pending.append(e)
