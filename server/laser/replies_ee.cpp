// The EEPROM reply decoder (type a): a word (R), a range (r), the whole block in its two formats
// (B) and the three parts of the three-part block (L, M, N), read into a copy of the image the
// reply continues. Pure: the image before the reply in, the image after it and what the reply
// calls for out.
#include <algorithm>
#include <cstring>

#include "server/laser/replies.h"
#include "server/wire/fields.h"

namespace Laser {

// Block fields are read one after the other; a field is stored only while no field before it
// (and itself) was invalid, so a faulty reply keeps what was decoded before its first fault.
#define EE_BYTE(field)                \
    do {                              \
        const auto v_ = r.nextbyte(); \
        if (!r.err) e.field = v_;     \
    } while (0)
// The cast converts the read value to whatever type the image gives the field, so this one macro
// serves every word field, the i_ fields included.
#define EE_WORD(field)                                            \
    do {                                                          \
        const auto v_ = r.nextword();                             \
        if (!r.err) e.field = static_cast<decltype(e.field)>(v_); \
    } while (0)
#define EE_LONG(field)                \
    do {                              \
        const auto v_ = r.nextlong(); \
        if (!r.err) e.field = v_;     \
    } while (0)
#define EE_SINGLE(field)                \
    do {                                \
        const auto v_ = r.nextsingle(); \
        if (!r.err) e.field = v_;       \
    } while (0)
// sizeof(e.field) works only for a fixed char array, and at most its size minus one characters are
// copied before the terminator; with a 16-byte field, a 20-character text keeps its first 15
// characters.
#define EE_TEXT(field)                                                       \
    do {                                                                     \
        const std::string_view t_ = r.nexttext();                            \
        if (!r.err) {                                                        \
            const std::size_t n_ = std::min(t_.size(), sizeof(e.field) - 1); \
            std::memcpy(e.field, t_.data(), n_);                             \
            e.field[n_] = '\0';                                              \
        }                                                                    \
    } while (0)
// Zeroing also waits on a clean reader, so after a fault the field keeps the value it had in the
// image passed in.
#define EE_ZERO(field)           \
    do {                         \
        if (!r.err) e.field = 0; \
    } while (0)
// A field of a later firmware: read (EE_BYTE, EE_WORD, EE_SINGLE) where the firmware has it,
// else 0.
#define EE_IF(has, read, field) \
    do {                        \
        if (has)                \
            read(field);        \
        else                    \
            EE_ZERO(field);     \
    } while (0)

namespace {

// Declared ahead because decodeee dispatches to eeblock, which in turn picks one of the two format
// readers below.
bool eeblock(Wire::TFieldReader& r, const kx_laser_caps& C, double FNewVersion, TEEFields& f);
bool eeblockformat1(Wire::TFieldReader& r, const kx_laser_caps& C, double FNewVersion,
                    TEEFields& f);
bool eeblockformat2(Wire::TFieldReader& r, const kx_laser_caps& C, double FNewVersion,
                    TEEFields& f);

// f_TotalCounterN = counter difference + pulse counter, summed modulo 2^32.
void totalcounters(tZRL_EE_Daten1& e) {
    // Example: a difference of 0xFFFFFFF0 plus a pulse counter of 0x20 gives 0x10 once the sum is
    // taken as a 32-bit unsigned value.
    e.f_TotalCounter1 = static_cast<std::uint32_t>(e.ul_TotalCounter1Diff + e.ul_PulseCounter);
    e.f_TotalCounter2 = static_cast<std::uint32_t>(e.ul_TotalCounter2Diff + e.ul_PulseCounter);
}

// Fields of the packed image leave it by value (a cast), never bound to a reference.
bool decodeee(std::string_view line, const kx_laser_caps& C, double FNewVersion, TEEFields& f) {
    // Returns the error flag: true for a faulty or unknown reply, false when the whole sub-type
    // was read; the letter at offset 4 picks the layout.
    Wire::TFieldReader r(line);
    tZRL_EE_Daten1& e = f.image;
    switch (r.at(4)) {
        // A single word: address byte at 5, value word at 7; nothing goes into the image, the pair
        // is only reported through event and eventValue.
        case 'R': {
            const std::uint8_t address = r.byte(5);
            const std::uint16_t value = r.word(7);
            if (r.err) return true;
            f.event = address;
            f.eventValue = value;
            return false;
        }
        // A range: address word at 5, count byte at 9, then count bytes from offset 11; a fault
        // part way leaves the bytes before it in the buffer.
        case 'r': {
            const std::uint16_t address = r.word(5);
            if (r.err) return true;
            e.address = address;
            const std::uint8_t n = r.byte(9);
            if (r.err) return true;
            e.count = n;
            // Marks the image as holding a range, apart from the 1 and 2 that the block readers
            // set.
            e.select = 0x8000;
            // The count is a byte, so at most 255 bytes are written; this assertion keeps the loop
            // within the buffer for any count.
            static_assert(sizeof(e.buffer) > 255);
            r.pos = 11;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t b = r.nextbyte();
                if (r.err) return true;
                e.buffer[i] = b;
            }
            // Event 128 reports a range reply, unlike the 1 or 2 of a full block.
            f.event = 128;
            return false;
        }
        case 'B':
            return eeblock(r, C, FNewVersion, f);
        // First of the three parts, fields from offset 7; a successful L asks for part M, a
        // successful M asks for part N, and N finishes the chain.
        case 'L':
            r.pos = 7;
            e.f_NewVersion = FNewVersion;
            e.select = 2;
            // The three-part block carries no auto-shutter fields, so they are cleared up front,
            // even if the reply later turns out faulty.
            e.uc_AutoShutterOnCountReload = e.uc_AutoShutterOffTimeReload = 0;
            e.ui_AutoShutterOnPeriodTime = 0;
            EE_BYTE(uc_24OnTime);
            EE_BYTE(uc_ComTimeOut);
            EE_BYTE(uc_HvOffsetMinVal);
            EE_BYTE(uc_PWMVal);
            // ui_TrgMaxFrequency and ui_Frequency come as single bytes here, as in both block
            // formats.
            EE_BYTE(ui_TrgMaxFrequency);
            EE_BYTE(ui_Frequency);
            EE_BYTE(uc_VoltageMin);
            EE_BYTE(uc_VoltageMinError_Max);
            EE_BYTE(uc_VoltageMinError_Inc);
            EE_BYTE(uc_PEM_CRC_Error_Inc);
            EE_BYTE(uc_PEM_LostPulse_Error_Inc);
            EE_BYTE(uc_PEM_LostPem_Error_Inc);
            EE_BYTE(uc_PEM_CRC_Error_Max);
            EE_BYTE(uc_PEM_LostPem_Error_Max);
            EE_BYTE(uc_PEM_LostPulse_Error_Max);
            EE_BYTE(uc_TemperatureWarning);
            EE_BYTE(uc_TemperatureError);
            EE_BYTE(uc_HvSetOffset);
            EE_BYTE(uc_ShutterVoltageLevelPerCent);
            EE_BYTE(uc_MinCorrFreq);
            EE_BYTE(uc_MaxCorrFreq);
            EE_BYTE(uc_StepperOffset);
            // uc_MidCorrFreq is sent only by logger firmware; otherwise it is cleared.
            if (C.logger)
                EE_BYTE(uc_MidCorrFreq);
            else
                EE_ZERO(uc_MidCorrFreq);
            EE_TEXT(ac_LasTypeText);
            // On a fault no next part is requested, but the fields read before it stay in f.image.
            if (r.err) return true;
            f.wantBlock2 = true;
            return false;
        case 'M': {
            r.pos = 7;
            EE_WORD(ui_Config1);
            EE_WORD(ui_Config2);
            EE_WORD(ui_BurstCounterReload);
            EE_WORD(ui_EnergyCorrFactor);
            EE_WORD(ui_PemSerialNumRef);
            EE_WORD(ui_PEM_SerialNumber);
            // The 16-bit copy is taken only when every field so far was read.
            if (!r.err) f.pemSerialNumber = static_cast<std::uint16_t>(e.ui_PEM_SerialNumber);
            EE_WORD(ui_EnergyCorrLowX);
            EE_WORD(ui_EnergyCorrLowY);
            EE_WORD(ui_EnergyCorrHighX);
            EE_WORD(ui_EnergyCorrHighY);
            EE_WORD(i_EnergyCorrOffset);
            EE_WORD(i_AttenuationPos);
            EE_WORD(ui_HvCtrlLowTimeMaxOffsetInc);
            EE_WORD(ui_BurstPause);
            EE_WORD(ui_ExtTriggerTimeOut);
            EE_WORD(ui_24VStandbyTimeReload);
            // Logger firmware appends two more words; without it both are cleared.
            if (C.logger) {
                EE_WORD(ui_LoggerEvents);
                EE_WORD(ui_HvCtrlLowTimeMinOffsetInc);
            } else {
                EE_ZERO(ui_LoggerEvents);
                EE_ZERO(ui_HvCtrlLowTimeMinOffsetInc);
            }
            if (r.err) return true;
            f.wantBlock3 = true;
            return false;
        }
        case 'N': {
            r.pos = 7;
            EE_LONG(ul_SerialNumber);
            EE_LONG(ul_PulseCounter);
            EE_LONG(ul_TotalCounter1Diff);
            EE_LONG(ul_TotalCounter2Diff);
            // Returning here keeps totalcounters from summing difference and pulse fields that
            // were not freshly read.
            if (r.err) return true;
            totalcounters(e);
            // The three logger longs follow the counters; other firmware leaves them out, so they
            // are cleared.
            if (C.logger) {
                EE_LONG(ul_HvCtrlOffsetDecay);
                EE_LONG(ul_LCU_Sernum);
                EE_LONG(ul_HvCtrlOffsetShift);
            } else {
                e.ul_HvCtrlOffsetDecay = e.ul_LCU_Sernum = e.ul_HvCtrlOffsetShift = 0;
            }
            EE_SINGLE(f_EnergyAVGFactor);
            if (r.err) return true;
            // Logger firmware goes on to a clock request; other firmware reports noClock instead.
            if (C.logger)
                f.wantClock = true;
            else
                f.noClock = true;
            // Event 2 is the same event the format-2 block gives, as both leave a full image.
            f.event = 2;
            return false;
        }
        // An unknown letter is an error and f.image stays the copy of the input image.
        default:
            return true;
    }
}

// The format byte sits at offset 5; the sequential fields start at 7. Any format other than 1 or
// 2, such as 0 or 3, is an error.
bool eeblock(Wire::TFieldReader& r, const kx_laser_caps& C, double FNewVersion, TEEFields& f) {
    const std::uint8_t format = r.byte(5);
    if (r.err) return true;
    r.pos = 7;
    if (format == 1) return eeblockformat1(r, C, FNewVersion, f);
    if (format == 2) return eeblockformat2(r, C, FNewVersion, f);
    return true;
}

// Format 1 grows with the release: each group of fields is read where the firmware writes it,
// else set to 0.
bool eeblockformat1(Wire::TFieldReader& r, const kx_laser_caps& C, double FNewVersion,
                    TEEFields& f) {
    tZRL_EE_Daten1& e = f.image;
    // Format 1 reads fields in one fixed sequence; the capability flags only decide which groups
    // are present, and an absent group is zeroed in place without moving the read position.
    e.select = 1;
    EE_BYTE(uc_24OnTime);
    EE_BYTE(uc_dummy1);
    EE_BYTE(uc_ComTimeOut);
    EE_BYTE(uc_HvOffsetMinVal);
    EE_BYTE(uc_PWMVal);
    EE_WORD(ui_Config1);
    EE_BYTE(ui_TrgMaxFrequency);
    EE_BYTE(ui_Frequency);
    EE_WORD(ui_BurstCounterReload);
    EE_LONG(ul_PulseCounter);
    EE_LONG(ul_SerialNumber);
    EE_IF(C.eeAutoShutter, EE_BYTE, uc_AutoShutterOnCountReload);
    EE_IF(C.eeAutoShutter, EE_BYTE, uc_AutoShutterOffTimeReload);
    EE_IF(C.eeAutoShutterPeriod, EE_WORD, ui_AutoShutterOnPeriodTime);
    // Unlike format 2, the version is stored only when no field before it was faulty.
    if (!r.err) e.f_NewVersion = FNewVersion;
    EE_TEXT(ac_LasTypeText);
    EE_IF(C.eeEnergyCorr, EE_WORD, ui_EnergyCorrFactor);
    EE_IF(C.eeEnergyCorr, EE_SINGLE, f_EnergyAVGFactor);
    EE_IF(C.eeEnergyCorr, EE_BYTE, uc_PEM_CRC_Error_Inc);
    EE_IF(C.eeEnergyCorr, EE_BYTE, uc_PEM_LostPulse_Error_Inc);
    EE_IF(C.eePemLimits, EE_BYTE, uc_PEM_LostPem_Error_Inc);
    EE_IF(C.eePemLimits, EE_BYTE, uc_PEM_CRC_Error_Max);
    EE_IF(C.eePemLimits, EE_BYTE, uc_PEM_LostPem_Error_Max);
    EE_IF(C.eePemLimits, EE_BYTE, uc_PEM_LostPulse_Error_Max);
    EE_IF(C.eePemLimits, EE_BYTE, uc_TemperatureWarning);
    EE_IF(C.eePemLimits, EE_BYTE, uc_TemperatureError);
    EE_IF(C.eePemLimits, EE_WORD, ui_PemSerialNumRef);
    EE_IF(C.eePemLimits, EE_WORD, ui_PEM_SerialNumber);
    // Without eePemLimits the PEM serial field has just been zeroed, so pemSerialNumber reports 0.
    if (!r.err) f.pemSerialNumber = static_cast<std::uint16_t>(e.ui_PEM_SerialNumber);
    EE_IF(C.eeCorrCurve, EE_WORD, ui_EnergyCorrLowX);
    EE_IF(C.eeCorrCurve, EE_WORD, ui_EnergyCorrLowY);
    EE_IF(C.eeCorrCurve, EE_WORD, ui_EnergyCorrHighX);
    EE_IF(C.eeCorrCurve, EE_WORD, ui_EnergyCorrHighY);
    EE_IF(C.eeCorrCurve, EE_WORD, i_EnergyCorrOffset);
    EE_IF(C.eeCorrCurve, EE_BYTE, uc_HvSetOffset);
    EE_IF(C.eeAttenuatorPos, EE_WORD, i_AttenuationPos);
    EE_IF(C.eeAttenuatorPos, EE_BYTE, uc_ShutterVoltageLevelPerCent);
    EE_IF(C.eeHvControl, EE_WORD, ui_HvCtrlLowTimeMaxOffsetInc);
    EE_IF(C.eeHvControl, EE_BYTE, uc_MinCorrFreq);
    EE_IF(C.eeHvControl, EE_BYTE, uc_MaxCorrFreq);
    // A fault returns before the clearing below, so those fields keep the values they had in the
    // incoming image.
    if (r.err) return true;
    // fields that format 1 does not carry
    e.uc_VoltageMin = e.uc_VoltageMinError_Max = e.uc_VoltageMinError_Inc = e.uc_dummy2 = 0;
    e.ui_BurstPause = e.ui_Config2 = 0;
    e.ul_TotalCounter1Diff = e.ul_TotalCounter2Diff = 0;
    e.f_TotalCounter1 = e.f_TotalCounter2 = 0;
    e.ui_ExtTriggerTimeOut = e.ui_24VStandbyTimeReload = 0;
    e.ul_HvCtrlOffsetDecay = e.ul_LCU_Sernum = e.ul_HvCtrlOffsetShift = 0;
    // Event 1 tells the caller that the image came from a format-1 block.
    f.event = 1;
    return false;
}

bool eeblockformat2(Wire::TFieldReader& r, const kx_laser_caps& C, double FNewVersion,
                    TEEFields& f) {
    tZRL_EE_Daten1& e = f.image;
    // Format 2 reads every field unconditionally; only the trigger times depend on a capability,
    // and the version is stored before any field is read.
    e.select = 2;
    e.f_NewVersion = FNewVersion;
    EE_WORD(ui_Config1);
    EE_WORD(ui_Config2);
    EE_BYTE(uc_24OnTime);
    EE_BYTE(uc_dummy1);
    EE_BYTE(uc_ComTimeOut);
    EE_BYTE(uc_HvOffsetMinVal);
    EE_BYTE(uc_PWMVal);
    EE_BYTE(ui_TrgMaxFrequency);
    EE_BYTE(ui_Frequency);
    EE_WORD(ui_BurstCounterReload);
    EE_LONG(ul_PulseCounter);
    EE_LONG(ul_SerialNumber);
    EE_ZERO(uc_AutoShutterOnCountReload);
    EE_ZERO(uc_AutoShutterOffTimeReload);
    EE_ZERO(ui_AutoShutterOnPeriodTime);
    EE_BYTE(uc_VoltageMin);
    EE_BYTE(uc_VoltageMinError_Max);
    EE_BYTE(uc_VoltageMinError_Inc);
    EE_BYTE(uc_dummy2);
    EE_TEXT(ac_LasTypeText);
    EE_WORD(ui_EnergyCorrFactor);
    EE_SINGLE(f_EnergyAVGFactor);
    EE_BYTE(uc_PEM_CRC_Error_Inc);
    EE_BYTE(uc_PEM_LostPulse_Error_Inc);
    EE_BYTE(uc_PEM_LostPem_Error_Inc);
    EE_BYTE(uc_PEM_CRC_Error_Max);
    EE_BYTE(uc_PEM_LostPem_Error_Max);
    EE_BYTE(uc_PEM_LostPulse_Error_Max);
    EE_BYTE(uc_TemperatureWarning);
    EE_BYTE(uc_TemperatureError);
    EE_WORD(ui_PemSerialNumRef);
    EE_WORD(ui_PEM_SerialNumber);
    if (!r.err) f.pemSerialNumber = static_cast<std::uint16_t>(e.ui_PEM_SerialNumber);
    EE_WORD(ui_EnergyCorrLowX);
    EE_WORD(ui_EnergyCorrLowY);
    EE_WORD(ui_EnergyCorrHighX);
    EE_WORD(ui_EnergyCorrHighY);
    EE_WORD(i_EnergyCorrOffset);
    EE_BYTE(uc_HvSetOffset);
    EE_WORD(i_AttenuationPos);
    EE_BYTE(uc_ShutterVoltageLevelPerCent);
    EE_WORD(ui_HvCtrlLowTimeMaxOffsetInc);
    EE_BYTE(uc_MinCorrFreq);
    EE_BYTE(uc_MaxCorrFreq);
    EE_WORD(ui_BurstPause);
    EE_LONG(ul_TotalCounter1Diff);
    EE_LONG(ul_TotalCounter2Diff);
    // The totals are derived only after both difference longs have been read.
    if (r.err) return true;
    totalcounters(e);
    // Without eeTriggerTimes, these two fields are neither read nor cleared; they keep the values
    // from the incoming image.
    if (C.eeTriggerTimes) {
        EE_WORD(ui_ExtTriggerTimeOut);
        EE_WORD(ui_24VStandbyTimeReload);
        if (r.err) return true;
    }
    // Format 2 carries no stepper offset; the fixed value is set here, while part L of the
    // three-part block reads it from the reply.
    e.uc_StepperOffset = 78;
    // The logger-only longs are not in format 2 and are cleared.
    e.ul_HvCtrlOffsetDecay = e.ul_LCU_Sernum = e.ul_HvCtrlOffsetShift = 0;
    f.event = 2;
    return false;
}

#undef EE_BYTE
#undef EE_WORD
#undef EE_LONG
#undef EE_SINGLE
#undef EE_TEXT
#undef EE_ZERO
#undef EE_IF

}  // namespace

// Works on a copy: the caller's image is not touched, and the result holds the input image with
// every field decoded before the first fault.
TEEFields DecodeEE(std::string_view line, const kx_laser_caps& caps, double newVersion,
                   const tZRL_EE_Daten1& image) {
    TEEFields f;
    f.image = image;
    // A line of four characters or fewer has no sub-type letter, so kind becomes '\0'.
    f.kind = line.size() > 4 ? line[4] : '\0';
    f.err = decodeee(line, caps, newVersion, f);
    return f;
}

}  // namespace Laser
