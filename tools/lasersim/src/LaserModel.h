// The emulated laser controller: operating state, firing, gas and temperatures, faults,
// and the answer to every request frame as the firmware of the chosen profile gives it.
// Pure model: no I/O; time moves only through advance().
#pragma once

#include "Profiles.h"
#include "Reply.h"

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

namespace lasersim {

// Faults that can be raised on the controller (control channel names in faultName()).
enum class LaserFault : uint8_t {
    Interlock,    // interlock loop open
    Housing,      // housing open
    TempIL,       // temperature interlock
    Gas,          // gas medium failure
    Fill,         // gas fill failure
    Heater,       // heater failure
    HvTooHigh,    // high voltage too high
    Charging,     // high-voltage charging failure
    HvSupply,     // high-voltage supply failure
    Cpu,          // controller error
    Eeprom,       // controller EEPROM error
    Pem,          // energy monitor error
    LowPressure,  // gas pressure low
    Check,        // check error
    GasTemp,      // gas temperature warning
    TempError,    // temperature error
    Scrubber,     // halogen scrubber to be changed
    Inspection,   // inspection necessary
    Stepper,      // attenuator stepper error
    Clock,        // real-time clock error
    Ee2,          // second EEPROM error
    Count
};

const char* faultName(LaserFault f);
// Count when the name is unknown.
LaserFault faultByName(std::string_view name);

// Error kinds of the error reply ESC ESC kind.
enum : char {
    kErrChecksum = '1',
    kErrFormat = '2',
    kErrParameter = '3',
    kErrForbidden = '4',
    kErrBusy = '5',
    kErrTxFull = '6',
};

class LaserModel {
public:
    // `clockEpoch` is the controller clock (seconds since 1970, UTC) at time 0.
    LaserModel(const LaserProfile& profile, uint32_t seed, Micros warmUp, int64_t clockEpoch);

    // Answers one request (the bytes before its CR) at the current time.
    void handle(std::string_view frame, Reply& reply);
    // Moves the model to `now` (never backwards): pulses, warm-up, gas, motors.
    void advance(Micros now);

    void setFault(LaserFault f, bool on);
    bool fault(LaserFault f) const { return faults_[static_cast<std::size_t>(f)]; }
    void enterBoot();
    void leaveBoot();
    bool inBoot() const { return boot_; }

    const LaserProfile& profile() const { return profile_; }
    bool lasOn() const { return lasOn_; }
    int mode() const { return mode_; }
    bool shutterOpen() const { return shutter_; }
    bool testMode() const { return testMode_; }
    bool online() const { return online_; }
    bool firing() const;
    bool ready() const;
    uint32_t counter() const { return counter_; }
    uint16_t burstCounter() const { return burstCount_; }
    uint16_t quantity() const { return quantity_; }
    uint8_t frequency() const { return frequency_; }
    double hv() const { return hv_; }
    double lastEnergy() const { return lastEnergy_; }
    double energySetPoint() const { return energySet_; }
    double pressure() const { return pressure_; }
    Micros warmUpLeft() const { return warmUpLeft_; }
    uint16_t loggerEvents() const { return loggerEvents_; }
    void setLoggerEvents(uint16_t n) { loggerEvents_ = n; }

private:
    struct Flags;
    Flags flags() const;
    bool blockingFault() const;
    void firePulse();
    void switchOff();
    // Request handlers; each fills `reply` or returns an error kind (0 = handled).
    char setting(std::string_view body, Reply& reply);
    // The steps of the request table: one per request kind.
    char infoRequest(char c, std::string_view args, Reply& reply);
    char laserOn(std::string_view args, Reply& reply);
    char modeRequest(char c, std::string_view args, Reply& reply);
    char correctionRequest(std::string_view body, Reply& reply);
    char valueRequest(std::string_view body, Reply& reply);
    char stepRequest(char c, std::string_view args, Reply& reply);
    char attenuatorRequest(std::string_view body, Reply& reply);
    char testModeRequest(std::string_view body, Reply& reply);
    char gasRequest(std::string_view body, Reply& reply);
    char serviceRequest(std::string_view body, Reply& reply);
    // The acknowledgement of `command` when `ok`, else the format error.
    char accept(char command, bool ok, Reply& reply) const;
    char statusReply(std::string_view body, Reply& reply);
    char eeprom(std::string_view body, Reply& reply);
    char logger(std::string_view body, Reply& reply);
    void memoryRead(std::string_view frame, Reply& reply);
    void versionReply(Reply& reply) const;
    void releaseReply(Reply& reply) const;
    void releaseTextReply(Reply& reply) const;
    void timeReply(Reply& reply) const;
    void pemReply(Reply& reply);
    void ack(char command, Reply& reply) const;
    void dataStart(Reply& reply, char type) const;
    void eeBlockFormat(char part, Reply& reply) const;
    void attenuatorTo(uint16_t pos);

    // Encoded status words of the formats A-D.
    uint32_t formatA(const Flags& f) const;
    uint32_t formatB(const Flags& f) const;
    uint32_t formatC(const Flags& f) const;
    uint32_t formatD(const Flags& f) const;
    uint8_t pressureByte() const;
    uint8_t pressureStepByte() const;
    uint8_t hvByte() const;
    uint8_t energyByte(double mj) const;
    uint16_t energyWord(double mj) const;
    uint8_t temperatureByte(double celsius) const;

    const LaserProfile& profile_;
    const LaserFirmware fw_;  // what this profile's firmware does
    std::mt19937 rng_;
    std::normal_distribution<double> noise_{0.0, 1.0};
    Micros now_ = 0;
    int64_t clockEpoch_;

    bool boot_ = false;
    bool online_ = false;
    bool lasOn_ = false;
    int mode_ = 0;  // 0 off, 1 burst, 2 repetition, 3 watch (burst repetition), 4 external
    bool shutter_ = false;
    bool testMode_ = false;
    bool regEn_ = false;
    uint16_t quantity_ = 100;
    uint8_t frequency_ = 10;
    double hv_ = 50.0;  // high-voltage byte 0-100 (70 % + 0.3 % per step)
    double energySet_ = 15.0;
    double lastEnergy_ = 0.0;
    uint32_t counter_ = 0;
    uint16_t burstCount_ = 0;
    Micros pulsePhase_ = 0;  // time since the last pulse while firing
    Micros burstPauseLeft_ = 0;
    Micros warmUpTotal_;
    Micros warmUpLeft_;
    Micros newFillLeft_ = 0;
    uint8_t gasMode_ = 0;
    double pressure_ = 2500.0;  // mbar
    double gasTemp_ = 22.0;     // deg C
    std::array<bool, static_cast<std::size_t>(LaserFault::Count)> faults_{};

    // Attenuator.
    uint16_t attSet_ = 0;
    double attAct_ = 0.0;
    uint8_t attRatio_ = 200;

    // Energy-monitor pulse buffer (raw energy words), oldest first.
    std::array<uint16_t, 255> pem_{};
    std::size_t pemHead_ = 0;
    std::size_t pemCount_ = 0;

    uint16_t loggerEvents_ = 10;
    std::array<uint16_t, 256> eeWords_{};
    std::array<uint8_t, 256> memory_{};
};

}  // namespace lasersim
