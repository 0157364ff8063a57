// The laser as the control-system device sees it, without TANGO: a copy of what the server
// published (TLaserSnapshot), the device state it maps to, and the status text that names
// every active fault, interlock and warning in the words of the protocol table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "clientlib/lasdef/kxprotocol.h"

namespace kx::tango {

// The device states used; the names are those of TANGO's DevState (mapped one to one by the
// device glue).
enum class TDevState : uint8_t {
    On,       // ready, laser off
    Standby,  // laser on, not firing
    Running,  // firing (repetition, burst, watch mode or armed for external triggers)
    Fault,    // a fault or an interlock
    Alarm,    // a warning (gas temperature, pressure low, ...) while not firing
    Unknown,  // no connection to the laser
    Init      // warming up or a gas new fill running
};
const char* StateName(TDevState s);

// How many of the newest pulse energies the snapshot keeps.
inline constexpr std::size_t kEnergyReadings = 100;

// What the server published, copied at one moment.
struct TLaserSnapshot {
    bool server = false;       // a server runs and has published its status
    bool haveStatus2 = false;  // the server's second status record was found
    TKestranStatus k{};
    TLaserStatus2 s2{};
    // The dye module, while the device follows it.
    bool dyeUsed = false;
    bool dyeOnline = false;
    float dyeWavelength = 0;
    int32_t dyeStatusFlags = 0;
    int32_t dyeErrorFlags = 0;
    int32_t dyeWarningFlags = 0;
    // The newest pulse energies, oldest first.
    std::array<float, kEnergyReadings> energies{};
    std::size_t energyCount = 0;
    uint32_t energyIndex = 0;  // the series' count as published

    // Same content (every field the device shows).
    bool operator==(const TLaserSnapshot& o) const;
};

// The snapshot from a status copy as getstatuspointer() returns it: the published records
// and, through its pointer array, the second status and the newest pulse energies (every
// index read from the block is checked first). A null copy means no server.
TLaserSnapshot SnapshotFromStatus(const tstatusrec* copy, bool dyeUsed, bool dyeOnline);

// The laser answers on its line and the server does not find the line offline.
bool LineOnline(const TLaserSnapshot& s);
// Warming up or a gas new fill.
bool Preparing(const TLaserSnapshot& s);
TDevState DeviceState(const TLaserSnapshot& s);

// The words of the active conditions (kx_active_conditions), each once, table order,
// separated by ", "; empty when none. `kinds` selects: bit kxc_fault, kxc_interlock,
// kxc_warning (1 << kind).
std::string ConditionText(const TLaserSnapshot& s, unsigned kinds);
inline constexpr unsigned kAllConditions =
    (1u << kxc_fault) | (1u << kxc_interlock) | (1u << kxc_warning);
// The kinds active at the moment, as bits (1 << kind).
unsigned ActiveKinds(const TLaserSnapshot& s);

// The status: a first line that says what the laser does, then one line with the words of
// every active fault, interlock and warning.
std::string StatusText(const TLaserSnapshot& s);

// The dye module's state (a device state of its own): Unknown while its line is offline,
// Fault on an error flag, Init while it initialises, Alarm on a warning flag, else On.
TDevState DyeState(const TLaserSnapshot& s);

}  // namespace kx::tango
