// TLas reception: the receive ring, validation of the reply framings, dispatch by reply type,
// error accounting, and the decoders of the cyclic status replies (type U).
#include <algorithm>

#include "server/laser/conversions.h"
#include "server/laser/las.h"
#include "server/wire/fields.h"

namespace Laser {

namespace {

constexpr bool bit(std::uint32_t v, int n) {
    return (v >> n & 1u) != 0;
}

}  // namespace

// ---- ring and evaluation ----

std::size_t TLas::TransferToRxBuffer(std::span<char> dest, std::string_view source) {
    for (const char ch : source) {
        if (FRxInCount >= dMaxRxUnread) break;  // ring full: the rest of the chunk is dropped
        RxBuffer[FRxInIdx] = ch;
        if (++FRxInIdx >= dMaxRxBuffer) FRxInIdx = 0;
        ++FRxInCount;
    }
    std::size_t idx = FRxOutIdx;
    std::size_t n = 0;
    const std::size_t limit = std::min(FRxInCount, dest.size());
    while (n < limit) {
        const char c = RxBuffer[idx];
        dest[n++] = c;
        if (++idx >= dMaxRxBuffer) idx = 0;
        if (c == wcr) {
            FRxOutIdx = idx;
            FRxInCount -= n;
            return n;
        }
    }
    // A full ring without a line end can never yield a line: drop its content so that
    // reception recovers with the next line.
    if (FRxInCount >= dMaxRxUnread) {
        FRxOutIdx = FRxInIdx;
        FRxInCount = 0;
    }
    return 0;
}

bool TLas::EvaluateReply(std::string_view bytes) {
    FErrorKind = 0;
    const std::size_t n = TransferToRxBuffer(RxLine, bytes);
    const std::string_view line(RxLine.data(), n);
    bool faulty = false;
    if (n == 0) {
        faulty = true;  // no complete line yet
    } else {
        const char c0 = line[0];
        if (c0 != cACK && c0 != wcr && c0 != wsd2) faulty = true;
        if (n >= 3 && line[0] == cESC && line[1] == cESC) FErrorKind = line[2];
        if (c0 == cACK)
            faulty = evaluateshort(line) || faulty;
        else if (c0 == wsd2)
            faulty = evaluatedata(line) || faulty;
    }
    schedulefollowups();
    countreply(faulty);
    if (faulty && FErrorKind == wComLasErrorParameter) FRxErrorCount = 3;
    return faulty;
}

bool TLas::evaluateshort(std::string_view line) {
    if (line.size() > 2 && line[1] == '~' && static_cast<std::uint8_t>(line[2]) > 0xF0) {
        SetFlashmode(line);
        return false;
    }
    const int sel = Wire::hexbyte(line, 1);
    const int data = Wire::hexbyte(line, 3);
    const int check = Wire::hexbyte(line, 5);
    if (sel < 0 || data < 0 || check < 0) return true;
    if (check != ((6 + sel + data) & 0xFF)) return true;
    if (sel == 0x0D) return false;
    if (sel == 0x7E) return getver(line, static_cast<std::uint8_t>(data));
    if (sel >= 240) {
        SetFlashmode(line);
        return false;
    }
    if (sel == 0x55 && !C.wordEnergies) {
        S.Pemakt = static_cast<std::uint8_t>(data);
        return false;
    }
    if (sel == Fdebugadr) {
        S.Debugbyte = static_cast<std::uint8_t>(data);
        return false;
    }
    return true;
}

bool TLas::evaluatedata(std::string_view line) {
    // line ends with its CR; the two characters before it are the checksum
    const std::size_t cr = line.size() - 1;
    bool faulty = line.size() < 2 || line[1] != wabs;
    if (cr < 2) return true;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 2 < cr; ++i) sum = static_cast<std::uint8_t>(sum + line[i]);
    const int cs = Wire::hexbyte(line, cr - 2);
    if (cs < 0 || cs != sum) faulty = true;
    if (faulty) return true;
    if (FClosing) return false;
    switch (line.size() > 3 ? line[3] : '\0') {
        case 'P':
            return getPemData(line);
        case 'T':
            return getRelTxt(line);
        case 'V':
            return getrelease(line);
        case 'Z':
            return gettime(line);
        case 'U': {
            // The decoder reports; the status cycle's follow-up requests are chosen here.
            const bool faulty = getstatus(line);
            schedulefollowups();
            // serial-number and checksum replies are no part of the status cycle
            const char kind = line.size() > 4 ? line[4] : '\0';
            if (kind != 'P' && kind != 'S') afterstatus(faulty);
            return faulty;
        }
        case 'a':
            return getEEdata(line);
        case 'c':
            return getlogger(line);
        default:
            return true;
    }
}

// The decoders only note the requests their reply calls for; they are set here.
void TLas::schedulefollowups() {
    for (std::size_t k = 0; k < fwanted.size(); ++k) {
        if (fwanted[k]) mark(static_cast<tsendcom>(k));
    }
    fwanted.fill(false);
    if (fwantrelease) {
        fwantrelease = false;
        EnableReleaseGet(nilown);
    }
}

void TLas::countreply(bool faulty) {
    if (faulty) {
        ++errorz;
        if (FRxErrorCount < 0xFFFF) ++FRxErrorCount;
    } else {
        errorz = 0;
    }
    if (errorz > 10) {
        errorz = 0;
        mark(KGETVER);
    }
    if (faulty && fsendcom == KGETVER) mark(KGETVER);
}

// ---- status words ----

void TLas::setmode(std::uint8_t nibble) {
    S.Rep = nibble == 1;
    S.Quant = nibble == 2;
    S.WatchMode = nibble == 3;
    S.ExtTrigEN = nibble == 4;
    S.Laswork = S.Rep || S.Quant || S.WatchMode || S.ExtTrigEN;
}

void TLas::statusformatA(std::uint32_t v) {
    const std::uint32_t b1 = v >> 24 & 0xFF, b2 = v >> 16 & 0xFF, b3 = v >> 8 & 0xFF, b4 = v & 0xFF;
    S.OnLine = bit(b1, 0), S.MedReady = bit(b1, 1), S.LasReady = bit(b1, 2);
    S.MedCheck = bit(b1, 3), S.NewFill = bit(b1, 4), S.LasOn = bit(b1, 5);
    S.Rep = bit(b1, 6), S.Quant = bit(b1, 7);
    S.Checkerror = bit(b2, 0), S.TimeOut = bit(b2, 1), S.Open = bit(b2, 2), S.Loop = bit(b2, 3);
    S.Temp = bit(b2, 4), S.MedFail = bit(b2, 5), S.Fillfail = bit(b2, 6), S.Heizfail = bit(b2, 7);
    S.Heizcheck = bit(b3, 0), S.RegEn = bit(b3, 1), S.Disold = bit(b3, 2), S.GPre = bit(b3, 3);
    S.GHV = bit(b3, 4), S.GVp = bit(b3, 5), S.ERegAkt = bit(b3, 6), S.WatchRes = bit(b3, 7);
    S.SKompFail = bit(b4, 0), S.TestMode = bit(b4, 1), S.MedLow = bit(b4, 2);
    S.PemError = bit(b4, 3), S.WatchMode = bit(b4, 4), S.ExtTrigEN = bit(b4, 5);
    S.HVtoohigh = bit(b4, 6), S.Ginert = bit(b4, 7);
    S.ShutterOpen = false;
    S.HVSupplyFail =
        S.TimeOut && !(S.MedFail || S.Fillfail || S.SKompFail || S.HVtoohigh || S.Heizfail);
    if (S.Rep || S.Quant || S.WatchMode) S.ExtTrigEN = false;
    S.Laswork = S.Rep || S.Quant || S.WatchMode || S.ExtTrigEN;
    S.StartSparkGapAdjusting = S.TempError = S.EEerror = false;
    S.FlowMode = S.Inspection = S.StartFlowMode = false;
}

void TLas::statusformatB(std::uint32_t v) {
    const std::uint32_t b1 = v >> 24 & 0xFF, b2 = v >> 16 & 0xFF, b3 = v >> 8 & 0xFF, b4 = v & 0xFF;
    S.OnLine = bit(b1, 0), S.MedCheck = bit(b1, 1);
    S.MedReady = S.LasReady = bit(b1, 2);
    S.LasOn = bit(b1, 3);
    setmode(static_cast<std::uint8_t>(b1 >> 4));
    S.GWMode = static_cast<std::uint8_t>(b2 & 0xF);
    S.NewFill = S.GWMode != 0;
    S.Ginert = bit(b2, 4), S.GPre = bit(b2, 5), S.GHV = bit(b2, 6), S.GVp = bit(b2, 7);
    S.Open = bit(b3, 0), S.Loop = bit(b3, 1), S.Temp = bit(b3, 2), S.MedFail = bit(b3, 3);
    S.Fillfail = bit(b3, 4), S.Heizfail = bit(b3, 5), S.HVtoohigh = bit(b3, 6);
    S.SKompFail = bit(b3, 7);
    S.Checkerror = bit(b4, 0), S.TimeOut = bit(b4, 1), S.MedLow = bit(b4, 2);
    S.PemError = bit(b4, 3), S.ERegAkt = bit(b4, 4), S.RegEn = bit(b4, 5);
    S.TestMode = bit(b4, 7);
    if (!C.gasTempBit) {
        S.Heizcheck = bit(b4, 6);
        S.GasTempFail = false;
    } else {
        S.GasTempFail = bit(b4, 6);
        S.Heizcheck = true;
    }
    S.ShutterOpen = false;
    const bool anyfail = S.MedFail || S.Fillfail || S.SKompFail || S.HVtoohigh || S.Heizfail;
    const bool allfail = S.MedFail && S.Fillfail && S.SKompFail && S.HVtoohigh && S.Heizfail;
    S.HVSupplyFail = S.TimeOut && C.hvSupplyFail && !anyfail;
    S.CPUError = false;
    if (S.TimeOut && C.cpuErrorPattern && allfail) {
        // this combination stands for a controller error
        S.MedFail = S.Fillfail = S.SKompFail = S.HVtoohigh = S.Heizfail = false;
        S.CPUError = true;
    }
    S.Disold = true;
    S.WatchRes = false;
    S.TempError = S.EEerror = S.FlowMode = S.Inspection = S.StartFlowMode = false;
    S.ChangeScrubber = S.StartSparkGapAdjusting = false;
}

void TLas::statusformatC(std::uint32_t v) {
    const std::uint32_t b1 = v >> 16 & 0xFF, b2 = v >> 8 & 0xFF, b3 = v & 0xFF;
    S.OnLine = true;
    S.ShutterOpen = bit(b1, 0), S.MedCheck = bit(b1, 1);
    S.MedReady = S.LasReady = bit(b1, 2);
    S.LasOn = bit(b1, 3);
    setmode(static_cast<std::uint8_t>(b1 >> 4));
    bool cpuflag = false;
    if (!C.generation189) {
        S.GWMode = static_cast<std::uint8_t>(b2 & 0xF);
        S.NewFill = S.GWMode != 0;
        S.Ginert = bit(b2, 4), S.GPre = bit(b2, 5), S.GHV = bit(b2, 6), S.GVp = bit(b2, 7);
        S.FlowMode = bit(b3, 1), S.ERegAkt = bit(b3, 2), S.RegEn = bit(b3, 3);
        S.Heizfail = bit(b3, 4), S.CPUError = bit(b3, 6);
        if (S.SparkGapRel) {
            S.StartSparkGapAdjusting = bit(b3, 7);
            S.Inspection = false;
        } else {
            S.Inspection = bit(b3, 7);
            S.StartSparkGapAdjusting = false;
        }
    } else {
        S.NewFill = false;
        S.GWMode = 0;
        S.Ginert = S.GPre = S.GHV = S.GVp = S.FlowMode = S.ERegAkt = S.RegEn = false;
        S.Heizfail = S.CPUError = S.Inspection = S.StartSparkGapAdjusting = false;
        cpuflag = bit(b3, 6);
    }
    S.TestMode = bit(b3, 0), S.EEerror = bit(b3, 5);
    S.Heizcheck = true, S.Disold = true, S.WatchRes = false;
    setStatusFlag(maskN_LasReady, S.LasReady);
    setStatusFlag(maskN_LasOn, S.LasOn);
    setStatusFlag(maskN_LasWorking, S.Laswork);
    setStatusFlag(maskN_BurstMode, S.Quant);
    setStatusFlag(maskN_RepetitionMode, S.Rep);
    setStatusFlag(maskN_ExttriggerMode, S.ExtTrigEN);
    setStatusFlag(maskN_BurstRepetition, S.WatchMode);
    setStatusFlag(maskN_ShutterOpen, S.ShutterOpen);
    setStatusFlag(maskN_TestMode, S.TestMode);
    setErrorFlag(maskN_EeError, S.EEerror);
    setErrorFlag(maskN_CpuError, cpuflag);
}

void TLas::statusformatD(std::uint16_t v) {
    const std::uint32_t b1 = v >> 8 & 0xFF, b2 = v & 0xFF;
    const bool v189 = C.generation189;
    S.Checkerror = bit(b1, 0), S.Open = bit(b1, 1), S.Loop = bit(b1, 2), S.Temp = bit(b1, 3);
    S.GasTempFail = bit(b1, 4), S.PemError = bit(b1, 6);
    S.MedLow = !v189 && bit(b1, 5);
    S.StartFlowMode = !v189 && bit(b1, 7);
    S.TimeOut = bit(b2, 0), S.HVSupplyFail = bit(b2, 3), S.TempError = bit(b2, 4);
    S.HVtoohigh = !v189 && bit(b2, 1);
    S.SKompFail = !v189 && bit(b2, 2);
    S.MedFail = !v189 && bit(b2, 5);
    S.Fillfail = !v189 && bit(b2, 6);
    S.ChangeScrubber = !v189 && bit(b2, 7);
    setErrorFlag(maskN_StaticalError, S.Checkerror);
    setErrorFlag(maskN_EnclosureError, S.Open);
    setErrorFlag(maskN_Remote, S.Loop);
    setErrorFlag(maskN_IL_TempError, S.Temp);
    setErrorFlag(maskN_OperationError, S.TimeOut);
    setErrorFlag(maskN_HvSupplyError, S.HVSupplyFail);
    setErrorFlag(maskN_PowerError1, v189 && bit(b2, 6));
    setErrorFlag(maskN_PowerError2, v189 && bit(b2, 7));
    setErrorFlag(maskN_TempError1, S.TempError);
    setErrorFlag(maskN_TempError2, v189 && bit(b2, 5));
    setErrorFlag(maskN_TempWarning1, S.GasTempFail);
    setErrorFlag(maskN_TempWarning2, v189 && bit(b1, 5));
    setErrorFlag(maskN_PemError, S.PemError);
}

// ---- status reply ----

// One status reply on its field reader: the field decoders, each storing only when no error
// is pending after its own parse, and one layout per reply sub-type, reading its fields in
// the order of the reply.
class TLas::TStatusReply {
public:
    TStatusReply(TLas& las, Wire::TFieldReader& reader)
        : L(las), S(las.S), st(las.ls2()), r(reader) {}

    // quantity .. pulse counter of the G layout, starting at offset 13 (also in K)
    void layoutG() {
        quantity(13);
        frequency(17);
        pressure(19);
        pressstep(21);
        highvoltage(23);
        energybyte(25);
        setpointbyte(27);
        burstcounter(29);
        pulsecounter24(33);
    }
    // the short layout of I and M behind their status word
    void layoutShort() {
        energybyte(13);
        burstcounter(15);
        pulsecounter24(19);
    }
    void layoutK() {
        formatB(5);
        layoutG();
        if (L.C.directEnergyInK)
            directbyte(39);
        else if (!r.err)
            S.Energydirect = 0;
    }
    // Stored field by field: a bad reference pair keeps the checksum read before it.
    void checksum() {
        const std::uint16_t c1 = r.byte(5), c2 = r.byte(7);
        if (r.err) return;
        S.CRC16 = static_cast<std::uint16_t>(c1 << 8 | c2);
        const std::uint16_t c3 = r.byte(9), c4 = r.byte(11);
        if (r.err) return;
        S.CRC16Ref = static_cast<std::uint16_t>(c3 << 8 | c4);
        L.fire(L.OnGetCRC16);
    }
    void serialnumber() {
        if (!L.C.generation189) {
            const std::uint32_t s1 = r.byte(5), s2 = r.byte(7), s3 = r.byte(9);
            if (r.err) return;
            S.SerialNumber = static_cast<std::int32_t>(s1 << 16 | s2 << 8 | s3);
            st.ul_SerialNumber = S.SerialNumber;
        } else {
            const std::uint32_t sn = r.lng(5);
            if (r.err) return;
            S.SerialNumber = static_cast<std::int32_t>(sn);
            st.ul_SerialNumber = S.SerialNumber;
            const std::uint16_t pem = r.word(13);
            if (r.err) return;
            st.ui_PEM_SerialNumber = pem;
        }
        L.fire(L.OnGetSerNumber);
    }
    void layoutT() {
        const std::uint32_t c1 = r.byte(5), c2 = r.byte(7), c3 = r.byte(9);
        if (!r.err) L.statusformatC(c1 << 16 | c2 << 8 | c3);
        quantity(11);
        frequency(15);
        highvoltage(17);
        if (!L.C.directWordOnly) {
            if (!L.C.wordEnergies) {
                setpointbyte(19);
                directbyte(21);
            } else {
                setpointword(19);
                directword(23);
            }
        } else {
            r.byte(19);
            r.byte(21);
            directword(23);
        }
        if (!r.err) L.want(KGETALLU);
    }
    void layoutU() {
        const std::uint16_t d = r.word(5);
        if (!r.err) L.statusformatD(d);
        if (!L.C.generation189) {
            pressure(9);
            pressstep(11);
            if (!r.err) st.f_LaserVoltage = 0, st.f_Temperature2 = 0;
        } else {
            const std::uint8_t volt = r.byte(9);
            if (!r.err) st.f_LaserVoltage = Voltagekonv(volt);
            const std::uint8_t temp2 = r.byte(11);
            if (!r.err) st.f_Temperature2 = static_cast<float>(L.Tempkonv(temp2));
        }
        temperature(13);
        if (!L.C.wordEnergies) {
            energybyte(15);
            burstcounter(17);
            pulsecounter32(21);
        } else {
            energyword(15);
            burstcounter(19);
            pulsecounter32(23);
        }
        if (!r.err && !L.C.attenuatorStatus) noattenuator();
        if (!r.err && L.C.attenuatorStatus) L.want(KGETALLV);
    }
    void layoutV() {
        const std::uint8_t status = r.byte(5);
        if (!r.err) {
            st.uc_AttenuatorStatus = st.O_uc_AttenuatorStatus = status;
            L.bStepperError = bit(status, 7);
            L.setErrorFlag(maskN_StepperError, L.bStepperError);
        }
        const std::uint16_t setpos = r.word(7);
        if (!r.err) st.ui_AttenuatorSetPos = st.O_ui_AttenuatorSetPos = setpos;
        const std::uint16_t actpos = r.word(11);
        if (!r.err) st.ui_AttenuatorActPos = st.O_ui_AttenuatorActPos = actpos;
        const std::uint8_t ratio = r.byte(15);
        if (!r.err) st.f_AttenuatorRatio = st.O_f_AttenuatorRatio = ratio / 2.0f;
        if (!r.err && L.C.logger) L.bDoSendGetClockData = true;
    }
    // the oldest reply, without a sub-type letter
    void layoutOld() {
        formatA(4);
        quantity(12);
        frequency(16);
        pressure(18);
        pressstep(20);
        highvoltage(22);
        energybyte(24);
        setpointbyte(52);
    }

    void formatA(std::size_t p) {
        const std::uint32_t v = r.lng(p);
        if (!r.err) L.statusformatA(v);
    }
    void formatB(std::size_t p) {
        const std::uint32_t v = r.lng(p);
        if (!r.err) L.statusformatB(v);
    }

private:
    void quantity(std::size_t p) {
        const std::uint16_t w = r.word(p);
        if (!r.err) S.quantity = w, st.ui_Quantity = w;
    }
    void frequency(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (!r.err) S.Frequency = b, st.ui_Frequency = b;
    }
    void pressure(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (!r.err) S.Pressure = b, S.Pressurereal = L.presskonv(b);
    }
    void pressstep(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (r.err) return;
        switch (b >> 3) {
            case 0:
                S.PressDig = 0;
                break;
            case 1:
                S.PressDig = 5;
                break;
            case 2:
                S.PressDig = 4;
                break;
            case 4:
                S.PressDig = 3;
                break;
            case 8:
                S.PressDig = 2;
                break;
            case 16:
                S.PressDig = 1;
                break;
            default:
                r.err = true;
                break;
        }
    }
    void highvoltage(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (!r.err) S.HVvalue = b, S.HVvalueReal = L.hvkonv(b), st.uc_HVperCent = b;
    }
    void energybyte(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (r.err) return;
        S.Energy = b;
        S.Energyreal = L.enerkonv(b);
        st.f_Energyreal = S.Energyreal;
    }
    void energyword(std::size_t p) {
        const std::uint16_t w = r.word(p);
        if (r.err) return;
        S.Energy = static_cast<std::uint8_t>(L.enerkonvshort(w));
        S.Energyreal = L.enerkonvlong(w);
        st.f_Energyreal = S.Energyreal;
    }
    void directbyte(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (r.err) return;
        S.Energydirect = b;
        S.Energydirectreal = L.enerkonv(b);
        st.f_Energydirectreal = S.Energydirectreal;
    }
    void directword(std::size_t p) {
        const std::uint16_t w = r.word(p);
        if (r.err) return;
        S.Energydirect = static_cast<std::uint8_t>(L.enerkonvshort(w));
        S.Energydirectreal = L.enerkonvlong(w);
        st.f_Energydirectreal = S.Energydirectreal;
        L.FStats.StatusFeed(S.Counter, S.Energydirect, S.Energydirectreal,
                            L.bGetPemDataMode && L.C.pemData);
    }
    void setpointbyte(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (!r.err) S.EnergySoll = b, S.EnergySollReal = L.enerkonv(b);
    }
    void setpointword(std::size_t p) {
        const std::uint16_t w = r.word(p);
        if (r.err) return;
        S.EnergySoll = L.enerkonvshort(w);
        S.EnergySollReal = L.bTestSoftware ? static_cast<float>(w) : L.enerkonvlong(w);
    }
    void temperature(std::size_t p) {
        const std::uint8_t b = r.byte(p);
        if (r.err) return;
        S.Temperature = b;
        S.Temperaturereal = static_cast<float>(L.Tempkonv(b));
        st.f_Temperature1 = S.Temperaturereal;
    }
    void burstcounter(std::size_t p) {
        const std::uint16_t w = r.word(p);
        if (!r.err) S.WatchCount = w, st.ui_Burstcounter = w;
    }
    void pulsecounter24(std::size_t p) {
        const std::uint32_t hi = r.byte(p);
        const std::uint32_t lo = r.word(p + 2);
        if (r.err) return;
        S.Counter = static_cast<std::int32_t>(hi << 16 | lo);
        st.ul_PulseCounter = S.Counter;
    }
    void pulsecounter32(std::size_t p) {
        const std::uint32_t v = r.lng(p);
        if (r.err) return;
        S.Counter = static_cast<std::int32_t>(v);
        st.ul_PulseCounter = S.Counter;
    }
    // Firmware without the attenuator status: its fields read 0 and no stepper fault.
    void noattenuator() {
        st.uc_AttenuatorStatus = st.O_uc_AttenuatorStatus = 0;
        st.ui_AttenuatorSetPos = st.O_ui_AttenuatorSetPos = 0;
        st.ui_AttenuatorActPos = st.O_ui_AttenuatorActPos = 0;
        st.f_AttenuatorRatio = st.O_f_AttenuatorRatio = 0;
        L.bStepperError = false;
        L.setErrorFlag(maskN_StepperError, false);
    }

    TLas& L;
    TLasState& S;
    TLaserStatus2& st;
    Wire::TFieldReader& r;
};

bool TLas::getstatus(std::string_view line) {
    Wire::TFieldReader r(line);
    TStatusReply reply(*this, r);
    GetPemDataCount = 0;
    switch (r.at(4)) {
        case 'G':
            reply.formatA(5);
            reply.layoutG();
            break;
        case 'I':
            reply.formatA(5);
            reply.layoutShort();
            break;
        case 'M':
            reply.formatB(5);
            reply.layoutShort();
            break;
        case 'K':
            reply.layoutK();
            break;
        case 'P':
            reply.checksum();
            break;
        case 'S':
            reply.serialnumber();
            break;
        case 'T':
            reply.layoutT();
            break;
        case 'U':
            reply.layoutU();
            break;
        case 'V':
            reply.layoutV();
            break;
        default:
            reply.layoutOld();
            break;
    }
    return r.err;
}

void TLas::afterstatus(bool faulty) {
    if (bDoSendGetEEBLOCK2) {
        bDoSendGetEEBLOCK2 = false;
        mark(KGETEEBLOCK2);
    } else if (bDoSendGetEEBLOCK3) {
        bDoSendGetEEBLOCK3 = false;
        mark(KGETEEBLOCK3);
    } else if (bDoSendGetClockData) {
        bDoSendGetClockData = false;
        mark(KGETCLOCKDATA);
    }
    if (bGetPemDataMode && C.pemData) mark(KGETPEMDATA);
    if (faulty) return;

    // status cycle: the follow-up request of the firmware's status format
    if (C.energyClassInType && !C.statusCycleT) {
        const bool formatG = !C.statusCycleK;  // 178: status G and I, no gas mode
        const tsendcom full = formatG ? KGETALLG : KGETALLK;
        const tsendcom shortform = formatG ? KGETALLI : KGETALLM;
        if (formatG) S.GWMode = 0;
        if (S.WatchMode) {
            if (++statcount >= 10) {
                statcount = 0;
                mark(full);
            } else {
                mark(shortform);
            }
        } else {
            mark(full);
        }
    } else if (C.statusCycleT) {
        mark(KGETALLT);
    }
    if (C.energyClassInType && S.MedCheck && ++statcount2 >= 9) {
        statcount2 = 0;
        mark(KGETTIME);
    }

    S.MedPressToLowForFlushing = S.MedLow && S.NewFillRel && (S.Releasebyte & 0x30) == 0x30;
    if (Fdebugflag) mark(KGETDEBUG);
    fire(OnGetStatus);
}

}  // namespace Laser
