// The emulated dye-laser module: mode, shutter, wavelength and drives, factors, service
// data, data memory and its four tables, answering every frame addressed to it as the
// firmware of the chosen profile does. Pure model: no I/O; time moves through advance().
//
// What each firmware generation offers is the DyeFirmware table of Profiles.h, read by name.
// Commands a generation lacks are refused with the forbidden report (ESC ESC '4').
#pragma once

#include "Profiles.h"
#include "Reply.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace lasersim {

class DyeModel {
public:
    static constexpr int kShgFirst = 400, kShgLast = 810;
    static constexpr int kShgEntries = kShgLast - kShgFirst + 1;  // 411
    static constexpr int kDyes = 50;
    static constexpr int kEnKorr = 53;
    static constexpr int kDataSize = 0x1000;

    // Configuration bit: trigger generator fitted. While the module reports it, the
    // server leaves the laser's controller unpolled.
    static constexpr uint32_t kTriggerGeneratorOption = 0x40;
    // High 16 bits of the long parameter of the U-program request (']'); the low 16 bits
    // carry value 1. A request with any other guard is refused as a parameter error.
    static constexpr uint16_t kUPrgGuard = 0x5AA5;

    struct DyeProps {
        uint8_t used;
        uint16_t startWave, endWave, peakWave, shgStartWave, shgEndWave;
    };

    explicit DyeModel(const DyeProfile& profile);

    void handle(std::string_view frame, Reply& reply);
    void advance(Micros now);
    // Pulse energy of the pumping laser (0 when it does not fire).
    void setPumpEnergy(double mj) { pumpEnergy_ = mj; }

    const DyeProfile& profile() const { return profile_; }
    int lVersion() const { return profile_.lVersion(); }
    float wavelength() const { return wavelength_; }
    int32_t kivPosSet() const { return kivSet_; }
    int32_t kivCounter() const { return static_cast<int32_t>(kivAct_); }
    uint16_t shgEntry(int wavelength) const {
        return shg_[static_cast<std::size_t>(wavelength - kShgFirst)];
    }
    const char* dyeName(int index) const {
        return names_[static_cast<std::size_t>(index - 1)].data();
    }
    const DyeProps& dyeProps(int index) const {
        return props_[static_cast<std::size_t>(index - 1)];
    }
    uint32_t statusFlags() const;
    uint8_t dyeIndex() const { return dyeIdx_; }
    uint32_t configuration() const { return configuration_; }
    // Sets or clears kTriggerGeneratorOption in the configuration.
    void setTriggerGenerator(bool fitted);
    // Values of the last U-program request with a correct guard (0 before any).
    uint16_t uPrgValue1() const { return uPrgValue1_; }
    uint8_t uPrgValue2() const { return uPrgValue2_; }

private:
    char command(char letter, std::string_view frame, Reply& reply);
    // The steps of the request table: one per request kind.
    void readReply(char letter, Reply& reply) const;
    char serviceDataReply(HexReader& r, Reply& reply) const;
    char dataMemory(char letter, HexReader& r, Reply& reply);
    char setting(char letter, HexReader& r);
    char singleSetting(char letter, HexReader& r);
    char triggerRequest(HexReader& r);
    char driveRequest(char letter, HexReader& r);
    char uProgram(HexReader& r);
    char shgRequest(char letter, HexReader& r, Reply& reply);
    char tableBlock(HexReader& r, uint32_t last, uint32_t maxN, uint32_t& start, uint32_t& n) const;
    char tableReply(char letter, HexReader& r, Reply& reply) const;
    char writeNames(HexReader& r);
    char writeProperties(HexReader& r);
    // No error when every parameter was valid and nothing follows them, else the format error.
    static char finished(const HexReader& r);
    void dataStart(Reply& reply, char letter) const;
    void statusReply(Reply& reply) const;
    void setWavelength(float nm);
    void text(ReplyBuffer& b, const std::array<char, 33>& s) const;
    static bool storeText(std::string_view hexText, std::array<char, 33>& dest);

    const DyeProfile& profile_;
    const DyeFirmware fw_;  // what this profile's firmware does
    Micros now_ = 0;
    double pumpEnergy_ = 0.0;
    double energyAvg_ = 0.0;

    uint8_t mode_ = 1;
    uint8_t dyeIdx_ = 2;
    uint8_t requestedDyeIdx_ = 2;
    bool shutter_ = false;
    bool serviceMode_ = false;
    uint8_t shgScanMode_ = 0;
    uint8_t shgScanDir_ = 0;
    uint32_t configuration_;
    uint16_t uPrgValue1_ = 0;
    uint8_t uPrgValue2_ = 0;
    uint32_t errorFlags_ = 0, warningFlags_ = 0;
    float wavelength_ = 560.0f;
    float energyKorr_ = 1.0f;
    float gridConstant_ = 2400.0f, waveToPos_, waveOffset_ = 0.0f, gridKorFactor_ = 1.0f;
    float calibration_ = 0.0f, correction_ = 0.0f;
    uint8_t trgMode_ = 0;
    uint16_t trgFrequency_ = 10;
    uint32_t trgCounts_ = 0, trgActCounter_ = 0;
    Micros trgPhase_ = 0;

    // Drives: set points and counters.
    int32_t kivSet_ = 0;
    double kivAct_ = 0.0;
    uint16_t shgSet_ = 0;
    double shgAct_ = 0.0;

    struct Regulator {
        float kp = 1.0f, ki = 0.1f, kd = 0.01f;
        uint8_t state = 1;
        int32_t posSet = 0;
    };
    std::array<Regulator, 4> reg_{};

    std::array<char, 33> versionText_{};
    std::array<char, 33> serialText_{};
    std::array<uint8_t, kDataSize> data_{};
    std::array<uint16_t, kShgEntries> shg_{};
    std::array<std::array<char, 32>, kDyes> names_{};
    std::array<DyeProps, kDyes> props_{};
    std::array<float, kEnKorr> enKorr_{};
};

}  // namespace lasersim
