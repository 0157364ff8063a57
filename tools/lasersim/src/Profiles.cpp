// Firmware profiles of the emulated laser controller and dye module, and what each firmware
// generation does differently.
#include "Profiles.h"

#include <iterator>

namespace lasersim {
namespace {

// Option byte: bit 6 energy monitor, bit 3 high-voltage setting, bit 2 energy control,
// bit 1 new fill (below 188) or attenuator (188 on); bit 0 set means "no shutter".
// Type byte 1 = 0: energy class 0 and pressure class 0; type byte 2 = 0: temperature class 0.
constexpr LaserProfile kLaserProfiles[] = {
    {"178", 178, 0.0, "R1.78-03", false, 0xFF, 0x4E, 0x00, 0x00, "KX-178  ", "N2  ", 0x012345, 0, 0,
     0},
    {"183", 183, 0.0, "R1.83-01", false, 0xFF, 0x4E, 0x00, 0x00, "KX-183  ", "N2  ", 0x023456, 0, 0,
     0},
    {"186", 186, 0.0, "R1.86-02", false, 0xFF, 0x4E, 0x00, 0x00, "KX-186  ", "N2  ", 0x034567, 0,
     0x5A3C, 0x5A3C},
    {"188", 188, 2.56, "V-2.5600", false, 0xFF, 0x4E, 0x00, 0x00, "KX-188  ", "ArF ", 0x045678, 0,
     0, 0},
    {"190", 190, 3.10, "V-3.1000", true, 0xFE, 0x4E, 0x00, 0x00, "KESTRAN 190 DYE PUMP", "XeCl",
     0x00BEEF01, 0x1234, 0, 0},
};

// Configuration: 0x1 SHG fitted, 0x2/0x4 grating drive KIV-200/KIV-300, 0x10 dye detection.
// The 16-bit generations (up to 2000) get a grating factor that keeps every wavelength the
// module accepts (300-1000 nm) inside the signed 16-bit position range. The 1003 version
// text fills all 32 characters, so its version reply carries no terminating 00.
constexpr DyeProfile kDyeProfiles[] = {
    {"1003", 1, 3, 0x00000003, "DYX 1.003 KIV-200 SHG DYE MODULE", "", 32.0},
    {"1005", 1, 5, 0x00000003, "DYX 1.005", "", 32.0},
    {"2000", 2, 0, 0x00000015, "DYX 2.000", "", 32.0},
    {"2001", 2, 1, 0x00000015, "DYX 2.001", "", 1000.0},
    {"2004", 2, 4, 0x00000015, "DYX 2.004", "DX-2004-0815", 1000.0},
};

}  // namespace

LaserFirmware laserFirmware(uint8_t v, double r) {
    LaserFirmware f{};
    f.timeReply = v > 176;
    f.timeWithTotal = v > 178;
    f.statusFormatA = v <= 178;
    f.statusFormatB = v >= 179 && v <= 184;
    f.statusFormatsCD = v >= 185;
    f.gasTempBit = v >= 180;
    f.serialReply = v > 180;
    f.directEnergyInK = v >= 181;
    f.cpuErrorPattern = v > 182;
    f.crcReply = v >= 184 && v <= 187;
    f.releaseReply2 = v >= 186;
    f.wordEnergies = v >= 186;
    f.shutter = v >= 186;
    f.sixGasModes = v >= 186;
    f.gasTypeIndex = v >= 188;
    f.attenuator = v >= 188;
    f.testModeFlag = v >= 188;
    f.generation189 = v >= 189;
    f.eeAutoShutter = r >= 1.15;
    f.eeAutoShutterPeriod = r >= 1.18;
    f.eeEnergyCorr = r >= 1.19;
    f.eePemLimits = r >= 1.2;
    f.eeCorrCurve = r >= 1.27;
    f.attenuatorStatus = r >= 2.0;
    f.eeAttenuatorPos = r >= 2.03;
    f.eeHvControl = r >= 2.04;
    f.eeBlockFormat2 = r >= 2.5;
    f.eeTriggerTimes = r >= 2.56;
    f.threePartBlock = r >= 2.58;
    f.pemData = r >= 2.58;
    f.testModeCode = r >= 2.58;
    f.logger = r >= 2.59;
    return f;
}

DyeFirmware dyeFirmware(int v) {
    DyeFirmware f{};
    f.gridCorrection = v >= 1004;
    f.requestedDye = v >= 1004 && v <= 1999;
    f.energyCorrStatus = v >= 1006;
    f.tables = v >= 2000;
    f.triggerGenerator = v >= 2001;
    f.widePositions = v >= 2001;
    f.serialText = v >= 2004;
    return f;
}

const LaserProfile* findLaserProfile(std::string_view name) {
    for (const auto& p : kLaserProfiles)
        if (name == p.name) return &p;
    return nullptr;
}

const DyeProfile* findDyeProfile(std::string_view name) {
    for (const auto& p : kDyeProfiles)
        if (name == p.name) return &p;
    return nullptr;
}

const char* laserProfileNames() {
    static_assert(std::size(kLaserProfiles) == 5);
    return "178, 183, 186, 188, 190";
}

const char* dyeProfileNames() {
    static_assert(std::size(kDyeProfiles) == 5);
    return "1003, 1005, 2000, 2001, 2004";
}

}  // namespace lasersim
