// The status words of the laser's status replies bit by bit: every bit of formats A to D set
// alone in every sub-type that carries it, the rules between bits, the firmware generations
// that give a bit another meaning, what a format leaves alone, and the flag bytes of the
// attenuator, clock and release replies. Expected flags are written out per row.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/laser/las.h"
#include "server/laser/tests/las_peer.h"
#include "server/laser/tests/laser_test_util.h"

namespace {

using namespace Laser;
using namespace lastest;

// Every status flag of TLasState by name.
const struct {
    const char* name;
    bool TLasState::*flag;
} kFlags[] = {
    {"OnLine", &TLasState::OnLine},
    {"MedReady", &TLasState::MedReady},
    {"LasReady", &TLasState::LasReady},
    {"MedCheck", &TLasState::MedCheck},
    {"NewFill", &TLasState::NewFill},
    {"LasOn", &TLasState::LasOn},
    {"Rep", &TLasState::Rep},
    {"Quant", &TLasState::Quant},
    {"WatchMode", &TLasState::WatchMode},
    {"ExtTrigEN", &TLasState::ExtTrigEN},
    {"Laswork", &TLasState::Laswork},
    {"ShutterOpen", &TLasState::ShutterOpen},
    {"Checkerror", &TLasState::Checkerror},
    {"TimeOut", &TLasState::TimeOut},
    {"Open", &TLasState::Open},
    {"Loop", &TLasState::Loop},
    {"Temp", &TLasState::Temp},
    {"MedFail", &TLasState::MedFail},
    {"Fillfail", &TLasState::Fillfail},
    {"Heizfail", &TLasState::Heizfail},
    {"Heizcheck", &TLasState::Heizcheck},
    {"HVtoohigh", &TLasState::HVtoohigh},
    {"SKompFail", &TLasState::SKompFail},
    {"HVSupplyFail", &TLasState::HVSupplyFail},
    {"CPUError", &TLasState::CPUError},
    {"GasTempFail", &TLasState::GasTempFail},
    {"RegEn", &TLasState::RegEn},
    {"ERegAkt", &TLasState::ERegAkt},
    {"GPre", &TLasState::GPre},
    {"GHV", &TLasState::GHV},
    {"GVp", &TLasState::GVp},
    {"Ginert", &TLasState::Ginert},
    {"Disold", &TLasState::Disold},
    {"WatchRes", &TLasState::WatchRes},
    {"TestMode", &TLasState::TestMode},
    {"MedLow", &TLasState::MedLow},
    {"PemError", &TLasState::PemError},
    {"TempError", &TLasState::TempError},
    {"EEerror", &TLasState::EEerror},
    {"FlowMode", &TLasState::FlowMode},
    {"StartFlowMode", &TLasState::StartFlowMode},
    {"Inspection", &TLasState::Inspection},
    {"ChangeScrubber", &TLasState::ChangeScrubber},
    {"StartSparkGapAdjusting", &TLasState::StartSparkGapAdjusting},
    {"MedPressToLowForFlushing", &TLasState::MedPressToLowForFlushing},
};

// The flags that are true, by name.
std::set<std::string> trueFlags(const TLasState& s) {
    std::set<std::string> names;
    for (const auto& f : kFlags)
        if (s.*f.flag) names.insert(f.name);
    return names;
}

std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> names;
    for (std::string w; in >> w;) names.insert(w);
    return names;
}

std::string joined(const std::set<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// The bits of the shared status words that a format writes (set or clear); every other bit is
// left as it was.
constexpr std::uint32_t kStatusOfC = maskN_LasReady | maskN_LasOn | maskN_LasWorking |
                                     maskN_BurstMode | maskN_RepetitionMode | maskN_ExttriggerMode |
                                     maskN_BurstRepetition | maskN_ShutterOpen | maskN_TestMode;
constexpr std::uint32_t kErrorsOfC = maskN_EeError | maskN_CpuError;
constexpr std::uint32_t kErrorsOfD =
    maskN_StaticalError | maskN_EnclosureError | maskN_Remote | maskN_IL_TempError |
    maskN_OperationError | maskN_HvSupplyError | maskN_PowerError1 | maskN_PowerError2 |
    maskN_TempError1 | maskN_TempError2 | maskN_TempWarning1 | maskN_TempWarning2 | maskN_PemError;

// The payloads (sub-type letter on) of the U replies that carry a status word, every other
// field zero.
std::vector<std::string> carriers(char format, std::uint32_t w) {
    switch (format) {
        case 'A':  // G, I and the older format without sub-type letter
            return {"G" + hex8(w) + std::string(26, '0'), "I" + hex8(w) + std::string(12, '0'),
                    hex8(w) + std::string(42, '0')};
        case 'B':
            return {"K" + hex8(w) + std::string(28, '0'), "M" + hex8(w) + std::string(12, '0')};
        case 'C':
            return {"T" + hex2(w >> 16) + hex4(w) + std::string(16, '0')};
        default:
            return {"U" + hex4(w) + std::string(22, '0')};
    }
}

// A controller of `version`; 186..188 also get their release reply (option byte with or
// without the spark-gap option) and the release text V-2.5900, 189 and above release V-2.5900.
void controller(TLas& l, unsigned version, bool sparkGap) {
    startup(l, version, "V-2.5900");
    if (version >= 186 && version <= 188) {
        ASSERT_FALSE(
            feed(l, datareply('V', hex2(version) + (sparkGap ? "80" : "00") + "0000200000050304")));
        ASSERT_FALSE(feed(l, datareply('T', "V-2.5900TYPETEXTArF ")));
    }
}

struct BitRow {
    const char* name;
    unsigned version;
    char format;
    std::uint32_t word;    // the status word as sent, byte 1 first
    const char* flags;     // the flags that are true afterwards, all of them
    unsigned gwmode;       // GWMode afterwards
    std::uint32_t status;  // ul_StatusFlags1 bits the format set
    std::uint32_t errors;  // ul_ErrorFlags1 bits the format set
    bool sparkGap = false;
};

// Every bit of every status format alone, then the rules that join bits. Each row runs on a
// fresh controller whose shared status words start all ones, so that a bit the format writes
// shows cleared when its source is false.
TEST(StatusFormats, EveryBitAloneAndTheRulesBetweenThem) {
    const char* const B = "Disold Heizcheck ";         // format B from 180 on, whatever the bits
    const char* const C = "OnLine Heizcheck Disold ";  // format C, whatever the bits
    const BitRow rows[] = {
        // format A: byte 1 .. byte 4, bit 0 to bit 7
        {"A clear", 178, 'A', 0, "", 0, 0, 0},
        {"A1.0", 178, 'A', 0x01000000, "OnLine", 0, 0, 0},
        {"A1.1", 178, 'A', 0x02000000, "MedReady", 0, 0, 0},
        {"A1.2", 178, 'A', 0x04000000, "LasReady", 0, 0, 0},
        {"A1.3", 178, 'A', 0x08000000, "MedCheck", 0, 0, 0},
        {"A1.4", 178, 'A', 0x10000000, "NewFill", 0, 0, 0},
        {"A1.5", 178, 'A', 0x20000000, "LasOn", 0, 0, 0},
        {"A1.6", 178, 'A', 0x40000000, "Rep Laswork", 0, 0, 0},
        {"A1.7", 178, 'A', 0x80000000, "Quant Laswork", 0, 0, 0},
        {"A2.0", 178, 'A', 0x00010000, "Checkerror", 0, 0, 0},
        {"A2.1", 178, 'A', 0x00020000, "TimeOut HVSupplyFail", 0, 0, 0},
        {"A2.2", 178, 'A', 0x00040000, "Open", 0, 0, 0},
        {"A2.3", 178, 'A', 0x00080000, "Loop", 0, 0, 0},
        {"A2.4", 178, 'A', 0x00100000, "Temp", 0, 0, 0},
        {"A2.5", 178, 'A', 0x00200000, "MedFail", 0, 0, 0},
        {"A2.6", 178, 'A', 0x00400000, "Fillfail", 0, 0, 0},
        {"A2.7", 178, 'A', 0x00800000, "Heizfail", 0, 0, 0},
        {"A3.0", 178, 'A', 0x00000100, "Heizcheck", 0, 0, 0},
        {"A3.1", 178, 'A', 0x00000200, "RegEn", 0, 0, 0},
        {"A3.2", 178, 'A', 0x00000400, "Disold", 0, 0, 0},
        {"A3.3", 178, 'A', 0x00000800, "GPre", 0, 0, 0},
        {"A3.4", 178, 'A', 0x00001000, "GHV", 0, 0, 0},
        {"A3.5", 178, 'A', 0x00002000, "GVp", 0, 0, 0},
        {"A3.6", 178, 'A', 0x00004000, "ERegAkt", 0, 0, 0},
        {"A3.7", 178, 'A', 0x00008000, "WatchRes", 0, 0, 0},
        {"A4.0", 178, 'A', 0x00000001, "SKompFail", 0, 0, 0},
        {"A4.1", 178, 'A', 0x00000002, "TestMode", 0, 0, 0},
        {"A4.2", 178, 'A', 0x00000004, "MedLow", 0, 0, 0},
        {"A4.3", 178, 'A', 0x00000008, "PemError", 0, 0, 0},
        {"A4.4", 178, 'A', 0x00000010, "WatchMode Laswork", 0, 0, 0},
        {"A4.5", 178, 'A', 0x00000020, "ExtTrigEN Laswork", 0, 0, 0},
        {"A4.6", 178, 'A', 0x00000040, "HVtoohigh", 0, 0, 0},
        {"A4.7", 178, 'A', 0x00000080, "Ginert", 0, 0, 0},
        // format A rules: a mode drops the external trigger; any failure denies HVSupplyFail
        {"A Rep drops ExtTrigEN", 178, 'A', 0x40000020, "Rep Laswork", 0, 0, 0},
        {"A Quant drops ExtTrigEN", 178, 'A', 0x80000020, "Quant Laswork", 0, 0, 0},
        {"A Watch drops ExtTrigEN", 178, 'A', 0x00000030, "WatchMode Laswork", 0, 0, 0},
        {"A TimeOut MedFail", 178, 'A', 0x00220000, "TimeOut MedFail", 0, 0, 0},
        {"A TimeOut Fillfail", 178, 'A', 0x00420000, "TimeOut Fillfail", 0, 0, 0},
        {"A TimeOut Heizfail", 178, 'A', 0x00820000, "TimeOut Heizfail", 0, 0, 0},
        {"A TimeOut SKompFail", 178, 'A', 0x00020001, "TimeOut SKompFail", 0, 0, 0},
        {"A TimeOut HVtoohigh", 178, 'A', 0x00020040, "TimeOut HVtoohigh", 0, 0, 0},

        // format B (183: gas temperature bit, HV supply rule, controller-error pattern)
        {"B clear", 183, 'B', 0, B, 0, 0, 0},
        {"B1.0", 183, 'B', 0x01000000, "OnLine Disold Heizcheck", 0, 0, 0},
        {"B1.1", 183, 'B', 0x02000000, "MedCheck Disold Heizcheck", 0, 0, 0},
        {"B1.2", 183, 'B', 0x04000000, "MedReady LasReady Disold Heizcheck", 0, 0, 0},
        {"B1.3", 183, 'B', 0x08000000, "LasOn Disold Heizcheck", 0, 0, 0},
        {"B1.4 mode 1", 183, 'B', 0x10000000, "Rep Laswork Disold Heizcheck", 0, 0, 0},
        {"B1.5 mode 2", 183, 'B', 0x20000000, "Quant Laswork Disold Heizcheck", 0, 0, 0},
        {"B1.6 mode 4", 183, 'B', 0x40000000, "ExtTrigEN Laswork Disold Heizcheck", 0, 0, 0},
        {"B1.7 mode 8", 183, 'B', 0x80000000, B, 0, 0, 0},
        {"B mode 3", 183, 'B', 0x30000000, "WatchMode Laswork Disold Heizcheck", 0, 0, 0},
        {"B mode 5", 183, 'B', 0x50000000, B, 0, 0, 0},
        {"B2.0", 183, 'B', 0x00010000, "NewFill Disold Heizcheck", 1, 0, 0},
        {"B2.1", 183, 'B', 0x00020000, "NewFill Disold Heizcheck", 2, 0, 0},
        {"B2.2", 183, 'B', 0x00040000, "NewFill Disold Heizcheck", 4, 0, 0},
        {"B2.3", 183, 'B', 0x00080000, "NewFill Disold Heizcheck", 8, 0, 0},
        {"B2.4", 183, 'B', 0x00100000, "Ginert Disold Heizcheck", 0, 0, 0},
        {"B2.5", 183, 'B', 0x00200000, "GPre Disold Heizcheck", 0, 0, 0},
        {"B2.6", 183, 'B', 0x00400000, "GHV Disold Heizcheck", 0, 0, 0},
        {"B2.7", 183, 'B', 0x00800000, "GVp Disold Heizcheck", 0, 0, 0},
        {"B3.0", 183, 'B', 0x00000100, "Open Disold Heizcheck", 0, 0, 0},
        {"B3.1", 183, 'B', 0x00000200, "Loop Disold Heizcheck", 0, 0, 0},
        {"B3.2", 183, 'B', 0x00000400, "Temp Disold Heizcheck", 0, 0, 0},
        {"B3.3", 183, 'B', 0x00000800, "MedFail Disold Heizcheck", 0, 0, 0},
        {"B3.4", 183, 'B', 0x00001000, "Fillfail Disold Heizcheck", 0, 0, 0},
        {"B3.5", 183, 'B', 0x00002000, "Heizfail Disold Heizcheck", 0, 0, 0},
        {"B3.6", 183, 'B', 0x00004000, "HVtoohigh Disold Heizcheck", 0, 0, 0},
        {"B3.7", 183, 'B', 0x00008000, "SKompFail Disold Heizcheck", 0, 0, 0},
        {"B4.0", 183, 'B', 0x00000001, "Checkerror Disold Heizcheck", 0, 0, 0},
        {"B4.1", 183, 'B', 0x00000002, "TimeOut HVSupplyFail Disold Heizcheck", 0, 0, 0},
        {"B4.2", 183, 'B', 0x00000004, "MedLow Disold Heizcheck", 0, 0, 0},
        {"B4.3", 183, 'B', 0x00000008, "PemError Disold Heizcheck", 0, 0, 0},
        {"B4.4", 183, 'B', 0x00000010, "ERegAkt Disold Heizcheck", 0, 0, 0},
        {"B4.5", 183, 'B', 0x00000020, "RegEn Disold Heizcheck", 0, 0, 0},
        {"B4.6", 183, 'B', 0x00000040, "GasTempFail Disold Heizcheck", 0, 0, 0},
        {"B4.7", 183, 'B', 0x00000080, "TestMode Disold Heizcheck", 0, 0, 0},
        // format B by firmware: bit 30 is the heater check below 180, the gas temperature on
        {"B 179 clear", 179, 'B', 0, "Disold", 0, 0, 0},
        {"B 179 4.6", 179, 'B', 0x00000040, "Heizcheck Disold", 0, 0, 0},
        {"B 180 4.6", 180, 'B', 0x00000040, "GasTempFail Heizcheck Disold", 0, 0, 0},
        // a time-out alone is a failed HV supply above 180
        {"B 180 4.1", 180, 'B', 0x00000002, "TimeOut Disold Heizcheck", 0, 0, 0},
        {"B 181 4.1", 181, 'B', 0x00000002, "TimeOut HVSupplyFail Disold Heizcheck", 0, 0, 0},
        // a time-out with any failure is no HV supply failure
        {"B TimeOut MedFail", 183, 'B', 0x00000802, "TimeOut MedFail Disold Heizcheck", 0, 0, 0},
        {"B TimeOut Fillfail", 183, 'B', 0x00001002, "TimeOut Fillfail Disold Heizcheck", 0, 0, 0},
        {"B TimeOut Heizfail", 183, 'B', 0x00002002, "TimeOut Heizfail Disold Heizcheck", 0, 0, 0},
        {"B TimeOut HVtoohigh", 183, 'B', 0x00004002, "TimeOut HVtoohigh Disold Heizcheck", 0, 0,
         0},
        {"B TimeOut SKompFail", 183, 'B', 0x00008002, "TimeOut SKompFail Disold Heizcheck", 0, 0,
         0},
        // all five failures with a time-out are a controller error above 182, four are not
        {"B 182 all five", 182, 'B', 0x0000F802,
         "TimeOut MedFail Fillfail Heizfail HVtoohigh SKompFail Disold Heizcheck", 0, 0, 0},
        {"B 183 all five", 183, 'B', 0x0000F802, "TimeOut CPUError Disold Heizcheck", 0, 0, 0},
        {"B 183 no MedFail", 183, 'B', 0x0000F002,
         "TimeOut Fillfail Heizfail HVtoohigh SKompFail Disold Heizcheck", 0, 0, 0},
        {"B 183 no Fillfail", 183, 'B', 0x0000E802,
         "TimeOut MedFail Heizfail HVtoohigh SKompFail Disold Heizcheck", 0, 0, 0},
        {"B 183 no Heizfail", 183, 'B', 0x0000D802,
         "TimeOut MedFail Fillfail HVtoohigh SKompFail Disold Heizcheck", 0, 0, 0},
        {"B 183 no HVtoohigh", 183, 'B', 0x0000B802,
         "TimeOut MedFail Fillfail Heizfail SKompFail Disold Heizcheck", 0, 0, 0},
        {"B 183 no SKompFail", 183, 'B', 0x00007802,
         "TimeOut MedFail Fillfail Heizfail HVtoohigh Disold Heizcheck", 0, 0, 0},

        // format C, byte 1 (the same in every generation)
        {"C clear", 188, 'C', 0, C, 0, 0, 0},
        {"C1.0", 188, 'C', 0x010000, "ShutterOpen OnLine Heizcheck Disold", 0, maskN_ShutterOpen,
         0},
        {"C1.1", 188, 'C', 0x020000, "MedCheck OnLine Heizcheck Disold", 0, 0, 0},
        {"C1.2", 188, 'C', 0x040000, "MedReady LasReady OnLine Heizcheck Disold", 0, maskN_LasReady,
         0},
        {"C1.3", 188, 'C', 0x080000, "LasOn OnLine Heizcheck Disold", 0, maskN_LasOn, 0},
        {"C1.4 mode 1", 188, 'C', 0x100000, "Rep Laswork OnLine Heizcheck Disold", 0,
         maskN_RepetitionMode | maskN_LasWorking, 0},
        {"C1.5 mode 2", 188, 'C', 0x200000, "Quant Laswork OnLine Heizcheck Disold", 0,
         maskN_BurstMode | maskN_LasWorking, 0},
        {"C1.6 mode 4", 188, 'C', 0x400000, "ExtTrigEN Laswork OnLine Heizcheck Disold", 0,
         maskN_ExttriggerMode | maskN_LasWorking, 0},
        {"C1.7 mode 8", 188, 'C', 0x800000, C, 0, 0, 0},
        {"C mode 3", 188, 'C', 0x300000, "WatchMode Laswork OnLine Heizcheck Disold", 0,
         maskN_BurstRepetition | maskN_LasWorking, 0},
        // format C below 189: byte 2 as format B's, byte 3 with its older bits
        {"C 188 2.0", 188, 'C', 0x000100, "NewFill OnLine Heizcheck Disold", 1, 0, 0},
        {"C 188 2.1", 188, 'C', 0x000200, "NewFill OnLine Heizcheck Disold", 2, 0, 0},
        {"C 188 2.2", 188, 'C', 0x000400, "NewFill OnLine Heizcheck Disold", 4, 0, 0},
        {"C 188 2.3", 188, 'C', 0x000800, "NewFill OnLine Heizcheck Disold", 8, 0, 0},
        {"C 188 2.4", 188, 'C', 0x001000, "Ginert OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 2.5", 188, 'C', 0x002000, "GPre OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 2.6", 188, 'C', 0x004000, "GHV OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 2.7", 188, 'C', 0x008000, "GVp OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 3.0", 188, 'C', 0x000001, "TestMode OnLine Heizcheck Disold", 0, maskN_TestMode, 0},
        {"C 188 3.1", 188, 'C', 0x000002, "FlowMode OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 3.2", 188, 'C', 0x000004, "ERegAkt OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 3.3", 188, 'C', 0x000008, "RegEn OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 3.4", 188, 'C', 0x000010, "Heizfail OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 3.5", 188, 'C', 0x000020, "EEerror OnLine Heizcheck Disold", 0, 0, maskN_EeError},
        {"C 188 3.6", 188, 'C', 0x000040, "CPUError OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 3.7", 188, 'C', 0x000080, "Inspection OnLine Heizcheck Disold", 0, 0, 0},
        {"C 188 3.7 spark gap", 188, 'C', 0x000080,
         "StartSparkGapAdjusting OnLine Heizcheck Disold", 0, 0, 0, true},
        // format C from 189: byte 2 unused, byte 3 keeps test mode, EEPROM and CPU error
        {"C 189 clear", 189, 'C', 0, C, 0, 0, 0},
        {"C 189 byte 2", 189, 'C', 0x00FF00, C, 0, 0, 0},
        {"C 189 3.0", 189, 'C', 0x000001, "TestMode OnLine Heizcheck Disold", 0, maskN_TestMode, 0},
        {"C 189 3.1", 189, 'C', 0x000002, C, 0, 0, 0},
        {"C 189 3.2", 189, 'C', 0x000004, C, 0, 0, 0},
        {"C 189 3.3", 189, 'C', 0x000008, C, 0, 0, 0},
        {"C 189 3.4", 189, 'C', 0x000010, C, 0, 0, 0},
        {"C 189 3.5", 189, 'C', 0x000020, "EEerror OnLine Heizcheck Disold", 0, 0, maskN_EeError},
        {"C 189 3.6", 189, 'C', 0x000040, C, 0, 0, maskN_CpuError},
        {"C 189 3.7", 189, 'C', 0x000080, C, 0, 0, 0},

        // format D, the bits of every generation
        {"D 189 clear", 189, 'D', 0, "", 0, 0, 0},
        {"D1.0", 189, 'D', 0x0100, "Checkerror", 0, 0, maskN_StaticalError},
        {"D1.1", 189, 'D', 0x0200, "Open", 0, 0, maskN_EnclosureError},
        {"D1.2", 189, 'D', 0x0400, "Loop", 0, 0, maskN_Remote},
        {"D1.3", 189, 'D', 0x0800, "Temp", 0, 0, maskN_IL_TempError},
        {"D1.4", 189, 'D', 0x1000, "GasTempFail", 0, 0, maskN_TempWarning1},
        {"D1.6", 189, 'D', 0x4000, "PemError", 0, 0, maskN_PemError},
        {"D2.0", 189, 'D', 0x0001, "TimeOut", 0, 0, maskN_OperationError},
        {"D2.3", 189, 'D', 0x0008, "HVSupplyFail", 0, 0, maskN_HvSupplyError},
        {"D2.4", 189, 'D', 0x0010, "TempError", 0, 0, maskN_TempError1},
        // format D, the bits that change their meaning with 189
        {"D 188 clear", 188, 'D', 0, "", 0, 0, 0},
        {"D 188 1.5", 188, 'D', 0x2000, "MedLow", 0, 0, 0},
        {"D 189 1.5", 189, 'D', 0x2000, "", 0, 0, maskN_TempWarning2},
        {"D 188 1.7", 188, 'D', 0x8000, "StartFlowMode", 0, 0, 0},
        {"D 189 1.7", 189, 'D', 0x8000, "", 0, 0, 0},
        {"D 188 2.1", 188, 'D', 0x0002, "HVtoohigh", 0, 0, 0},
        {"D 189 2.1", 189, 'D', 0x0002, "", 0, 0, 0},
        {"D 188 2.2", 188, 'D', 0x0004, "SKompFail", 0, 0, 0},
        {"D 189 2.2", 189, 'D', 0x0004, "", 0, 0, 0},
        {"D 188 2.5", 188, 'D', 0x0020, "MedFail", 0, 0, 0},
        {"D 189 2.5", 189, 'D', 0x0020, "", 0, 0, maskN_TempError2},
        {"D 188 2.6", 188, 'D', 0x0040, "Fillfail", 0, 0, 0},
        {"D 189 2.6", 189, 'D', 0x0040, "", 0, 0, maskN_PowerError1},
        {"D 188 2.7", 188, 'D', 0x0080, "ChangeScrubber", 0, 0, 0},
        {"D 189 2.7", 189, 'D', 0x0080, "", 0, 0, maskN_PowerError2},
    };
    for (const BitRow& row : rows) {
        const std::uint32_t writesStatus = row.format == 'C' ? kStatusOfC : 0;
        const std::uint32_t writesErrors =
            row.format == 'C' ? kErrorsOfC : (row.format == 'D' ? kErrorsOfD : 0);
        for (const std::string& payload : carriers(row.format, row.word)) {
            SCOPED_TRACE(std::string(row.name) + " in " + payload);
            TLas l;
            auto st = [&l] { return Status2Of(l.State()); };
            controller(l, row.version, row.sparkGap);
            TLasTestPeer::State(l).StatusFlags1 = TLasTestPeer::State(l).ErrorFlags1 = -1;
            ASSERT_FALSE(feed(l, datareply('U', payload)));
            EXPECT_EQ(joined(trueFlags(l.State())), joined(words(row.flags)));
            EXPECT_EQ(l.State().GWMode, row.gwmode);
            EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_StatusFlags1),
                      ~writesStatus | row.status);
            EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_ErrorFlags1), ~writesErrors | row.errors);
        }
    }
}

// A flag is changed only by a reply that carries it, or by the rules of the format that clears
// it: the second status word of each row meets the flags the first one left.
TEST(StatusFormats, AFormatLeavesWhatItDoesNotCarry) {
    const struct {
        const char* name;
        unsigned version;
        char first;
        std::uint32_t firstWord;
        char second;
        std::uint32_t secondWord;
        const char* flags;  // true after the second reply, all of them
    } rows[] = {
        {"A keeps the controller error", 183, 'B', 0x0000F802, 'A', 0, "CPUError"},
        {"A keeps the gas temperature", 183, 'B', 0x00000040, 'A', 0, "GasTempFail"},
        {"A keeps the scrubber", 188, 'D', 0x0080, 'A', 0, "ChangeScrubber"},
        {"A clears flow start and temperature", 188, 'D', 0x8010, 'A', 0, ""},
        {"A clears flow, EEPROM, inspection", 188, 'C', 0x0000A2, 'A', 0, ""},
        {"B clears flow start, temperature, scrubber", 188, 'D', 0x8090, 'B', 0,
         "Disold Heizcheck"},
        {"B clears flow, EEPROM, inspection", 188, 'C', 0x0000A2, 'B', 0, "Disold Heizcheck"},
        {"C keeps the faults of D", 188, 'D', 0x1F19, 'C', 0,
         "Checkerror Open Loop Temp GasTempFail TimeOut HVSupplyFail TempError OnLine Heizcheck "
         "Disold"},
        {"D keeps the modes of C", 189, 'C', 0x1F0001, 'D', 0,
         "ShutterOpen MedCheck MedReady LasReady LasOn Rep Laswork TestMode OnLine Heizcheck "
         "Disold"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLas l;
        controller(l, row.version, false);
        ASSERT_FALSE(feed(l, datareply('U', carriers(row.first, row.firstWord)[0])));
        ASSERT_FALSE(feed(l, datareply('U', carriers(row.second, row.secondWord)[0])));
        EXPECT_EQ(joined(trueFlags(l.State())), joined(words(row.flags)));
    }
}

// The replies with one flag byte: the attenuator status (bit 7: stepper error) and the clock
// (bit 1: clock error, bit 0: second EEPROM error). Each bit alone; the other bits of the
// shared error word stay as they were.
TEST(StatusFormats, FlagBytesOfAttenuatorAndClockReplies) {
    const struct {
        const char* name;
        std::string reply;
        std::uint32_t errors;  // the bits of the reply's own that are set afterwards
        bool stepper;
    } rows[] = {
        {"attenuator clear", datareply('U', "V00" + std::string(10, '0')), 0, false},
        {"attenuator bit 0", datareply('U', "V01" + std::string(10, '0')), 0, false},
        {"attenuator bit 6", datareply('U', "V40" + std::string(10, '0')), 0, false},
        {"attenuator bit 7", datareply('U', "V80" + std::string(10, '0')), maskN_StepperError,
         true},
        {"attenuator all but 7", datareply('U', "V7F" + std::string(10, '0')), 0, false},
        {"clock clear", datareply('c', "C00" + std::string(14, '0')), 0, false},
        {"clock bit 0", datareply('c', "C01" + std::string(14, '0')), maskN_EE2Error, false},
        {"clock bit 1", datareply('c', "C02" + std::string(14, '0')), maskN_ClockError, false},
        {"clock bit 2", datareply('c', "C04" + std::string(14, '0')), 0, false},
        {"clock bit 7", datareply('c', "C80" + std::string(14, '0')), 0, false},
        {"clock bits 2..7", datareply('c', "CFC" + std::string(14, '0')), 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLas l;
        auto st = [&l] { return Status2Of(l.State()); };
        startup(l, 190, "V-2.5900");
        const bool attenuator = row.reply[3] == 'U';
        const std::uint32_t own =
            attenuator ? maskN_StepperError : (maskN_ClockError | maskN_EE2Error);
        TLasTestPeer::State(l).ErrorFlags1 = -1;
        ASSERT_FALSE(feed(l, row.reply));
        EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_ErrorFlags1), ~own | row.errors);
        if (attenuator) {
            EXPECT_EQ(l.StepperError(), row.stepper);
        }
    }
}

// The option byte of the release reply bit by bit in the three layouts that carry options:
// bit 6 energy, 3 high voltage, 2 energy control, 1 new fill (attenuator from 188), 0 shutter
// absent (from 186), 7 spark gap (186 to 188).
TEST(ReleaseReply, OptionBitsPerFirmware) {
    auto v185 = [](unsigned o) {
        return datareply('V', "B9" + hex2(o) + "R-1.2300" + "0000" + "TYPETEXT");
    };
    auto v187 = [](unsigned o) { return datareply('V', "BB" + hex2(o) + "0000200000050304"); };
    auto v188 = [](unsigned o) { return datareply('V', "BC" + hex2(o) + "0000200000050304"); };
    auto v189 = [](unsigned o) { return releaseV(189, "V-2.5900", o); };
    const struct {
        const char* name;
        std::string reply;
        const char* flags;  // option flags that are true, all of them ("Attenuator" too)
        std::uint32_t status;
    } rows[] = {
        {"185 clear", v185(0x00), "", 0},
        {"185 bit 0", v185(0x01), "", 0},
        {"185 bit 1", v185(0x02), "NewFillRel", 0},
        {"185 bit 2", v185(0x04), "ControlRel", 0},
        {"185 bit 3", v185(0x08), "HVRel", maskN_hvrel},
        {"185 bit 6", v185(0x40), "EnergyRel", maskN_Energyrel},
        {"185 bit 7", v185(0x80), "", 0},
        {"187 clear", v187(0x00), "ShutterRel", maskN_ShutterRel},
        {"187 bit 0", v187(0x01), "", 0},
        {"187 bit 1", v187(0x02), "NewFillRel ShutterRel", maskN_ShutterRel},
        {"187 bit 2", v187(0x04), "ControlRel ShutterRel", maskN_ShutterRel},
        {"187 bit 3", v187(0x08), "HVRel ShutterRel", maskN_hvrel | maskN_ShutterRel},
        {"187 bit 4", v187(0x10), "ShutterRel", maskN_ShutterRel},
        {"187 bit 5", v187(0x20), "ShutterRel", maskN_ShutterRel},
        {"187 bit 6", v187(0x40), "EnergyRel ShutterRel", maskN_Energyrel | maskN_ShutterRel},
        {"187 bit 7", v187(0x80), "SparkGapRel ShutterRel", maskN_ShutterRel},
        {"188 bit 1", v188(0x02), "Attenuator ShutterRel", maskN_AttenuationRel | maskN_ShutterRel},
        {"188 bit 7", v188(0x80), "SparkGapRel ShutterRel", maskN_ShutterRel},
        {"189 clear", v189(0x00), "ShutterRel", maskN_ShutterRel},
        {"189 bit 0", v189(0x01), "", 0},
        {"189 bit 1", v189(0x02), "Attenuator ShutterRel", maskN_AttenuationRel | maskN_ShutterRel},
        {"189 bit 7", v189(0x80), "ShutterRel", maskN_ShutterRel},
    };
    const std::uint32_t optionBits =
        maskN_hvrel | maskN_Energyrel | maskN_ShutterRel | maskN_AttenuationRel;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLas l;
        auto st = [&l] { return Status2Of(l.State()); };
        ASSERT_FALSE(feed(l, shortreply(0x7E, 190)));
        TLasTestPeer::State(l).StatusFlags1 = -1;
        ASSERT_FALSE(feed(l, row.reply));
        const TLasState& s = l.State();
        std::set<std::string> on;
        const std::pair<const char*, bool> flags[] = {
            {"EnergyRel", s.EnergyRel},
            {"HVRel", s.HVRel},
            {"ControlRel", s.ControlRel},
            {"NewFillRel", s.NewFillRel},
            {"SparkGapRel", s.SparkGapRel},
            {"ShutterRel", s.ShutterRel},
            {"Attenuator", l.AttenuationReleased()},
        };
        for (const auto& [name, value] : flags)
            if (value) on.insert(name);
        EXPECT_EQ(joined(on), joined(words(row.flags)));
        EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_StatusFlags1), ~optionBits | row.status);
    }
}

// From 188 on the option bit 1 is the attenuator: the new-fill option of an earlier release
// reply stays as it was.
TEST(ReleaseReply, NewFillOptionIsKeptFrom188On) {
    TLas l;
    ASSERT_FALSE(feed(l, datareply('V', "BB020000200000050304")));
    EXPECT_TRUE(l.State().NewFillRel);
    ASSERT_FALSE(feed(l, datareply('V', "BC000000200000050304")));
    EXPECT_TRUE(l.State().NewFillRel);
    ASSERT_FALSE(feed(l, datareply('V', "BB000000200000050304")));
    EXPECT_FALSE(l.State().NewFillRel);
}

}  // namespace
