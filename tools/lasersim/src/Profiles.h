// Firmware profiles of the emulated devices: what a laser controller or dye module of a
// given firmware generation reports about itself and which replies it knows.
#pragma once

#include <cstdint>
#include <string_view>

namespace lasersim {

struct LaserProfile {
    const char* name;         // option value, e.g. "190"
    uint8_t version;          // firmware version byte of the version reply
    double release;           // release number the release text stands for (0: none)
    const char* releaseText;  // exactly 8 characters
    bool versionExtension;    // the version reply carries the processor-mode extension
    uint8_t prozMode;         // processor mode reported in that extension
    uint8_t optionByte;       // option byte of the release reply
    uint8_t type1, type2;     // laser type bytes (energy/pressure and temperature classes)
    const char* typeText;     // laser type text (at most 31 characters)
    const char* gasText;      // exactly 4 characters
    uint32_t serialNumber;
    uint16_t pemSerialNumber;
    uint16_t crc16, crc16Ref;  // firmware checksum and its reference
};

struct DyeProfile {
    const char* name;  // option value, e.g. "2004"
    uint8_t version, subVersion;
    uint32_t configuration;
    const char* versionText;
    const char* serialText;
    double waveToPos;  // grating steps per nanometre
    int lVersion() const { return version * 1000 + subVersion; }
};

// nullptr when no profile has that name.
const LaserProfile* findLaserProfile(std::string_view name);
const DyeProfile* findDyeProfile(std::string_view name);

// Names of all profiles, separated by ", " (for the help text).
const char* laserProfileNames();
const char* dyeProfileNames();

}  // namespace lasersim
