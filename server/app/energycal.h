// The energy calibration of the server's operator (no Qt): derives the correction factor from
// a reference measurement and sends it to the laser, or refuses with the operator's message.
// Every laser call goes out with no owner, so no client is answered. The dialog around it
// (energycalform.h) shows the refusals in boxes captioned kCaption.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/app/lasshell.h"
#include "server/laser/caps.h"

// What the calibration reads from the laser and the shell, in one place.
struct TCalReadings {
    uint8_t version = 0;    // firmware version byte
    double newVersion = 0;  // release number (FNewVersion)
    uint8_t hv = 0;         // high voltage in percent
    float energy = 0;       // the laser's current energy (Energyreal)
    float laserFactor = 0;  // the laser's correction factor (Energycorrfact)
    bool laswork = false;   // the laser fires
    bool attenuationReleased = false;
    float attenuatorRatio = 0;  // the attenuator ratio of the last status V, percent
    float fullScale = 0;        // enerkonvlong(64000)
    float refScale = 0;         // enerkonvlong(61440), the pair of firmware 186 and 187
    double rangem = 0.5, rangep = 1.5;
    double shellFactor = 1.0;  // the shell's energycorrfactor

    // What the firmware of these readings offers.
    Laser::TLasCaps caps() const { return Laser::LaserCaps(version, newVersion); }
};

TCalReadings ReadCalibration(const TLASSHELL& shell);

class TEnergyCal {
public:
    static constexpr const char* kCaption = "ERROR";
    static constexpr const char* kHV = "You can adjust energy only on 0% or 100% HV-Voltage ";
    static constexpr const char* kTooHigh = "Reference-Value is too high ";
    static constexpr const char* kNoEnergy = "No energyvalue";
    static constexpr const char* kNoReference = "No referencevalue";
    static constexpr const char* kNotSaved = "Energycorr-factor not saved";
    static constexpr const char* kNotWorking = "Laser must working ";
    static constexpr const char* kAttenuator = "You must set ATTENUATOR to 100% first ";

    explicit TEnergyCal(TLASSHELL& shell) : fshell(shell) {}

    // The dialog being shown: its initial values.
    struct TShow {
        float energy = 0;           // both numeric edits
        bool resetVisible = false;  // the first panel's reset button
        bool panel2 = false;        // firmware 189 and above
    };
    TShow Show() { return Show(ReadCalibration(fshell)); }
    TShow Show(const TCalReadings& r);

    // "OK" of the first panel and "CAL" of the second: the refusal texts, in order (empty
    // when the factor went out).
    std::vector<std::string> Ok(double reference) { return Ok(ReadCalibration(fshell), reference); }
    std::vector<std::string> Ok(const TCalReadings& r, double reference);
    std::vector<std::string> Cal(double reference) {
        return Cal(ReadCalibration(fshell), reference);
    }
    std::vector<std::string> Cal(const TCalReadings& r, double reference);

    void Hv100();    // "100% HV": selector '4'
    void Hv0();      // "0%    HV": selector '3'
    void Reset();    // both reset buttons
    void CloseHv();  // the second panel closes: selector '5'
    // "HV= <percent> %", the second panel's HV display.
    std::string HvText() const;

    double corrfact() const { return fcorrfact; }

    // Firmware below 186: the accepted factor, now the shell's, is to be saved.
    std::function<void(double factor)> OnFactorApplied;

private:
    std::vector<std::string> okFrom188(const TCalReadings& r, double reference);
    std::vector<std::string> okBelow188(const TCalReadings& r, double reference);

    TLASSHELL& fshell;
    double fcorrfact = 1.0;
};
