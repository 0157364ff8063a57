#!/usr/bin/env python3
"""kestran.Client end to end: the emulator lasersim on a pseudo-terminal, kestran32 started
by the client library on the first registration, the client driving it; then the example
script firing a burst. Isolated from any running system (own configuration, runtime folder,
shared-memory names and server folder), and everything it started is stopped at the end.

  client_test.py BIN_DIR EXAMPLE_SCRIPT
"""
import csv
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

PORT = 5
LONG = 60.0


def wait_for(pred, seconds=LONG):
    end = time.monotonic() + seconds
    while True:
        if pred():
            return True
        if time.monotonic() >= end:
            return pred()
        time.sleep(0.05)


class Sandbox:
    def __init__(self, bin_dir):
        self.bin = bin_dir
        self.root = tempfile.mkdtemp(prefix="kx-py-")
        self.run = os.path.join(self.root, "run")
        cfg = os.path.join(self.root, "cfg")
        data = os.path.join(cfg, "KORAMI-LASER")
        os.makedirs(data)
        os.makedirs(self.run, mode=0o700)
        with open(os.path.join(data, "kestran32.INI"), "w") as f:
            f.write("[Main]\nAutoSave=1\nCom=%d\n" % PORT)
        self.prefix = "py%d_" % os.getpid()
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"):
            os.environ.pop(k, None)
        os.environ.update(
            XDG_CONFIG_HOME=cfg,
            KESTRAN_RUNTIME_DIR=self.run,
            KESTRAN_SHM_PREFIX=self.prefix,
            KESTRAN_SERVER_DIR=bin_dir,
        )
        self.sim = None

    def start_sim(self):
        out = open(os.path.join(self.root, "sim.out"), "w")
        self.sim = subprocess.Popen(
            [os.path.join(self.bin, "lasersim"), "--port", str(PORT), "--baud", "0",
             "--warmup", "1", "--log", os.path.join(self.root, "sim.log")],
            stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.PIPE)
        assert wait_for(lambda: "\n" in open(out.name).read()), "lasersim did not start"

    def sim_command(self, line):
        """One control command to lasersim (its standard input)."""
        self.sim.stdin.write((line + "\n").encode())
        self.sim.stdin.flush()

    def server_running(self):
        try:
            fd = os.open(os.path.join(self.run, "KestranWinInstance.lock"), os.O_RDONLY)
        except FileNotFoundError:
            return False
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return False
        except BlockingIOError:
            return True
        finally:
            os.close(fd)

    def cleanup(self):
        if self.sim:
            self.sim.kill()
            self.sim.wait()
        # Every process of this test carries its prefix in its environment (the server too).
        mark = ("KESTRAN_SHM_PREFIX=" + self.prefix).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if mark in f.read().split(b"\0"):
                        os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        for name in os.listdir("/dev/shm"):
            if name.startswith(self.prefix):
                os.unlink(os.path.join("/dev/shm", name))
        shutil.rmtree(self.root, ignore_errors=True)


def check_names():
    import kestran

    assert kestran.command_code("laser_on") == kestran.lasdef.kxcom_LASER_ON
    assert kestran.command_code("kxcom_LASER_ON") == 0x1012
    assert kestran.command_code("SetSDInterval") == kestran.lasdef.kxcom_SetSDInterval
    assert kestran.command_code(0x7777) == 0x7777
    for bad in ("no_such_command", 0x10000, -1):
        try:
            kestran.command_code(bad)
        except ValueError:
            pass
        else:
            raise AssertionError("accepted %r" % (bad,))
    assert kestran.event_name(96) == "event_RX_OK"
    assert kestran.event_name(7) == "event_7"


def check_detached_start(box):
    """kestranctl run with its output captured (subprocess.run, capture_output) starts the
    server, and run returns when kestranctl ends, although the server runs on for another
    client: the server holds none of kestranctl's descriptors. Starts the emulator."""
    kestranctl = os.path.join(box.bin, "kestranctl")
    result = {}

    def run():
        try:
            result["done"] = subprocess.run(
                [kestranctl, "--json", "status", "--wait-online", "--timeout", "60"],
                capture_output=True, text=True, timeout=2 * LONG)
        except subprocess.TimeoutExpired as e:
            result["timeout"] = e

    runner = threading.Thread(target=run, daemon=True)
    runner.start()
    assert wait_for(box.server_running), "kestranctl did not start the server"
    # A second client holds the server past kestranctl; only then does the laser come, so
    # that kestranctl ends while the server runs on.
    held = os.path.join(box.root, "holder.out")
    with open(held, "w") as out:
        holder = subprocess.Popen([kestranctl, "--json", "watch"], stdout=out,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        assert wait_for(lambda: '"event"' in open(held).read()), "the holder did not register"
        box.start_sim()
        runner.join(LONG)
        assert not runner.is_alive(), \
            "subprocess.run still waits for kestranctl's output, which the server holds"
        assert "done" in result, "subprocess.run timed out: %r" % (result,)
        done = result["done"]
        assert done.returncode == 0, done.stdout + done.stderr
        assert '"online":true' in done.stdout, done.stdout
        assert "kestran32:" not in done.stderr, done.stderr
        assert box.server_running(), "the server ends with its last client only"
    finally:
        holder.send_signal(signal.SIGINT)
        holder.wait(LONG)
    assert wait_for(lambda: not box.server_running()), "the server did not end"


def send_admitted(laser, command, value=0):
    import kestran

    end = time.monotonic() + LONG
    while True:
        try:
            return laser.send(command, value, timeout=30)
        except kestran.CommandRefused:
            if time.monotonic() >= end:
                raise
            time.sleep(0.3)


def check_client(box):
    import kestran
    from kestran import lasdef

    with kestran.Client() as laser:
        assert laser.handle != 0
        laser.wait_ready(LONG)
        assert box.server_running()
        s = laser.status
        assert s.initstat != 0
        assert s.kestranver.VersionStr, "the server published no version"
        laser.wait_online(LONG)
        assert laser.online
        assert laser.kestran.comport == PORT, laser.kestran.comport

        ok = send_admitted(laser, "LASER_ON")
        assert ok.code == lasdef.event_RX_OK and ok.command == lasdef.kxcom_LASER_ON, ok
        # The laser carries a step out but its answer is lost: the outcome is unknown, which is
        # no refusal (the step is not repeated: it would change the laser twice).
        box.sim_command("mute o")
        try:
            laser.send("INC_HV", timeout=30)
        except kestran.OutcomeUnknown as e:
            assert e.event.code == lasdef.event_RX_Error, e
        else:
            raise AssertionError("INC_HV answered although its answer was lost")
        box.sim_command("mute off")
        laser.wait_online(LONG)
        # Out of range: refused before anything is sent, with its range; an unknown code is
        # refused by the server; the server serves on.
        for value in (101, 256, -200, 2**32 + 70, 60.9):
            try:
                laser.send("SET_HV", value)
            except ValueError as e:
                assert "B1 0..100" in str(e), e
            else:
                raise AssertionError("SET_HV %r not refused" % (value,))
        for bad in ({"timeout": -1}, {"timeout": 0}, {"block": b"x"}):
            try:
                laser.send("SET_HV", 60, **bad)
            except ValueError:
                pass
            else:
                raise AssertionError("send with %r not refused" % (bad,))
        try:
            laser.send(0x7777, 5)
        except kestran.CommandRefused as e:
            assert e.event.code == lasdef.event_error_command_fail, e
        else:
            raise AssertionError("0x7777 not refused")
        assert laser.send("SetSDInterval", 5).code in (lasdef.event_RX_OK,
                                                       lasdef.event_syscommand_OK)
        # The service switch answers its requester (send waits for that answer).
        assert laser.send("set_service_mode", 0).code == lasdef.event_syscommand_OK
        laser.send("SEND_QUANTITY", 30)
        before = laser.kestran.Counter
        send_admitted(laser, "BURST")
        # Events keep coming while the burst runs; the statistics event shows pulses counted.
        seen = set()
        for e in laser.events(timeout=LONG):
            seen.add(e.code)
            if lasdef.event_getSD in seen and laser.kestran.Counter > before:
                break
        assert lasdef.event_getSD in seen, sorted(seen)
        assert laser.kestran.Counter > before
        assert laser.laser2.ul_PulseCounter >= laser.kestran.Counter - 1
        # Iteration for a given time ends on time although the server keeps talking.
        t0 = time.monotonic()
        assert sum(1 for _ in laser.events(timeout=1.0)) > 0
        assert time.monotonic() - t0 < 5.0
        laser.send("LASER_OFF")
    laser.close()  # a second release does nothing
    try:
        laser.next_event(0)
    except kestran.KestranError:
        pass
    else:
        raise AssertionError("a closed client read an event")
    # The last client has gone: the server ends by itself.
    assert wait_for(lambda: not box.server_running()), "the server did not end"


def check_example(box, script):
    out = os.path.join(box.root, "energy.csv")
    r = subprocess.run(
        [sys.executable, script, "--pulses", "20", "--hv", "50", "--output", out,
         "--timeout", str(LONG)],
        capture_output=True, text=True, timeout=3 * LONG)
    assert r.returncode == 0, r.stdout + r.stderr
    with open(out) as f:
        rows = list(csv.DictReader(f))
    assert rows, "no energy rows"
    assert int(rows[-1]["burst_pulses"]) >= 20, rows[-1]
    assert all(float(row["energy"]) > 0 for row in rows), rows
    assert wait_for(lambda: not box.server_running()), "the server did not end"


def main():
    bin_dir, script = sys.argv[1], sys.argv[2]
    box = Sandbox(bin_dir)
    try:
        check_names()
        check_detached_start(box)  # starts the emulator
        check_client(box)
        check_example(box, script)
    finally:
        box.cleanup()
    print("kestran client: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
