// TLas reception: the receive ring, validation of the reply framings, dispatch by reply type,
// error accounting, and the cyclic status replies (type U) applied to the state.
#include <algorithm>

#include "server/laser/conversions.h"
#include "server/laser/las.h"
#include "server/wire/fields.h"

namespace Laser {

namespace {

// Bit 0 is the least significant bit. For example, bit(0x24, 2) is true and bit(0x24, 3) is false.
// The status formats use this to unpack their bytes.
constexpr bool bit(std::uint32_t v, int n) {
    return (v >> n & 1u) != 0;
}

}  // namespace

// ---- ring and evaluation ----

std::size_t TLas::TransferToRxBuffer(std::span<char> dest, std::string_view source) {
    // Appends the chunk at FRxInIdx, wrapping at dMaxRxBuffer. FRxInCount counts unread characters
    // and never exceeds dMaxRxUnread.
    for (const char ch : source) {
        if (FRxInCount >= dMaxRxUnread) break;  // ring full: the rest of the chunk is dropped
        RxBuffer[FRxInIdx] = ch;
        if (++FRxInIdx >= dMaxRxBuffer) FRxInIdx = 0;
        ++FRxInCount;
    }
    // The scan from FRxOutIdx consumes nothing until it meets a CR. A partial line therefore stays
    // in the ring and is scanned again, joined by later chunks, on the next call. The result is
    // the line length including its CR, or 0.
    std::size_t idx = FRxOutIdx;
    std::size_t n = 0;
    // The scan is bounded by both the unread count and dest, so a line longer than dest is never
    // returned and stays in the ring until the ring fills.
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

// Returns true when the reply counts as faulty, including when no complete line has arrived yet.
// schedulefollowups and countreply run on every call, whether or not a line was found.
bool TLas::EvaluateReply(std::string_view bytes) {
    // Reset on each call so that an error kind never outlives the reply that carried it.
    FErrorKind = 0;
    const std::size_t n = TransferToRxBuffer(RxLine, bytes);
    const std::string_view line(RxLine.data(), n);
    bool faulty = false;
    if (n == 0) {
        faulty = true;  // no complete line yet
    } else {
        const char c0 = line[0];
        // Only ACK, CR or start-of-data may open a reply. An ESC ESC error reply is faulty, yet
        // its third character is still kept as FErrorKind. A lone CR is good and applies nothing.
        if (c0 != cACK && c0 != wcr && c0 != wsd2) faulty = true;
        if (n >= 3 && line[0] == cESC && line[1] == cESC) FErrorKind = line[2];
        if (c0 == cACK)
            faulty = evaluateshort(line) || faulty;
        else if (c0 == wsd2)
            faulty = evaluatedata(line) || faulty;
    }
    schedulefollowups();
    countreply(faulty);
    // Set only for a faulty reply whose error kind is wComLasErrorParameter. Every other outcome
    // clears it.
    FRefused = faulty && FErrorKind == wComLasErrorParameter;
    return faulty;
}

// A short reply holds a selector, a data byte and a checksum, each two hex characters at offsets
// 1, 3 and 5. The checksum is (6 + sel + data) mod 256: sel 0x55 with data 0x10 needs 0x6B. Any
// selector not handled below is faulty.
bool TLas::evaluateshort(std::string_view line) {
    // The '~' form carries a raw character above 0xF0, which is not hex. It is therefore checked
    // before any hex decoding.
    if (line.size() > 2 && line[1] == '~' && static_cast<std::uint8_t>(line[2]) > 0xF0) {
        SetFlashmode(line);
        return false;
    }
    const int sel = Wire::hexbyte(line, 1);
    const int data = Wire::hexbyte(line, 3);
    const int check = Wire::hexbyte(line, 5);
    if (sel < 0 || data < 0 || check < 0) return true;
    if (check != ((6 + sel + data) & 0xFF)) return true;
    // Selector 0x0D is a plain acknowledgement with nothing to apply.
    if (sel == 0x0D) return false;
    if (sel == 0x7E) return getver(line, static_cast<std::uint8_t>(data));
    // In hex form, selectors 0xF0 to 0xFF also switch to flash mode.
    if (sel >= 240) {
        SetFlashmode(line);
        return false;
    }
    // Only firmware without word energies reports the energy byte this way. With word energies,
    // 0x55 is faulty unless it equals Fdebugadr.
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

// A data reply has wabs at offset 1, its type at offset 3, then its fields, two hex checksum
// characters and a CR. The checksum is the 8-bit sum of every character before it; characters
// summing to 0x1A3 need "A3".
bool TLas::evaluatedata(std::string_view line) {
    // line ends with its CR; the two characters before it are the checksum
    const std::size_t cr = line.size() - 1;
    bool faulty = line.size() < 2 || line[1] != wabs;
    // cr < 2 means fewer than three characters, too short to hold a checksum.
    if (cr < 2) return true;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 2 < cr; ++i) sum = static_cast<std::uint8_t>(sum + line[i]);
    const int cs = Wire::hexbyte(line, cr - 2);
    if (cs < 0 || cs != sum) faulty = true;
    if (faulty) return true;
    // While closing, a correct reply counts as good but is not applied.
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
            // afterstatus runs even for a faulty status reply. In that case it only marks the EE,
            // clock and PEM requests and stops before the status cycle.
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
    // Each set entry marks the request whose index it holds. The array is then cleared, so each
    // noted request is marked once.
    for (std::size_t k = 0; k < fwanted.size(); ++k) {
        if (fwanted[k]) mark(static_cast<tsendcom>(k));
    }
    fwanted.fill(false);
    // The release request goes through EnableReleaseGet without an owner. It is therefore not
    // marked in flash mode or while its slot is busy.
    if (fwantrelease) {
        fwantrelease = false;
        EnableReleaseGet(nilown);
    }
}

// errorz counts consecutive faulty replies. FRxErrorCount counts all faulty replies, saturates at
// 0xFFFF and is reset by NextRequest. Faults 1 to 10 in a row do nothing; the 11th marks KGETVER
// and restarts the count.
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
    // A faulty answer to the version request asks for it again at once.
    if (faulty && fsendcom == KGETVER) mark(KGETVER);
}

// ---- status words ----

void TLas::setmode(std::uint8_t nibble) {
    // Nibble 1 sets Rep, 2 Quant, 3 WatchMode and 4 ExtTrigEN. Any other value, 0 included, clears
    // all four and Laswork.
    S.Rep = nibble == 1;
    S.Quant = nibble == 2;
    S.WatchMode = nibble == 3;
    S.ExtTrigEN = nibble == 4;
    S.Laswork = S.Rep || S.Quant || S.WatchMode || S.ExtTrigEN;
}

// Format A is a 32-bit word with b1 as its most significant byte, one flag per bit. Fields this
// format lacks are reset to false. ExtTrigEN yields to any other mode bit, and HVSupplyFail means
// TimeOut with none of the five listed failures.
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

// In format B the operating mode is the upper nibble of b1 and the gas mode the low nibble of b2.
// MedReady and LasReady share one bit. Bit 6 of b4 is Heizcheck or GasTempFail, chosen by
// C.gasTempBit.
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
    // TimeOut with all five failures set is read as a CPU error on firmware with cpuErrorPattern.
    // anyfail was taken before the failures are cleared, so HVSupplyFail stays false here.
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

// Format C is a 24-bit word, and OnLine is implied true. For generation189, b2 and most of b3
// carry nothing; bit 6 of b3 then goes only to the CPU error flag, not to S.CPUError. Afterwards
// the results are mirrored into the status and error flags.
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
        // Bit 7 of b3 means start of spark-gap adjusting when S.SparkGapRel is set, and Inspection
        // otherwise.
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

// Format D is a 16-bit error word. For generation189, b1 bit 5 becomes TempWarning2 instead of
// MedLow, and b2 bits 5 to 7 become TempError2, PowerError1 and PowerError2. The bits of the older
// meanings read false there.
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

// The status reply is decoded first (DecodeStatus); what it read is applied in the order of
// the reply: the status word, the values, then the energies. A faulty reply applies what came
// before its first bad field.
bool TLas::getstatus(std::string_view line) {
    // GetPemDataCount is reset on every status reply, faulty or not.
    const TStatusFields f = DecodeStatus(line, C);
    GetPemDataCount = 0;
    // The sub-type picks what is applied: P and S identity, V the attenuator, and every other type
    // the status words, values and energies.
    switch (f.kind) {
        case 'P':
        case 'S':
            applyidentity(f);
            break;
        case 'V':
            applyattenuator(f);
            break;
        default:
            applywords(f);
            applyvalues(f);
            applyenergies(f);
            break;
    }
    // Requests are only noted here; schedulefollowups marks them. The clock flag waits for
    // afterstatus.
    if (f.wantStatusU) want(KGETALLU);
    if (f.wantStatusV) want(KGETALLV);
    if (f.wantClock) bDoSendGetClockData = true;
    return f.err;
}

void TLas::applywords(const TStatusFields& f) {
    // One reply may carry several formats. They are applied A, B, C, D, so a later format
    // overwrites the fields they share.
    if (f.formatA) statusformatA(*f.formatA);
    if (f.formatB) statusformatB(*f.formatB);
    if (f.formatC) statusformatC(*f.formatC);
    if (f.formatD) statusformatD(*f.formatD);
}

// Each value is stored only when the reply carried it, so absent fields keep their last value.
// Pressure, high voltage and temperature keep the raw value beside the converted one.
void TLas::applyvalues(const TStatusFields& f) {
    if (f.quantity) S.quantity = *f.quantity;
    if (f.frequency) S.Frequency = *f.frequency;
    if (f.pressure) S.Pressure = *f.pressure, S.Pressurereal = presskonv(*f.pressure);
    if (f.pressureStep) S.PressDig = *f.pressureStep;
    if (f.noVoltage) S.LaserVoltage = 0, S.Temperature2 = 0;
    if (f.laserVoltage) S.LaserVoltage = Voltagekonv(*f.laserVoltage);
    if (f.temperature2) S.Temperature2 = static_cast<float>(Tempkonv(*f.temperature2));
    if (f.highVoltage) S.HVvalue = *f.highVoltage, S.HVvalueReal = hvkonv(*f.highVoltage);
    if (f.temperature) {
        S.Temperature = *f.temperature;
        S.Temperaturereal = static_cast<float>(Tempkonv(*f.temperature));
    }
    if (f.burstCounter) S.WatchCount = *f.burstCounter;
    // The pulse counter goes into both Counter and PulseCounter. It is cast to a signed 32-bit
    // value.
    if (f.pulseCounter) S.Counter = S.PulseCounter = static_cast<std::int32_t>(*f.pulseCounter);
    if (f.noAttenuator) {
        // Firmware without the attenuator status: its fields read 0 and no stepper fault.
        S.AttenuatorStatus = 0;
        S.AttenuatorSetPos = S.AttenuatorActPos = 0;
        S.AttenuatorRatio = 0;
        bStepperError = false;
        setErrorFlag(maskN_StepperError, false);
    }
}

// Set point, energy and direct energy, each a byte of the older formats or a word; a direct
// energy word may record the pulse in the statistics.
void TLas::applyenergies(const TStatusFields& f) {
    // In byte form, raw is the stored code and enerkonv gives the real value. In word form,
    // enerkonvshort gives the byte-sized code and enerkonvlong the real value; under bTestSoftware
    // the real set point is raw itself.
    if (f.setpoint) {
        const std::uint16_t raw = f.setpoint->raw;
        if (!f.setpoint->word) {
            S.EnergySoll = raw, S.EnergySollReal = enerkonv(raw);
        } else {
            S.EnergySoll = enerkonvshort(raw);
            S.EnergySollReal = bTestSoftware ? static_cast<float>(raw) : enerkonvlong(raw);
        }
    }
    if (f.energy) {
        const std::uint16_t raw = f.energy->raw;
        S.Energy = static_cast<std::uint8_t>(f.energy->word ? enerkonvshort(raw) : raw);
        S.Energyreal = f.energy->word ? enerkonvlong(raw) : enerkonv(raw);
    }
    if (f.noDirect) S.Energydirect = 0;
    if (f.direct) {
        const std::uint16_t raw = f.direct->raw;
        S.Energydirect = static_cast<std::uint8_t>(f.direct->word ? enerkonvshort(raw) : raw);
        S.Energydirectreal = f.direct->word ? enerkonvlong(raw) : enerkonv(raw);
        // Only word-form direct energies feed the statistics, counted by S.Counter. The last
        // argument tells whether PEM data mode is active.
        if (f.direct->word)
            FStats.StatusFeed(S.Counter, S.Energydirect, S.Energydirectreal,
                              bGetPemDataMode && C.pemData);
    }
}

// The checksum (P) and serial-number (S) replies fire their notification when good whole.
void TLas::applyidentity(const TStatusFields& f) {
    // Fields read before a bad one are still stored. The notification fires only for a reply
    // decoded without error.
    if (f.crc16) S.CRC16 = *f.crc16;
    if (f.crc16Ref) S.CRC16Ref = *f.crc16Ref;
    if (f.serialNumber) S.SerialNumber = *f.serialNumber;
    if (f.pemSerialNumber) S.PemSerialNumber = *f.pemSerialNumber;
    if (!f.err) fire(f.kind == 'P' ? OnGetCRC16 : OnGetSerNumber);
}

void TLas::applyattenuator(const TStatusFields& f) {
    if (f.attenuatorStatus) {
        S.AttenuatorStatus = *f.attenuatorStatus;
        // Bit 7 of the attenuator status is the stepper fault, mirrored into the error flag.
        bStepperError = bit(*f.attenuatorStatus, 7);
        setErrorFlag(maskN_StepperError, bStepperError);
    }
    if (f.attenuatorSetPos) S.AttenuatorSetPos = *f.attenuatorSetPos;
    if (f.attenuatorActPos) S.AttenuatorActPos = *f.attenuatorActPos;
    // The ratio arrives in half per cent, the same coding AttenuatorSetRatio sends: 75 gives 37.5.
    if (f.attenuatorRatio) S.AttenuatorRatio = *f.attenuatorRatio / 2.0f;
}

// Each status reply marks at most one of EE block 2, EE block 3 and the clock, in that priority;
// the rest wait for later replies. PEM data is marked on every reply while its mode is on. A
// faulty reply stops before the status cycle, so OnGetStatus does not fire.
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
        // Without statusCycleK the cycle is G and I; with it, K and M. In watch mode the short
        // form goes out, except that the tenth reply in a row requests the full form. Elsewhere
        // the full form is always requested.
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
    // statcount2 advances only while MedCheck is set, so every ninth such good reply also requests
    // the time.
    if (C.energyClassInType && S.MedCheck && ++statcount2 >= 9) {
        statcount2 = 0;
        mark(KGETTIME);
    }

    // Both bits 4 and 5 of Releasebyte must be set.
    S.MedPressToLowForFlushing = S.MedLow && S.NewFillRel && (S.Releasebyte & 0x30) == 0x30;
    if (Fdebugflag) mark(KGETDEBUG);
    fire(OnGetStatus);
}

}  // namespace Laser
