// The device's view of the status: the state each combination of status bits maps to, the
// status text with the words of the protocol table, and the snapshot taken from a status copy
// (pointer array, energy series bounds, dye fields).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "clientlib/lasdef/kxprotocol.h"
#include "tools/kestran-tango/laserview.h"

namespace {

using kx::tango::DeviceState;
using kx::tango::DyeState;
using kx::tango::StatusText;
using kx::tango::TDevState;
using kx::tango::TLaserSnapshot;

// A server that runs and a laser online and ready, laser off, nothing active.
TLaserSnapshot ready() {
    TLaserSnapshot s;
    s.server = true;
    s.haveStatus2 = true;
    // FLAG1 sets online, medready and lasready together. The "not ready" cases clear only
    // lasready, which changes the status text but keeps the state On.
    s.k.FLAG1 = mask_online | mask_medready | mask_lasready;
    return s;
}

struct StateCase {
    const char* name;
    std::function<void(TLaserSnapshot&)> set;
    TDevState state;
};

// The cases rank the causes. No server, a laser that is not online or an offline line give
// Unknown, even with fault bits set. Any fault gives Fault, whether the laser is firing or warming
// up. A warning gives Alarm only while the laser is off or in stand-by; firing stays Running and
// warming up stays Init. The heater check bit alone stays On.
TEST(TangoLaserView, StateFollowsTheStatusBits) {
    const StateCase cases[] = {
        {"ready, laser off", [](TLaserSnapshot&) {}, TDevState::On},
        {"not ready, no fault", [](TLaserSnapshot& s) { s.k.FLAG1 &= ~mask_lasready; },
         TDevState::On},
        {"no server", [](TLaserSnapshot& s) { s.server = false; }, TDevState::Unknown},
        {"laser not online", [](TLaserSnapshot& s) { s.k.FLAG1 &= ~mask_online; },
         TDevState::Unknown},
        {"line offline at the server", [](TLaserSnapshot& s) { s.k.FLAG8 |= mask_offline; },
         TDevState::Unknown},
        {"stand-by", [](TLaserSnapshot& s) { s.k.FLAG1 |= mask_lason; }, TDevState::Standby},
        {"firing", [](TLaserSnapshot& s) { s.k.FLAG1 |= mask_lason | mask_laswork; },
         TDevState::Running},
        {"warming up", [](TLaserSnapshot& s) { s.k.FLAG1 |= mask_kxwarmup; }, TDevState::Init},
        {"new fill", [](TLaserSnapshot& s) { s.k.FLAG1 |= mask_newfill; }, TDevState::Init},
        {"housing open (FLAG5)", [](TLaserSnapshot& s) { s.k.FLAG5 |= mask_houserror; },
         TDevState::Fault},
        {"interlock open (second record)",
         [](TLaserSnapshot& s) { s.s2.ul_ErrorFlags1 = static_cast<int32_t>(maskN_Remote); },
         TDevState::Fault},
        {"operation time-out", [](TLaserSnapshot& s) { s.k.FLAG4 |= mask_opererror; },
         TDevState::Fault},
        {"boot mode", [](TLaserSnapshot& s) { s.k.FLAG3 |= mask_FlashMode; }, TDevState::Fault},
        {"fault while firing",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_lason | mask_laswork;
             s.k.FLAG4 |= mask_HVtoohigh;
         },
         TDevState::Fault},
        {"fault while warming up",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_kxwarmup;
             s.k.FLAG7 |= mask_eeerror;
         },
         TDevState::Fault},
        {"gas temperature warning, laser off",
         [](TLaserSnapshot& s) { s.k.FLAG5 |= mask_gastempfail; }, TDevState::Alarm},
        {"warning in stand-by",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_lason;
             s.k.FLAG5 |= mask_presslow;
         },
         TDevState::Alarm},
        {"warning while firing",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_lason | mask_laswork;
             s.k.FLAG3 |= mask_inspection;
         },
         TDevState::Running},
        {"warning while warming up",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_kxwarmup;
             s.k.FLAG3 |= mask_ChangeScrubber;
         },
         TDevState::Init},
        {"heater check bit (normal operation)",
         [](TLaserSnapshot& s) { s.k.FLAG4 |= mask_heatcheck; }, TDevState::On},
        {"fault bits while offline",
         [](TLaserSnapshot& s) {
             s.k.FLAG8 |= mask_offline;
             s.k.FLAG5 |= mask_houserror;
         },
         TDevState::Unknown},
    };
    // Each case starts from ready(), applies its change and compares the state that DeviceState
    // gives.
    for (const StateCase& c : cases) {
        TLaserSnapshot s = ready();
        c.set(s);
        EXPECT_EQ(DeviceState(s), c.state) << c.name;
    }
}

// Every condition of the table on its own: its kind decides between FAULT and ALARM.
TEST(TangoLaserView, EveryConditionOfTheTableSetsTheStateOfItsKind) {
    // Each condition row is set alone in the byte of its word; the cast keeps the mask's low byte
    // for the FLAG words. Any word other than FLAG3, FLAG4, FLAG5 or FLAG7 goes to the second
    // record's ul_ErrorFlags1. A warning row must give Alarm and every other kind Fault. The row's
    // text must follow a newline, on the status text's second line.
    for (const kx_condition_row& c : kx_conditions) {
        TLaserSnapshot s = ready();
        switch (c.word) {
            case kxw_FLAG3:
                s.k.FLAG3 = static_cast<uint8_t>(c.mask);
                break;
            case kxw_FLAG4:
                s.k.FLAG4 = static_cast<uint8_t>(c.mask);
                break;
            case kxw_FLAG5:
                s.k.FLAG5 = static_cast<uint8_t>(c.mask);
                break;
            case kxw_FLAG7:
                s.k.FLAG7 = static_cast<uint8_t>(c.mask);
                break;
            default:
                s.s2.ul_ErrorFlags1 = static_cast<int32_t>(c.mask);
                break;
        }
        EXPECT_EQ(DeviceState(s), c.kind == kxc_warning ? TDevState::Alarm : TDevState::Fault)
            << c.text;
        const std::string status = StatusText(s);
        EXPECT_NE(status.find(std::string("\n") + c.text), std::string::npos) << status;
    }
}

// The status text is a first line naming the state, then a second line listing the active
// conditions separated by ", ". An interlock leads with "Interlock open." and a fault with
// "Fault.". Warm-up shows ui_RemainTime in seconds. Firing names the mode set in FLAG6.
TEST(TangoLaserView, StatusNamesEachActiveConditionOnceInTheTablesWords) {
    struct Case {
        const char* name;
        std::function<void(TLaserSnapshot&)> set;
        const char* text;
    };
    const Case cases[] = {
        {"nothing active", [](TLaserSnapshot&) {}, "Ready, laser off."},
        {"not ready", [](TLaserSnapshot& s) { s.k.FLAG1 &= ~mask_lasready; },
         "Laser off, not ready."},
        {"stand-by", [](TLaserSnapshot& s) { s.k.FLAG1 |= mask_lason; }, "Stand-by."},
        {"firing in repetition",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_lason | mask_laswork;
             s.k.FLAG6 |= mask_repetition;
         },
         "Firing: repetition."},
        {"warm-up with its time",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_kxwarmup;
             s.k.ui_RemainTime = 42;
         },
         "Warming up, 42 s left."},
        {"new fill", [](TLaserSnapshot& s) { s.k.FLAG1 |= mask_newfill; }, "Gas new fill running."},
        // The same condition in both records is named once; an interlock and a warning.
        {"interlock and warning",
         [](TLaserSnapshot& s) {
             // The housing bit in FLAG5 and maskN_EnclosureError in the second record are the same
             // condition, so "housing open" appears only once.
             s.k.FLAG5 |= mask_houserror | mask_presslow;
             s.s2.ul_ErrorFlags1 = static_cast<int32_t>(maskN_EnclosureError);
         },
         "Interlock open.\nhousing open, gas pressure low"},
        {"fault and interlock",
         [](TLaserSnapshot& s) {
             s.k.FLAG4 |= mask_presserror;
             s.k.FLAG5 |= mask_fronterror;
         },
         "Fault.\nsafety interlock open, gas pressure fault"},
        {"warning in stand-by",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_lason;
             s.k.FLAG5 |= mask_gastempfail;
         },
         "Stand-by, with a warning.\ngas temperature high"},
        {"warning while firing",
         [](TLaserSnapshot& s) {
             s.k.FLAG1 |= mask_lason | mask_laswork;
             s.k.FLAG6 |= mask_burst;
             s.k.FLAG5 |= mask_gastempfail;
         },
         "Firing: burst.\ngas temperature high"},
        {"no server", [](TLaserSnapshot& s) { s.server = false; },
         "No connection to the laser: the laser server is not running."},
        // Offline, the last answer's flags are not shown as present ones.
        {"offline with old fault bits",
         [](TLaserSnapshot& s) {
             // Offline, the fault bit left over from the last answer is not listed and the state
             // sentence replaces the whole text.
             s.k.FLAG8 |= mask_offline;
             s.k.FLAG4 |= mask_presserror;
         },
         "No connection to the laser: the laser line is offline."},
    };
    for (const Case& c : cases) {
        TLaserSnapshot s = ready();
        c.set(s);
        EXPECT_EQ(StatusText(s), c.text) << c.name;
    }
}

// A status copy with a pointer array into arrays of the test.
struct FakeCopy {
    tstatusrec rec{};
    TLaserStatus2 s2{};
    // The series holds one tEnergyArray's worth of floats, each set to its own index, so a
    // reading's value tells its position in the series.
    std::vector<float> series = std::vector<float>(sizeof(tEnergyArray) / sizeof(float));

    // With withPointers false the pointer array stays zeroed, so both the second record and the
    // energy series are unreachable.
    explicit FakeCopy(bool withPointers = true) {
        // A non-zero initstat marks a copy the server has published. At 0 the snapshot reports no
        // server, as tested below.
        rec.initstat = 1;
        for (std::size_t i = 0; i < series.size(); ++i) series[i] = static_cast<float>(i);
        tPointerArray pa{};
        if (withPointers) {
            pa.paf_LaserStatus2 = &s2;
            pa.paf_EnergyArray = series.data();
        }
        // The pointer array is copied byte by byte into the record's PointerArray field, where
        // SnapshotFromStatus reads it.
        std::memcpy(rec.PointerArray, &pa, sizeof pa);
    }
};

// The count is a running total, and the snapshot keeps the newest readings up to 100. With 250 it
// keeps 100 readings from value 150 (250 - 100) to 249. Counts up to 100001 are taken, while
// 100002 and 0xFFFFFFFF keep nothing.
TEST(TangoLaserView, SnapshotTakesTheNewestEnergiesWithinTheSeries) {
    struct Case {
        uint32_t count;
        std::size_t kept;
        float first;  // the oldest kept
    };
    const Case cases[] = {
        {0, 0, 0},           {1, 1, 0},       {99, 99, 0},          {100, 100, 0},
        {101, 100, 1},       {250, 100, 150}, {100001, 100, 99901},  // the whole series
        {100002, 0, 0},  // a count beyond the series is not believed
        {0xFFFFFFFFu, 0, 0},
    };
    for (const Case& c : cases) {
        FakeCopy f;
        f.rec.kestran.ul_EnergyIndex = c.count;
        const TLaserSnapshot s = kx::tango::SnapshotFromStatus(&f.rec, false, false);
        EXPECT_EQ(s.energyCount, c.kept) << c.count;
        // energyIndex keeps the raw count even when no reading is kept.
        EXPECT_EQ(s.energyIndex, c.count);
        if (c.kept) {
            EXPECT_EQ(s.energies[0], c.first) << c.count;
            EXPECT_EQ(s.energies[c.kept - 1], static_cast<float>(c.count - 1)) << c.count;
        }
    }
}

TEST(TangoLaserView, SnapshotReadsTheRecordsItsCopyNames) {
    // A null copy gives a snapshot with server false.
    EXPECT_FALSE(kx::tango::SnapshotFromStatus(nullptr, true, true).server);

    FakeCopy f;
    f.rec.kestran.HVvalue = 61;
    f.s2.ul_ErrorFlags1 = static_cast<int32_t>(maskN_Remote);
    f.rec.DYX.f_SetWaveLength = 532.5f;
    f.rec.DYX.ul_ErrorFlags = 2;
    // With the second argument false, the dye fields stay empty even though the DYX record holds a
    // wavelength and error flags. With it true, they are read from that record.
    TLaserSnapshot s = kx::tango::SnapshotFromStatus(&f.rec, false, true);
    EXPECT_TRUE(s.server);
    EXPECT_TRUE(s.haveStatus2);
    EXPECT_EQ(s.k.HVvalue, 61);
    EXPECT_EQ(static_cast<uint32_t>(s.s2.ul_ErrorFlags1), maskN_Remote);
    // The dye module's fields only while it is followed.
    EXPECT_FALSE(s.dyeUsed);
    EXPECT_FALSE(s.dyeOnline);
    EXPECT_EQ(s.dyeWavelength, 0.0f);
    s = kx::tango::SnapshotFromStatus(&f.rec, true, true);
    EXPECT_TRUE(s.dyeOnline);
    EXPECT_EQ(s.dyeWavelength, 532.5f);
    EXPECT_EQ(s.dyeErrorFlags, 2);

    // A server that has not published (initstat 0); a copy without the pointer array.
    f.rec.initstat = 0;
    EXPECT_FALSE(kx::tango::SnapshotFromStatus(&f.rec, false, false).server);
    FakeCopy none(false);
    none.rec.kestran.ul_EnergyIndex = 5;
    // Without pointers, the snapshot has no second record and keeps no energies, even though the
    // index says 5.
    s = kx::tango::SnapshotFromStatus(&none.rec, false, false);
    EXPECT_FALSE(s.haveStatus2);
    EXPECT_EQ(s.energyCount, 0u);
}

// Snapshot equality must cover every field a device shows. Each single change must make the copy
// unequal.
TEST(TangoLaserView, SnapshotsDifferInEveryShownField) {
    TLaserSnapshot base = ready();
    base.energyCount = 2;
    const std::function<void(TLaserSnapshot&)> changes[] = {
        [](TLaserSnapshot& s) { s.server = false; },
        [](TLaserSnapshot& s) { s.haveStatus2 = false; },
        [](TLaserSnapshot& s) { s.k.Counter = 1; },
        [](TLaserSnapshot& s) { s.s2.f_Temperature2 = 1; },
        [](TLaserSnapshot& s) { s.dyeUsed = true; },
        [](TLaserSnapshot& s) { s.dyeOnline = true; },
        [](TLaserSnapshot& s) { s.dyeWavelength = 1; },
        [](TLaserSnapshot& s) { s.dyeStatusFlags = 1; },
        [](TLaserSnapshot& s) { s.dyeErrorFlags = 1; },
        [](TLaserSnapshot& s) { s.dyeWarningFlags = 1; },
        [](TLaserSnapshot& s) { s.energyCount = 1; },
        [](TLaserSnapshot& s) { s.energyIndex = 1; },
        [](TLaserSnapshot& s) { s.energies[1] = 3; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        TLaserSnapshot t = base;
        EXPECT_TRUE(base == t);
        changes[i](t);
        EXPECT_FALSE(base == t) << i;
    }
    // Energies beyond the count do not count.
    TLaserSnapshot t = base;
    t.energies[2] = 7;
    EXPECT_TRUE(base == t);
}

// The dye module's state is Unknown unless it is followed, its line is online and a server runs.
// Any error flag gives Fault, even alongside a warning. Only the init-active status bit gives
// Init, and a warning alone gives Alarm.
TEST(TangoLaserView, DyeStateFollowsItsLineAndFlags) {
    struct Case {
        const char* name;
        std::function<void(TLaserSnapshot&)> set;
        TDevState state;
    };
    const Case cases[] = {
        {"online, nothing set", [](TLaserSnapshot&) {}, TDevState::On},
        {"not followed", [](TLaserSnapshot& s) { s.dyeUsed = false; }, TDevState::Unknown},
        {"line offline", [](TLaserSnapshot& s) { s.dyeOnline = false; }, TDevState::Unknown},
        {"no server", [](TLaserSnapshot& s) { s.server = false; }, TDevState::Unknown},
        {"EEPROM error", [](TLaserSnapshot& s) { s.dyeErrorFlags = mask_bErrorEEProm; },
         TDevState::Fault},
        {"initialising", [](TLaserSnapshot& s) { s.dyeStatusFlags = mask_bStatusInitActiv; },
         TDevState::Init},
        {"other status bits", [](TLaserSnapshot& s) { s.dyeStatusFlags = mask_bStatusMotEnable; },
         TDevState::On},
        {"warning", [](TLaserSnapshot& s) { s.dyeWarningFlags = mask_bSHGMaxNotFound; },
         TDevState::Alarm},
        {"error and warning",
         [](TLaserSnapshot& s) {
             s.dyeErrorFlags = mask_bErrorEEPromCRC;
             s.dyeWarningFlags = mask_bWarningPEMError;
         },
         TDevState::Fault},
    };
    for (const Case& c : cases) {
        TLaserSnapshot s = ready();
        // Both dye flags are set before each change, so a case that clears one isolates that
        // cause.
        s.dyeUsed = true;
        s.dyeOnline = true;
        c.set(s);
        EXPECT_EQ(DyeState(s), c.state) << c.name;
    }
}

TEST(TangoLaserView, StateNamesAreTangos) {
    const std::pair<TDevState, const char*> names[] = {
        {TDevState::On, "ON"},           {TDevState::Standby, "STANDBY"},
        {TDevState::Running, "RUNNING"}, {TDevState::Fault, "FAULT"},
        {TDevState::Alarm, "ALARM"},     {TDevState::Unknown, "UNKNOWN"},
        {TDevState::Init, "INIT"},
    };
    // StateName returns TANGO's upper-case state names.
    for (const auto& [s, n] : names) EXPECT_STREQ(kx::tango::StateName(s), n);
}

}  // namespace
