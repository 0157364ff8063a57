// The laser shell: the published status records - laser flags and values, version, release
// and warm-up data, the dye-module status and version, and the SHG table copy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "server/app/lasshell.h"

namespace {

constexpr town nobody{0, 0, 0};

// Packs up to eight flags into a byte, first flag in bit 0; for example {true, false, true} gives
// 5. Because b is kept as a uint8_t, it becomes 0 after eight shifts, so any flag past the eighth
// is ignored.
uint8_t bits(std::initializer_list<bool> flags) {
    uint8_t v = 0;
    uint8_t b = 1;
    for (bool f : flags) {
        if (f) v |= b;
        b = static_cast<uint8_t>(b << 1);
    }
    return v;
}

// Copies text into a fixed field: at most size-1 characters and a terminating zero.
template <std::size_t N>
void copytext(char (&dst)[N], std::string_view src) {
    // The memset zero-fills every byte after the copied text, not only the terminator. For
    // example, with N = 10 and the 9-character "KX-S 100 ", n is 9 and dst[9] is 0.
    const std::size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, N - n);
}

template <std::size_t N, std::size_t M>
void copytext(char (&dst)[N], const std::array<char, M>& src) {
    // strnlen stops at the first zero or at M, so a source array with no terminator is read as all
    // M characters before truncation.
    copytext(dst, std::string_view(src.data(), strnlen(src.data(), M)));
}

// The word is a field of a packed record: read and written by value.
int32_t withbit(int32_t word, uint32_t mask, bool on) {
    // The work is done on the unsigned value so that a mask using bit 31 sets or clears the sign
    // bit as a plain bit.
    auto v = static_cast<uint32_t>(word);
    v = on ? (v | mask) : (v & ~mask);
    return static_cast<int32_t>(v);
}

// Type designations of the oldest firmware, chosen by bits 4-5 of the release byte.
constexpr const char* kOldTypes[4] = {"         ", "KX-S 100 ", "KX-D 200 ", "KX-D 200 "};

}  // namespace

// Nothing is written while fclosing is set, so the record keeps its last values. Otherwise
// LaserStatus is rebuilt from the laser state, and the call ends by rebuilding the second record
// through formstatus2.
void TLASSHELL::formstatus() {
    if (fclosing) return;
    const Laser::TLas& las = flaser;
    const Laser::TLasState& s = las.State();
    TKestranStatus& k = LaserStatus;
    k.FLAG1 = bits(
        {s.OnLine, s.MedCheck, s.NewFill, s.MedReady, s.LasReady, s.LasOn, s.Laswork, s.ExtTrigEN});
    // Only bits 6 and 7 belong here; the low six bits are the release flags that getrelease
    // writes, and they are kept as they stand.
    k.FLAG2 =
        static_cast<uint8_t>((k.FLAG2 & 0x3F) | (s.FlowMode ? 0x40 : 0) | (s.TestMode ? 0x80 : 0));
    // Bit 5 is always 0. Bit 7 is also written by getrelease, with the same AttenuationReleased
    // value.
    k.FLAG3 = bits({s.Inspection, s.StartFlowMode, s.ChangeScrubber, s.StartSparkGapAdjusting,
                    s.ShutterOpen, false, las.FlashMode(), las.AttenuationReleased()});
    k.FLAG4 = bits({s.TimeOut, s.MedFail, s.Fillfail, s.SKompFail, s.Heizfail, s.Heizcheck,
                    s.HVtoohigh, s.HVSupplyFail});
    k.FLAG5 = bits(
        {s.Checkerror, s.Open, s.Loop, s.Temp, s.MedLow, s.PemError, s.GasTempFail, s.CPUError});
    k.FLAG6 = bits({s.Rep, s.Quant, s.RegEn, s.ERegAkt, s.GPre, s.GHV, s.GVp, s.WatchMode});
    k.FLAG7 = bits({s.TempError, s.EEerror});
    // Only seven flags are given, so bit 7 of FLAG8 is always 0.
    k.FLAG8 = bits({KxLaser.Traffic().visible(), KxLaser.Traffic().Enabled(), KxLaser.TxEnable(),
                    fautosave, KxLaser.Kestanoffline(), fnocommandcheck, KxLaser.NoSysCommProt()});
    // The low nibble is GWMode and bits 4 to 7 are Ginert, GPre, GHV and GVp. For example, a
    // GWMode of 0x13 contributes only 3.
    k.FLAG9 = static_cast<uint8_t>(
        (s.GWMode & 0x0F) | bits({false, false, false, false, s.Ginert, s.GPre, s.GHV, s.GVp}));
    k.comport = static_cast<uint8_t>(KxLaser.Port());
    // Only the low byte of the set energy fits the byte field; for example, 0x1F4 becomes 0xF4.
    k.EnergySoll = static_cast<uint8_t>(s.EnergySoll & 0xFF);
    k.Frequency = s.Frequency;
    k.QUANTITY = s.quantity;
    k.Watchcounter = s.WatchCount;
    k.Counter = s.Counter;
    k.Energybyte = s.Energy;
    k.Energydirect = s.Energydirect;
    k.PressDig = s.PressDig;
    k.Pressure = static_cast<uint8_t>(s.Pressure & 0xFF);
    k.Pressreal = s.Pressurereal;
    k.HVvalue = s.HVvalue;
    k.HVvaluereal = s.HVvalueReal;
    k.SerialNumber = s.SerialNumber;
    k.CRC16 = s.CRC16;
    k.CRC16Ref = s.CRC16Ref;
    k.Temperature = s.Temperaturereal;
    k.debugbyte = s.Debugbyte;
    const TEnergyStatistics& st = las.EnergyStats();
    k.EnHistDeviation = st.EnHistDeviation();
    k.EnHistMean = st.EnHistMean();
    k.EnHistCount = st.EnHistCount();
    k.EnHistInterval = st.EnHistInterval();
    k.EnHistActCount = st.SDCount();
    k.ul_EnergyIndex = static_cast<uint32_t>(st.EnergyIndex());
    // With word energies, the laser supplies its corrected values and indices directly. Otherwise
    // the shell applies its own fenergycorrfactor; for example, with a factor of 1.1, an
    // Energyreal of 200 is published as 220. In that case NewFillCycles comes from the shell's
    // counter and both indices are 0.
    if (las.Caps().wordEnergies) {
        k.Energycorrfact = s.Energycorrfact;
        k.Energysollreal = s.EnergySollReal;
        k.Energyreal = s.Energyreal;
        k.Energydirectreal = s.Energydirectreal;
        k.NewFillCycles = s.NewFillCycles;
        k.ServiceIdx = s.ServiceIdx;
        k.GasTypeIdx = s.GasTypeIdx;
    } else {
        const auto f = static_cast<float>(fenergycorrfactor);
        k.Energycorrfact = f;
        k.Energysollreal = s.EnergySollReal * f;
        k.Energyreal = s.Energyreal * f;
        k.Energydirectreal = s.Energydirectreal * f;
        k.NewFillCycles = fnewfillcounter;
        k.ServiceIdx = 0;
        k.GasTypeIdx = 0;
    }
    // The get timer runs only while a medium check, test mode or flow-mode start is active.
    KxLaser.SetGetTimerEnable(s.MedCheck || s.TestMode || s.StartFlowMode);
    formstatus2();
}

// The second record: the laser's, with the line's offline bit and the boot-mode warning's.
void TLASSHELL::formstatus2() {
    TLaserStatus2& r = LaserStatus2;
    // The whole record is replaced on each call, so the two bits set below must be applied after
    // this copy every time.
    r = Laser::Status2Of(flaser.State());
    r.ul_StatusFlags1 = withbit(r.ul_StatusFlags1, maskN_Kestanoffline, KxLaser.Kestanoffline());
    r.ul_StatusFlags2 =
        withbit(r.ul_StatusFlags2, maskNS2_HideBootModeWarning, KxLaser.bHideBootmodeWarning);
    // When fstatus2 is set, it receives its own copy of the finished record.
    if (fstatus2) *fstatus2 = r;
}

// The version byte is stored on every call. For a laser whose caps mark the version as unknown,
// transmission is switched off, a message is shown and an error event is raised with the all-zero
// town.
void TLASSHELL::getversion() {
    const uint8_t v = flaser.Version();
    LaserStatus.Version = v;
    if (flaser.Caps().knownVersion) return;
    txenable(false);
    message("This Lasertype is not supported", "Error");
    event(event_error_nosupport, 0, nobody);
}

void TLASSHELL::getrelease() {
    const Laser::TLas& las = flaser;
    const Laser::TLasState& s = las.State();
    TKestranStatus& k = LaserStatus;
    k.Version = s.Version;
    k.releasebyte = s.Releasebyte;
    k.lastype1 = s.Type1;
    k.lastype2 = s.Type2;
    copytext(k.Release, s.Release);
    if (las.Caps().energyClassInType)
        copytext(k.LaserType, s.Typetxt);
    else
        copytext(k.LaserType, kOldTypes[(s.Releasebyte >> 4) & 3]);
    copytext(k.GasType, s.Gastxt);
    // FLAG2 keeps bits 6 and 7, which formstatus writes, and takes the six release flags in bits 0
    // to 5. FLAG3 keeps bits 0 to 6 and sets only bit 7.
    k.FLAG2 =
        static_cast<uint8_t>((k.FLAG2 & 0xC0) | bits({s.EnergyRel, s.HVRel, s.ControlRel,
                                                      s.NewFillRel, s.SparkGapRel, s.ShutterRel}));
    k.FLAG3 = static_cast<uint8_t>((k.FLAG3 & 0x7F) | (las.AttenuationReleased() ? 0x80 : 0));
    // frangem and frangep are 0.5 and 1.5 for lasers with byte energies, and 0.25 and 3.0 for
    // lasers with word energies.
    if (!las.Caps().wordEnergies) {
        frangem = 0.5f;
        frangep = 1.5f;
    } else {
        frangem = 0.25f;
        frangep = 3.0f;
    }
}

void TLASSHELL::getwutime() {
    const Laser::TLasState& s = flaser.State();
    // Ties to even; a time byte beyond 121 (never sent by a working laser) counts as done.
    const double t = std::nearbyint((121.0 - s.Time) / 1.2);
    // The clamp keeps the result within the byte, so the cast cannot wrap.
    LaserStatus.Time = static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
    LaserStatus.ui_RemainTime = s.RemainTime;
}

void TLASSHELL::GetDyxStatus() {
    const Dyx::TDyx& dyx = fdye;
    const Dyx::TDyxState& d = dyx.State();
    TDyxStatus& x = DyxStatus;
    // One bit is set if the service is being polled, and one for each of the four tables the dye
    // object reports as filled.
    x.ul_DyxWinStatus = (dyx.PollService() ? mask_DyxWin_GetService : 0) |
                        (dyx.Filled(Dyx::tShg) ? mask_DyxWin_SHGArrayLoaded : 0) |
                        (dyx.Filled(Dyx::tDyeNames) ? mask_DyxWin_DyeNameArrayLoaded : 0) |
                        (dyx.Filled(Dyx::tDyeProps) ? mask_DyxWin_DyePropertiesArrayLoaded : 0) |
                        (dyx.Filled(Dyx::tEnKorr) ? mask_DyxWin_EnergyKorrArrayLoaded : 0);
    x.uc_DyxMode = d.uc_DyxMode;
    x.uc_DyeIdx = d.uc_DyeIdx;
    x.ul_StatusFlags = d.ul_StatusFlags;
    x.ul_ErrorFlags = d.ul_ErrorFlags;
    x.ul_WarningFlags = d.ul_WarningFlags;
    x.f_EnergieAvg = d.f_EnergieAvg;
    x.f_EnergieAct = d.f_EnergieAct;
    x.f_SetWaveLength = d.f_SetWaveLength;
    x.f_KIVGridConstant = d.f_KIVGridConstant;
    x.f_KIVWaveToPosFactor = d.f_KIVWaveToPosFactor;
    x.f_KIVWaveOffset = d.f_KIVWaveOffset;
    x.f_EnergyKorrFact = d.f_EnergyKorrFact;
    // These 16-bit fields keep only the low part of the counters; the full 32-bit values are
    // copied again below.
    x.ui_KIV_IGR_Counter = static_cast<int16_t>(d.ul_KIV_IGR_Counter);
    x.ui_KIV_PosSet = static_cast<int16_t>(d.ul_KIV_PosSet);
    x.ui_SHG_IGR_Counter = d.ui_SHG_IGR_Counter;
    x.ui_SHG_PosSet = d.ui_SHG_PosSet;
    x.f_KIVGridKorFactor = d.f_KIVGridKorFactor;
    x.ul_KIV_IGR_Counter = d.ul_KIV_IGR_Counter;
    x.ul_KIV_PosSet = d.ul_KIV_PosSet;
    x.uc_TRIGGER_Mode = d.uc_TRIGGER_Mode;
    x.ui_TRIGGER_Frequency = d.ui_TRIGGER_Frequency;
    x.ul_TRIGGER_Counts = d.ul_TRIGGER_Counts;
    x.ul_TRIGGER_ActCounter = d.ul_TRIGGER_ActCounter;
    // The list is cleared first, so when only a requested dye index is known, it sits in entry 0
    // and the other entries read as 0. Otherwise five bytes of the dye's list are copied.
    std::memset(x.auc_DyeRequestList, 0, sizeof x.auc_DyeRequestList);
    if (fdye.Caps().requestedDye)
        x.auc_DyeRequestList[0] = d.uc_RequestedDyeIdx;
    else
        std::memcpy(x.auc_DyeRequestList, d.auc_DyeRequestList.data(), 5);
    // The tables; each dye entry is the 43-byte record of the status block (name of 32,
    // then its data).
    const Dyx::TDyxTables& t = dyx.Tables();
    // (The record is packed: copied as bytes.)
    static_assert(sizeof x.DYX_SHG_DataArray == sizeof t.DYX_SHG_DataArray);
    static_assert(sizeof x.ax_DyeArray == sizeof t.ax_DyeArray);
    static_assert(sizeof x.ax_EnKorrArray == sizeof t.EnergyKorrArray);
    // The static_asserts above make each byte copy fill exactly the destination table.
    std::memcpy(x.DYX_SHG_DataArray, t.DYX_SHG_DataArray.data(), sizeof x.DYX_SHG_DataArray);
    std::memcpy(x.ax_DyeArray, t.ax_DyeArray.data(), sizeof x.ax_DyeArray);
    std::memcpy(x.ax_EnKorrArray, t.EnergyKorrArray.data(), sizeof x.ax_EnKorrArray);
    x.uc_RegMotIdx = d.uc_RegMotIdx;
    x.uc_RegMasterState = d.uc_RegMasterState;
    x.uc_RegMode = d.uc_RegMode;
    x.uc_RegStatus = d.uc_RegStatus;
    x.l_RegIGR_Counter = d.l_RegIGR_Counter;
    x.l_RegPosSet = d.l_RegPosSet;
    x.l_RegThetaSet = d.l_RegThetaSet;
    x.f_RegOmegaAct = d.f_RegOmegaAct;
    x.f_RegOmegaMove = d.f_RegOmegaMove;
    x.f_RegKRegP = d.f_RegKRegP;
    x.f_RegKRegI = d.f_RegKRegI;
    x.f_RegKRegD = d.f_RegKRegD;
    x.f_RegRegP = d.f_RegRegP;
    x.f_RegRegI = d.f_RegRegI;
    x.f_RegI = d.f_RegI;
    x.f_RegU = d.f_RegU;
    x.ui_RegPwmOut = d.ui_RegPwmOut;
    x.ui_Test1 = d.ui_Test[0];
    x.ui_Test2 = d.ui_Test[1];
    x.ui_Test3 = d.ui_Test[2];
    x.ui_Test4 = d.ui_Test[3];
    x.ui_Test5 = d.ui_Test[4];
    x.ui_Test6 = d.ui_Test[5];
    // The version fields are refreshed on each status call.
    GetDyxVersion();
}

void TLASSHELL::GetDyxVersion() {
    const Dyx::TDyxState& d = fdye.State();
    DyxStatus.uc_wVersion = d.uc_wVersion;
    DyxStatus.uc_wSubVersion = d.uc_wSubVersion;
    DyxStatus.ul_Configuration = d.ul_Configuration;
    copytext(DyxStatus.auc_VersionsString, d.auc_VersionsString);
    copytext(DyxStatus.auc_SerialNoString, d.auc_SerialNumberString);
}

// The static_assert guarantees the raw data array fits in the receive buffer; any bytes beyond its
// size keep their earlier contents.
void TLASSHELL::GetDyxData() {
    const TDyxDataArray& a = fdye.DataArray();
    static_assert(sizeof a <= sizeof DyxStatus.auc_ReceiveBuffer);
    std::memcpy(DyxStatus.auc_ReceiveBuffer, &a, sizeof a);
}

void TLASSHELL::CopySHGArray(uint16_t s, uint16_t n) {
    auto* words = reinterpret_cast<unsigned char*>(DyxStatus.auc_ReceiveBuffer);
    // Each word is stored low byte first, at byte offset 2 * i.
    auto put = [&](std::size_t i, uint16_t v) {
        words[2 * i] = static_cast<unsigned char>(v & 0xFF);
        words[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    };
    // 140 bytes hold the two header words and at most 68 values.
    n = std::min<uint16_t>(n, wMaxSHGArrayBlockSize);
    put(0, s);
    put(1, n);
    // Word i + 1 holds the value for wavelength s + i - 1, so word 2 is the start wavelength.
    for (uint16_t i = 1; i <= n; ++i) {
        const int wave = s + i - 1;
        // Past 810 nm, the loop stops and rewrites the count to the number of values actually
        // stored. For example, with s = 800 and n = 20, wavelengths 800 to 810 are stored and the
        // count becomes 11.
        if (wave > 810) {
            put(1, static_cast<uint16_t>(i - 1));
            break;
        }
        // The dye object's table, entry k for wavelength 399 + k (400..810 nm).
        put(i + 1, fdye.Tables().DYX_SHG_DataArray[static_cast<std::size_t>(wave - 400)]);
    }
}
