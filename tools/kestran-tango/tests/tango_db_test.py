#!/usr/bin/env python3
"""kestran-tango with the TANGO database, the facility's normal way: a private MariaDB (its own
data folder, socket and port on 127.0.0.1, a database user with a password made for this run),
the tables and first rows of Debian's tango-db package, DataBaseds on a free port; the device
registered with tango_admin, its property ReadOnly set in the database, kestran-tango started
by instance name, and a PyTango client that finds it by name through the database. Then TANGO's
access control (tango-accesscontrol) on top of it: a user with read access reads but neither
writes nor commands, except the commands the class allows.

  tango_db_test.py BIN_DIR MARIADBD INSTALL_DB MARIADB DATABASEDS TANGO_ADMIN DB_SCRIPT
                   ACCESS_CONTROL
"""
import os
import secrets
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tangobox import Box, free_port, wait_for  # noqa: E402

ARGS = {}
DEVICE = "test/laser/db"
SERVER = "kestran-tango/dbtest"
HV61 = "REQ LAS #!@n3D"  # the laser's SET_HV frame for 61 % as lasersim logs it


class KestranTangoDatabase(unittest.TestCase):
    def setUp(self):
        self.box = Box(ARGS["bin"], "tangodb")
        self.addCleanup(self.finish)
        self.db = self.box.path("mysql")
        self.sock = os.path.join(self.db, "sock")
        os.makedirs(self.db)

    def finish(self):
        self.assertEqual(self.box.cleanup(), [])

    def run_ok(self, args, out, env=None):
        rc = self.box.run_to_end(args, out, env=env)
        self.assertEqual(rc, 0, "%s: %s%s" % (args[0], self.box.text(out),
                                               self.box.text(out + ".err")))

    def sql(self, statement, database="", out="sql.out"):
        self.run_ok([ARGS["mariadb"], "--no-defaults", "-uroot", "--socket=" + self.sock, "-e",
                     statement] + ([database] if database else []), out)

    def start_database(self):
        """MariaDB with the tango database, then DataBaseds; the TANGO_HOST to use."""
        self.run_ok([ARGS["install_db"], "--no-defaults", "--datadir=" + self.db + "/data",
                     "--auth-root-authentication-method=normal", "--skip-test-db",
                     "--user=" + ("root" if os.geteuid() == 0 else os.environ.get("USER", ""))],
                    "install-db.out")
        port = free_port()
        self.box.spawn([ARGS["mariadbd"], "--no-defaults", "--datadir=" + self.db + "/data",
                        "--socket=" + self.sock, "--port=%d" % port, "--bind-address=127.0.0.1",
                        "--skip-name-resolve", "--skip-log-bin", "--innodb-buffer-pool-size=16M",
                        "--pid-file=" + self.db + "/pid", "--user=root",
                        # TANGO 9.3's access control leaves columns to their defaults, which
                        # MariaDB's strict mode (its default since 10.2) refuses.
                        "--sql-mode=NO_ENGINE_SUBSTITUTION"], "mariadbd.out")
        self.assertTrue(wait_for(lambda: self.box.run_to_end(
            [ARGS["mariadb"], "--no-defaults", "-uroot", "--socket=" + self.sock, "-e",
             "SELECT 1"], "ping.out") == 0), self.box.text("mariadbd.out.err"))
        password = secrets.token_hex(12)
        self.sql("CREATE DATABASE tango; CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY '%s'; "
                 "GRANT ALL ON tango.* TO 'tango'@'127.0.0.1';" % password)
        # Debian's own first install of the TANGO database (tables, procedures, first rows).
        self.sql("source " + ARGS["db_script"], "tango", "tables.out")

        tango_port = free_port()
        env = dict(self.box.env, MYSQL_USER="tango", MYSQL_PASSWORD=password,
                   MYSQL_HOST="127.0.0.1:%d" % port, MYSQL_DATABASE="tango")
        self.db_env = env
        self.box.spawn([ARGS["databaseds"], "2", "-ORBendPoint",
                        "giop:tcp:127.0.0.1:%d" % tango_port], "databaseds.out", env)
        tango_host = "127.0.0.1:%d" % tango_port
        self.box.env["TANGO_HOST"] = tango_host
        self.run_ok([ARGS["tango_admin"], "--ping-database", "30"], "ping-db.out")
        # This process's clients name the database in full: each test has a database of its own.
        self.tango_host = tango_host
        return tango_host

    def full(self, name):
        return "tango://%s/%s" % (self.tango_host, name)

    def database(self):
        import tango
        host, port = self.tango_host.split(":")
        return tango.Database(host, int(port))

    def test_registered_device_is_found_by_name_through_the_database(self):
        self.start_database()
        import tango

        self.box.start_sim()
        admin = ARGS["tango_admin"]
        self.run_ok([admin, "--add-server", SERVER, "KestranLaser", DEVICE], "admin.out")
        self.run_ok([admin, "--add-property", DEVICE, "ReadOnly", "false"], "admin.out")
        self.run_ok([admin, "--check-device", DEVICE], "admin.out")
        device = self.box.spawn(["kestran-tango", "dbtest", "-ORBendPoint",
                                 "giop:tcp:127.0.0.1:%d" % free_port()], "device.out")

        d = tango.DeviceProxy(self.full(DEVICE))
        d.set_timeout_millis(15000)

        def exported():
            try:
                d.ping()
                return True
            except tango.DevFailed:
                return False

        self.assertTrue(wait_for(exported, step=0.2), self.box.text("device.out.err"))
        self.assertTrue(wait_for(lambda: d.state() == tango.DevState.ON), d.status())
        # By the attribute's full name, through the database.
        hv = tango.AttributeProxy(self.full(DEVICE + "/HighVoltage"))
        self.assertEqual(hv.read().value, d.HighVoltage)
        self.assertIn(DEVICE, self.database().get_device_exported("test/laser/*"))
        # The property in the database took effect: this device writes.
        d.write_attribute("HighVoltage", 61)
        self.assertIn(HV61, self.box.text("sim.log"))
        self.assertTrue(wait_for(lambda: hv.read().value == 61))
        self.assertEqual(self.box.stop(device, signal.SIGTERM), 0, self.box.text("device.out.err"))


    def test_access_control_on_top_lets_a_reading_user_only_read(self):
        if os.geteuid() != 0:
            self.skipTest("the reading user's client runs as user nobody: needs root")
        tango_host = self.start_database()
        import tango

        self.box.start_sim()
        admin = ARGS["tango_admin"]
        self.run_ok([admin, "--add-server", SERVER, "KestranLaser", DEVICE], "admin.out")
        self.run_ok([admin, "--add-property", DEVICE, "ReadOnly", "false"], "admin.out")
        # The access control server of Debian's tango-db rows (sys/access_control/1), and the
        # rights: the operator account "nobody" may read the laser and run Off and Stop.
        self.box.spawn([ARGS["access_control"], "1", "-ORBendPoint",
                        "giop:tcp:127.0.0.1:%d" % free_port()], "tac.out",
                       dict(self.db_env, TANGO_HOST=tango_host))
        ac = tango.DeviceProxy(self.full("sys/access_control/1"))
        self.assertTrue(wait_for(lambda: self.pings(ac), step=0.2), self.box.text("tac.out.err"))
        ac.command_inout("AddAddressForUser", ["nobody", "127.0.0.1"])
        ac.command_inout("AddDeviceForUser", ["nobody", DEVICE, "read"])
        db = self.database()
        db.put_class_property("KestranLaser", {"AllowedAccessCmd": ["Off", "Stop"]})
        db.put_property("CtrlSystem", {"Services": ["AccessControl/tango:sys/access_control/1"]})
        device = self.box.spawn(["kestran-tango", "dbtest", "-ORBendPoint",
                                 "giop:tcp:127.0.0.1:%d" % free_port()], "device.out")
        d = tango.DeviceProxy(self.full(DEVICE))
        self.assertTrue(wait_for(lambda: self.pings(d), step=0.2), self.box.text("device.out.err"))

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        client = subprocess.run(
            [sys.executable, "-c", ACCESS_CLIENT, DEVICE],
            env=dict(os.environ, HOME="/", TANGO_HOST=tango_host),
            capture_output=True, text=True, timeout=120, preexec_fn=as_nobody, cwd="/")
        self.assertEqual(client.returncode, 0, client.stdout + client.stderr +
                         self.box.text("device.out.err"))
        self.assertEqual(client.stdout.split(), ["read", "API_ReadOnlyMode", "API_ReadOnlyMode",
                                                 "Off"], client.stdout)
        # This account (the device's own, with the default rights) still writes.
        d.write_attribute("HighVoltage", 61)
        self.assertIn(HV61, self.box.text("sim.log"))
        self.assertEqual(self.box.stop(device, signal.SIGTERM), 0, self.box.text("device.out.err"))

    @staticmethod
    def pings(proxy):
        import tango
        try:
            proxy.ping()
            return True
        except tango.DevFailed:
            return False


# The client with read access: reads, a refused write and command, the allowed Off.
ACCESS_CLIENT = """
import sys, time
import tango
d = tango.DeviceProxy(sys.argv[1])
d.set_timeout_millis(15000)
end = time.monotonic() + 60
while True:
    try:
        if d.state() == tango.DevState.ON:
            break
    except tango.DevFailed:
        pass
    if time.monotonic() > end:
        sys.exit("state " + str(d.state()))
    time.sleep(0.2)
print("read" if d.HighVoltage >= 0 else "no")
for call in (lambda: d.write_attribute("HighVoltage", 62), d.On):
    try:
        call()
        print("done")
    except tango.DevFailed as e:
        print(e.args[0].reason)
d.Off()
print("Off")
"""


def main():
    names = ["bin", "mariadbd", "install_db", "mariadb", "databaseds", "tango_admin", "db_script",
             "access_control"]
    if len(sys.argv) < 1 + len(names):
        sys.exit(__doc__)
    ARGS.update(zip(names, sys.argv[1:1 + len(names)]))
    ARGS["bin"] = os.path.abspath(ARGS["bin"])
    missing = [ARGS[n] for n in names[1:] if not os.path.exists(ARGS[n])]
    if missing:
        print("skipped: not installed: " + ", ".join(missing) + " (scripts/install-deps)")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + sys.argv[1 + len(names):], verbosity=2)


if __name__ == "__main__":
    main()
