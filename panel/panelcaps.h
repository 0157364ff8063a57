// What the laser's firmware offers the panel, worked out in one place from the release number
// the server publishes (TLaserStatus2::fVersion, e.g. 3.10), so that a later shared capability
// table can replace these tests without touching the display code.
#pragma once

#include "clientlib/lasdef/lasdef.h"

struct TPanelCaps {
    // 2.5 on: the second temperature, the power and CPU fault bits.
    bool secondTemperature = false;
    // 2.58 on: the energy monitor's data mode (every pulse's energy, event 126).
    bool pemDataMode = false;
};

// Release 2.5 and above.
bool hasSecondTemperature(float release);
// Release 2.58 and above.
bool hasPemDataMode(float release);

TPanelCaps panelCaps(const TLaserStatus2& s);
