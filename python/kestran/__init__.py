"""Python interface to the kestran laser server, through its client library (ctypes).

    import kestran
    with kestran.Client() as laser:
        laser.wait_online()
        laser.send("LASER_ON")
        print(laser.kestran.Energyreal)

kestran.lasdef holds every command, event, mask and result name of lasdef.h, and
kestran.protocol the protocol table of kxprotocol.h with its rules (both generated from the
headers when the package is built); kestran.records the shared records as ctypes structures.
"""
from . import lasdef, protocol, records
from .client import (
    Client,
    CommandRefused,
    Event,
    KestranError,
    OutcomeUnknown,
    command_code,
    event_name,
)
from .records import TDyxStatus, TKestranStatus, TLaserStatus2, tparam, tstatusrec

from ._build import VERSION as __version__

__all__ = [
    "Client",
    "CommandRefused",
    "Event",
    "KestranError",
    "OutcomeUnknown",
    "TDyxStatus",
    "TKestranStatus",
    "TLaserStatus2",
    "command_code",
    "event_name",
    "lasdef",
    "protocol",
    "records",
    "tparam",
    "tstatusrec",
]
