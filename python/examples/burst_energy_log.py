#!/usr/bin/env python3
"""Fires a burst and logs the pulse energy to a CSV file while it runs.

    burst_energy_log.py [--pulses 50] [--hv 60] [--output energy.csv] [--timeout 60]

Registers with the laser server (the client library starts it when needed), waits for the
laser to come online, switches it to stand-by, sets the high voltage in percent and the
burst's pulse count, fires, and writes one row per laser status in which the pulse counter
moved: seconds since the start, pulse counter, pulses of the burst, pulse energy. Ends when
the burst is done (or at the time-out) and switches the laser off again. Works the same with
the real laser and with the emulator lasersim.
"""
import argparse
import csv
import sys
import time

import kestran
from kestran import lasdef


def send_when_admitted(laser, command, value=0, patience=30.0):
    """Sends a command, again while the laser refuses it (it may still be warming up)."""
    end = time.monotonic() + patience
    while True:
        try:
            return laser.send(command, value)
        except kestran.CommandRefused:
            if time.monotonic() >= end:
                raise
            time.sleep(0.5)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pulses", type=int, default=50, help="pulses of the burst (default 50)")
    ap.add_argument("--hv", type=int, default=60, help="high voltage in percent (default 60)")
    ap.add_argument("--output", default="energy.csv", help="CSV file (default energy.csv)")
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds in all (default 60)")
    args = ap.parse_args()

    start = time.monotonic()
    rows = 0
    with kestran.Client() as laser, open(args.output, "w", newline="") as out:
        laser.wait_online(args.timeout)
        print("laser online: %s, firmware %s" % (
            laser.kestran.LaserType.decode(errors="replace"),
            laser.laser2.ac_VerText.decode(errors="replace")))
        send_when_admitted(laser, "LASER_ON")
        laser.send("SET_HV", args.hv)
        laser.send("SEND_QUANTITY", args.pulses)
        first = laser.kestran.Counter
        log = csv.writer(out)
        log.writerow(["seconds", "counter", "burst_pulses", "energy"])
        send_when_admitted(laser, "BURST")
        last = first
        end = start + args.timeout
        while time.monotonic() < end and last - first < args.pulses:
            event = laser.next_event(timeout=end - time.monotonic())
            if event is None or event.code != lasdef.event_Get_Kestran_status:
                continue
            k = laser.kestran
            if k.Counter != last:
                last = k.Counter
                log.writerow([
                    "%.3f" % (time.monotonic() - start), k.Counter, k.Counter - first,
                    "%.4f" % k.Energyreal,
                ])
                rows += 1
        laser.send("LASER_OFF")
    fired = last - first
    print("%d pulses fired, %d rows written to %s" % (fired, rows, args.output))
    return 0 if fired >= args.pulses else 1


if __name__ == "__main__":
    sys.exit(main())
