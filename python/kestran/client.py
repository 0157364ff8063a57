"""A client of the laser server kestran32 through the client library.

    with kestran.Client() as laser:          # registers; the library starts the server
        laser.wait_ready()
        laser.send("LASER_ON")                # waits for the command's final event
        print(laser.kestran.Energyreal)       # the published status, as attributes
        for event in laser.events(timeout=5): # every event of the next 5 s
            print(event.name, event.datum)
                                              # released on leaving the block

One Client may be shared by the threads of a process: each send() gets the answer to its own
command, and the events that answer nobody's command wait in a bounded buffer for
next_event()/events().
"""
import collections
import ctypes
import select
import threading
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
            "%s: %s (%s, %d)"
            % (what, protocol.RESULTS.get(result, "error"), _RESULT_NAMES.get(result, "?"), result),
            result,
        )


class _Waiter:
    """A sent command waiting for its final event."""

    __slots__ = ("row", "code", "number", "event")

    def __init__(self, row, code, number):
        self.row = row
        self.code = code
        self.number = number
        self.event = None


class Client:
    """One registered client of the laser server (a message port of the library as its
    window). Registers on construction (the library starts the server when none runs) and
    releases itself on close() or at the end of a `with` block.

    Safe to share between threads. One thread at a time reads the port and hands out what it
    read: the answer to a command goes to the send() that waits for it (by its command
    number; an event whose owner record carries data instead, such as the histogram entry,
    to the oldest waiting command that it answers), every other event into the event buffer
    that next_event()/events() take from. The buffer keeps the newest `max_events` events;
    older ones are dropped and counted in `dropped_events`."""

    def __init__(self, dyx=False, library=None, max_events=1000):
        if isinstance(max_events, bool) or not isinstance(max_events, int) or max_events < 1:
            raise ValueError("max_events must be a whole number from 1 on, not %r" % (max_events,))
        self._cond = threading.Condition(threading.Lock())
        self._fd = -1
        self._registered = False
        self._reading = False  # a thread reads the port (outside the lock)
        self._batches = 0  # batches of messages handed out so far
        self._events = collections.deque()
        self._max_events = max_events
        self._dropped = 0
        self._waiters = {}  # command number -> _Waiter, in the order the commands were sent
        self._number = 0
        self._lib = _library.load(library)
        self._message = self._lib.getmessagenumber()
        self._handle = ctypes.c_uint32(0)
        self._fd = self._lib.openmessageport(ctypes.byref(self._handle))
        if self._fd < 0:
            raise KestranError("no message port")
        self._poll = select.poll()
        self._poll.register(self._fd, select.POLLIN)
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
        """Releases the registration and closes the port; a second call does nothing. Threads
        still waiting on this client get KestranError."""
        with self._cond:
            fd, self._fd = self._fd, -1
            self._cond.notify_all()
            while self._reading:  # the port stays open until its reader has let go of it
                self._cond.wait(0.2)
            self._events.clear()
            registered, self._registered = self._registered, False
        if registered:
            self._lib.releasedll(self._handle.value)
        if fd >= 0:
            self._lib.closemessageport(fd)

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

    @property
    def max_events(self):
        """How many events the buffer keeps at most."""
        return self._max_events

    @property
    def dropped_events(self):
        """How many events were dropped from the full buffer so far (the oldest first)."""
        with self._cond:
            return self._dropped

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
        """The next event of the buffer (the oldest kept), or None when none came within
        `timeout` seconds (None: wait)."""
        end = None if timeout is None else time.monotonic() + timeout
        return self._pump(end, self._take_event)

    def events(self, timeout=None):
        """Iterates over the events as they arrive, for `timeout` seconds in all (None:
        without end; leave the loop with break). Events that arrived while send() or
        wait_ready()/wait_online() waited come first."""
        end = None if timeout is None else time.monotonic() + timeout
        while True:
            left = None if end is None else end - time.monotonic()
            if left is not None and left <= 0:
                return
            e = self.next_event(left)
            if e is None:
                return
            yield e

    def _take_event(self):
        return self._events.popleft() if self._events else None

    def _pump(self, end, take=None):
        """Reads the port until take() (called under the lock) returns something, which is
        returned, or until the monotonic time `end` (None: no end), then None. Without take,
        returns True once a batch of messages has been handed out (by any thread). One thread
        reads at a time; the others wait for what it hands out."""
        with self._cond:
            batches = self._batches
            tried = False
            while True:
                if self._fd < 0:
                    raise KestranError("the client is closed")
                if take is not None:
                    got = take()
                    if got is not None:
                        return got
                elif self._batches != batches:
                    return True
                left = None if end is None else end - time.monotonic()
                if self._reading:
                    if left is not None and left <= 0:
                        return None
                    self._cond.wait(0.2 if left is None else min(left, 0.2))
                    continue
                if tried and left is not None and left <= 0:
                    return None
                tried = True
                self._read_batch(0.2 if left is None else max(0.0, min(left, 0.2)))

    def _read_batch(self, wait):
        """Takes the reader's part (lock held on entry and exit): waits up to `wait` seconds
        for the port, reads every message waiting on it with the lock released, then hands
        them out."""
        self._reading = True
        fd = self._fd
        got = []
        self._cond.release()
        try:
            self._read_port(fd, wait, got)
        finally:
            self._cond.acquire()
            self._reading = False
            if got:
                self._batches += 1
                for m in got:
                    self._route(m)
            self._cond.notify_all()

    def _read_port(self, fd, wait, out):
        msg, wp, lp = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
        if wait > 0:
            self._poll.poll(int(wait * 1000) + 1)
        # Everything waiting, so that a full port has room again; a bound against a flood.
        for _ in range(1 << 16):
            r = self._lib.readmessage(fd, ctypes.byref(msg), ctypes.byref(wp), ctypes.byref(lp))
            if r < 0:
                raise KestranError("the message port failed")
            if r == 0:
                return
            if msg.value == self._message:
                out.append((wp.value, lp.value))

    def _route(self, message):
        """Hands one event to the command it answers, else into the buffer (lock held)."""
        wp, lp = message
        code = lp & 0xFF
        e = Event(code, event_name(code), (lp >> 8) & 0xFF, lp >> 16, wp & 0xFFFF)
        row = protocol.EVENTS.get(code)
        if row is not None and row.ends == protocol.t.kxend_server_gone:
            for w in self._waiters.values():  # no command will be answered any more
                if w.event is None:
                    w.event = e
            self._keep(e)
            return
        if row is not None and row.flags & protocol.t.kxev_owner_data:
            # No command number: the oldest waiting command it answers, a command of the
            # table before a bare code.
            waiting = sorted(self._waiters.values(), key=lambda w: w.row is None)
        else:
            waiting = [self._waiters.get(e.number)]
        for w in waiting:
            if w is None or w.event is not None:
                continue
            if not protocol.event_concerns(code, e.number, e.command, w.number, w.code):
                continue
            if protocol.outcome(w.row, code, e.datum) != protocol.PENDING:
                w.event = e
                return
        self._keep(e)

    def _keep(self, e):
        if len(self._events) >= self._max_events:
            self._events.popleft()
            self._dropped += 1
        self._events.append(e)

    # --- commands ---
    def wait_ready(self, timeout=10.0):
        """Waits until the server has published its status; reminds the library to start the
        server every 2 s meanwhile. Events that arrive meanwhile stay in the buffer."""
        end = time.monotonic() + timeout
        kicked = time.monotonic()
        while not self.ready:
            now = time.monotonic()
            if now >= end:
                raise TimeoutError("the laser server did not come up in %.1f s" % timeout)
            if now - kicked >= 2.0:
                kicked = now
                self.put(lasdef.kxcom_kestran_load)
            self._pump(min(now + 0.2, end))

    def wait_online(self, timeout=30.0):
        """Waits until the laser line is online. Events that arrive meanwhile stay in the
        buffer."""
        end = time.monotonic() + timeout
        self.wait_ready(timeout)
        while not self.online:
            now = time.monotonic()
            if now >= end:
                raise TimeoutError("the laser did not come online in %.1f s" % timeout)
            self._pump(min(now + 0.2, end))

    def put(self, command, value=None, real=None, block=None, number=0):
        """Puts one command into the ring without waiting; returns the library's result
        (0 done, 260 ring full, ...). `value` is the command's value: a number, a sequence
        of numbers for the layouts with several fields (e.g. GASMODE (2, 5)), or a tparam;
        `real` a float for the r1 commands; commands from 0xC000 on take a data block of up
        to 140 bytes. Every value is checked against the command's range in the protocol
        table first: ValueError names the range, and nothing is sent. Its answers go into
        the event buffer."""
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
        refuses it or the server ends. Before the command goes, everything waiting on the
        port is read into the event buffer, so that a port filled while nobody read it has
        room for the answer. Events of other requests stay available to
        next_event()/events(). Threads may send through one client at the same time."""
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
        with self._cond:
            if self._fd < 0:
                raise KestranError("the client is closed")
            number = self._next_number()
            waiter = self._waiters[number] = _Waiter(row, code, number)
        try:
            self._pump(time.monotonic())  # drain the port before the command goes
            while True:
                result = self.put(code, value, real, block, number)
                if result != lasdef.err_command_queue_full or time.monotonic() >= end:
                    break
                self._pump(min(time.monotonic() + 0.05, end), _never)  # the server drains the ring
            _check(result, "command %s" % command)
            if row is not None and row.answer == protocol.t.kxans_none:
                return None
            self._pump(end, lambda: waiter.event)
        finally:
            with self._cond:
                del self._waiters[number]
                e = waiter.event  # also one handed over just at the deadline
        if e is None:
            raise TimeoutError("no answer to %s in %.1f s" % (command, timeout))
        result = protocol.outcome(row, e.code, e.datum)
        if result == protocol.REFUSED:
            raise CommandRefused(command, e)
        if result == protocol.UNKNOWN:
            raise OutcomeUnknown(command, e)
        if result == protocol.SERVER_GONE and code != lasdef.kxcom_close:
            raise KestranError("the laser server ended", e.code)
        return e

    def _next_number(self):
        """A command number 1..0x7FFF that no waiting command holds (lock held)."""
        for _ in range(0x7FFF):
            self._number = self._number % 0x7FFF + 1
            if self._number not in self._waiters:
                return self._number
        raise KestranError("too many commands waiting")


def _never():
    return None
