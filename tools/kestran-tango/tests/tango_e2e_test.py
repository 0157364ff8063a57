#!/usr/bin/env python3
"""kestran-tango end to end with PyTango: lasersim on a pseudo-terminal, kestran32 started by
the client library, kestran-tango without a TANGO database (-nodb, and TANGO's file database
-file= where a property must differ from its default) on 127.0.0.1, and PyTango clients in
this process. Every test has its own world (tangobox.Box); waits are bounded and generous.

  tango_e2e_test.py BIN_DIR [unittest options]
"""
import json
import os
import signal
import subprocess
import sys
import threading
import unittest

import tango

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tangobox import LONG, Box, free_port, wait_for  # noqa: E402

BIN = None
DEVICE = "test/kestran/1"
HV61 = "REQ LAS #!@n3D"  # the laser's SET_HV frame for 61 % as lasersim logs it


class Events:
    """A subscription's events: (value or None, error reason or None), in order."""

    def __init__(self):
        self.lock = threading.Lock()
        self.items = []

    def push_event(self, ev):
        with self.lock:
            if ev.err:
                self.items.append((None, ev.errors[0].reason))
            else:
                self.items.append((ev.attr_value.value, None))

    def values(self):
        with self.lock:
            return [v for v, e in self.items if e is None]

    def wait(self, value, start=0):
        return wait_for(lambda: value in self.values()[start:])


class KestranTango(unittest.TestCase):
    def setUp(self):
        self.box = Box(BIN)
        self.proxies = []
        self.devices = []  # the output names of the device servers started
        self.addCleanup(self.finish)
        # The dye module answers too; the server polls it only for a client that asks.
        self.box.start_sim("--dye")

    def finish(self):
        for p, ids in self.proxies:
            for i in ids:
                try:
                    p.unsubscribe_event(i)
                except tango.DevFailed:
                    pass
        # Every event went out (a failed push is told on standard error).
        for out in self.devices:
            self.assertNotIn("failed:", self.box.text(out + ".err"), out)
        reports = self.box.cleanup()
        self.assertEqual(reports, [])

    # --- helpers ------------------------------------------------------------------------
    def start_device(self, properties=None, name=DEVICE, out="device.out"):
        """kestran-tango serving one device on a free port: -nodb (every property at its
        default), or TANGO's file database with `properties`. The process and a proxy."""
        port = free_port()
        args = ["kestran-tango", "test"]
        if properties is None:
            args += ["-nodb", "-dlist", name]
        else:
            db = self.box.path(out + ".db")
            with open(db, "w") as f:
                f.write('kestran-tango/test/DEVICE/KestranLaser: "%s"\n' % name)
                for k, v in properties.items():
                    f.write("%s->%s: %s\n" % (name, k, v))
            args += ["-file=" + db]
        args += ["-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port]
        proc = self.box.spawn(args, out)
        self.devices.append(out)
        self.url = "tango://127.0.0.1:%d/%s#dbase=no" % (port, name)
        proxy = tango.DeviceProxy(self.url)
        proxy.set_timeout_millis(15000)

        def up():
            if proc.poll() is not None:
                raise AssertionError("kestran-tango ended: " + self.box.text(out + ".err"))
            try:
                proxy.ping()
                return True
            except tango.DevFailed:
                return False

        self.assertTrue(wait_for(up, step=0.2), self.box.text(out + ".err"))
        self.proxies.append((proxy, []))
        return proc, proxy

    def subscribe(self, proxy, attr, kind=tango.EventType.CHANGE_EVENT):
        events = Events()
        i = proxy.subscribe_event(attr, kind, events)
        for p, ids in self.proxies:
            if p is proxy:
                ids.append(i)
        return events

    def wait_state(self, proxy, state, seconds=LONG):
        return wait_for(lambda: proxy.state() == state, seconds, step=0.1)

    def clients(self):
        """The server's registered clients as kestranctl tells them (itself included)."""
        self.assertEqual(
            self.box.run_to_end(["kestranctl", "--json", "status"], "status.out"), 0)
        lines = self.box.text("status.out").strip().splitlines()
        return json.loads(lines[-1])["server"]["clients"]

    def failure(self, call):
        """The first DevError of a call that must fail."""
        try:
            call()
        except tango.DevFailed as e:
            return e.args[0]
        self.fail("no DevFailed")

    # --- tests --------------------------------------------------------------------------
    def test_state_and_status_follow_the_laser(self):
        """Stand-by, firing, an interlock, a warning and a pulled cable."""
        _, d = self.start_device()
        states = self.subscribe(d, "State")
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())
        self.assertEqual(d.status(), "Ready, laser off.")
        self.assertTrue(d.LineOnline)

        # Another client operates the laser; this device only follows.
        self.assertEqual(self.box.send_admitted("LASER_ON"), 0)
        self.assertTrue(self.wait_state(d, tango.DevState.STANDBY), d.status())
        self.assertEqual(d.status(), "Stand-by.")
        self.assertEqual(self.box.send_admitted("REPETITION"), 0)
        self.assertTrue(self.wait_state(d, tango.DevState.RUNNING), d.status())
        self.assertTrue(d.status().startswith("Firing: repetition."), d.status())
        counter = d.PulseCounter
        self.assertTrue(wait_for(lambda: d.PulseCounter > counter))

        # An interlock (the emulator's fault): FAULT, named in the table's words.
        self.assertTrue(self.box.sim("fault interlock on").startswith("ok"))
        self.assertTrue(self.wait_state(d, tango.DevState.FAULT), d.status())
        self.assertEqual(d.status().splitlines()[-1], "safety interlock open")
        self.assertTrue(self.box.sim("fault interlock off").startswith("ok"))
        self.assertTrue(wait_for(lambda: d.state() not in (tango.DevState.FAULT,)), d.status())

        # A warning (the interlock switched the laser off): ALARM, and the attribute's quality.
        self.assertTrue(self.box.sim("fault gastemp on").startswith("ok"))
        self.assertTrue(self.wait_state(d, tango.DevState.ALARM), d.status())
        self.assertEqual(d.status().splitlines()[-1], "gas temperature high")
        self.assertEqual(d.read_attribute("GasTemperature").quality,
                         tango.AttrQuality.ATTR_WARNING)
        self.assertTrue(self.box.sim("fault gastemp off").startswith("ok"))
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())

        # A pulled cable: no connection, without a hung call.
        self.assertTrue(self.box.sim("silent 0").startswith("ok"))
        self.assertTrue(self.wait_state(d, tango.DevState.UNKNOWN), d.status())
        self.assertEqual(d.status(), "No connection to the laser: the laser line is offline.")
        self.assertFalse(d.LineOnline)
        self.assertEqual(d.read_attribute("HighVoltage").quality, tango.AttrQuality.ATTR_INVALID)
        self.assertTrue(self.box.sim("silent off").startswith("ok"))
        self.assertTrue(wait_for(lambda: d.LineOnline), d.status())

        # The same as change events, in their order, without any polling set up.
        seen = states.values()
        order = [tango.DevState.STANDBY, tango.DevState.RUNNING, tango.DevState.FAULT,
                 tango.DevState.ALARM, tango.DevState.UNKNOWN]
        pos = [seen.index(s) if s in seen else -1 for s in order]
        self.assertNotIn(-1, pos, seen)
        self.assertEqual(pos, sorted(pos), seen)
        self.assertEqual(d.get_attribute_poll_period("State"), 0)

    def test_change_event_when_another_client_sets_the_high_voltage(self):
        _, d = self.start_device()
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())
        change = self.subscribe(d, "HighVoltage")
        archive = self.subscribe(d, "HighVoltage", tango.EventType.ARCHIVE_EVENT)
        self.assertTrue(wait_for(lambda: change.values() and archive.values()))
        start = len(change.values())
        self.assertEqual(self.box.send_admitted("SET_HV", "55"), 0)
        self.assertTrue(change.wait(55, start), change.values())
        self.assertTrue(archive.wait(55), archive.values())
        self.assertEqual(d.HighVoltage, 55)
        # The attribute's properties come from the protocol table and the attribute table.
        conf = d.get_attribute_config("HighVoltage")
        self.assertEqual((conf.min_value, conf.max_value, conf.unit), ("0", "100", "%"))
        self.assertEqual(conf.events.ch_event.abs_change, "1")

    def test_read_only_refuses_and_a_writable_device_reaches_the_wire(self):
        _, ro = self.start_device()
        self.assertTrue(self.wait_state(ro, tango.DevState.ON), ro.status())
        err = self.failure(lambda: ro.write_attribute("HighVoltage", 61))
        self.assertEqual(err.reason, "KestranLaser_ReadOnly")
        self.assertIn("read-only", err.desc)
        for call in (ro.On, ro.StartRepetition, lambda: ro.Send(["SET_HV", "61"])):
            self.assertEqual(self.failure(call).reason, "KestranLaser_ReadOnly")
        # Making the laser safe is not refused: Off on a read-only device.
        self.assertEqual(self.box.send_admitted("LASER_ON"), 0)
        self.assertTrue(self.wait_state(ro, tango.DevState.STANDBY), ro.status())
        ro.Off()
        self.assertTrue(self.wait_state(ro, tango.DevState.ON), ro.status())
        self.assertNotIn(HV61, self.box.text("sim.log"))

        # Switched off, by whoever configures the device: the write goes on the wire.
        _, rw = self.start_device({"ReadOnly": "false"}, "test/kestran/2", "writable.out")
        self.assertTrue(self.wait_state(rw, tango.DevState.ON), rw.status())
        rw.write_attribute("HighVoltage", 61)
        self.assertIn(HV61, self.box.text("sim.log"))
        self.assertTrue(wait_for(lambda: ro.HighVoltage == 61))

    def test_a_refused_command_raises_the_refusal(self):
        _, d = self.start_device({"ReadOnly": "false"})
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())
        # Firing while the laser is off is not admitted by the server.
        err = self.failure(d.StartRepetition)
        self.assertEqual(err.reason, "KestranLaser_Refused")
        self.assertIn("event_error_command_fail (130): refused: not admitted in the present state or value out of range",
                      err.desc)
        # Refused by the device before anything is sent.
        self.assertEqual(self.failure(lambda: d.Send(["SET_HV", "300"])).reason,
                         "KestranLaser_BadValue")
        self.assertEqual(self.failure(lambda: d.Send(["NO_SUCH"])).reason,
                         "KestranLaser_UnknownCommand")
        self.assertEqual(self.failure(lambda: d.write_attribute("HighVoltage", 101)).reason,
                         "API_WAttrOutsideLimit")
        self.assertEqual(d.Send(["SET_HV", "58"]),
                         "event_RX_OK (96): the laser carried out the command")
        # The line falls silent: a write never hangs. Sent before the server noticed, it has no
        # answer (128, outcome unknown: told apart from a refusal); taken after, the server
        # refuses it at once (130) and sends nothing.
        self.assertTrue(self.box.sim("silent 0").startswith("ok"))
        err = self.failure(lambda: d.write_attribute("HighVoltage", 44))
        if err.reason == "KestranLaser_OutcomeUnknown":
            self.assertIn("event_RX_Error (128): no answer from the laser; outcome unknown",
                          err.desc)
        else:
            self.assertEqual(err.reason, "KestranLaser_Refused", err.desc)
            self.assertIn("event_error_command_fail (130)", err.desc)

    def test_a_server_that_dies_or_ends_shows_unknown_and_then_recovers(self):
        _, d = self.start_device()
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())
        states = self.subscribe(d, "State")
        pid = self.box.server_pid()
        self.assertGreater(pid, 0)
        start = len(states.values())
        os.kill(pid, signal.SIGKILL)
        self.assertTrue(states.wait(tango.DevState.UNKNOWN, start), states.values())
        self.assertTrue(wait_for(lambda: self.box.server_pid() not in (0, pid)))
        self.assertTrue(states.wait(tango.DevState.ON, start), states.values())
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())
        # The device follows the new server.
        self.assertEqual(self.box.send_admitted("SET_HV", "53"), 0)
        self.assertTrue(wait_for(lambda: d.HighVoltage == 53))

        # A server that ends normally (its farewell, event 112) is not started again by the
        # library: the device starts the next one itself.
        pid = self.box.server_pid()
        start = len(states.values())
        self.assertEqual(self.box.run_to_end(["kestranctl", "send", "close"], "close.out"), 0,
                         self.box.text("close.out") + self.box.text("close.out.err"))
        self.assertTrue(states.wait(tango.DevState.UNKNOWN, start), states.values())
        self.assertTrue(wait_for(lambda: self.box.server_pid() not in (0, pid)))
        self.assertTrue(states.wait(tango.DevState.ON, start), states.values())

    def test_the_dye_module_shows_where_the_device_follows_it(self):
        _, plain = self.start_device()
        self.assertTrue(self.wait_state(plain, tango.DevState.ON), plain.status())
        self.assertNotIn("DyeWavelength", plain.get_attribute_list())
        _, dye = self.start_device({"DyeModule": "true"}, "test/kestran/2", "dye.out")
        self.assertIn("DyeState", dye.get_attribute_list())
        self.assertTrue(wait_for(lambda: dye.DyeState == tango.DevState.ON), dye.DyeState)
        wavelength = dye.read_attribute("DyeWavelength")
        self.assertEqual(wavelength.quality, tango.AttrQuality.ATTR_VALID)
        self.assertGreater(wavelength.value, 0)
        self.assertEqual(dye.get_attribute_config("DyeWavelength").unit, "nm")
        # Init keeps them, and the events of the dynamic attributes work.
        dye.Init()
        states = self.subscribe(dye, "DyeState")
        self.assertTrue(states.wait(tango.DevState.ON), states.values())

    def test_event_clients_keep_their_heartbeat_without_a_database(self):
        """libtango 9.3.4 tells clients of a server without a database a heartbeat channel
        that its heartbeats do not use: after 10 s the clients reconnect and crash. The device
        names the right one: a subscription outlives two heartbeat periods."""
        self.start_device()
        client = subprocess.run([sys.executable, "-c", LONG_SUBSCRIBER, self.url],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(client.returncode, 0, client.stdout + client.stderr)
        self.assertEqual(client.stdout.split()[:2], ["errors", "0"], client.stdout)
        self.assertGreater(int(client.stdout.split()[3]), 0, client.stdout)

    def test_init_registers_again_and_the_end_releases(self):
        proc, d = self.start_device()
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())
        before = self.clients()
        d.Init()
        self.assertTrue(self.wait_state(d, tango.DevState.ON), d.status())
        self.assertEqual(self.clients(), before)
        self.assertEqual(self.box.stop(proc, signal.SIGTERM), 0, self.box.text("device.out.err"))
        self.assertEqual(self.clients(), before - 1)


# A client that stays subscribed for 25 s (the heartbeat comes every 9 s, the client's
# keep-alive checks every 10 s): the errors its callbacks got and the events.
LONG_SUBSCRIBER = """
import sys, time
import tango
d = tango.DeviceProxy(sys.argv[1])
errors, events = [], [0]
def cb(ev):
    if ev.err:
        errors.append(ev.errors[0].reason)
    else:
        events[0] += 1
ids = [d.subscribe_event(a, tango.EventType.CHANGE_EVENT, cb) for a in ("State", "Status")]
time.sleep(25)
for i in ids:
    d.unsubscribe_event(i)
print("errors", len(errors), "events", events[0], " ".join(errors))
"""


def main():
    global BIN
    BIN = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
