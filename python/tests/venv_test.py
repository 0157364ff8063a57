#!/usr/bin/env python3
"""`pip install ./python` in a fresh virtual environment, offline: pip may use no package
index (--no-index), once with its build isolation and once without. Then a client in that
environment, run from a folder outside the source tree, imports the installed kestran (with
its generated names), loads the built libKestlib64 through the loader's search
(LD_LIBRARY_PATH) and sends a command to kestran32 and lasersim in the private sandbox of
client_test.py.

  venv_test.py BIN_DIR PYTHON_SOURCE_DIR      (exit 77: the interpreter has no ensurepip)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from client_test import LONG, Sandbox

SKIP = 77

CLIENT = r"""
import os, sys
import kestran
from kestran import _build, lasdef

venv, bin_dir = sys.argv[1], sys.argv[2]
assert os.path.realpath(kestran.__file__).startswith(os.path.realpath(venv) + os.sep), \
    kestran.__file__
assert _build.BUILD_LIBRARY_DIR is None, _build.BUILD_LIBRARY_DIR
assert lasdef.kxcom_SET_HV == kestran.command_code("SET_HV")
assert kestran.protocol.range_text(kestran.protocol.find_command("SET_HV"), 0) == "B1 0..100"
with kestran.Client() as laser:
    with open("/proc/self/maps") as f:
        libs = {l.split()[-1] for l in f if "libKestlib64" in l}
    want = os.path.realpath(os.path.join(bin_dir, "libKestlib64.so.0"))
    assert {os.path.realpath(p) for p in libs} == {want}, (libs, want)
    laser.wait_online(%(long)f)
    e = laser.send("SetSDInterval", 7)
    assert e.code == lasdef.event_syscommand_OK, e
print("venv client: kestran %%s from %%s, library %%s" %% (
    kestran.__version__, os.path.dirname(kestran.__file__), want))
""" % {"long": LONG}


def run(args, env, cwd):
    r = subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=300)
    if r.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), r.returncode,
                                                        r.stdout, r.stderr))
    return r.stdout


def main():
    bin_dir, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    tmp = tempfile.mkdtemp(prefix="kx-venv-")
    box = Sandbox(bin_dir)
    try:
        # pip and the build see no configuration, no index and nothing of this build's
        # environment; bytecode stays out of the source tree.
        clean = {k: v for k, v in os.environ.items()
                 if not k.startswith(("PIP_", "PYTHON", "LD_PRELOAD", "ASAN_", "UBSAN_"))}
        clean.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1",
                     PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")
        env_dir = os.path.join(tmp, "venv")
        made = subprocess.run([sys.executable, "-m", "venv", env_dir], env=clean, cwd=tmp,
                              capture_output=True, text=True, timeout=300)
        if made.returncode != 0 and "ensurepip" in made.stdout + made.stderr:
            print("skipped: no ensurepip for %s (Debian: install python3-venv)" % sys.executable)
            return SKIP
        assert made.returncode == 0, made.stdout + made.stderr
        python = os.path.join(env_dir, "bin", "python")
        run([python, "-m", "pip", "install", "--no-index", source], clean, tmp)
        run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation",
             "--force-reinstall", source], clean, tmp)
        listing = run([python, "-m", "pip", "show", "-f", "kestran"], clean, tmp)
        for f in ("kestran/lasdef.py", "kestran/_protocol.py", "kestran/_build.py"):
            assert f in listing, (f, listing)

        box.start_sim()
        client_env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
        client_env["LD_LIBRARY_PATH"] = bin_dir
        print(run([python, "-c", CLIENT, env_dir, bin_dir], client_env, tmp), end="")
    finally:
        box.cleanup()
        shutil.rmtree(tmp, ignore_errors=True)
    print("kestran in a virtual environment: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
