// The dye module's reply decoders (status, factors, positions, version, service data, data
// block), the firmware capabilities and the words of the evaluation codes.
#include "server/dyemodule/dyx_replies.h"

#include <algorithm>
#include <cstring>

#include "server/wire/fields.h"

namespace Dyx {

// Maps an evaluation code to its log word; codes 1 to 15 not matched by a named constant are
// reported as module errors, and anything else as "?".
const char* DyxCodeName(int code) {
    switch (code) {
        case dErrNone:
            return "good";
        case dErrDecode:
            return "not decodable";
        case dErrFrame:
            return "frame error";
        case dErrHeader:
            return "block head differs";
        case dErrLetter:
            return "unknown reply";
        case dErrRange:
            return "outside the table";
        case dErrPending:
            return "no answer before the next frame";
        default:
            return code >= 1 && code <= 15 ? "module error" : "?";
    }
}

// l_version is version times 1000 plus subversion, so the thresholds compare those pairs: version
// 2.4 gives 2004, which sets gridCorrection, energyCorrection, dyeTables, generation2 and
// serialNumber but not requestedDye, since that flag holds only for 1004 to 1999.
TDyxCaps DyxCaps(std::int32_t v) {
    TDyxCaps c;
    c.requestedDye = v > 1003 && v < 2000;
    c.gridCorrection = v > 1003;
    c.energyCorrection = v > 1005;
    c.dyeTables = v >= 2000;
    c.generation2 = v > 2000;
    c.serialNumber = v >= 2004;
    return c;
}

namespace {

// Every decoder ends here: the state copy is returned whatever happened, and the code is
// dErrDecode if any field read failed, so the caller decides from the code whether to apply it.
TDyxDecoded done(const Wire::TFieldReader& r, const TDyxState& s) {
    return {s, r.err ? dErrDecode : dErrNone};
}

}  // namespace

// The state is taken by value and the decoded copy returned, so the fields read depend on caps and
// a failed decode leaves the caller's state untouched.
TDyxDecoded DecodeStatus(std::string_view payload, const TDyxCaps& caps, TDyxState s) {
    Wire::TFieldReader r(payload);
    r.store(s.uc_DyxMode, r.nextbyte());
    r.store(s.uc_DyeIdx, r.nextbyte());
    if (caps.requestedDye) r.store(s.uc_RequestedDyeIdx, r.nextbyte());
    r.store(s.ul_StatusFlags, r.nextlong());
    r.store(s.ul_ErrorFlags, r.nextlong());
    r.store(s.ul_WarningFlags, r.nextlong());
    r.store(s.f_EnergieAvg, r.nextsingle());
    r.store(s.f_EnergieAct, r.nextsingle());
    r.store(s.f_SetWaveLength, r.nextsingle());
    if (caps.energyCorrection) r.store(s.f_EnergyKorrFact, r.nextsingle());
    // Only second-generation firmware sends trigger data and the dye request list; older firmware
    // gets fixed values instead.
    if (caps.generation2) {
        r.store(s.uc_TRIGGER_Mode, r.nextbyte());
        r.store(s.ui_TRIGGER_Frequency, r.nextword());
        r.store(s.ul_TRIGGER_Counts, r.nextlong());
        r.store(s.ul_TRIGGER_ActCounter, r.nextlong());
        for (auto& b : s.auc_DyeRequestList) r.store(b, r.nextbyte());
    } else {
        // No trigger data before it: the values of a module without a trigger.
        s.uc_TRIGGER_Mode = 0;
        s.ui_TRIGGER_Frequency = 1;
        s.ul_TRIGGER_Counts = 0;
        s.ul_TRIGGER_ActCounter = 0;
        s.auc_DyeRequestList[1] = s.auc_DyeRequestList[2] = s.auc_DyeRequestList[3] = 0;
    }
    return done(r, s);
}

// The grid correction factor is read only when the firmware version is above 1003.
TDyxDecoded DecodeFactors(std::string_view payload, const TDyxCaps& caps, TDyxState s) {
    Wire::TFieldReader r(payload);
    r.store(s.f_KIVGridConstant, r.nextsingle());
    r.store(s.f_KIVWaveToPosFactor, r.nextsingle());
    r.store(s.f_KIVWaveOffset, r.nextsingle());
    r.store(s.f_EnergyKorrFact, r.nextsingle());
    if (caps.gridCorrection) r.store(s.f_KIVGridKorFactor, r.nextsingle());
    return done(r, s);
}

TDyxDecoded DecodePositions(std::string_view payload, const TDyxCaps& caps, TDyxState s) {
    Wire::TFieldReader r(payload);
    const bool wide = caps.generation2;
    // Positions are 32-bit longs on second-generation firmware; otherwise a 16-bit word is
    // sign-extended through int16_t, so 0xFFFF becomes -1.
    auto pos = [&]() -> std::int32_t {
        return wide ? static_cast<std::int32_t>(r.nextlong())
                    : static_cast<std::int16_t>(r.nextword());
    };
    r.store(s.ul_KIV_PosSet, pos());
    r.store(s.ul_KIV_IGR_Counter, pos());
    // The SHG positions are always signed 16-bit words, whatever the firmware.
    r.store(s.ui_SHG_PosSet, static_cast<std::int16_t>(r.nextword()));
    r.store(s.ui_SHG_IGR_Counter, static_cast<std::int16_t>(r.nextword()));
    return done(r, s);
}

TDyxDecoded DecodeVersion(std::string_view payload, TDyxState s) {
    Wire::TFieldReader r(payload);
    r.store(s.uc_wVersion, r.nextbyte());
    r.store(s.uc_wSubVersion, r.nextbyte());
    r.store(s.ul_Configuration, r.nextlong());
    r.nextbytetext(s.auc_VersionsString);
    // Derived before the serial check because DyxCaps needs it: version 2, subversion 4 gives
    // 2004.
    s.l_version = s.uc_wVersion * 1000 + s.uc_wSubVersion;
    // Firmware without a serial number sends no serial text, so nothing more is read and the
    // serial field is filled with "unknown" after zeroing.
    if (!DyxCaps(s.l_version).serialNumber) {
        s.auc_SerialNumberString.fill(0);
        std::memcpy(s.auc_SerialNumberString.data(), "unknown", 7);
    } else {
        r.nextbytetext(s.auc_SerialNumberString);
    }
    return done(r, s);
}

TDyxDecoded DecodeService(std::string_view payload, TDyxState s) {
    Wire::TFieldReader r(payload);
    r.store(s.uc_RegMotIdx, r.nextbyte());
    r.store(s.uc_RegMasterState, r.nextbyte());
    r.store(s.uc_RegMode, r.nextbyte());
    r.store(s.uc_RegStatus, r.nextbyte());
    r.store(s.l_RegIGR_Counter, r.nextlong());
    r.store(s.l_RegPosSet, r.nextlong());
    r.store(s.l_RegThetaSet, r.nextlong());
    // The nine floats are read in this fixed order, which must match the order the module sends
    // them in.
    for (float* f : {&s.f_RegOmegaAct, &s.f_RegOmegaMove, &s.f_RegKRegP, &s.f_RegKRegI,
                     &s.f_RegKRegD, &s.f_RegRegP, &s.f_RegRegI, &s.f_RegI, &s.f_RegU})
        r.store(*f, r.nextsingle());
    r.store(s.ui_RegPwmOut, r.nextword());
    for (auto& w : s.ui_Test) r.store(w, r.nextword());
    return done(r, s);
}

// The block header must repeat the address and count that were requested; a mismatch is
// dErrHeader, and a count above dDataBytes is refused before any data byte is written.
TDyxData DecodeData(std::string_view payload, int adr, int count) {
    Wire::TFieldReader r(payload);
    TDyxData d;
    const std::uint16_t start = r.nextword();
    const std::uint16_t n = r.nextword();
    if (r.err) return {{}, dErrDecode};
    if (start != adr || n != count) return {{}, dErrHeader};
    if (n > dDataBytes) return {{}, dErrRange};
    d.block.StartAdr = start;
    d.block.Count = n;
    for (std::size_t i = 0; i < n; ++i) d.block.Data[i] = r.nextbyte();
    // A reader error here means the payload held fewer data bytes than the header announced.
    if (r.err) return {{}, dErrDecode};
    return d;
}

namespace {

// Entries of table t.
int tablesize(TDyxTable t) {
    switch (t) {
        case tShg:
            return static_cast<int>(dShgEntries);
        case tEnKorr:
            return static_cast<int>(dEnKorrEntries);
        default:
            // Dye names and dye properties share the dye table's size.
            return static_cast<int>(dDyeEntries);
    }
}

// Entry k (0-based) of table t from the reader; false when a field was bad.
bool tableentry(Wire::TFieldReader& r, TDyxTable t, std::size_t k, TDyxTables& T) {
    switch (t) {
        case tShg: {
            const std::uint16_t v = r.nextword();
            if (r.err) return false;
            T.DYX_SHG_DataArray[k] = v;
            T.DYX_CheckArray[k] = true;
            return true;
        }
        case tDyeNames: {
            const std::string_view name = r.nexttext();
            if (r.err) return false;
            // The designator is cleared first so no bytes of a longer earlier name remain, and the
            // copy is cut at dDyeNameMax characters.
            char(&d)[32] = T.ax_DyeArray[k].Designator;
            std::memset(d, 0, sizeof d);
            std::memcpy(d, name.data(), std::min(name.size(), dDyeNameMax));
            T.DyeNameCheckArray[k] = true;
            return true;
        }
        case tDyeProps: {
            tx_DyeDescData e{};
            e.uc_Used = r.nextbyte();
            e.ui_StartWave = r.nextword();
            e.ui_EndWave = r.nextword();
            e.ui_PeakWave = r.nextword();
            e.ui_SHGStartWave = r.nextword();
            e.ui_SHGEndWave = r.nextword();
            if (r.err) return false;
            T.ax_DyeArray[k].Data = e;
            T.DyePropCheckArray[k] = true;
            return true;
        }
        case tEnKorr: {
            const float f = r.nextsingle();
            if (r.err) return false;
            T.EnergyKorrArray[k] = f;
            T.EnKorrCheckArray[k] = true;
            return true;
        }
    }
    // Reached only for a table value outside the four handled ones, which counts as a bad field.
    return false;
}

}  // namespace

TDyxTablesDecoded DecodeTableBlock(std::string_view payload, TDyxTable t, int start, int count,
                                   TDyxTables tables) {
    Wire::TFieldReader r(payload);
    // The SHG table is addressed by wavelength, so its header fields are words; the other tables
    // use byte headers.
    const bool words = t == tShg;
    const int first = words ? r.nextword() : r.nextbyte();
    const int n = words ? r.nextword() : r.nextbyte();
    if (r.err) return {tables, dErrDecode};
    // The header must echo the start and count of the block requested.
    if (first != start || n != count) return {tables, dErrHeader};
    for (int j = 1; j <= n; ++j) {
        // index (1-based) of entry j in its table
        const int idx = words ? first - dShgFirstWave + j : first + j - 1;
        // Checked before each write so a bad header can never index past a table.
        if (idx < 1 || idx > tablesize(t)) return {tables, dErrRange};
        // Entries written before a failing one stay in the returned copy alongside the error code.
        if (!tableentry(r, t, static_cast<std::size_t>(idx - 1), tables))
            return {tables, dErrDecode};
    }
    return {tables, dErrNone};
}

}  // namespace Dyx
