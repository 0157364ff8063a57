"""The shared records of lasdef.h as ctypes structures (packed, little-endian as in C).

Written from the header field by field; the package's tests compare every field's offset
and size with what the C compiler makes of the header.
"""
import ctypes

u8, i8 = ctypes.c_uint8, ctypes.c_int8
u16, i16 = ctypes.c_uint16, ctypes.c_int16
u32, i32 = ctypes.c_uint32, ctypes.c_int32
f32, f64 = ctypes.c_float, ctypes.c_double
char = ctypes.c_char


class _Packed(ctypes.LittleEndianStructure):
    _pack_ = 1

    def __repr__(self):
        shown = []
        for name, _ in self._fields_[:6]:
            v = getattr(self, name)
            shown.append("%s=%r" % (name, v if isinstance(v, (int, float, bytes)) else "..."))
        more = ", ..." if len(self._fields_) > 6 else ""
        return "%s(%s%s)" % (type(self).__name__, ", ".join(shown), more)


class _Bytes4(ctypes.LittleEndianStructure):
    _pack_ = 1
    _fields_ = [("B1", u8), ("B2", u8), ("B3", u8), ("B4", u8)]


class _Words(ctypes.LittleEndianStructure):
    _pack_ = 1
    _fields_ = [("w1", u16), ("w2", u16)]


class _SWords(ctypes.LittleEndianStructure):
    _pack_ = 1
    _fields_ = [("i1", i16), ("i2", i16)]


class tparam(ctypes.Union):
    """4-byte command parameter: bytes B1..B4, words w1/w2, i1/i2, float r1 or int l1."""

    _pack_ = 1
    _anonymous_ = ("_b", "_w", "_i")
    _fields_ = [("_b", _Bytes4), ("_w", _Words), ("_i", _SWords), ("r1", f32), ("l1", i32)]


class tcommand(_Packed):
    _fields_ = [("commandID", u16), ("param", tparam)]


class TCommandMsg(_Packed):
    _fields_ = [("ApId", i32), ("commandnr", u16), ("command", tcommand)]


class tVersion(_Packed):
    _fields_ = [
        ("VersionStr", char * 33),
        ("dummy", u8 * 12),
        ("NewVersion", f32),
        ("OldVersion", char),
    ]


class TKestranStatus(_Packed):
    """Laser status published by the server; flag bytes are tested with the mask_... values."""

    _fields_ = [
        ("FLAG1", u8),
        ("FLAG2", u8),
        ("FLAG3", u8),
        ("FLAG4", u8),
        ("FLAG5", u8),
        ("FLAG6", u8),
        ("FLAG7", u8),
        ("FLAG8", u8),
        ("Frequency", u16),
        ("QUANTITY", u16),
        ("Counter", i32),
        ("Watchcounter", u16),
        ("Pressure", u8),
        ("PressDig", u8),
        ("Pressreal", f32),
        ("HVvalue", u8),
        ("HVvaluereal", f32),
        ("Energybyte", u8),
        ("Energyreal", f32),
        ("EnergySoll", u8),
        ("Energysollreal", f32),
        ("FLAG9", u8),
        ("Energydirect", u8),
        ("Energycorrfact", f32),
        ("CRC16", u16),
        ("Temperature", f32),
        ("Energydirectreal", f32),
        ("NewFillCycles", u16),
        ("GasTypeIdx", u8),
        ("ServiceIdx", u8),
        ("EnHistDeviation", f32),
        ("EnHistMean", f32),
        ("EnHistCount", i32),
        ("EnHistInterval", i32),
        ("EnHistActCount", i32),
        ("ui_RemainTime", u16),
        ("ul_EnergyIndex", u32),
        ("paf_EnergyArray", u32),
        ("paf_TimeLine", u32),
        ("paf_EnHistArray", u32),
        ("paf_EEBuffer", u32),
        ("internal1", u8 * 2),
        ("SerialNumber", i32),
        ("sernocontrol", u8),
        ("debugbyte", u8),
        ("CRC16Ref", u16),
        ("comport", u8),
        ("Time", u8),
        ("Version", u8),
        ("releasebyte", u8),
        ("lastype1", u8),
        ("lastype2", u8),
        ("Release", char * 9),
        ("LaserType", char * 10),
        ("GasType", char * 9),
    ]


class TLaserStatus2(_Packed):
    """Laser status written in place by the server as replies arrive; tested with maskN_..."""

    _fields_ = [
        ("O_uc_AttenuatorStatus", u8),
        ("O_uc_dummy1", u8),
        ("O_ui_AttenuatorSetPos", u16),
        ("O_ui_AttenuatorActPos", u16),
        ("O_f_AttenuatorRatio", f32),
        ("fVersion", f32),
        ("ac_VerText", char * 10),
        ("ul_SerialNumber", i32),
        ("ui_PEM_SerialNumber", u16),
        ("ul_StatusFlags1", i32),
        ("ul_StatusFlags2", i32),
        ("ul_ErrorFlags1", i32),
        ("ul_ErrorFlags2", i32),
        ("uc_LaserType1", u8),
        ("uc_LaserType2", u8),
        ("uc_ProzMode", u8),
        ("uc_reserved1", u8),
        ("dummy1", u8 * 6),
        ("ui_Frequency", u16),
        ("ui_Quantity", u16),
        ("ui_Burstcounter", u16),
        ("ul_PulseCounter", i32),
        ("dummy2", u8 * 8),
        ("f_Energyreal", f32),
        ("f_Energydirectreal", f32),
        ("uc_HVperCent", u8),
        ("dummy3", u8 * 9),
        ("f_LaserVoltage", f32),
        ("f_Temperature1", f32),
        ("f_Temperature2", f32),
        ("dummy4", u8 * 8),
        ("ui_AttenuatorSetPos", u16),
        ("ui_AttenuatorActPos", u16),
        ("f_AttenuatorRatio", f32),
        ("uc_AttenuatorStatus", u8),
        ("dummy5", u8 * 9),
        ("ac_LasTypeText", char * 34),
        ("ui_LoggerEvents", u16),
        ("ui_ActLogReadingCount", u16),
        ("ui_ActYear", u8),
        ("ui_ActMon", u8),
        ("ui_ActDay", u8),
        ("uc_ActHour", u8),
        ("uc_ActMin", u8),
        ("uc_ActSec", u8),
        ("uc_reserved2", u8),
    ]


class tx_DyeDescData(_Packed):
    _fields_ = [
        ("uc_Used", u8),
        ("ui_StartWave", u16),
        ("ui_EndWave", u16),
        ("ui_PeakWave", u16),
        ("ui_SHGStartWave", u16),
        ("ui_SHGEndWave", u16),
    ]


class tx_DyeDescription(_Packed):
    _fields_ = [("Designator", char * 32), ("Data", tx_DyeDescData)]


def _ints(prefix, first, last):
    return [("%s%d" % (prefix, i), i32) for i in range(first, last + 1)]


class TDyxStatus(_Packed):
    """Dye-module status published by the server."""

    _fields_ = (
        [
            ("ul_DyxWinStatus", i32),
            ("uc_DyxMode", u8),
            ("uc_DyeIdx", u8),
            ("ul_StatusFlags", i32),
            ("ul_ErrorFlags", i32),
            ("ul_WarningFlags", i32),
            ("f_EnergieAvg", f32),
            ("f_EnergieAct", f32),
            ("f_SetWaveLength", f32),
            ("f_KIVGridConstant", f32),
            ("f_KIVWaveToPosFactor", f32),
            ("f_KIVWaveOffset", f32),
            ("f_EnergyKorrFact", f32),
            ("ui_KIV_IGR_Counter", i16),
            ("ui_KIV_PosSet", i16),
            ("ui_SHG_IGR_Counter", i16),
            ("ui_SHG_PosSet", i16),
            ("f_KIVGridKorFactor", f32),
            ("lres1", i32),
            ("ul_KIV_IGR_Counter", i32),
            ("ul_KIV_PosSet", i32),
        ]
        + _ints("lres", 4, 8)
        + [("auc_DyeRequestList", u8 * 5), ("chres1", u8)]
        + _ints("lres", 9, 13)
        + [
            ("uc_TRIGGER_Mode", u8),
            ("chres2", u8),
            ("ui_TRIGGER_Frequency", u16),
            ("ul_TRIGGER_Counts", i32),
            ("ul_TRIGGER_ActCounter", i32),
        ]
        + _ints("lres", 14, 21)
        + [
            ("uc_wVersion", u8),
            ("uc_wSubVersion", u8),
            ("ul_Configuration", i32),
            ("auc_VersionsString", char * 33),
            ("auc_ReceiveBuffer", char * 140),
            ("DYX_SHG_DataArray", u16 * 411),
            ("ax_DyeArray", tx_DyeDescription * 50),
            ("ax_EnKorrArray", f32 * 53),
            ("auc_SerialNoString", char * 33),
            ("Reserve", u8 * 867),
            ("uc_RegMotIdx", u8),
            ("uc_RegMasterState", u8),
            ("uc_RegMode", u8),
            ("uc_RegStatus", u8),
            ("l_RegIGR_Counter", i32),
            ("l_RegPosSet", i32),
            ("l_RegThetaSet", i32),
            ("f_RegOmegaAct", f32),
            ("f_RegOmegaMove", f32),
            ("f_RegKRegP", f32),
            ("f_RegKRegI", f32),
            ("f_RegKRegD", f32),
            ("f_RegRegP", f32),
            ("f_RegRegI", f32),
            ("f_RegI", f32),
            ("f_RegU", f32),
            ("ui_RegPwmOut", u16),
        ]
        + [("ui_Test%d" % i, u16) for i in range(1, 7)]
    )


class tPemDataRec(_Packed):
    _fields_ = [("AllCount", u8), ("Count", u8), ("Data", u16 * 101)]


class tPointerArray(ctypes.Structure):
    """Addresses of the shared areas in this process (private status copy only)."""

    _pack_ = 1
    _fields_ = [
        ("paf_LaserStatus2", ctypes.POINTER(TLaserStatus2)),
        ("paf_InfoArray", ctypes.POINTER(tPemDataRec)),
        ("paf_EnergyArray", ctypes.POINTER(f32)),
        ("paf_TimeLine", ctypes.POINTER(f64)),
        ("paf_EEBufferold", ctypes.POINTER(u8)),
        ("paf_EnHistArray", ctypes.POINTER(i32)),
        ("pdummy1", ctypes.c_void_p),
        ("pdummy2", ctypes.c_void_p),
        ("pdummy3", ctypes.c_void_p),
        ("pdummy4", ctypes.c_void_p),
        ("paf_LogData", ctypes.c_void_p),
        ("paf_EEBuffer", ctypes.POINTER(u8)),
    ]


class tstatusrec(_Packed):
    """Status record: the published part (size through DYX) plus two in-place areas."""

    _fields_ = [
        ("size", u16),
        ("initstat", u8),
        ("queuefill", u8),
        ("anzapp64", u16),
        ("anzapp32", u16),
        ("anzdock64", u16),
        ("anzdock32", u16),
        ("dll64ver", char * 50),
        ("dll32ver", char * 50),
        ("kestranver", tVersion),
        ("kestran", TKestranStatus),
        ("DYX", TDyxStatus),
        ("InfoArray", u8 * 1024),
        ("PointerArray", u8 * 1024),
    ]

    @property
    def pointers(self):
        """The PointerArray area seen as a tPointerArray."""
        return tPointerArray.from_buffer(self.PointerArray)


# The records whose layout the tests compare with the C header, with their nested records.
RECORDS = (
    tparam,
    tcommand,
    TCommandMsg,
    tVersion,
    TKestranStatus,
    TLaserStatus2,
    tx_DyeDescData,
    tx_DyeDescription,
    TDyxStatus,
    tPemDataRec,
    tPointerArray,
    tstatusrec,
)
