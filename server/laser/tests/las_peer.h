// Test access to the laser object's state: tests preset the flag words of the second status
// record (all ones, say) to see which bits a reply writes and which it leaves.
#pragma once

#include "server/laser/las.h"

namespace Laser {

struct TLasTestPeer {
    static TLasState& State(TLas& las) { return las.S; }
};

}  // namespace Laser
