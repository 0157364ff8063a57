// What a laser controller's firmware offers, worked out once from its version byte and its
// release number whenever either changes, and read by name everywhere else. The version byte
// comes with the version and release replies; the release number (for example 2.59 from
// "V-2.5900") with the release texts, 0 while none was read.
#pragma once

#include <cstdint>

namespace Laser {

struct TLasCaps {
    // ---- by the version byte ----
    bool knownVersion = false;  // 176..240; other bytes: an old controller without release data
    bool timeRequest = false;   // above 176: the warm-up time can be asked for
    bool energyClassInType = false;  // 178 on: the type bytes carry the energy and pressure classes
    bool statusCycleK = false;       // above 178: the status cycle asks for status K
    bool timeWithPeriod = false;     // above 178: the time reply may carry its own period
    bool gasTempBit = false;    // 180 on: status B bit 30 is the gas temperature, no heater check
    bool serialNumber = false;  // above 180: the serial number can be asked for
    bool hvSupplyFail = false;  // above 180: a time-out alone means a failed HV supply
    bool directEnergyInK = false;   // 181 on: status K carries the direct energy
    bool cpuErrorPattern = false;   // above 182: all five faults with a time-out mean a CPU error
    bool statusCycleT = false;      // above 184: the status cycle asks for status T
    bool crcRequest = false;        // 184..187: the firmware checksum can be asked for
    bool wordEnergies = false;      // 186 on: energies are words (set point, status), release 2,
                                    //   six fill modes; before: bytes and the PEM byte 0x55
    bool releaseNumber = false;     // 187 on: the release text carries a release number
    bool attenuatorOption = false;  // 188 on: release option bit 1 is the attenuator, EEPROM
                                    //   replies are of the second kind, test mode with a flag
    bool generation189 = false;     // 189 on: release 3 with texts, 32-bit serial and PEM serial,
                                    //   status C/D/U of the later layout, voltage and temperature 2
    // ---- by the release number ----
    bool attenuatorStatus = false;  // 2.0 on: status V (attenuator) follows status U
    bool pemData = false;           // 2.58 on: PEM data mode, EEPROM block read, coded test mode
    bool logger = false;            // 2.59 on: logger, clock data, the later EEPROM fields
    bool secondEECode = false;      // 2.6 on: block reads use the second EEPROM access code
    bool directWordOnly = false;    // 3.0 on: status T carries only the direct energy word
};

TLasCaps LaserCaps(std::uint8_t version, double release);

}  // namespace Laser
