"""The build backend behind `pip install ./python`: builds the pure-Python wheel of the module
kestran from this source tree, with the names and the protocol table generated from the C
headers in ../clientlib/lasdef (the same generators the CMake build runs).

It needs nothing but the standard library, so pip builds it offline, with or without build
isolation (pyproject.toml asks for no build requirements). The wheel's _build.py holds no
build folder: installed, the module finds libKestlib64 beside its installation or through the
system loader (see kestran/_library.py). Only the wheel hooks are offered (no sdist, no
editable install).
"""
import base64
import hashlib
import os
import re
import sysconfig
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LASDEF_H = os.path.join(ROOT, "clientlib", "lasdef", "lasdef.h")
KXPROTOCOL_H = os.path.join(ROOT, "clientlib", "lasdef", "kxprotocol.h")
NAME = "kestran"
SUMMARY = "Python module for the kestran laser server (the client library through ctypes)"
# The modules the build generates; a copy of one in the source folder is never packed.
GENERATED = ("lasdef.py", "_protocol.py", "_build.py")
# A fixed time stamp for every file of the wheel, so that a build is repeatable.
STAMP = (1980, 1, 1, 0, 0, 0)


class BuildError(Exception):
    pass


def _read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise BuildError(
            "%s: %s (build the module from the kestran source tree: pip install ./python)"
            % (path, e.strerror)
        )


def project_version():
    """The project's version, as the top CMakeLists.txt declares it."""
    m = re.search(r"\bproject\(\s*kestran\b[^)]*\bVERSION\s+([0-9]+(?:\.[0-9]+)*)",
                  _read(os.path.join(ROOT, "CMakeLists.txt")))
    if not m:
        raise BuildError("no project version in CMakeLists.txt")
    return m.group(1)


def soversion(version):
    """The client library's SONAME version, by the rule of cmake/KestranDefaults.cmake."""
    rule = re.search(r"^\s*set\(KESTLIB_SOVERSION\s+([^)\s]+)\s*\)",
                     _read(os.path.join(ROOT, "cmake", "KestranDefaults.cmake")), re.M)
    if not rule or rule.group(1) != "${PROJECT_VERSION_MAJOR}":
        raise BuildError("the rule for KESTLIB_SOVERSION in cmake/KestranDefaults.cmake has "
                         "changed; make wheel_backend.py follow it")
    return version.split(".")[0]


def _build_module(version):
    """kestran/_build.py from its template, as the CMake build fills it for an installation."""
    values = {
        "PROJECT_VERSION": version,
        "KESTLIB_SOVERSION": soversion(version),
        "CMAKE_LIBRARY_ARCHITECTURE": sysconfig.get_config_var("MULTIARCH") or "",
        "KESTRAN_PY_BUILD_LIBRARY_DIR": "None",
    }
    text = _read(os.path.join(HERE, "kestran", "_build.py.in"))
    text = re.sub(r"@([A-Za-z0-9_]+)@",
                  lambda m: values[m.group(1)] if m.group(1) in values else m.group(0), text)
    left = re.findall(r"@[A-Za-z0-9_]+@", text)
    if left:
        raise BuildError("kestran/_build.py.in: no value for %s" % ", ".join(left))
    return text.encode()


def _generated(tmp):
    """lasdef.py and _protocol.py, generated from the headers into `tmp`."""
    import gen_lasdef  # beside this file (pyproject.toml's backend-path)
    import gen_protocol

    out_lasdef = os.path.join(tmp, "lasdef.py")
    out_protocol = os.path.join(tmp, "_protocol.py")
    for header in (LASDEF_H, KXPROTOCOL_H):
        _read(header)
    if gen_lasdef.main(["gen_lasdef.py", LASDEF_H, out_lasdef]) != 0:
        raise BuildError("gen_lasdef.py failed on %s" % LASDEF_H)
    if gen_protocol.main(["gen_protocol.py", LASDEF_H, KXPROTOCOL_H, out_protocol]) != 0:
        raise BuildError("gen_protocol.py failed on %s" % KXPROTOCOL_H)
    with open(out_lasdef, "rb") as a, open(out_protocol, "rb") as b:
        return {"lasdef.py": a.read(), "_protocol.py": b.read()}


def _package_files(version):
    """(path in the wheel, content) of every file of the package, sorted."""
    files = {}
    src = os.path.join(HERE, "kestran")
    for name in sorted(os.listdir(src)):
        if name.endswith(".py") and name not in GENERATED:
            with open(os.path.join(src, name), "rb") as f:
                files[name] = f.read()
    with tempfile.TemporaryDirectory(prefix="kestran-wheel-") as tmp:
        files.update(_generated(tmp))
    files["_build.py"] = _build_module(version)
    return [("%s/%s" % (NAME, n), files[n]) for n in sorted(files)]


def _dist_info(version):
    metadata = "\n".join([
        "Metadata-Version: 2.1",
        "Name: %s" % NAME,
        "Version: %s" % version,
        "Summary: %s" % SUMMARY,
        "",
        "The laser server kestran32 from Python: the shared records as ctypes structures, the",
        "names of lasdef.h, the protocol table, and a Client that registers, sends commands",
        "and waits for their final event. Needs the client library libKestlib64.so.0.",
        "",
    ])
    wheel = "\n".join([
        "Wheel-Version: 1.0",
        "Generator: kestran wheel_backend",
        "Root-Is-Purelib: true",
        "Tag: py3-none-any",
        "",
    ])
    return [("METADATA", metadata.encode()), ("WHEEL", wheel.encode()),
            ("top_level.txt", (NAME + "\n").encode())]


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def _write(zf, path, data):
    info = zipfile.ZipInfo(path, STAMP)
    info.external_attr = 0o644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    zf.writestr(info, data)


# --- the hooks pip calls ---
def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = project_version()
    dist_info = "%s-%s.dist-info" % (NAME, version)
    filename = "%s-%s-py3-none-any.whl" % (NAME, version)
    entries = _package_files(version)
    entries += [("%s/%s" % (dist_info, n), d) for n, d in _dist_info(version)]
    record_path = "%s/RECORD" % dist_info
    record = "\n".join([_record_line(p, d) for p, d in entries] + [record_path + ",,", ""])
    path = os.path.join(wheel_directory, filename)
    with zipfile.ZipFile(path, "w") as zf:
        for p, d in entries:
            _write(zf, p, d)
        _write(zf, record_path, record.encode())
    return filename
