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

// What the emulated controller's firmware does, by generation: each difference with the first
// version byte or release number that shows it. This is the emulator's own table, written from
// the line protocol apart from the server's capability table (lasersim includes nothing of the
// server), so that a threshold wrong on either side shows in the end-to-end tests.
struct LaserFirmware {
    // ---- by the version byte ----
    bool timeReply;        // above 176: the warm-up time 'Z'
    bool timeWithTotal;    // above 178: the time reply carries the whole warm-up time too
    bool statusFormatA;    // up to 178: status G and I (format A)
    bool statusFormatB;    // 179..184: status K and M (format B)
    bool statusFormatsCD;  // 185 on: status T and U (formats C and D)
    bool gasTempBit;       // 180 on: format B byte 4 bit 6 is the gas temperature, not the
                           //   heater check
    bool serialReply;      // above 180: the serial number 'US'
    bool directEnergyInK;  // 181 on: status K ends with the direct energy
    bool cpuErrorPattern;  // above 182: a controller error shows in format B as the time-out
                           //   with all five failures
    bool crcReply;         // 184..187: the firmware checksum 'UP'
    bool releaseReply2;    // 186 on: release reply 'V2' and the release text 'T'
    bool wordEnergies;     // 186 on: energies as words (set point 'w', status T and U)
    bool shutter;          // 186 on: the shutter 'z' (where fitted)
    bool sixGasModes;      // 186 on: gas modes up to 6 (before: 5)
    bool gasTypeIndex;     // 188 on: release reply 2 ends with the gas type index
    bool attenuator;       // 188 on: the attenuator 'O' (where fitted)
    bool testModeFlag;     // 188 on: test mode '^' with a flag (before: a toggle)
    bool generation189;    // 189 on: release reply 'V3' with its texts, formats C and D of the
                           //   later layout, voltage and temperature 2 in status U, the 32-bit
                           //   serial number with the energy monitor's
    // ---- by the release number ----
    bool eeAutoShutter;        // 1.15 on: EEPROM block format 1 has the auto-shutter bytes
    bool eeAutoShutterPeriod;  // 1.18 on: ... the auto-shutter period
    bool eeEnergyCorr;         // 1.19 on: ... the energy correction, averaging factor and two
                               //   energy-monitor increments
    bool eePemLimits;          // 1.2 on: ... the other energy-monitor limits, temperature
                               //   limits and energy-monitor serial numbers
    bool eeCorrCurve;          // 1.27 on: ... the energy correction curve and HV set offset
    bool attenuatorStatus;     // 2.0 on: status V (with formats C and D)
    bool eeAttenuatorPos;      // 2.03 on: ... the attenuator position and shutter voltage level
    bool eeHvControl;          // 2.04 on: ... the HV control increment and correction limits
    bool eeBlockFormat2;       // 2.5 on: 'aB' answers in block format 2
    bool eeTriggerTimes;       // 2.56 on: block format 2 ends with the trigger and stand-by times
    bool threePartBlock;       // 2.58 on: the EEPROM block in three parts 'aL', 'aM', 'aN'
    bool pemData;              // 2.58 on: the energy monitor's data 'P'
    bool testModeCode;         // 2.58 on: test mode '^' with a flag and an access code
    bool logger;               // 2.59 on: clock 'cC', logger 'cD', the later fields of the parts
};
LaserFirmware laserFirmware(uint8_t version, double release);

// The same for the dye module, by its version (major * 1000 + minor).
struct DyeFirmware {
    bool gridCorrection;    // 1004 on: factors carry the grating correction ('h' accepted)
    bool requestedDye;      // 1004..1999: the status carries the requested dye index
    bool energyCorrStatus;  // 1006 on: the status carries the energy correction factor
    bool tables;            // 2000 on: dye-name, dye-property and energy-correction tables
                            //   ('v' 'w' 'X' 'Y' 'Z' 'l' 'k')
    bool triggerGenerator;  // 2001 on: trigger generator 'N', trigger fields and dye request
                            //   list in the status
    bool widePositions;     // 2001 on: 32-bit grating positions (before: signed 16-bit)
    bool serialText;        // 2004 on: serial text in the version reply ('e' accepted)
};
DyeFirmware dyeFirmware(int lVersion);

// nullptr when no profile has that name.
const LaserProfile* findLaserProfile(std::string_view name);
const DyeProfile* findDyeProfile(std::string_view name);

// Names of all profiles, separated by ", " (for the help text).
const char* laserProfileNames();
const char* dyeProfileNames();

}  // namespace lasersim
