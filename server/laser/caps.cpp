// Firmware capabilities of the laser controller (see caps.h).
#include "server/laser/caps.h"

namespace Laser {

// Each flag is one comparison, and the version bounds mix inclusive and exclusive limits: v = 184
// gives crcRequest but not statusCycleT, and v = 188 drops crcRequest again.
TLasCaps LaserCaps(std::uint8_t v, double r) {
    TLasCaps c;
    c.knownVersion = v >= 176 && v <= 240;
    c.timeRequest = v > 176;
    c.energyClassInType = v >= 178;
    c.statusCycleK = v > 178;
    c.timeWithPeriod = v > 178;
    c.gasTempBit = v >= 180;
    c.serialNumber = v > 180;
    c.hvSupplyFail = v > 180;
    c.directEnergyInK = v >= 181;
    c.cpuErrorPattern = v > 182;
    c.statusCycleT = v > 184;
    c.crcRequest = v >= 184 && v <= 187;
    c.wordEnergies = v >= 186;
    c.releaseNumber = v >= 187;
    c.attenuatorOption = v >= 188;
    c.generation189 = v >= 189;
    // Release-based flags: a release of 0 leaves all of them false, and 2.59 sets
    // attenuatorStatus, pemData and logger but not secondEECode.
    c.attenuatorStatus = r >= 2.0;
    c.pemData = r >= 2.58;
    c.logger = r >= 2.59;
    c.secondEECode = r >= 2.6;
    c.directWordOnly = r >= 3.0;
    return c;
}

}  // namespace Laser
