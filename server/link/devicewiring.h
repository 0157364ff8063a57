// The laser's and the dye module's reply notifications wired to the link controller that works
// them: which reply becomes which event (for the requester in flight where it has one), the
// laser's periodic requests and its attention state. The server's shell, the link's tests and
// its benchmark wire their devices with this one function.
#pragma once

#include "server/dyemodule/dyx.h"
#include "server/laser/las.h"
#include "server/link/lascontrol.h"

// The callbacks hold references to all three: they must outlive the wiring's use.
void WireLinkDevices(TLascontrol& lc, Laser::TLas& las, Dyx::TDyx& dye);
