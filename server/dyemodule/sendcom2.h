// The dye module's command set: the request kinds with their command letters and log labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Dyx {

enum TSendCom2 : std::uint8_t {
    NOCOM2,
    KSetData,
    KSendData,
    kSendVersion,
    kSetShutter,
    kSetMode,
    kSetConfiguration,
    kSetShgScanMode,
    kSetDyeIdx,
    kSetKivGridConstant,
    kSetKivGridKorFact,
    kSetKivCalibration,
    kSetKivCorrection,
    kSetWaveLength,
    kSetEnergyKorrfactor,
    kSetServiceMode,
    kStartSHGAutoScan,
    kSetSHGScanDir,
    kSetShgTrgFreq,
    kSetShgTrgQuant,
    kSetShgTrgRepStart,
    kSetShgTrgBurstStart,
    kSetShgTrgStop,
    kSetPos,
    kSetRegP,
    kSetRegI,
    kSetRegD,
    kSetRegState,
    kSetBootMode,
    kClearShgArray,
    kResetDyeList,
    kSetSHGArray,
    kGetSHGArray,
    kSetDyeNameArray,
    kGetDyeNameArray,
    kSetDyePropArray,
    kGetDyePropArray,
    kSetEnKorrArray,
    kGetEnKorrArray,
    kStoreShgPos,
    kSetUPrg,
    kResetEnKorArray,
    kSetSerialNumber,
    kSetVersionString,
    kSendServiceData1,
    kSendPositions,
    kSendFactors,
    KSendStatus
};

inline constexpr std::size_t dSendCom2Count = 48;

// Command letter of a request kind; 0 for NOCOM2 and kSetEnKorrArray (never built).
char CommandLetter(TSendCom2 c);
// Log label of a request kind ("GetStatus", "SetKivGridConstant", ...).
std::string_view LogLabel(TSendCom2 c);
// A request whose transfer takes long (data and SHG-table blocks).
bool IsLongRequest(TSendCom2 c);

}  // namespace Dyx
