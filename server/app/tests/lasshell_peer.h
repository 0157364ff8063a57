// Test access to the shell's link controller, which the program reaches only through the
// shell's narrow accessors: tests feed replies into the laser object and read its settings.
#pragma once

#include "server/app/lasshell.h"

struct TLasshellTestPeer {
    static TLascontrol& Controller(TLASSHELL& shell) { return shell.KxLaser; }
    static Laser::TLas& Las(TLASSHELL& shell) { return shell.flaser; }
    static Dyx::TDyx& Dye(TLASSHELL& shell) { return shell.fdye; }
};
