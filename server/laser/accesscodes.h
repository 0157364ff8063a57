// Access codes that the laser firmware checks before it performs EEPROM, logger, clock and
// service requests. They are site settings, not secrets: TLas carries one copy, set from the
// server's options, and these defaults apply until something else is set.
#pragma once

#include <cstdint>

namespace Laser {

struct TLasAccessCodes {
    std::uint16_t wPWEE1 = 0x4B31;           // EEPROM block read; extended read below 2.6
    std::uint16_t wPWEE2 = 0x4B32;           // extended EEPROM read from release 2.6 on
    std::uint16_t wPW_ServiceMode = 0x5345;  // service-mode switch from release 2.58 on
    std::uint16_t dpw_LoggerEE2 = 0x4C47;    // logger record read and clock read
    std::uint8_t wPWEEByte = 0xA5;           // EEPROM word write and counter update
    std::uint8_t wPWServiceByte = 0x5A;      // service/fill counter reset, gas selection

    friend bool operator==(const TLasAccessCodes&, const TLasAccessCodes&) = default;
};

}  // namespace Laser
