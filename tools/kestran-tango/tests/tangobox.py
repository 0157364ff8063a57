"""The private world of the kestran-tango tests: a temporary folder with its own configuration
folder, runtime folder (0700) and shared-memory prefix, the build's programs as the server
folder, free ports on 127.0.0.1, and the processes started in it. cleanup() ends every process
that carries the prefix in its environment (also the server the client library started,
which is no child of ours), removes the shared-memory names and the folder, and reports the
sanitizer findings in the programs' standard error. The same environment names as
platform/testing/processsandbox.h.
"""
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

LONG = 60.0  # seconds: generous for a loaded machine under the sanitizers
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def wait_for(pred, seconds=LONG, step=0.05):
    """Polls pred until it holds or the time is up; its last answer."""
    end = time.monotonic() + seconds
    while True:
        if pred():
            return True
        if time.monotonic() >= end:
            return pred()
        time.sleep(step)


def free_port():
    """A TCP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Box:
    def __init__(self, bin_dir, tag="tango", com=5):
        self.bin = bin_dir
        self.root = tempfile.mkdtemp(prefix="kx-%s-" % tag)
        self.run = os.path.join(self.root, "run")
        self.cfg = os.path.join(self.root, "cfg")
        self.data = os.path.join(self.cfg, "KORAMI-LASER")
        os.makedirs(self.data)
        os.makedirs(self.run, mode=0o700)
        os.chmod(self.run, 0o700)
        self.com = com
        with open(os.path.join(self.data, "kestran32.INI"), "w") as f:
            f.write("[Main]\nAutoSave=1\nCom=%d\n" % com)
        self.prefix = "tg%d_%d_" % (os.getpid(), int(time.monotonic() * 1000) % 100000)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("KESTRAN_") and k not in (
                   "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                   "XDG_CONFIG_HOME", "TANGO_HOST")}
        env.update(
            XDG_CONFIG_HOME=self.cfg,
            KESTRAN_RUNTIME_DIR=self.run,
            KESTRAN_SHM_PREFIX=self.prefix,
            KESTRAN_SERVER_DIR=bin_dir,
            # A sanitizer finding in a child is a failure, not a leak at a deliberate kill.
            ASAN_OPTIONS="detect_leaks=1:abort_on_error=1",
            LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(__file__),
                                                        "lsan.supp"),
        )
        self.env = env
        self.procs = []
        self._sim_socket = None

    # --- processes ----------------------------------------------------------------------
    def path(self, name):
        return os.path.join(self.root, name)

    def spawn(self, args, out, env=None):
        """Starts a program (a name in the build's folder or an absolute path); stdout and
        stderr go to <root>/<out> and <root>/<out>.err."""
        exe = args[0] if os.path.isabs(args[0]) else os.path.join(self.bin, args[0])
        with open(self.path(out), "ab") as o, open(self.path(out + ".err"), "ab") as e:
            p = subprocess.Popen([exe] + list(args[1:]), stdin=subprocess.DEVNULL, stdout=o,
                                 stderr=e, env=env or self.env, cwd=self.root)
        self.procs.append(p)
        return p

    def run_to_end(self, args, out, seconds=LONG, env=None):
        p = self.spawn(args, out, env)
        try:
            return p.wait(seconds)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            return -1

    def stop(self, p, sig=signal.SIGTERM, seconds=LONG):
        """Ends a process with a signal; its exit code (None when it had to be killed)."""
        if p.poll() is None:
            p.send_signal(sig)
        try:
            return p.wait(seconds)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            return None

    def text(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    # --- the laser ----------------------------------------------------------------------
    def start_sim(self, *extra):
        """lasersim on COM<com> without byte pacing, with its frame log and control socket."""
        p = self.spawn(["lasersim", "--port", str(self.com), "--baud", "0", "--warmup", "1",
                        "--no-stdin", "--log", self.path("sim.log"),
                        "--control-socket", os.path.join(self.run, "sim.sock")] + list(extra),
                       "sim.out")
        assert wait_for(lambda: "\n" in self.text("sim.out")), self.text("sim.out.err")
        return p

    def sim(self, command):
        """One control command to lasersim; its answer line."""
        if self._sim_socket is None:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(LONG)
            s.connect(os.path.join(self.run, "sim.sock"))
            self._sim_socket = s
        self._sim_socket.sendall((command + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = self._sim_socket.recv(512)
            if not chunk:
                break
            answer += chunk
        return answer.decode().strip()

    def send_admitted(self, *command):
        """kestranctl send until the server admits it (the laser may still warm up)."""
        end = time.monotonic() + LONG
        while True:
            rc = self.run_to_end(["kestranctl", "--timeout", "30", "send"] + list(command),
                                 "ctl.out")
            if rc == 0 or time.monotonic() >= end:
                return rc
            time.sleep(0.3)

    def server_pid(self):
        """The pid of the running kestran32 (its instance lock), or 0."""
        try:
            with open(os.path.join(self.run, "KestranWinInstance.lock")) as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return 0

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

    # --- the end ------------------------------------------------------------------------
    def sanitizer_reports(self):
        found = []
        for name in sorted(os.listdir(self.root)):
            if not name.endswith(".err"):
                continue
            t = self.text(name)
            for m in SANITIZER_MARKERS:
                if m in t:
                    found.append("%s:\n%s" % (name, t))
                    break
        return found

    def cleanup(self):
        if self._sim_socket is not None:
            self._sim_socket.close()
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        # Every process of this box carries its prefix in its environment (the server too).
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
                try:
                    os.unlink(os.path.join("/dev/shm", name))
                except OSError:
                    pass
        reports = self.sanitizer_reports()
        shutil.rmtree(self.root, ignore_errors=True)
        return reports
