// The attribute table: write ranges that come from the protocol table (pinned here by hand),
// event criteria on every number (TANGO refuses a subscription without them), conditions that
// exist in the table, and each value's quality from the status bits at the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "tools/kestran-tango/attributes.h"

namespace {

using kx::tango::AttributeRows;
using kx::tango::TAttrRow;
using kx::tango::TAttrType;
using kx::tango::TLaserSnapshot;
using kx::tango::TQuality;

// Looks up an attribute by its name with a linear scan of the table. On a miss it records a
// non-fatal failure and still returns the first row, so the calling test goes on with a valid
// reference instead of stopping.
const TAttrRow& row(const std::string& name) {
    for (const TAttrRow& r : AttributeRows())
        if (name == r.name) return r;
    ADD_FAILURE() << "no attribute " << name;
    return AttributeRows()[0];
}

// A snapshot of a running server with the second status record present and the laser online and
// ready. Every other field keeps its default, so each quality case below starts with no condition
// active.
TLaserSnapshot online() {
    TLaserSnapshot s;
    s.server = true;
    s.haveStatus2 = true;
    s.k.FLAG1 = mask_online | mask_lasready;
    return s;
}

// Each listed attribute must name its write command and give exactly the bounds written here. The
// scan over the whole table then requires that only these four rows and Shutter have a write
// command, so a new writable row fails until it is added here.
TEST(TangoAttributes, WritesGoThroughTheTablesCommandsAndRanges) {
    struct Case {
        const char* name;
        uint16_t code;
        double lo, hi;
    };
    // The ranges as the protocol table gives them, written out here.
    const Case cases[] = {
        {"HighVoltage", kxcom_SET_HV, 0, 100},
        {"RepetitionRate", kxcom_SEND_FREQUENCY, 0, 200},
        {"BurstQuantity", kxcom_SEND_QUANTITY, 0, 65535},
        {"Attenuator", kxcom_AttenuatorSetRatio, 0, 100},
    };
    // Holds every attribute name this test expects to be writable; the final scan checks the table
    // against it in both directions.
    std::set<std::string> writable;
    for (const Case& c : cases) {
        const TAttrRow& r = row(c.name);
        EXPECT_EQ(r.write, c.code) << c.name;
        // EXPECT_EQ on doubles compares exactly, so the bounds must come out as these whole
        // numbers with no rounding, for example 65535 for BurstQuantity.
        const kx::tango::TRange range = kx::tango::WriteRange(r);
        EXPECT_EQ(range.lo, c.lo) << c.name;
        EXPECT_EQ(range.hi, c.hi) << c.name;
        writable.insert(c.name);
    }
    // Shutter has two write commands: write opens it and writeOff closes it. WriteRow with false
    // picks the writeOff command.
    const TAttrRow& shutter = row("Shutter");
    EXPECT_EQ(shutter.write, kxcom_OpenShutter);
    EXPECT_EQ(shutter.writeOff, kxcom_CloseShutter);
    EXPECT_EQ(kx::tango::WriteRow(shutter, false)->code, kxcom_CloseShutter);
    writable.insert("Shutter");
    // A row counts as writable exactly when its write code is non-zero. For each such row,
    // WriteRow with its default argument must find a command row and not return nullptr.
    for (const TAttrRow& r : AttributeRows()) {
        EXPECT_EQ(r.write != 0, writable.count(r.name) == 1) << r.name;
        if (r.write) {
            EXPECT_NE(kx::tango::WriteRow(r), nullptr) << r.name;
        }
    }
}

// A duplicate name fails because the second insert returns false. Every numeric type (Short, Long,
// Double, DoubleSpectrum) needs a positive absolute or relative threshold for both change and
// archive events. Other types are skipped.
TEST(TangoAttributes, NamesAreUniqueAndNumbersHaveEventCriteria) {
    std::set<std::string> names;
    for (const TAttrRow& r : AttributeRows()) {
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        const bool number = r.type == TAttrType::Short || r.type == TAttrType::Long ||
                            r.type == TAttrType::Double || r.type == TAttrType::DoubleSpectrum;
        if (!number) continue;
        EXPECT_TRUE(r.changeAbs > 0 || r.changeRel > 0) << r.name;
        EXPECT_TRUE(r.archiveAbs > 0 || r.archiveRel > 0) << r.name;
    }
    // State and Status must not appear as rows of the table.
    for (const char* n : {"State", "Status"}) EXPECT_EQ(names.count(n), 0u);
}

// A condition list ends at its first entry with mask 0. Every entry before that must match a row
// of kx_conditions on both word and mask.
TEST(TangoAttributes, EveryQualityConditionIsARowOfTheTable) {
    for (const TAttrRow& r : AttributeRows()) {
        for (const kx::tango::TConditionBit& b : r.conditions) {
            if (b.mask == 0) break;
            bool found = false;
            for (const kx_condition_row& c : kx_conditions)
                found = found || (c.word == b.word && c.mask == b.mask);
            EXPECT_TRUE(found) << r.name << " word " << int(b.word) << " mask " << b.mask;
        }
    }
}

// Each case starts from online(), applies one change to the snapshot and checks the quality that
// Value gives for one attribute.
TEST(TangoAttributes, QualityFollowsWhatTheValueNeedsAndItsConditions) {
    struct Case {
        const char* attr;
        const char* what;
        std::function<void(TLaserSnapshot&)> set;
        TQuality quality;
    };
    // For GasPressure, a fault and a warning set together give Alarm, so the fault wins. A fault
    // bit the attribute does not list (housing) leaves it Valid. An offline line or a missing
    // server makes it Invalid.
    const Case cases[] = {
        {"GasPressure", "nothing active", [](TLaserSnapshot&) {}, TQuality::Valid},
        {"GasPressure", "pressure low (warning)",
         [](TLaserSnapshot& s) { s.k.FLAG5 = mask_presslow; }, TQuality::Warning},
        {"GasPressure", "pressure fault", [](TLaserSnapshot& s) { s.k.FLAG4 = mask_presserror; },
         TQuality::Alarm},
        {"GasPressure", "fault and warning",
         [](TLaserSnapshot& s) {
             s.k.FLAG4 = mask_presserror;
             s.k.FLAG5 = mask_presslow;
         },
         TQuality::Alarm},
        {"GasPressure", "another fault", [](TLaserSnapshot& s) { s.k.FLAG5 = mask_houserror; },
         TQuality::Valid},
        {"GasPressure", "line offline", [](TLaserSnapshot& s) { s.k.FLAG8 = mask_offline; },
         TQuality::Invalid},
        {"GasPressure", "no server", [](TLaserSnapshot& s) { s.server = false; },
         TQuality::Invalid},
        {"GasTemperature", "warning in the second record",
         [](TLaserSnapshot& s) { s.s2.ul_ErrorFlags1 = static_cast<int32_t>(maskN_TempWarning1); },
         TQuality::Warning},
        {"GasTemperature", "overtemperature", [](TLaserSnapshot& s) { s.k.FLAG7 = mask_temperror; },
         TQuality::Alarm},
        {"HighVoltage", "HV too high", [](TLaserSnapshot& s) { s.k.FLAG4 = mask_HVtoohigh; },
         TQuality::Alarm},
        {"Energy", "energy monitor error", [](TLaserSnapshot& s) { s.k.FLAG5 = mask_pemerror; },
         TQuality::Alarm},
        {"Energy", "not a number", [](TLaserSnapshot& s) { s.k.Energyreal = std::nanf(""); },
         TQuality::Invalid},
        {"Temperature1", "no second record", [](TLaserSnapshot& s) { s.haveStatus2 = false; },
         TQuality::Invalid},
        {"Shutter", "no shutter", [](TLaserSnapshot&) {}, TQuality::Invalid},
        {"Shutter", "shutter released", [](TLaserSnapshot& s) { s.k.FLAG2 = mask_ShutterRel; },
         TQuality::Valid},
        {"Attenuator", "no attenuator", [](TLaserSnapshot&) {}, TQuality::Invalid},
        {"Attenuator", "attenuator released",
         [](TLaserSnapshot& s) { s.k.FLAG3 = mask_AttenuationRel; }, TQuality::Valid},
        {"Attenuator", "stepper fault",
         [](TLaserSnapshot& s) {
             // The attenuator's release bit is set first. Without it the value is Invalid ("no
             // attenuator" case), and the stepper fault could not be seen as Alarm.
             s.k.FLAG3 = mask_AttenuationRel;
             s.s2.ul_ErrorFlags1 = static_cast<int32_t>(maskN_StepperError);
         },
         TQuality::Alarm},
        {"LineOnline", "no server", [](TLaserSnapshot& s) { s.server = false; }, TQuality::Valid},
        {"Firmware", "line offline", [](TLaserSnapshot& s) { s.k.FLAG8 = mask_offline; },
         TQuality::Valid},
        {"Firmware", "no server", [](TLaserSnapshot& s) { s.server = false; }, TQuality::Invalid},
        {"DyeWavelength", "dye module not followed", [](TLaserSnapshot&) {}, TQuality::Invalid},
        {"DyeWavelength", "dye module online",
         [](TLaserSnapshot& s) {
             // DyeWavelength reads Valid only in this case, with the module both followed and
             // online. While it is not followed the value is Invalid.
             s.dyeUsed = true;
             s.dyeOnline = true;
         },
         TQuality::Valid},
        {"DyeState", "dye module not followed", [](TLaserSnapshot&) {}, TQuality::Valid},
    };
    // LineOnline stays Valid without a server, since it reports the connection itself. Firmware
    // stays Valid while the line is offline but becomes Invalid without a server.
    for (const Case& c : cases) {
        TLaserSnapshot s = online();
        c.set(s);
        EXPECT_EQ(kx::tango::Value(row(c.attr), s).quality, c.quality) << c.attr << ": " << c.what;
    }
}

TEST(TangoAttributes, ValuesComeFromTheirFields) {
    TLaserSnapshot s = online();
    s.k.HVvalue = 61;
    s.k.QUANTITY = 65535;
    s.k.Counter = -2;  // shown as the laser sends it
    s.k.Frequency = 100;
    // The release is copied together with its trailing zero bytes. Firmware joins release and
    // version as "3.10, version 190". Once the release is emptied further down, only "version 190"
    // is left.
    std::memcpy(s.k.Release, "3.10\0\0\0\0", 9);
    s.k.Version = 190;
    // The laser type carries a trailing space, and Value drops it ("KX-S 100").
    std::memcpy(s.k.LaserType, "KX-S 100 ", 10);
    // The open bit in FLAG3, together with the release bit in FLAG2, makes Shutter read 1.
    s.k.FLAG3 = mask_ShutterOpen;
    s.k.FLAG2 = mask_ShutterRel;
    // energyCount selects how many entries of energies form the list. list[2] is the third and
    // last reading.
    s.energyCount = 3;
    s.energies = {1.5f, 2.5f, 3.5f};
    EXPECT_EQ(kx::tango::Value(row("HighVoltage"), s).number, 61);
    EXPECT_EQ(kx::tango::Value(row("BurstQuantity"), s).number, 65535);
    EXPECT_EQ(kx::tango::Value(row("PulseCounter"), s).number, -2);
    EXPECT_EQ(kx::tango::Value(row("RepetitionRate"), s).number, 100);
    EXPECT_EQ(kx::tango::Value(row("Firmware"), s).text, "3.10, version 190");
    EXPECT_EQ(kx::tango::Value(row("LaserType"), s).text, "KX-S 100");
    EXPECT_EQ(kx::tango::Value(row("Shutter"), s).number, 1);
    EXPECT_EQ(kx::tango::Value(row("LineOnline"), s).number, 1);
    const auto list = kx::tango::Value(row("EnergyReadings"), s).list;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], 3.5f);
    s.k.Release[0] = 0;
    EXPECT_EQ(kx::tango::Value(row("Firmware"), s).text, "version 190");
    // The offline bit in FLAG8 turns LineOnline from 1 to 0 with every other field unchanged.
    s.k.FLAG8 = mask_offline;
    EXPECT_EQ(kx::tango::Value(row("LineOnline"), s).number, 0);
}

// NumberText must give the shortest text that strtod reads back to the same double. Whole numbers
// carry no decimal point, 0.1 gives "0.1", and the largest float value needs all 17 significant
// digits with "e+38".
TEST(TangoAttributes, NumberTextIsTheShortestThatReadsBack) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {0.1, "0.1"},
        {65535, "65535"},
        {100, "100"},
        {200, "200"},
        {1000, "1000"},
        {0.5, "0.5"},
        {0.001, "0.001"},
        {-32768, "-32768"},
        {4294967295.0, "4294967295"},
        {3.4028234663852886e38, "3.4028234663852886e+38"},
    };
    // The second check is the round trip: the text parsed back must equal the value exactly, not
    // just approximately.
    for (const auto& [v, t] : cases) {
        EXPECT_EQ(kx::tango::NumberText(v), t);
        EXPECT_EQ(std::strtod(kx::tango::NumberText(v).c_str(), nullptr), v);
    }
}

}  // namespace
