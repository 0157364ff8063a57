#!/usr/bin/env python3
"""kestran.Client's message queue end to end, against lasersim and kestran32 in a private
sandbox (the one of client_test.py): many threads sending through one client, a client whose
port filled while it did not read, and a long run of sends among foreign events.

A port fills when its client does not read it (about 5,400 messages); the server sends some
hundred events a second, so waiting for that would take a minute. The test fills the port
itself instead: it posts messages of its own to the client's port file, as the server posts
them (12 bytes: message number, wParam, lParam), until the port takes no more. They carry a
mark (event blink2, datum MARK, command number 0xFFFF, which no send uses) and their serial
number in the command field, so that the test can tell which of them the client kept.

  client_queue_test.py BIN_DIR [CHECK...]     (default: every check)
"""
import errno
import os
import struct
import sys
import threading
import time

from client_test import LONG, Sandbox

MARK = 0xA5
MARK_NUMBER = 0xFFFF


class Injector:
    """Posts marked events to a client's port, numbered from 0 on."""

    def __init__(self, box, laser):
        from kestran import _library

        self.message = _library.load().getmessagenumber()
        path = os.path.join(box.run, "port-%08x" % laser.handle)
        self.fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        self.sent = 0

    def post(self, count=None):
        """Posts `count` events, or until the port is full; returns how many went in."""
        from kestran import lasdef

        n = 0
        while count is None or n < count:
            lparam = lasdef.event_blink2 | (MARK << 8) | (self.sent << 16)
            try:
                os.write(self.fd, struct.pack("<III", self.message, MARK_NUMBER, lparam))
            except OSError as e:
                if e.errno != errno.EAGAIN:
                    raise
                assert count is None, "the port filled after %d of %d" % (n, count)
                break
            self.sent += 1
            n += 1
        return n

    def close(self):
        os.close(self.fd)


def marked(e):
    from kestran import lasdef

    return e.code == lasdef.event_blink2 and e.datum == MARK and e.number == MARK_NUMBER


def kept_events(laser):
    """Every event the client holds now (and the few that arrive while they are taken)."""
    out = []
    while True:
        e = laser.next_event(0)
        if e is None:
            return out
        out.append(e)


def check_newest_kept(injected, events, at_most):
    """The marked events kept are the newest ones posted, none missing between them."""
    kept = [e.command for e in events if marked(e)]
    assert kept, "none of the posted events was kept"
    assert len(kept) <= at_most, "%d posted events kept, at most %d" % (len(kept), at_most)
    want = list(range(injected - len(kept), injected))
    assert kept == want, "kept %s..%s of 0..%d" % (kept[0], kept[-1], injected - 1)


def check_threads(box):
    """20 threads x 10 commands on one client: every answer reaches the thread that sent its
    command; an events() reader in a 21st thread sees none of them."""
    import kestran
    from kestran import lasdef, protocol

    kinds = [
        # command, its value for thread i and round k, the answer it waits for
        ("SetSDInterval", lambda i, k: 10 * i + k + 1, lasdef.event_syscommand_OK),
        ("ClearEnergyDeviation", lambda i, k: None, lasdef.event_syscommand_OK),
        ("GetSDElement", lambda i, k: (7 * i + k) % 256, lasdef.event_getSDElement),
        ("SEND_QUANTITY", lambda i, k: 100 + 10 * i + k, lasdef.event_RX_OK),
    ]
    threads, rounds = 20, 10
    with kestran.Client() as laser:
        laser.wait_online(LONG)
        results = [[] for _ in range(threads)]
        failures = []
        foreign = []
        stop = threading.Event()

        def sender(i):
            name, value, _ = kinds[i % len(kinds)]
            try:
                for k in range(rounds):
                    results[i].append(laser.send(name, value(i, k), timeout=20))
            except Exception as e:  # noqa: BLE001 - reported by the main thread
                failures.append((i, repr(e)))

        def reader():
            while not stop.is_set():
                foreign.extend(laser.events(timeout=0.2))

        watcher = threading.Thread(target=reader)
        watcher.start()
        workers = [threading.Thread(target=sender, args=(i,)) for i in range(threads)]
        t0 = time.monotonic()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        took = time.monotonic() - t0
        stop.set()
        watcher.join()
        foreign.extend(kept_events(laser))

        assert not failures, failures[:5]
        answered = set()
        for i, got in enumerate(results):
            name, _, answer = kinds[i % len(kinds)]
            code = kestran.command_code(name)
            assert len(got) == rounds, (i, got)
            for e in got:
                assert e is not None and e.code == answer, (i, name, e)
                if e.code != lasdef.event_getSDElement:  # its owner record holds the entry
                    assert e.command == code, (i, name, e)
                    assert (e.number, code) not in answered, ("one answer twice", i, e)
                    answered.add((e.number, code))
        assert len(answered) == threads * rounds * 3 // 4, len(answered)
        # The reader sees what concerns a command without ending it (queued, 102), never
        # an answer.
        strays = [e for e in foreign
                  if e.code == lasdef.event_getSDElement or (e.number, e.command) in answered
                  and protocol.outcome(protocol.find_command(e.command), e.code, e.datum)
                  != protocol.PENDING]
        assert not strays, ("answers that reached the event reader", strays[:5])
        print("threads: %d answers in %.1f s, %d foreign events to the reader"
              % (threads * rounds, took, len(foreign)))


def check_full_port(box):
    """A client that did not read until its port filled still gets the answer to its next
    command; it keeps the newest events and counts the ones it dropped."""
    import kestran
    from kestran import lasdef

    with kestran.Client() as laser:
        laser.wait_online(LONG)
        inject = Injector(box, laser)
        try:
            n = inject.post()
            assert n > 1000, n
            e = laser.send("SetSDInterval", 5, timeout=10)
            assert e.code == lasdef.event_syscommand_OK, e
            # The port held everything posted; the client kept the newest 1000.
            assert laser.dropped_events >= n - 1000, (laser.dropped_events, n)
            events = kept_events(laser)
            check_newest_kept(inject.sent, events, 1000)
            print("full port: %d posted, answer received, %d dropped"
                  % (n, laser.dropped_events))
        finally:
            inject.close()


def check_long_run(box):
    """Sends among many foreign events: the client keeps at most its limit of them (the
    newest) and counts the rest as dropped, also with a limit of its own."""
    import kestran

    for limit, rounds, per_round in ((None, 12, 500), (50, 4, 100)):
        args = {} if limit is None else {"max_events": limit}
        keep = 1000 if limit is None else limit
        with kestran.Client(**args) as laser:
            laser.wait_online(LONG)
            inject = Injector(box, laser)
            try:
                for r in range(rounds):
                    inject.post(per_round)
                    laser.send("SetSDInterval", 10 + r, timeout=10)
                check_newest_kept(inject.sent, kept_events(laser), keep)
                assert laser.dropped_events >= inject.sent - keep, (
                    laser.dropped_events, inject.sent)
                print("long run, limit %d: %d posted, %d dropped"
                      % (keep, inject.sent, laser.dropped_events))
            finally:
                inject.close()
    for bad in (0, -1, 1.5, True, "10"):
        try:
            kestran.Client(max_events=bad)
        except ValueError:
            pass
        else:
            raise AssertionError("max_events=%r accepted" % (bad,))


def main():
    box = Sandbox(sys.argv[1])
    try:
        box.start_sim()
        checks = (check_threads, check_full_port, check_long_run)
        wanted = sys.argv[2:]
        for check in checks:
            if wanted and check.__name__ not in wanted:
                continue
            t0 = time.monotonic()
            check(box)
            print("%s: ok (%.1f s)" % (check.__name__, time.monotonic() - t0))
    finally:
        box.cleanup()
    print("kestran client queue: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
