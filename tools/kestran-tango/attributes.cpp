// The device's attribute table and the values from a snapshot.
#include "tools/kestran-tango/attributes.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx::tango {

namespace {

// A Valid numeric value; text and list stay empty.
TAttrValue num(double v) {
    TAttrValue a;
    a.quality = TQuality::Valid;
    a.number = v;
    return a;
}

// A text field of a record: up to its zero, without trailing blanks.
template <std::size_t N>
std::string text(const char (&field)[N]) {
    // strnlen stops at N, so a field that fills its whole array without a zero still ends at the
    // array's end; the loop then drops trailing blanks and zeros.
    std::string s(field, strnlen(field, N));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

TAttrValue str(std::string s) {
    TAttrValue a;
    a.quality = TQuality::Valid;
    a.text = std::move(s);
    return a;
}

// Release text, then the version: release "R2" with version 7 gives "R2, version 7"; an empty
// release gives "version 7" without the leading comma.
TAttrValue firmware(const TLaserSnapshot& s) {
    std::string t = text(s.k.Release);
    char b[32];
    // 32 bytes hold ", " plus "version " plus the ten digits of the largest 32-bit unsigned
    // number.
    std::snprintf(b, sizeof b, "%sversion %u", t.empty() ? "" : ", ", s.k.Version);
    return str(t + b);
}

// energyCount values from the start of the snapshot's array; the span points into the snapshot and
// stays usable only as long as that snapshot does.
TAttrValue energies(const TLaserSnapshot& s) {
    TAttrValue a;
    a.quality = TQuality::Valid;
    a.list = std::span<const float>(s.energies.data(), s.energyCount);
    return a;
}

// Mask 0 marks the end of a row's condition list (see Value), so kNone fills unused slots.
constexpr TConditionBit kNone{0, 0};

// clang-format off
const TAttrRow kRows[] = {
    {"HighVoltage", TAttrType::Short, kxcom_SET_HV, 0, "%", "%3d",
     "high voltage in per cent of the tuning range (written with SET_HV)",
     1, 0, 1, 0, kNeedsLine, false,
     {{kxw_FLAG4, mask_HVtoohigh}, {kxw_FLAG4, mask_HVcharfail}, {kxw_FLAG4, mask_hvtempfail}, {kxw_ErrorFlags1, maskN_HvSupplyError}},
     [](const TLaserSnapshot& s) { return num(s.k.HVvalue); }},
    {"Energy", TAttrType::Double, 0, 0, "uJ", "%8.3f", "energy of the last pulse",
     0, 1, 0, 5, kNeedsLine, false,
     {{kxw_FLAG5, mask_pemerror}, {kxw_ErrorFlags1, maskN_PemError}, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.Energyreal); }},
    {"EnergySetpoint", TAttrType::Double, 0, 0, "uJ", "%8.3f", "energy set point",
     0, 0.1, 0, 1, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.Energysollreal); }},
    {"EnergyMean", TAttrType::Double, 0, 0, "uJ", "%8.3f", "mean pulse energy of the statistics",
     0, 0.5, 0, 2, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.EnHistMean); }},
    {"EnergyDeviation", TAttrType::Double, 0, 0, "%", "%6.2f", "deviation of the pulse energy",
     0.1, 0, 0.5, 0, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.EnHistDeviation); }},
    {"RepetitionRate", TAttrType::Short, kxcom_SEND_FREQUENCY, 0, "Hz", "%3d",
     "repetition rate (written with SEND_FREQUENCY)",
     1, 0, 1, 0, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.Frequency); }},
    {"BurstQuantity", TAttrType::Long, kxcom_SEND_QUANTITY, 0, "pulses", "%5d",
     "pulses per burst (written with SEND_QUANTITY)",
     1, 0, 1, 0, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.QUANTITY); }},
    {"PulseCounter", TAttrType::Long, 0, 0, "pulses", "%d", "pulse counter of the laser",
     1, 0, 1000, 0, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.Counter); }},
    {"WatchCounter", TAttrType::Long, 0, 0, "bursts", "%d", "bursts fired in watch mode",
     1, 0, 1, 0, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.Watchcounter); }},
    {"NewFillCounter", TAttrType::Long, 0, 0, "fills", "%d", "gas new fills",
     1, 0, 1, 0, kNeedsLine, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.NewFillCycles); }},
    {"GasPressure", TAttrType::Double, 0, 0, "mbar", "%6.0f", "gas pressure",
     10, 0, 50, 0, kNeedsLine, false,
     {{kxw_FLAG4, mask_presserror}, {kxw_FLAG5, mask_presslow}, {kxw_FLAG4, mask_fillfail}, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.Pressreal); }},
    {"GasTemperature", TAttrType::Double, 0, 0, "degC", "%5.1f", "gas temperature",
     0.5, 0, 1, 0, kNeedsLine, false,
     {{kxw_FLAG5, mask_gastempfail}, {kxw_FLAG7, mask_temperror}, {kxw_ErrorFlags1, maskN_TempWarning1}, {kxw_ErrorFlags1, maskN_TempError1}},
     [](const TLaserSnapshot& s) { return num(s.k.Temperature); }},
    {"Temperature1", TAttrType::Double, 0, 0, "degC", "%5.1f", "first temperature of the laser controller",
     0.5, 0, 1, 0, kNeedsLine, false,
     {{kxw_ErrorFlags1, maskN_TempWarning1}, {kxw_ErrorFlags1, maskN_TempError1}, kNone, kNone},
     [](const TLaserSnapshot& s) { return s.haveStatus2 ? num(s.s2.f_Temperature1) : TAttrValue{}; }},
    {"Temperature2", TAttrType::Double, 0, 0, "degC", "%5.1f", "second temperature of the laser controller",
     0.5, 0, 1, 0, kNeedsLine, false,
     {{kxw_ErrorFlags1, maskN_TempWarning2}, {kxw_ErrorFlags1, maskN_TempError2}, kNone, kNone},
     [](const TLaserSnapshot& s) { return s.haveStatus2 ? num(s.s2.f_Temperature2) : TAttrValue{}; }},
    {"Shutter", TAttrType::Boolean, kxcom_OpenShutter, kxcom_CloseShutter, "", "",
     "shutter open (written with OpenShutter / CloseShutter)",
     0, 0, 0, 0, kNeedsLine | kNeedsShutter, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num((s.k.FLAG3 & mask_ShutterOpen) ? 1 : 0); }},
    {"Attenuator", TAttrType::Double, kxcom_AttenuatorSetRatio, 0, "%", "%6.2f",
     "attenuator transmission (written with AttenuatorSetRatio)",
     0.1, 0, 0.5, 0, kNeedsLine | kNeedsAttenuator, false,
     {{kxw_ErrorFlags1, maskN_StepperError}, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return s.haveStatus2 ? num(s.s2.f_AttenuatorRatio) : TAttrValue{}; }},
    {"Firmware", TAttrType::String, 0, 0, "", "", "firmware release and version of the laser controller",
     0, 0, 0, 0, kNeedsServer, false, {kNone, kNone, kNone, kNone}, firmware},
    {"LaserType", TAttrType::String, 0, 0, "", "", "type of the laser",
     0, 0, 0, 0, kNeedsServer, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return str(text(s.k.LaserType)); }},
    {"SerialNumber", TAttrType::Long, 0, 0, "", "%d", "serial number of the laser",
     1, 0, 1, 0, kNeedsServer, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.k.SerialNumber); }},
    {"LineOnline", TAttrType::Boolean, 0, 0, "", "", "the laser answers on its line",
     0, 0, 0, 0, kNeedsNothing, false, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(LineOnline(s) ? 1 : 0); }},
    {"EnergyReadings", TAttrType::DoubleSpectrum, 0, 0, "uJ", "%8.3f",
     "energies of the newest pulses, oldest first",
     0.001, 0, 0.001, 0, kNeedsLine, false, {kNone, kNone, kNone, kNone}, energies},
    {"DyeWavelength", TAttrType::Double, 0, 0, "nm", "%8.3f", "wavelength set in the dye module",
     0.001, 0, 0.001, 0, kNeedsDye, true, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(s.dyeWavelength); }},
    {"DyeState", TAttrType::State, 0, 0, "", "", "state of the dye module",
     0, 0, 0, 0, kNeedsNothing, true, {kNone, kNone, kNone, kNone},
     [](const TLaserSnapshot& s) { return num(static_cast<double>(DyeState(s))); }},
};
// clang-format on

// The condition row of a status bit (its kind), or null.
const kx_condition_row* conditionRow(const TConditionBit& b) {
    // Linear search matching both word and mask; the first matching row wins.
    for (const kx_condition_row& c : kx_conditions)
        if (c.word == b.word && c.mask == b.mask) return &c;
    return nullptr;
}

}  // namespace

// The table is a namespace-scope array, so the span stays valid for the whole program.
std::span<const TAttrRow> AttributeRows() {
    return kRows;
}

// Code 0 means no command, so no lookup happens; for a Boolean row such as Shutter, on false picks
// the command that writes false (CloseShutter).
const kx_command_row* WriteRow(const TAttrRow& a, bool on) {
    const uint16_t code = on ? a.write : a.writeOff;
    return code ? kx_find_command(code) : nullptr;
}

// Returns {0, 0} when nothing writes the row or the writing command's layout has no fields;
// otherwise the bounds of field 0 only.
TRange WriteRange(const TAttrRow& a) {
    const kx_command_row* r = WriteRow(a);
    if (r == nullptr || kx_layout_fields(r->layout) == 0) return {0, 0};
    return {r->lo[0], r->hi[0]};
}

// Each set need bit is checked in turn and any one missing gives false; a row with kNeedsNothing
// is always available.
bool Available(const TAttrRow& a, const TLaserSnapshot& s) {
    if ((a.needs & kNeedsServer) && !s.server) return false;
    if ((a.needs & kNeedsLine) && !LineOnline(s)) return false;
    // Availability tests the shutter's release bit in FLAG2, while the Shutter value reads the
    // open bit in FLAG3.
    if ((a.needs & kNeedsShutter) && !(s.k.FLAG2 & mask_ShutterRel)) return false;
    if ((a.needs & kNeedsAttenuator) && !(s.k.FLAG3 & mask_AttenuationRel)) return false;
    if ((a.needs & kNeedsDye) && DyeState(s) == TDevState::Unknown) return false;
    return true;
}

// Returns a default TAttrValue (Invalid) when a need is missing, so a row's value function never
// runs on a snapshot without what it reads.
TAttrValue Value(const TAttrRow& a, const TLaserSnapshot& s) {
    if (!Available(a, s)) return {};
    TAttrValue v = a.value(s);
    // A value function can report Invalid on its own, as the Temperature rows do without a second
    // status; such a value is returned as is and its conditions are not checked.
    if (v.quality == TQuality::Invalid) return v;
    // Only Double rows are tested for NaN or infinity; a non-finite number there becomes a default
    // Invalid value, while Short and Long rows pass unchecked.
    if (a.type == TAttrType::Double && !std::isfinite(v.number)) return {};
    for (const TConditionBit& b : a.conditions) {
        // The list ends at the first mask 0; entries after it are ignored.
        if (b.mask == 0) break;
        const kx_condition_row* c = conditionRow(b);
        // A bit with no condition row, or one not active in this snapshot, leaves the quality
        // unchanged.
        if (c == nullptr || !kx_condition_active(c, &s.k, &s.s2)) continue;
        if (c->kind == kxc_warning) {
            // A warning only replaces Valid, so an Alarm set by an earlier bit is never lowered
            // back to Warning.
            if (v.quality == TQuality::Valid) v.quality = TQuality::Warning;
        } else {
            // Every kind other than a warning raises Alarm, so the list's order does not change
            // the result: any active non-warning bit wins.
            v.quality = TQuality::Alarm;
        }
    }
    return v;
}

std::string NumberText(double v) {
    char b[32];
    // Whole numbers without an exponent: TANGO reads integer properties as plain digits.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(b, sizeof b, "%.0f", v);
        return b;
    }
    // Tries 1 to 17 significant digits and stops at the first text that strtod reads back as the
    // same double; 0.1 stops at one digit, "0.1". Seventeen digits are enough for any finite
    // double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(b, sizeof b, "%.*g", digits, v);
        // NaN never compares equal, so it runs all 17 rounds and returns the last text; an
        // infinity reads back equal at the first round.
        if (std::strtod(b, nullptr) == v) break;
    }
    return b;
}

}  // namespace kx::tango
