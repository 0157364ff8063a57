"""The protocol table (kxprotocol.h, read at build time into kestran._protocol) and its rules:
which command a name or number means, whether a value fits a command's field, how the value
fills the 4-byte parameter, what an event says of a command, and the words of the active
faults, interlocks and warnings. The rules are those of the C header; a test holds them
against it."""
import collections
import math
import struct

from . import _protocol as t

Command = collections.namedtuple(
    "Command", "name code layout lo hi run admission device effect answer flags"
)
Command.__doc__ = """One command of the protocol table: its name and code, its parameter layout
(kxp_...) with the low and high end of each field, how the server runs it, what admits it,
where it goes, what it does to the laser (kxe_...), which events end it and its flags."""

EventRow = collections.namedtuple("EventRow", "name code delivery ends flags meaning")
Condition = collections.namedtuple("Condition", "word mask kind text")

COMMANDS = [Command(r[0], r[1], r[2], r[3], r[4], *r[5:]) for r in t.COMMANDS]
_BY_CODE = {c.code: c for c in COMMANDS}
_BY_NAME = {c.name: c for c in COMMANDS}
for _alias, _code in t.ALIASES:
    _BY_NAME[_alias] = _BY_CODE[_code]
_ANSWERS = {a[0]: a for a in t.ANSWERS}
EVENTS = {r[1]: EventRow(*r) for r in t.EVENTS}
CONDITIONS = [Condition(*r) for r in t.CONDITIONS]
# The client library's results other than 0, with their meaning.
RESULTS = {code: meaning for _, code, meaning in t.RESULTS}

_PREFIXES = ("kxcom_", "DyxCom_", "ZrlCom_")
# The fields of each layout, in order.
FIELDS = {
    t.kxp_none: (),
    t.kxp_B1: ("B1",),
    t.kxp_w1: ("w1",),
    t.kxp_i1: ("i1",),
    t.kxp_l1: ("l1",),
    t.kxp_r1: ("r1",),
    t.kxp_B1B2: ("B1", "B2"),
    t.kxp_w1w2: ("w1", "w2"),
    t.kxp_B1B2w2: ("B1", "B2", "w2"),
    t.kxp_w1B4: ("w1", "B4"),
    t.kxp_B2w2: ("B2", "w2"),
    t.kxp_block: (),
}
_I32_MAX = 2147483647
_F32_MAX = 3.4028234663852886e38

# The outcome of a command as an event tells it.
PENDING, OK, REFUSED, UNKNOWN, SERVER_GONE = (
    t.kxo_pending,
    t.kxo_ok,
    t.kxo_refused,
    t.kxo_unknown,
    t.kxo_server_gone,
)


def find_command(command):
    """The table's row of a command given by code or by name (with or without its kxcom_/
    DyxCom_/ZrlCom_ prefix, any case, also its second names); None for a code without a row.
    Raises ValueError for an unknown name or a code outside 16 bits."""
    if isinstance(command, bool) or not isinstance(command, (int, str)):
        raise TypeError("a command is a name or a code, not %r" % (command,))
    if isinstance(command, int):
        if not 0 < command <= 0xFFFF:
            raise ValueError("command code out of range: %d" % command)
        return _BY_CODE.get(command)
    wanted = command.lower()
    for name, row in _BY_NAME.items():
        low = name.lower()
        if low == wanted or any(low == p.lower() + wanted for p in _PREFIXES):
            return row
    raise ValueError("unknown command: %s" % command)


def _float32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def value_fits(row, field, v):
    """Whether a value fits field `field` (0..2) of a command: a number inside its range, and
    a whole number unless the field is real."""
    if not 0 <= field < len(FIELDS[row.layout]):
        return False
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        return False
    if isinstance(v, float) and not math.isfinite(v):
        return False
    if row.layout == t.kxp_r1:
        if not -_F32_MAX <= v <= _F32_MAX:
            return False
        f = _float32(v)  # compared as the 32-bit float that carries it
        return _float32(row.lo[field]) <= f <= _float32(row.hi[field])
    return row.lo[field] <= v <= row.hi[field] and v == int(v)


def range_text(row, field):
    """The field's name and range, with its role where the command has several fields, e.g.
    "B1 0..100" or "B1 0..255 EEPROM address"."""

    def num(x):
        return ("%d" % x) if x == int(x) else ("%.10g" % x)

    role = t.ROLES.get(row.code, ("", "", ""))[field]
    text = "%s %s..%s" % (FIELDS[row.layout][field], num(row.lo[field]), num(row.hi[field]))
    return text + (" " + role if role else "")


def values_text(row):
    """Every field of a command with its range, e.g. "B1 2..3, B2 0..15"."""
    return ", ".join(range_text(row, i) for i in range(len(FIELDS[row.layout])))


def check_values(row, values):
    """Checks the values of a command's fields (a number, or a sequence of numbers for the
    layouts with several fields) and returns them as a tuple; raises ValueError naming the
    range of the field that does not fit."""
    fields = FIELDS[row.layout]
    if values is None:
        values = ()
    elif isinstance(values, (int, float, str, bytes)):
        values = (values,)  # one value (a text or a truth value never fits: see value_fits)
    else:
        values = tuple(values)
    if len(values) != len(fields):
        if not fields:
            raise ValueError("%s takes no value" % row.name)
        raise ValueError("%s takes %d value(s): %s" % (row.name, len(fields), values_text(row)))
    for i, v in enumerate(values):
        if not value_fits(row, i, v):
            where = " (field %d)" % (i + 1) if len(fields) > 1 else ""
            raise ValueError(
                "%s: value %r%s is outside the range %s" % (row.name, v, where, range_text(row, i))
            )
    return values


def set_fields(row, param, values):
    """Writes checked values into a tparam (a ctypes union) by the command's layout."""
    for name, v in zip(FIELDS[row.layout], values):
        if name == "l1" and v > _I32_MAX:
            v = v - (1 << 32)  # a 32-bit field whose range goes above the signed limit
        setattr(param, name, float(v) if name == "r1" else int(v))
    return param


def outcome(row, event, datum):
    """What one event that concerns a command says of it: OK, REFUSED, UNKNOWN (the laser
    did not answer in time; the command may have been carried out), SERVER_GONE or PENDING.
    `row` may be None for a code that names no command: any answer event then ends it."""
    if row is not None:
        _, events, datums = _ANSWERS[row.answer]
        for ev, d in zip(events, datums):
            if ev and ev == event and (d == -1 or d == datum):
                return OK
    e = EVENTS.get(event)
    if e is None:
        return PENDING
    if e.ends == t.kxend_answer:
        return OK if row is None else PENDING
    return {t.kxend_refused: REFUSED, t.kxend_unknown: UNKNOWN, t.kxend_server_gone: SERVER_GONE}.get(
        e.ends, PENDING
    )


def event_concerns(event, msgnr, command, nr, code):
    """Whether an event concerns the outstanding command with number `nr` and code `code`,
    from the event's owner record (msgnr, command)."""
    e = EVENTS.get(event)
    if e is not None and (e.flags & t.kxev_owner_data or e.ends == t.kxend_server_gone):
        return True
    return msgnr == nr and command == code


def active_conditions(kestran, laser2=None):
    """The active faults, interlocks and warnings as (kind, text) pairs, each text once, in
    the table's order: kind is kxc_fault, kxc_interlock or kxc_warning."""
    words = {
        t.kxw_FLAG3: kestran.FLAG3,
        t.kxw_FLAG4: kestran.FLAG4,
        t.kxw_FLAG5: kestran.FLAG5,
        t.kxw_FLAG7: kestran.FLAG7,
        t.kxw_ErrorFlags1: (laser2.ul_ErrorFlags1 & 0xFFFFFFFF) if laser2 is not None else 0,
    }
    out, seen = [], set()
    for c in CONDITIONS:
        if words[c.word] & c.mask and c.text not in seen:
            seen.add(c.text)
            out.append((c.kind, c.text))
    return out
