// The device's view of the published status: snapshot, state, status text.
#include "tools/kestran-tango/laserview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "clientlib/lasdef/kxprotocol.h"
#include "tools/common/statusjson.h"

namespace kx::tango {

namespace {

// Entries of the pulse-energy series in the block (EnergyArray).
constexpr uint32_t kSeriesEntries = sizeof(tEnergyArray) / sizeof(float);

}  // namespace

// Gives TANGO's DevState spelling for each state; a value outside the seven enumerators, such as
// one made by a cast, reaches the last return and reads UNKNOWN.
const char* StateName(TDevState s) {
    switch (s) {
        case TDevState::On:
            return "ON";
        case TDevState::Standby:
            return "STANDBY";
        case TDevState::Running:
            return "RUNNING";
        case TDevState::Fault:
            return "FAULT";
        case TDevState::Alarm:
            return "ALARM";
        case TDevState::Unknown:
            return "UNKNOWN";
        case TDevState::Init:
            return "INIT";
    }
    return "UNKNOWN";
}

// Records and the wavelength are compared byte for byte, so a NaN that stays NaN counts as
// unchanged, where == on floats would report a change on every refresh. The energies are compared
// only over this side's energyCount, which is enough because && has already required both counts
// to be equal.
bool TLaserSnapshot::operator==(const TLaserSnapshot& o) const {
    return server == o.server && haveStatus2 == o.haveStatus2 &&
           std::memcmp(&k, &o.k, sizeof k) == 0 && std::memcmp(&s2, &o.s2, sizeof s2) == 0 &&
           dyeUsed == o.dyeUsed && dyeOnline == o.dyeOnline &&
           std::memcmp(&dyeWavelength, &o.dyeWavelength, sizeof dyeWavelength) == 0 &&
           dyeStatusFlags == o.dyeStatusFlags && dyeErrorFlags == o.dyeErrorFlags &&
           dyeWarningFlags == o.dyeWarningFlags && energyCount == o.energyCount &&
           energyIndex == o.energyIndex &&
           std::memcmp(energies.data(), o.energies.data(), energyCount * sizeof(float)) == 0;
}

TLaserSnapshot SnapshotFromStatus(const tstatusrec* copy, bool dyeUsed, bool dyeOnline) {
    TLaserSnapshot s;
    s.dyeUsed = dyeUsed;
    // A null copy gives a snapshot with server false and only dyeUsed set.
    if (copy == nullptr) return s;
    s.server = copy->initstat != 0;
    s.k = copy->kestran;
    // The pointer array names the block's areas in this process (zero while unknown).
    tPointerArray pa;
    // Each pointer from this array is checked for null before it is followed, since an area may
    // not be named yet.
    std::memcpy(&pa, copy->PointerArray, sizeof pa);
    if (pa.paf_LaserStatus2 != nullptr) {
        std::memcpy(&s.s2, pa.paf_LaserStatus2, sizeof s.s2);
        s.haveStatus2 = true;
    }
    // Without the dye module these fields stay zero, so they never make two snapshots differ.
    if (dyeUsed) {
        s.dyeOnline = dyeOnline;
        s.dyeWavelength = copy->DYX.f_SetWaveLength;
        s.dyeStatusFlags = copy->DYX.ul_StatusFlags;
        s.dyeErrorFlags = copy->DYX.ul_ErrorFlags;
        s.dyeWarningFlags = copy->DYX.ul_WarningFlags;
    }
    // The series count is read once (the server may change it meanwhile) and checked.
    const uint32_t count = s.k.ul_EnergyIndex;
    s.energyIndex = count;
    // A count above the block's series size is not trusted: nothing is copied and energyCount
    // stays 0, while energyIndex still shows the count. Otherwise the newest n entries are taken,
    // oldest first. With a count of 250 (in a series at least that large), n is 100 and entries
    // 150 to 249 are copied; with 40, entries 0 to 39; with 0, nothing.
    if (pa.paf_EnergyArray != nullptr && count <= kSeriesEntries) {
        const uint32_t n = std::min<uint32_t>(count, kEnergyReadings);
        std::memcpy(s.energies.data(), pa.paf_EnergyArray + (count - n), n * sizeof(float));
        s.energyCount = n;
    }
    return s;
}

bool LineOnline(const TLaserSnapshot& s) {
    // LaserOnline takes a whole status record, so it gets one built from the snapshot's kestran
    // record with the rest zero; without a server the line counts as offline whatever the flags
    // say.
    tstatusrec r{};
    r.kestran = s.k;
    return s.server && LaserOnline(r);
}

bool Preparing(const TLaserSnapshot& s) {
    return (s.k.FLAG1 & (mask_kxwarmup | mask_newfill)) != 0;
}

unsigned ActiveKinds(const TLaserSnapshot& s) {
    // Each active condition ORs in the bit of its kind, so a fault and two warnings give (1 <<
    // kxc_fault) | (1 << kxc_warning).
    unsigned kinds = 0;
    for (std::size_t i = 0; i < KX_COUNT(kx_conditions); ++i)
        if (kx_condition_active(&kx_conditions[i], &s.k, &s.s2))
            kinds |= 1u << kx_conditions[i].kind;
    return kinds;
}

TDevState DeviceState(const TLaserSnapshot& s) {
    // The order of the tests is the priority. An open interlock while warming up gives Fault, not
    // Init. A laser firing with a warning gives Running. A laser that is on with a warning but not
    // firing gives Alarm, not Standby.
    if (!LineOnline(s)) return TDevState::Unknown;
    const unsigned kinds = ActiveKinds(s);
    if (kinds & ((1u << kxc_fault) | (1u << kxc_interlock))) return TDevState::Fault;
    if (Preparing(s)) return TDevState::Init;
    // Firing is told before a warning: a sequencer waiting for RUNNING must see it, and the
    // warning stays in the status and in the attributes' quality.
    if (s.k.FLAG1 & mask_laswork) return TDevState::Running;
    if (kinds & (1u << kxc_warning)) return TDevState::Alarm;
    if (s.k.FLAG1 & mask_lason) return TDevState::Standby;
    return TDevState::On;
}

std::string ConditionText(const TLaserSnapshot& s, unsigned kinds) {
    // The array has one slot per table row, and the loop also stops at its size should the
    // returned count be larger.
    const kx_condition_row* rows[KX_COUNT(kx_conditions)];
    const std::size_t n = kx_active_conditions(&s.k, &s.s2, rows, std::size(rows));
    std::string out;
    for (std::size_t i = 0; i < n && i < std::size(rows); ++i) {
        if (!(kinds & (1u << rows[i]->kind))) continue;
        if (!out.empty()) out += ", ";
        out += rows[i]->text;
    }
    return out;
}

std::string StatusText(const TLaserSnapshot& s) {
    std::string head;
    if (!s.server) {
        head = "No connection to the laser: the laser server is not running.";
    } else if (!LineOnline(s)) {
        head = "No connection to the laser: the laser line is offline.";
    } else {
        const unsigned kinds = ActiveKinds(s);
        // The head follows DeviceState's order. Unknown cannot arrive here because LineOnline was
        // checked above, so default covers On.
        switch (DeviceState(s)) {
            case TDevState::Fault:
                // With both a fault and an open interlock, the text says Fault.
                head = kinds & (1u << kxc_fault) ? "Fault." : "Interlock open.";
                break;
            case TDevState::Init:
                if (s.k.FLAG1 & mask_kxwarmup) {
                    char b[64];
                    std::snprintf(b, sizeof b, "Warming up, %u s left.", s.k.ui_RemainTime);
                    head = b;
                } else {
                    head = "Gas new fill running.";
                }
                break;
            case TDevState::Running:
                head = std::string("Firing: ") + ModeText(s.k) + ".";
                break;
            case TDevState::Alarm:
                head = s.k.FLAG1 & mask_lason ? "Stand-by, with a warning."
                                              : "Laser off, with a warning.";
                break;
            case TDevState::Standby:
                head = "Stand-by.";
                break;
            default:
                head = s.k.FLAG1 & mask_lasready ? "Ready, laser off." : "Laser off, not ready.";
                break;
        }
    }
    // Offline, the flags are those of the last answer: not shown as the laser's present ones.
    const std::string conditions = LineOnline(s) ? ConditionText(s, kAllConditions) : std::string();
    return conditions.empty() ? head : head + "\n" + conditions;
}

TDevState DyeState(const TLaserSnapshot& s) {
    // Checked in order: an error flag wins over initialising, and initialising wins over a warning
    // flag.
    if (!s.dyeUsed || !s.server || !s.dyeOnline) return TDevState::Unknown;
    if (s.dyeErrorFlags != 0) return TDevState::Fault;
    if (s.dyeStatusFlags & mask_bStatusInitActiv) return TDevState::Init;
    if (s.dyeWarningFlags != 0) return TDevState::Alarm;
    return TDevState::On;
}

}  // namespace kx::tango
