// The energy calibration: checks in the operator's order, the factor and the laser calls.
#include "server/app/energycal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr town nobody{0, 0, 0};

// Only a partial high voltage is refused; 0 and every value above 99 pass, matching the kHV text's
// 0% or 100%.
bool hvBetween(uint8_t hv) {
    return hv >= 1 && hv <= 99;
}

// Fixed-point text with the system's decimal separator (the program runs in its locale).
std::string fixed(double v, int decimals) {
    // snprintf truncates output longer than 63 characters; %.*f takes the number of decimals from
    // the argument.
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

}  // namespace

// This takes one snapshot so that all checks of a click see the same values; fullScale and
// refScale are converted by the laser's enerkonvlong.
TCalReadings ReadCalibration(const TLASSHELL& shell) {
    const Laser::TLas& las = shell.CalibrationLaser();
    const Laser::TLasState& s = las.State();
    TCalReadings r;
    r.version = las.Version();
    r.newVersion = las.ReleaseNumber();
    r.hv = s.HVvalue;
    r.energy = s.Energyreal;
    r.laserFactor = s.Energycorrfact;
    r.laswork = s.Laswork;
    r.attenuationReleased = las.AttenuationReleased();
    r.attenuatorRatio = s.AttenuatorRatio;
    r.fullScale = las.enerkonvlong(64000);
    r.refScale = las.enerkonvlong(61440);
    r.rangem = shell.RANGEm();
    r.rangep = shell.RANGEp();
    r.shellFactor = shell.energycorrfactor();
    return r;
}

TEnergyCal::TShow TEnergyCal::Show(const TCalReadings& r) {
    const Laser::TLasCaps caps = r.caps();
    TShow s;
    s.energy = r.energy;
    // Showing also resets fcorrfact to the shell's factor, so corrfact() reports the current
    // factor until a new one is accepted.
    fcorrfact = r.shellFactor;
    s.resetVisible = caps.calibrationReset;
    s.panel2 = caps.calibrationAtHvSteps;
    return s;
}

std::vector<std::string> TEnergyCal::Ok(const TCalReadings& r, double reference) {
    return r.caps().calibrationFromReference ? okFrom188(r, reference) : okBelow188(r, reference);
}

std::vector<std::string> TEnergyCal::okFrom188(const TCalReadings& r, double reference) {
    // Checks run in the operator's order, and only the first failure is returned.
    if (hvBetween(r.hv)) return {kHV};
    Laser::TLas& las = fshell.CalibrationLaser();
    const bool withEnergy = !r.caps().calibrationReferenceOnly;
    // A factor from a zero is no calibration: refused as below firmware 188.
    if (withEnergy && r.energy == 0) return {kNoEnergy};
    if (reference == 0) return {kNoReference};
    if (r.fullScale < reference) return {kTooHigh};
    // Firmware that takes energy gets the reference and the measured energy; otherwise the laser
    // receives the reference alone.
    if (withEnergy)
        las.SendEnKorrFact(static_cast<float>(reference), r.energy, nobody);
    else
        las.SendEnKorrFact2(static_cast<float>(reference), nobody);
    return {};
}

std::vector<std::string> TEnergyCal::okBelow188(const TCalReadings& r, double reference) {
    std::vector<std::string> msgs;
    const double e = r.energy;
    if (e == 0) {
        msgs.push_back(kNoEnergy);
    } else if (reference == 0) {
        msgs.push_back(kNoReference);
    } else {
        // Example: a reference of 10 and an energy of 8 give 1.25; with a laser factor of 0.9 that
        // becomes 1.125, inside the default 0.5..1.5.
        fcorrfact = reference / e;
        if (r.caps().laserCorrFactor) fcorrfact *= r.laserFactor;
        // The negated form also rejects NaN; with the 0.001 tolerance, 1.5008 passes a bound of
        // 1.5.
        if (!(fcorrfact >= r.rangem - 0.001 && fcorrfact <= r.rangep + 0.001)) {
            msgs.push_back("calibration factor: " + fixed(fcorrfact, 3) + " out of range (" +
                           fixed(r.rangem, 2) + ".." + fixed(r.rangep, 2) + ")");
        }
    }
    // kNotSaved follows the refusal texts, so the operator always sees it last.
    if (!msgs.empty()) {
        msgs.push_back(kNotSaved);
        return msgs;
    }
    // Three decimals, ties to even (the default rounding mode).
    fcorrfact = std::nearbyint(fcorrfact * 1000.0) / 1000.0;
    Laser::TLas& las = fshell.CalibrationLaser();
    if (r.caps().laserCorrFactor) {
        // Both values stay within F and their ratio is the factor.
        const double f = r.refScale;
        las.SetEnergycorrfact(static_cast<float>(fcorrfact));
        if (fcorrfact > 1)
            las.SendEnKorrFact(static_cast<float>(f), static_cast<float>(f / fcorrfact), nobody);
        else
            las.SendEnKorrFact(static_cast<float>(f * fcorrfact), static_cast<float>(f), nobody);
        las.EnableReleaseGet();
    } else {
        // The server applies the factor itself, as for the client's correction command; the
        // tolerance of the range check may leave it a thousandth outside the bounds.
        const double applied = std::clamp(fcorrfact, r.rangem, r.rangep);
        // The callback runs only when the shell accepted the factor and a handler is set.
        if (fshell.Setenergycorrfactor(applied) && OnFactorApplied) OnFactorApplied(applied);
    }
    // The log entry is written in both branches once the checks have passed, even if the shell
    // refused the factor.
    fshell.logevent(nullptr, KLOGNEWCORRFACTOR);
    return {};
}

std::vector<std::string> TEnergyCal::Cal(const TCalReadings& r, double reference) {
    // The second panel's checks, in order: the laser must fire, the attenuator must be at 100%
    // when released, and then the same HV, reference and scale checks as OK.
    if (!r.laswork) return {kNotWorking};
    if (r.attenuationReleased && r.attenuatorRatio < 100) return {kAttenuator};
    if (hvBetween(r.hv)) return {kHV};
    if (reference == 0) return {kNoReference};
    if (r.fullScale < reference) return {kTooHigh};
    fshell.CalibrationLaser().SendEnKorrFact2(static_cast<float>(reference), nobody);
    return {};
}

void TEnergyCal::Hv100() {
    fshell.CalibrationLaser().SendIDHV('4', nobody);
}

void TEnergyCal::Hv0() {
    fshell.CalibrationLaser().SendIDHV('3', nobody);
}

void TEnergyCal::Reset() {
    fshell.CalibrationLaser().ResetEnKorrFact(nobody);
}

void TEnergyCal::CloseHv() {
    fshell.CalibrationLaser().SendIDHV('5', nobody);
}

std::string TEnergyCal::HvText() const {
    return "HV= " + std::to_string(fshell.CalibrationLaser().State().HVvalue) + " %";
}
