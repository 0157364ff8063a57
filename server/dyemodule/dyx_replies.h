// The dye module's reply decoders and what they decode into: the codes of reply evaluation
// with their words, the firmware capabilities, the decoded module state and tables. Each
// decoder is a pure function of the reply's payload (behind address and letter, before the
// checksum), the firmware capabilities and the state (or tables) before the reply: it answers
// with the state after it and the reply's code, and touches nothing else. Fields are read with the
// shared field reader and kept only while no field so far was bad: a faulty reply leaves what came
// before its first bad field (code dErrDecode).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"

namespace Dyx {

inline constexpr std::size_t dTextSize = 33;    // version and serial texts with NUL
inline constexpr std::size_t dDataBytes = 128;  // most bytes of a data block

// The tables: SHG positions for 400..810 nm, 50 dyes, 53 energy-correction factors.
inline constexpr int dShgFirstWave = 400;
inline constexpr int dShgLastWave = 810;
inline constexpr std::size_t dShgEntries = 411;
inline constexpr std::size_t dDyeEntries = 50;
inline constexpr std::size_t dEnKorrEntries = 53;
inline constexpr std::size_t dDyeNameMax = 31;  // characters of a dye name kept

// The four tables of the module, in the order the watch serves them.
enum TDyxTable : std::uint8_t { tShg, tDyeNames, tDyeProps, tEnKorr };
inline constexpr std::size_t dTableCount = 4;

// The tables as the module reported them (index 0 is entry 1), each with its check marks
// (entry received).
struct TDyxTables {
    std::array<std::uint16_t, dShgEntries> DYX_SHG_DataArray{};  // [k] = wavelength 400 + k
    std::array<bool, dShgEntries> DYX_CheckArray{};
    std::array<tx_DyeDescription, dDyeEntries> ax_DyeArray{};
    std::array<bool, dDyeEntries> DyeNameCheckArray{};
    std::array<bool, dDyeEntries> DyePropCheckArray{};
    std::array<float, dEnKorrEntries> EnergyKorrArray{};
    std::array<bool, dEnKorrEntries> EnKorrCheckArray{};
};

// Codes of reply evaluation: 0 good, 1..15 an error the module reported (ESC ESC digit), and
// the evaluation's own below (6 also when the module reports it).
enum : int {
    dErrNone = 0,
    dErrDecode = 6,    // a field is no hex, a name 32 long or more, or the reply is cut short
    dErrFrame = 10,    // bad first byte, address byte or checksum; an error report without digit
    dErrHeader = 11,   // start and count of a block reply differ from the request
    dErrLetter = 12,   // a reply letter the module does not send
    dErrRange = 14,    // a block entry outside its table, or more data than a block holds
    dErrPending = 20,  // the handler still waited when the next frame went out
};

// "good", "not decodable", "frame error", "block head differs", "unknown reply", "outside
// the table", "no answer before the next frame" for the evaluation's codes, "module error" for
// the other codes the module reports (1..15), "?" else.
const char* DyxCodeName(int code);

// What the module's firmware offers, worked out once from its version (major * 1000 + minor)
// whenever a version reply arrives, and read by name.
struct TDyxCaps {
    bool requestedDye = false;      // 1004..1999: the status carries the requested dye
    bool gridCorrection = false;    // above 1003: the factors carry the grid correction
    bool energyCorrection = false;  // above 1005: the status carries the energy correction
    bool dyeTables = false;         // 2000 on: the dye-name, dye-property and energy tables
    bool generation2 = false;       // above 2000: trigger data and dye list in the status,
                                    //   32-bit positions
    bool serialNumber = false;      // 2004 on: the version reply carries the serial number
};
TDyxCaps DyxCaps(std::int32_t version);

// The decoded module state, published read-only (TDyx::State()).
struct TDyxState {
    std::uint8_t uc_DyxMode = 0, uc_DyeIdx = 0, uc_RequestedDyeIdx = 0;
    std::int32_t ul_StatusFlags = 0, ul_ErrorFlags = 0, ul_WarningFlags = 0;
    float f_EnergieAvg = 0, f_EnergieAct = 0, f_SetWaveLength = 0, f_EnergyKorrFact = 0;
    std::uint8_t uc_TRIGGER_Mode = 0;
    std::uint16_t ui_TRIGGER_Frequency = 1;
    std::int32_t ul_TRIGGER_Counts = 0, ul_TRIGGER_ActCounter = 0;
    std::array<std::uint8_t, 5> auc_DyeRequestList{};
    float f_KIVGridConstant = 0, f_KIVWaveToPosFactor = 0, f_KIVWaveOffset = 0;
    float f_KIVGridKorFactor = 0;
    std::int32_t ul_KIV_PosSet = 0, ul_KIV_IGR_Counter = 0;
    std::int16_t ui_SHG_PosSet = 0, ui_SHG_IGR_Counter = 0;
    std::uint8_t uc_RegMotIdx = 0, uc_RegMasterState = 0, uc_RegMode = 0, uc_RegStatus = 0;
    std::int32_t l_RegIGR_Counter = 0, l_RegPosSet = 0, l_RegThetaSet = 0;
    float f_RegOmegaAct = 0, f_RegOmegaMove = 0, f_RegKRegP = 0, f_RegKRegI = 0, f_RegKRegD = 0;
    float f_RegRegP = 0, f_RegRegI = 0, f_RegI = 0, f_RegU = 0;
    std::uint16_t ui_RegPwmOut = 0;
    std::array<std::uint16_t, 6> ui_Test{};
    std::uint8_t uc_wVersion = 0, uc_wSubVersion = 0;
    std::int32_t ul_Configuration = 0;
    std::array<char, dTextSize> auc_VersionsString{};
    std::array<char, dTextSize> auc_SerialNumberString{};
    std::int32_t l_version = 0;
};

// The state a reply leaves and the reply's code.
struct TDyxDecoded {
    TDyxState state;
    int code = dErrNone;
};

// S: mode, dye, flags, energies, wavelength; by firmware the requested dye, the energy
// correction, the trigger data and the dye request list.
TDyxDecoded DecodeStatus(std::string_view payload, const TDyxCaps& caps, TDyxState state);
// Q: the grating factors and the energy correction; by firmware the grid correction.
TDyxDecoded DecodeFactors(std::string_view payload, const TDyxCaps& caps, TDyxState state);
// P: set points and counters of the grating (16-bit, sign-extended, up to 2000; 32-bit above)
// and of the SHG drive.
TDyxDecoded DecodePositions(std::string_view payload, const TDyxCaps& caps, TDyxState state);
// V: version, configuration, version text and, from 2004 on (by the version it reads), the
// serial text ("unknown" before).
TDyxDecoded DecodeVersion(std::string_view payload, TDyxState state);
// d: the regulator data of one motor.
TDyxDecoded DecodeService(std::string_view payload, TDyxState state);

// g: a data block whose start and count must repeat the request's (else dErrHeader) and whose
// count is at most dDataBytes (else dErrRange).
struct TDyxData {
    TDyxDataArray block{};
    int code = dErrNone;
};
TDyxData DecodeData(std::string_view payload, int adr, int count);

// a, X, Y, Z: a block of table t (SHG positions by wavelength from 400 on, words; dye names,
// length-prefixed texts cut to dDyeNameMax; dye properties; energy factors, singles), entries
// from `start` (a wavelength or a 1-based index) on. Its start and count must repeat the
// request's (else dErrHeader, the tables as they were) and every entry must lie in its table
// (else dErrRange). The tables after the block, each entry it carried with its check mark;
// a faulty block leaves the entries before the first bad one.
struct TDyxTablesDecoded {
    TDyxTables tables;
    int code = dErrNone;
};
TDyxTablesDecoded DecodeTableBlock(std::string_view payload, TDyxTable t, int start, int count,
                                   TDyxTables tables);

}  // namespace Dyx
