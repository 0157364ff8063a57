"""Finding and binding the client library libKestlib64 for this process.

Looked for, in order: the library of the same installation as this module (the module in
<prefix>/lib/python3/dist-packages/kestran, the library in <prefix>/lib/<multiarch> or
<prefix>/lib), the build folder this module was made in (build tree only), then the system
loader's usual search by the library's SONAME (LD_LIBRARY_PATH, then the system's library
folders: so a module installed into a virtual environment finds the library the package
kestran installed, or the one of a build when LD_LIBRARY_PATH names its folder). Never the
current folder.
"""
import ctypes
import os

from . import _build
from .records import TCommandMsg, tstatusrec

SONAME = "libKestlib64.so.%s" % _build.SOVERSION


def candidates():
    here = os.path.dirname(os.path.realpath(__file__))
    prefix_lib = os.path.normpath(os.path.join(here, "..", "..", ".."))  # <prefix>/lib
    dirs = []
    if os.path.basename(prefix_lib) == "lib":
        if _build.MULTIARCH:
            dirs.append(os.path.join(prefix_lib, _build.MULTIARCH))
        dirs.append(prefix_lib)
    if _build.BUILD_LIBRARY_DIR:
        dirs.append(_build.BUILD_LIBRARY_DIR)
    return [os.path.join(d, SONAME) for d in dirs if os.path.isabs(d)]


def load(path=None):
    """The library with its functions typed; `path` forces one file."""
    if path is None:
        path = next((p for p in candidates() if os.path.exists(p)), SONAME)
    lib = ctypes.CDLL(path)
    handle = ctypes.c_size_t  # window handles are passed at the pointer width
    signatures = {
        "registerapplication": (ctypes.c_uint16, [handle]),
        "RegisterDyxApplication": (ctypes.c_uint16, [handle]),
        "releasedll": (ctypes.c_uint16, [handle]),
        "putcommand": (ctypes.c_uint16, [ctypes.POINTER(TCommandMsg)]),
        "putcommandblock": (ctypes.c_uint16, [ctypes.POINTER(TCommandMsg), ctypes.c_void_p]),
        "getstatuspointer": (ctypes.POINTER(tstatusrec), []),
        "getmessagenumber": (ctypes.c_uint32, []),
        "openmessageport": (ctypes.c_int, [ctypes.POINTER(ctypes.c_uint32)]),
        "readmessage": (
            ctypes.c_int,
            [ctypes.c_int] + [ctypes.POINTER(ctypes.c_uint32)] * 3,
        ),
        "closemessageport": (None, [ctypes.c_int]),
    }
    for name, (restype, argtypes) in signatures.items():
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = argtypes
    return lib
