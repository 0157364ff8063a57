#!/usr/bin/env python3
"""The Python rules of the protocol table against the C header's own (printed by the program
in argv[1]): the outcome of every command for every event, the fit of every range edge and
one past it; then the table's rows against lasdef's names, the value encoding and the
condition words."""
import subprocess
import sys
import unittest


class ProtocolAgainstC(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout

    def test_rules_agree_with_the_c_header(self):
        from kestran import protocol

        outcomes, fits, bare = {}, [], {}
        for line in self.out.splitlines():
            kind, *f = line.split()
            if kind == "outcome":
                outcomes[(int(f[0]), int(f[1]), int(f[2]))] = int(f[3])
            elif kind == "fits":
                fits.append((int(f[0]), int(f[1]), float(f[2]), int(f[3])))
            else:
                bare[int(f[0])] = int(f[1])
        for row in protocol.COMMANDS:
            for event in range(256):
                for datum in (0, 39, 40, 41, 42):
                    want = outcomes.get((row.code, event, datum), protocol.PENDING)
                    got = protocol.outcome(row, event, datum)
                    self.assertEqual(got, want, (row.name, event, datum))
        for event, want in bare.items():
            self.assertEqual(protocol.outcome(None, event, 0), want, event)
        self.assertGreater(len(fits), 100)
        by_code = {r.code: r for r in protocol.COMMANDS}
        for code, field, v, want in fits:
            row = by_code[code]
            # The C side probes doubles; an integer field is given the whole ones as int.
            probe = int(v) if row.layout != protocol.t.kxp_r1 and v == int(v) else v
            self.assertEqual(protocol.value_fits(row, field, probe), bool(want), (row.name, field, v))


class ProtocolTable(unittest.TestCase):
    def test_every_command_of_lasdef_has_a_row(self):
        from kestran import lasdef, protocol

        internal = {lasdef.kxcom_take_commands, lasdef.kxcom_new_app}
        codes = {r.code for r in protocol.COMMANDS}
        for name, code in lasdef.COMMANDS.items():
            if code not in internal:
                self.assertIn(code, codes, name)
        for r in protocol.COMMANDS:
            self.assertEqual(lasdef.COMMANDS.get(r.name), r.code, r.name)
        for code, e in protocol.EVENTS.items():
            self.assertEqual(lasdef.EVENTS.get(e.name), code, e.name)

    def test_values_are_checked_and_encoded(self):
        from kestran import protocol, tparam

        hv = protocol.find_command("SET_HV")
        for bad in (256, 300, -200, 2**32 + 70, 60.9, 101, True, "70", None, float("nan")):
            with self.assertRaises(ValueError, msg=repr(bad)) as ctx:
                protocol.check_values(hv, bad)
            if not isinstance(bad, (str, bool)) and bad is not None:
                self.assertIn("B1 0..100", str(ctx.exception))
        p = protocol.set_fields(hv, tparam(), protocol.check_values(hv, 100))
        self.assertEqual(p.l1, 100)
        q = protocol.find_command("SEND_QUANTITY")
        with self.assertRaises(ValueError):
            protocol.check_values(q, 70000)
        f = protocol.find_command("SEND_FREQUENCY")
        with self.assertRaises(ValueError):
            protocol.check_values(f, 261)
        e = protocol.find_command("SET_ENERGY")
        with self.assertRaises(ValueError):
            protocol.check_values(e, 1e30)
        self.assertEqual(protocol.check_values(e, 12.5), (12.5,))
        w = protocol.find_command("WriteEE")
        self.assertEqual(
            protocol.values_text(w),
            "B1 0..255 EEPROM address, B2 0..255 access code, w2 0..65535 word value",
        )
        g = protocol.find_command("kxcom_gasmode")
        p = protocol.set_fields(g, tparam(), protocol.check_values(g, (2, 5)))
        self.assertEqual(p.l1, 0x0502)
        c = protocol.find_command("SetConfiguration")
        p = protocol.set_fields(c, tparam(), protocol.check_values(c, 0xFFFFFFFF))
        self.assertEqual(p.l1, -1)
        self.assertIs(protocol.find_command("SetFrequency"), f)
        self.assertIsNone(protocol.find_command(0x7777))
        with self.assertRaises(ValueError):
            protocol.find_command("NO_SUCH")

    def test_conditions_in_words(self):
        from kestran import TKestranStatus, TLaserStatus2, lasdef, protocol

        k, s2 = TKestranStatus(), TLaserStatus2()
        k.FLAG4 = lasdef.mask_heatcheck
        self.assertEqual(protocol.active_conditions(k, s2), [])
        k.FLAG5 = lasdef.mask_houserror | lasdef.mask_gastempfail
        s2.ul_ErrorFlags1 = lasdef.maskN_EnclosureError | lasdef.maskN_StepperError
        self.assertEqual(
            [t for _, t in protocol.active_conditions(k, s2)],
            ["housing open", "attenuator stepper fault", "gas temperature high"],
        )


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
