// Firmware thresholds of the laser on both sides: the capability table at the version and the
// release number just outside and at each edge, what the decoders and requests do there, and
// the release thresholds of the EEPROM image layouts. Values are written out per row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/laser/las.h"
#include "server/laser/tests/las_peer.h"
#include "server/laser/tests/laser_test_util.h"

namespace {

using namespace Laser;
using namespace lastest;

// Every threshold of the capability table: the capability is false at the first (version,
// release) and true at the second. Upper edges are rows of their own.
TEST(LaserCaps, EveryThresholdJustOutsideAndAt) {
    const struct {
        const char* name;
        bool TLasCaps::*cap;
        unsigned offVersion;
        double offRelease;
        unsigned onVersion;
        double onRelease;
    } rows[] = {
        {"knownVersion from 176", &TLasCaps::knownVersion, 175, 2.59, 176, 2.59},
        {"knownVersion up to 240", &TLasCaps::knownVersion, 241, 2.59, 240, 2.59},
        {"timeRequest above 176", &TLasCaps::timeRequest, 176, 2.59, 177, 2.59},
        {"energyClassInType from 178", &TLasCaps::energyClassInType, 177, 2.59, 178, 2.59},
        {"statusCycleK above 178", &TLasCaps::statusCycleK, 178, 2.59, 179, 2.59},
        {"timeWithPeriod above 178", &TLasCaps::timeWithPeriod, 178, 2.59, 179, 2.59},
        {"gasTempBit from 180", &TLasCaps::gasTempBit, 179, 2.59, 180, 2.59},
        {"serialNumber above 180", &TLasCaps::serialNumber, 180, 2.59, 181, 2.59},
        {"hvSupplyFail above 180", &TLasCaps::hvSupplyFail, 180, 2.59, 181, 2.59},
        {"directEnergyInK from 181", &TLasCaps::directEnergyInK, 180, 2.59, 181, 2.59},
        {"cpuErrorPattern above 182", &TLasCaps::cpuErrorPattern, 182, 2.59, 183, 2.59},
        {"statusCycleT above 184", &TLasCaps::statusCycleT, 184, 2.59, 185, 2.59},
        {"crcRequest from 184", &TLasCaps::crcRequest, 183, 2.59, 184, 2.59},
        {"crcRequest up to 187", &TLasCaps::crcRequest, 188, 2.59, 187, 2.59},
        {"systemBelow185 below 185", &TLasCaps::systemBelow185, 185, 2.59, 184, 2.59},
        {"systemAbove185 above 185", &TLasCaps::systemAbove185, 185, 2.59, 186, 2.59},
        {"wordEnergies from 186", &TLasCaps::wordEnergies, 185, 2.59, 186, 2.59},
        {"laserCorrFactor from 186", &TLasCaps::laserCorrFactor, 185, 2.59, 186, 2.59},
        {"releaseNumber from 187", &TLasCaps::releaseNumber, 186, 2.59, 187, 2.59},
        {"attenuatorOption from 188", &TLasCaps::attenuatorOption, 187, 2.59, 188, 2.59},
        {"calibrationFromReference from 188", &TLasCaps::calibrationFromReference, 187, 2.59, 188,
         2.59},
        {"generation189 from 189", &TLasCaps::generation189, 188, 2.59, 189, 2.59},
        {"calibrationAtHvSteps from 189", &TLasCaps::calibrationAtHvSteps, 188, 2.59, 189, 2.59},
        {"eeAutoShutter from 1.15", &TLasCaps::eeAutoShutter, 190, 1.1499, 190, 1.15},
        {"eeAutoShutterPeriod from 1.18", &TLasCaps::eeAutoShutterPeriod, 190, 1.1799, 190, 1.18},
        {"eeEnergyCorr from 1.19", &TLasCaps::eeEnergyCorr, 190, 1.1899, 190, 1.19},
        {"eePemLimits from 1.2", &TLasCaps::eePemLimits, 190, 1.1999, 190, 1.2},
        {"eeCorrCurve from 1.27", &TLasCaps::eeCorrCurve, 190, 1.2699, 190, 1.27},
        {"attenuatorStatus from 2.0", &TLasCaps::attenuatorStatus, 190, 1.9999, 190, 2.0},
        {"calibrationReferenceOnly from 2.01", &TLasCaps::calibrationReferenceOnly, 190, 2.0099,
         190, 2.01},
        {"eeAttenuatorPos from 2.03", &TLasCaps::eeAttenuatorPos, 190, 2.0299, 190, 2.03},
        {"eeHvControl from 2.04", &TLasCaps::eeHvControl, 190, 2.0399, 190, 2.04},
        {"secondTemperature from 2.5", &TLasCaps::secondTemperature, 190, 2.4999, 190, 2.5},
        {"eeTriggerTimes from 2.56", &TLasCaps::eeTriggerTimes, 190, 2.5599, 190, 2.56},
        {"pemData from 2.58", &TLasCaps::pemData, 190, 2.5799, 190, 2.58},
        {"logger from 2.59", &TLasCaps::logger, 190, 2.5899, 190, 2.59},
        {"secondEECode from 2.6", &TLasCaps::secondEECode, 190, 2.5999, 190, 2.6},
        {"directWordOnly from 3.0", &TLasCaps::directWordOnly, 190, 2.9999, 190, 3.0},
        {"calibrationReset from 188", &TLasCaps::calibrationReset, 187, 2.59, 188, 2.59},
        {"calibrationReset from 2.0", &TLasCaps::calibrationReset, 188, 1.9999, 188, 2.0},
    };
    std::vector<bool TLasCaps::*> covered;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(LaserCaps(static_cast<std::uint8_t>(row.offVersion), row.offRelease).*row.cap);
        EXPECT_TRUE(LaserCaps(static_cast<std::uint8_t>(row.onVersion), row.onRelease).*row.cap);
        if (std::find(covered.begin(), covered.end(), row.cap) == covered.end())
            covered.push_back(row.cap);
    }
    // Every capability has its rows: the record holds nothing but its one-byte flags.
    EXPECT_EQ(covered.size(), sizeof(kx_laser_caps));
}

// Release numbers as they arrive: parsed from a release text (the number plus 0.0001, as a
// float) and as a float that a client writes or reads from the shared block (2.58F lies just
// below 2.58). Each threshold of the release number at its float and one hundredth below.
TEST(LaserCaps, ReleaseThresholdsReadFromFloats) {
    const struct {
        const char* name;
        bool TLasCaps::*cap;
        float first;  // the threshold as a float
        float below;  // one hundredth below it
    } rows[] = {
        {"eeAutoShutter", &TLasCaps::eeAutoShutter, 1.15F, 1.14F},
        {"eeAutoShutterPeriod", &TLasCaps::eeAutoShutterPeriod, 1.18F, 1.17F},
        {"eeEnergyCorr", &TLasCaps::eeEnergyCorr, 1.19F, 1.18F},
        {"eePemLimits", &TLasCaps::eePemLimits, 1.2F, 1.19F},
        {"eeCorrCurve", &TLasCaps::eeCorrCurve, 1.27F, 1.26F},
        {"attenuatorStatus", &TLasCaps::attenuatorStatus, 2.0F, 1.99F},
        {"calibrationReferenceOnly", &TLasCaps::calibrationReferenceOnly, 2.01F, 2.0F},
        {"eeAttenuatorPos", &TLasCaps::eeAttenuatorPos, 2.03F, 2.02F},
        {"eeHvControl", &TLasCaps::eeHvControl, 2.04F, 2.03F},
        {"secondTemperature", &TLasCaps::secondTemperature, 2.5F, 2.49F},
        {"eeTriggerTimes", &TLasCaps::eeTriggerTimes, 2.56F, 2.55F},
        {"pemData", &TLasCaps::pemData, 2.58F, 2.57F},
        {"logger", &TLasCaps::logger, 2.59F, 2.58F},
        {"secondEECode", &TLasCaps::secondEECode, 2.6F, 2.59F},
        {"directWordOnly", &TLasCaps::directWordOnly, 3.0F, 2.99F},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(LaserCaps(190, row.first).*row.cap);
        EXPECT_TRUE(LaserCaps(190, row.first + 0.0001F).*row.cap) << "as parsed";
        EXPECT_FALSE(LaserCaps(190, row.below).*row.cap);
        EXPECT_FALSE(LaserCaps(190, row.below + 0.0001F).*row.cap) << "as parsed";
    }
    // No release number read, or none that makes sense: nothing of a release.
    for (const double r : {0.0, -1.0, std::nan("")}) {
        const TLasCaps c = LaserCaps(190, r);
        EXPECT_FALSE(c.eeAutoShutter || c.attenuatorStatus || c.pemData || c.directWordOnly) << r;
    }
}

// A controller that has not answered yet (version 0, no release) already has the capabilities
// of that firmware: below 185, so a correction factor is the server's setting at once.
TEST(LaserCaps, BeforeTheFirstReplyAsForVersion0) {
    const TLas l;
    const kx_laser_caps fresh = l.Caps();
    const kx_laser_caps version0 = LaserCaps(0, 0);
    EXPECT_EQ(std::memcmp(&fresh, &version0, sizeof fresh), 0);
    EXPECT_TRUE(fresh.systemBelow185);
}

bool pending(const TLas& l, tsendcom kind) {
    town own{};
    return l.getsendbusy(kind, own);
}

// The slot a request operation filled: the first of `kinds` that was free before it and waits
// after it; -1 when the operation took nothing.
long long filled(TLas& l, const std::function<TSendResult(TLas&)>& op,
                 std::initializer_list<tsendcom> kinds) {
    std::vector<bool> before;
    for (const tsendcom k : kinds) before.push_back(pending(l, k));
    if (op(l) != TSendResult::taken) return -1;
    std::size_t i = 0;
    for (const tsendcom k : kinds) {
        if (!before[i++] && pending(l, k)) return k;
    }
    return -2;  // taken, but none of the slots filled
}

// Body of a checksummed frame (between #!@ and the checksum).
std::string body(const std::string& frame) {
    return frame.size() >= 6 ? frame.substr(3, frame.size() - 6) : std::string();
}

// The value `observe` reads after the version reply (and, with a release text, the release
// reply) of the controller.
using TObserve = std::function<long long(TLas&)>;

struct EdgeRow {
    const char* name;
    unsigned firstVersion;
    const char* firstRelease;  // nullptr: the version reply only
    long long first;
    unsigned secondVersion;
    const char* secondRelease;
    long long second;
    TObserve observe;
};

// Status T: status word, quantity, frequency and high voltage 0, then 0A00 1400 (set point byte
// 0x0A and direct byte 0x00 below 186, set point word 0x0A00 and direct word 0x1400 from 186).
const char* const kTEnergies = "T000000000000000A001400";

long long afterStatus(TLas& l, const std::string& payload) {
    EXPECT_FALSE(feed(l, datareply('U', payload)));
    return drain(l).kind;
}

// What the firmware thresholds do: each row runs its observation on a controller just below
// (or outside) and one at (or inside) the edge.
TEST(FirmwareThresholds, DecodersAndRequestsAtEachEdge) {
    const EdgeRow rows[] = {
        {"unknown below 176", 175, nullptr, 1, 176, nullptr, 0,
         [](TLas& l) { return l.State().Release == "Old Rel"; }},
        {"unknown above 240", 241, nullptr, 1, 240, nullptr, 0,
         [](TLas& l) { return l.State().Release == "Old Rel"; }},
        {"time request above 176", 176, nullptr, -1, 177, nullptr, KGETTIME,
         [](TLas& l) { return filled(l, [](TLas& x) { return x.EnableTimeGet(); }, {KGETTIME}); }},
        {"status G from 178", 177, nullptr, KGETALL, 178, nullptr, KGETALLG,
         [](TLas& l) { return afterStatus(l, "G" + std::string(34, '0')); }},
        {"release types from 178", 177, nullptr, 0, 178, nullptr, 8,
         [](TLas& l) {
             feed(l, datareply('V', hex2(l.Version()) + "00R-1.230008" + "00TYPETEXT"));
             return l.State().Type1;
         }},
        {"status K above 178", 178, nullptr, KGETALL, 179, nullptr, KGETALLK,
         [](TLas& l) { return drain(l).kind; }},
        {"serial number above 180", 180, nullptr, 0, 181, nullptr, 1,
         [](TLas& l) { return pending(l, KGETALLS); }},
        {"K direct energy from 181", 180, nullptr, 0, 181, nullptr, 0x33,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', "K" + std::string(34, '0') + "33")));
             return l.State().Energydirect;
         }},
        {"status T above 184", 184, nullptr, KGETALLK, 185, nullptr, KGETALLT,
         [](TLas& l) { return drain(l).kind; }},
        // T: set point byte 0x0A, direct byte 0x00 below 186; words 0x0A00 and 0x1400 from 186
        // (energy class 0: 10 * 5 = 50 and 20 * 5 = 100)
        {"T set point word from 186", 185, nullptr, 10, 186, nullptr, 50,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', kTEnergies)));
             return l.State().EnergySoll;
         }},
        {"T direct word from 186", 185, nullptr, 0, 186, nullptr, 100,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', kTEnergies)));
             return l.State().Energydirect;
         }},
        {"U energy word from 186", 185, nullptr, 10, 186, nullptr, 50,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', "U00000000000A00" + std::string(16, '0'))));
             return l.State().Energy;
         }},
        {"PEM byte below 186", 185, nullptr, 0x77, 186, nullptr, -1,
         [](TLas& l) { return feed(l, shortreply(0x55, 0x77)) ? -1 : l.State().Pemakt; }},
        {"release number from 187", 186, nullptr, 0, 187, nullptr, 1,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('T', "V-2.5900TYPETEXTArF ")));
             return l.ReleaseNumber() > 2.59;
         }},
        {"test-mode flag from 188", 187, nullptr, 0, 188, nullptr, 1,
         [](TLas& l) {
             drain(l);
             l.SetTestModeWanted(true);
             l.CheckServiceMode();
             return body(send(l).frame) == "^1";
         }},
        {"U voltage instead of pressure from 189", 188, nullptr, 0x40, 189, "V-2.5900", 0,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', "U00004010" + std::string(18, '0'))));
             return l.State().Pressure;
         }},
        {"32-bit serial number from 189", 188, nullptr, 0x010203, 189, "V-2.5900", 0x01020304,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', "S010203040042")));
             return l.State().SerialNumber;
         }},
        {"U asks for the attenuator from 2.0", 190, "V-1.9900", 0, 190, "V-2.0000", 1,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', "U" + std::string(26, '0'))));
             return pending(l, KGETALLV);
         }},
        {"U keeps the attenuator from 2.0", 190, "V-1.9900", 0, 190, "V-2.0000", 1,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', "V80" + std::string(10, '0'))));
             EXPECT_FALSE(feed(l, datareply('U', "U" + std::string(26, '0'))));
             return l.StepperError();
         }},
        {"data mode from 2.58", 190, "V-2.5700", 0, 190, "V-2.5800", 1,
         [](TLas& l) {
             l.SetPemDataMode(1, nilown);
             return l.PemDataMode();
         }},
        {"R-2.57 counts as 2.58", 190, "R-2.5600", 0, 190, "R-2.5700", 1,
         [](TLas& l) {
             l.SetPemDataMode(1, nilown);
             return l.PemDataMode();
         }},
        {"three-part block from 2.58", 190, "V-2.5700", KGETEEBLOCK, 190, "V-2.5800", KGETEEBLOCK1,
         [](TLas& l) {
             return filled(l, [](TLas& x) { return x.GetEEBlock2(0x1234, nilown); },
                           {KGETEEBLOCK, KGETEEBLOCK1});
         }},
        {"V asks for the clock from 2.59", 190, "V-2.5800", 0, 190, "V-2.5900", 1,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', "V00" + std::string(10, '0'))));
             return pending(l, KGETCLOCKDATA);
         }},
        {"logger from 2.59", 190, "V-2.5800", -1, 190, "V-2.5900", KGETLOG1,
         [](TLas& l) {
             return filled(l, [](TLas& x) { return x.StartGetLoggerData(nilown); }, {KGETLOG1});
         }},
        {"second EEPROM code from 2.6", 190, "V-2.5900", 0, 190, "V-2.6000", 1,
         [](TLas& l) {
             drain(l);
             l.ReadEE2(0x0123, 0x10, nilown);
             return body(send(l).frame) == "aR" + hex4(TLasAccessCodes{}.wPWEE2) + "230110";
         }},
        // T from 3.0: the set point pair is not stored (energy class 1: 10 * 10 = 100)
        {"T without set point from 3.0", 190, "V-2.9900", 100, 190, "V-3.0000", 0,
         [](TLas& l) {
             EXPECT_FALSE(feed(l, datareply('U', kTEnergies)));
             return l.State().EnergySoll;
         }},
    };
    for (const EdgeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::pair<unsigned, const char*> sides[] = {{row.firstVersion, row.firstRelease},
                                                          {row.secondVersion, row.secondRelease}};
        const long long expected[] = {row.first, row.second};
        for (int side = 0; side < 2; ++side) {
            TLas l;
            const auto [version, release] = sides[side];
            if (release)
                startup(l, version, release);
            else
                feed(l, shortreply(0x7E, version));
            EXPECT_EQ(row.observe(l), expected[side])
                << "version " << version << " " << (release ? release : "");
        }
    }
}

// ---- the EEPROM image ----

using Image = tZRL_EE_Daten1;
struct Probe {
    const char* name;
    long long (*get)(const Image&);
};
#define FIELD(f)                                            \
    Probe {                                                 \
#f, [](const Image& e) -> long long { return e.f; } \
    }

struct ImageRow {
    const char* release;
    std::string payload;  // of the a reply, sub-type letter on
    std::vector<std::pair<Probe, long long>> fields;
    const char* text = nullptr;  // ac_LasTypeText afterwards
};

// Runs each row on a controller of version 190 with the row's release, against an image that
// starts all 0xFF, so that a field the layout sets to 0 shows.
void checkImage(const std::vector<ImageRow>& rows, int event) {
    for (const ImageRow& row : rows) {
        SCOPED_TRACE(std::string(row.release) + " " + row.payload);
        std::vector<std::uint8_t> ee(dEEBufferSize, 0xFF);
        TLas l;
        l.SetSharedAreas({nullptr, nullptr, ee.data(), nullptr, nullptr, nullptr, nullptr});
        std::vector<int> events;
        l.OnGetEE = [&](TLas&, std::uint8_t adr, std::uint16_t) { events.push_back(adr); };
        startup(l, 190, row.release);
        ASSERT_FALSE(feed(l, datareply('a', row.payload)));
        Image e;
        std::memcpy(&e, ee.data(), sizeof e);
        for (const auto& [probe, value] : row.fields) EXPECT_EQ(probe.get(e), value) << probe.name;
        if (row.text) {
            EXPECT_STREQ(e.ac_LasTypeText, row.text);
        }
        EXPECT_EQ(events, event ? std::vector<int>{event} : std::vector<int>{});
    }
}

// Block format 1 grows with the release: 1.15 the auto-shutter bytes, 1.18 its period, 1.19
// the energy correction, 1.2 the energy-monitor limits, 1.27 the correction curve, 2.03 the
// attenuator position, 2.04 the HV control fields. Each threshold at the release before it
// and at it; a layout read with the wrong threshold breaks the reply or shifts the fields.
TEST(EEPROMImage, BlockFormat1AtItsReleaseThresholds) {
    // fields that every release carries (5 bytes, word, 2 bytes, word, 2 longs), then the
    // pieces by the release that adds them
    const std::string base = "01020304050606070809090A0A0A0A0B0B0B0B";
    const std::string r115 = "A1A2";                    // 2 bytes
    const std::string r118 = "B1B2";                    // word
    const std::string text = "01T";                     // length-prefixed type text
    const std::string r119 = "C1C23F800000C3C4";        // word, single, 2 bytes
    const std::string r120 = "D1D2D3D4D5D6D7D7D8D8";    // 6 bytes, 2 words
    const std::string r127 = "E1E1E2E2E3E3E4E4E5E5E6";  // 5 words, byte
    const std::string r203 = "F1F1F2";                  // word, byte
    const std::string r204 = "91919293";                // word, 2 bytes
    const Probe shutterCount = FIELD(uc_AutoShutterOnCountReload);
    const Probe shutterPeriod = FIELD(ui_AutoShutterOnPeriodTime);
    const Probe corrFactor = FIELD(ui_EnergyCorrFactor);
    const Probe pemSerial = FIELD(ui_PEM_SerialNumber);
    const Probe hvOffset = FIELD(uc_HvSetOffset);
    const Probe shutterLevel = FIELD(uc_ShutterVoltageLevelPerCent);
    const Probe maxCorr = FIELD(uc_MaxCorrFreq);
    const Probe serial = FIELD(ul_SerialNumber);
    auto all = [&](long long a, long long b, long long c, long long d, long long e, long long f,
                   long long g) {
        return std::vector<std::pair<Probe, long long>>{
            {serial, 0x0B0B0B0B}, {shutterCount, a}, {shutterPeriod, b}, {corrFactor, c},
            {pemSerial, d},       {hvOffset, e},     {shutterLevel, f},  {maxCorr, g}};
    };
    const std::string b = "B01";
    checkImage(
        {
            {"V-1.1400", b + base + text, all(0, 0, 0, 0, 0, 0, 0), "T"},
            {"V-1.1500", b + base + r115 + text, all(0xA1, 0, 0, 0, 0, 0, 0), "T"},
            {"V-1.1700", b + base + r115 + text, all(0xA1, 0, 0, 0, 0, 0, 0), "T"},
            {"V-1.1800", b + base + r115 + r118 + text, all(0xA1, 0xB1B2, 0, 0, 0, 0, 0), "T"},
            {"V-1.1900", b + base + r115 + r118 + text + r119,
             all(0xA1, 0xB1B2, 0xC1C2, 0, 0, 0, 0), "T"},
            {"V-1.2000", b + base + r115 + r118 + text + r119 + r120,
             all(0xA1, 0xB1B2, 0xC1C2, 0xD8D8, 0, 0, 0), "T"},
            {"V-1.2600", b + base + r115 + r118 + text + r119 + r120,
             all(0xA1, 0xB1B2, 0xC1C2, 0xD8D8, 0, 0, 0), "T"},
            {"V-1.2700", b + base + r115 + r118 + text + r119 + r120 + r127,
             all(0xA1, 0xB1B2, 0xC1C2, 0xD8D8, 0xE6, 0, 0), "T"},
            {"V-2.0200", b + base + r115 + r118 + text + r119 + r120 + r127,
             all(0xA1, 0xB1B2, 0xC1C2, 0xD8D8, 0xE6, 0, 0), "T"},
            {"V-2.0300", b + base + r115 + r118 + text + r119 + r120 + r127 + r203,
             all(0xA1, 0xB1B2, 0xC1C2, 0xD8D8, 0xE6, 0xF2, 0), "T"},
            {"V-2.0400", b + base + r115 + r118 + text + r119 + r120 + r127 + r203 + r204,
             all(0xA1, 0xB1B2, 0xC1C2, 0xD8D8, 0xE6, 0xF2, 0x93), "T"},
        },
        1);
}

// Block format 2 carries the trigger time-out and the stand-by time from 2.56; the three-part
// block the fields of 2.59 (else 0): the middle frequency (L), the logger count and the low
// time increment (M), the HV control longs (N).
TEST(EEPROMImage, Format2AndThreePartBlockAtTheirReleaseThresholds) {
    // format 2: 2 words, 5 bytes, 2 bytes, word, 2 longs, 4 bytes, text, word, single,
    // 8 bytes, 7 words, byte, word, byte, word, 2 bytes, word, 2 longs
    const std::string f2 = "B02" + std::string("0001000203040506070809000A0000000B0000000C") +
                           "0D0E0F1001T00113F8000001213141516171819" +
                           "001A001B001C001D001E001F0020" + "210022230024252600270000002800000029";
    const std::string l22 = "L000102030405060708090A0B0C0D0E0F10111213141516";  // 22 bytes
    const std::string m16 = "M00" + std::string("00010002000300040005000600070008") +
                            "0009001000110012001300140015" + "0016";  // 16 words
    const std::string n4 = "N0000000001000000020000000300000004";     // 4 longs
    checkImage(
        {
            {"V-2.5500", f2, {{FIELD(uc_StepperOffset), 78}, {FIELD(ul_TotalCounter2Diff), 0x29}}},
            {"V-2.5600",
             f2 + "002A002B",
             {{FIELD(ui_ExtTriggerTimeOut), 0x2A}, {FIELD(ui_24VStandbyTimeReload), 0x2B}}},
        },
        2);
    checkImage(
        {
            {"V-2.5800",
             l22 + "01T",
             {{FIELD(uc_MidCorrFreq), 0}, {FIELD(uc_StepperOffset), 0x16}},
             "T"},
            {"V-2.5900", l22 + "1701T", {{FIELD(uc_MidCorrFreq), 0x17}}, "T"},
            {"V-2.5800",
             m16,
             {{FIELD(ui_LoggerEvents), 0}, {FIELD(ui_HvCtrlLowTimeMinOffsetInc), 0}}},
            {"V-2.5900",
             m16 + "01110112",
             {{FIELD(ui_LoggerEvents), 0x111}, {FIELD(ui_HvCtrlLowTimeMinOffsetInc), 0x112}}},
        },
        0);
    checkImage(
        {
            {"V-2.5800",
             n4 + "40000000",
             {{FIELD(ul_HvCtrlOffsetDecay), 0},
              {FIELD(ul_LCU_Sernum), 0},
              {FIELD(ul_HvCtrlOffsetShift), 0},
              {FIELD(f_EnergyAVGFactor), 2}}},
            {"V-2.5900",
             n4 + "000000050000000600000007" + "40000000",
             {{FIELD(ul_HvCtrlOffsetDecay), 5},
              {FIELD(ul_LCU_Sernum), 6},
              {FIELD(ul_HvCtrlOffsetShift), 7},
              {FIELD(f_EnergyAVGFactor), 2}}},
        },
        2);
}

#undef FIELD

// The third part of the block below 2.59 clears the clock data, from 2.59 on it asks for them.
TEST(EEPROMImage, ThirdPartClearsOrAsksForTheClockAt259) {
    const struct {
        const char* release;
        int longs;             // longs of the third part before the averaging factor
        std::uint32_t errors;  // clock bits afterwards
        int year;
        bool clockRead;
    } rows[] = {
        {"V-2.5800", 4, 0, 0, false},
        {"V-2.5900", 7, maskN_ClockError | maskN_EE2Error, 25, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.release);
        TLas l;
        auto st = [&l] { return Status2Of(l.State()); };
        startup(l, 190, row.release);
        TLasTestPeer::State(l).ErrorFlags1 =
            static_cast<std::int32_t>(maskN_ClockError | maskN_EE2Error);
        TLasTestPeer::State(l).ActYear = 25;
        TLasTestPeer::State(l).LoggerEvents = 9;
        ASSERT_FALSE(feed(l, datareply('a', "N00" + std::string(8 * row.longs, '0') + "40000000")));
        EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_ErrorFlags1), row.errors);
        EXPECT_EQ(+st().ui_ActYear, row.year);
        EXPECT_EQ(+st().ui_LoggerEvents, row.clockRead ? 9 : 0);
        ASSERT_FALSE(feed(l, datareply('U', "U" + std::string(26, '0'))));
        EXPECT_EQ(pending(l, KGETCLOCKDATA), row.clockRead);
    }
}

}  // namespace
