// The emulated laser controller (see LaserModel.h).
#include "LaserModel.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace lasersim {
namespace {

constexpr char kAck = 0x06;
constexpr char kStx = 0x02;
constexpr Micros kSecond = 1'000'000;
// A new fill lasts 15 s. flags() shows gVp in its first half and gPre in its second half.
constexpr Micros kNewFillTime = 15 * kSecond;
// The pause between the bursts of watch mode (mode 3), after which the burst count starts again.
constexpr Micros kBurstPause = kSecond;
constexpr double kNominalPressure = 2500.0;
constexpr double kMaxEnergy = 20.0;  // mJ at 100 % high voltage and nominal pressure

// These are indexed by the LaserFault value, so their order must follow the enum. The
// static_assert below checks only the count.
constexpr const char* kFaultNames[] = {
    "interlock", "housing",   "tempil",   "gas",        "fill",    "heater",      "hvtoohigh",
    "charging",  "hvsupply",  "cpu",      "eeprom",     "pem",     "lowpressure", "check",
    "gastemp",   "temperror", "scrubber", "inspection", "stepper", "clock",       "ee2",
};
static_assert(std::size(kFaultNames) == static_cast<std::size_t>(LaserFault::Count));

// Only '0' and '1' are flags; stepRequest('o') accepts other characters without a change.
bool isFlag(char c) {
    return c == '0' || c == '1';
}

// Length-prefixed text: two hex digits of the length, then the characters (at most 31).
void lenText(ReplyBuffer& b, std::string_view text) {
    // A 40-character text is sent with length 1F and its first 31 characters.
    if (text.size() > 31) text = text.substr(0, 31);
    b.byte(static_cast<uint32_t>(text.size()));
    b.raw(text);
}

// Exactly `n` characters: cut or padded with blanks.
void fixedText(ReplyBuffer& b, std::string_view text, std::size_t n) {
    // For example, fixedText(b, "AB", 4) writes "AB  ", and a 10-character text with n 8 loses its
    // last two characters.
    for (std::size_t i = 0; i < n; ++i) b.put(i < text.size() ? text[i] : ' ');
}

}  // namespace

// Out-of-range values, including LaserFault::Count, give "?".
const char* faultName(LaserFault f) {
    const auto i = static_cast<std::size_t>(f);
    return i < std::size(kFaultNames) ? kFaultNames[i] : "?";
}

// The match is exact and case-sensitive. An unknown name returns LaserFault::Count, which setFault
// ignores.
LaserFault faultByName(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kFaultNames); ++i)
        if (name == kFaultNames[i]) return static_cast<LaserFault>(i);
    return LaserFault::Count;
}

// A snapshot of every status bit, built by flags(); formatA to formatD each pick and order a
// subset of these bits.
struct LaserModel::Flags {
    bool online, medReady, lasReady, medCheck, newFill, lasOn, rep, quant, watch, ext, shutter;
    bool checkErr, timeOut, open, loop, temp, medFail, fillFail, heizFail, heizCheck, regEn;
    bool eRegAkt, gPre, gHv, gVp, gInert, sKompFail, testMode, medLow, pemError, hvTooHigh;
    bool cpuError, eeError, gasTempFail, tempError, hvSupplyFail, inspection, changeScrubber;
    uint8_t gwMode;
};

// A negative warm-up is clamped to 0, so the laser can be ready at once. fw_ is chosen by the
// profile's version and release.
LaserModel::LaserModel(const LaserProfile& profile, uint32_t seed, Micros warmUp,
                       int64_t clockEpoch)
    : profile_(profile),
      fw_(laserFirmware(profile.version, profile.release)),
      rng_(seed),
      clockEpoch_(clockEpoch),
      warmUpTotal_(std::max<Micros>(0, warmUp)),
      warmUpLeft_(std::max<Micros>(0, warmUp)) {
    // The EEPROM words and memory bytes get fixed patterns, so reads repeat from run to run. For
    // example, word 2 is 0x0202 ^ 0x1000 = 0x1202, and memory byte 1 is 10.
    for (std::size_t i = 0; i < eeWords_.size(); ++i)
        eeWords_[i] = static_cast<uint16_t>((i * 0x0101u) ^ 0x1000u);
    for (std::size_t i = 0; i < memory_.size(); ++i)
        memory_[i] = static_cast<uint8_t>((i * 7u + 3u) & 0xFFu);
}

// ---------------------------------------------------------------------------------------
// Physics

bool LaserModel::blockingFault() const {
    using F = LaserFault;
    // Only these faults block firing: laserOn refuses with the forbidden error and setFault
    // switches the laser off. The others (Check, Pem, LowPressure and so on) only show in the
    // status.
    for (F f : {F::Interlock, F::Housing, F::TempIL, F::Gas, F::Fill, F::Heater, F::HvTooHigh,
                F::Charging, F::HvSupply, F::Cpu})
        if (fault(f)) return true;
    return false;
}

bool LaserModel::ready() const {
    // Readiness needs all four: the boot loader left, the warm-up and any new fill finished, and
    // no blocking fault.
    return !boot_ && warmUpLeft_ == 0 && newFillLeft_ == 0 && !blockingFault();
}

bool LaserModel::firing() const {
    // Only the internal modes fire here: 1 burst, 2 repetition and 3 watch. Off (0) and external
    // trigger (4) produce no pulses in the model.
    return lasOn_ && ready() && (mode_ == 1 || mode_ == 2 || mode_ == 3) && burstPauseLeft_ == 0;
}

// The mode goes back to 0 as well. After a fault the laser therefore needs both 'g' and a new mode
// request before it fires again.
void LaserModel::switchOff() {
    lasOn_ = false;
    mode_ = 0;
    burstPauseLeft_ = 0;
    pulsePhase_ = 0;
}

void LaserModel::firePulse() {
    // hv_ (0-100) maps to 70-100 % of the real voltage, and the energy grows with its square. For
    // example, hv 50 gives hvReal 85, so 20 * 0.85² = 14.45 mJ at nominal pressure.
    const double hvReal = 70.0 + 0.3 * hv_;
    // Pressure above nominal raises the energy by at most 20 %, and zero pressure gives no energy.
    const double gas = std::clamp(pressure_ / kNominalPressure, 0.0, 1.2);
    double e = kMaxEnergy * (hvReal / 100.0) * (hvReal / 100.0) * gas;
    // The noise draw scales the energy by 1.5 % per unit, and the result is floored at 0.
    e *= 1.0 + 0.015 * noise_(rng_);
    lastEnergy_ = std::max(0.0, e);
    counter_ = counter_ + 1;
    ++burstCount_;
    // Each pulse uses 0.0005 of pressure. From nominal, 1,000,000 pulses bring it to 2000, the 80
    // % level at which flags() reports medLow.
    pressure_ = std::max(0.0, pressure_ - 0.0005);
    // The regulator moves hv_ by 2 per mJ of error, at most 1 per pulse, within 0-100. For
    // example, a set point of 10 and a last energy of 9.7 raise it by 0.6.
    if (regEn_)
        hv_ = std::clamp(hv_ + std::clamp((energySet_ - lastEnergy_) * 2.0, -1.0, 1.0), 0.0, 100.0);
    // pem_ is a ring. A new word is placed after the count of stored words; when the ring is full
    // it overwrites the oldest word, and the head moves on.
    const std::size_t slot = (pemHead_ + pemCount_) % pem_.size();
    pem_[slot] = energyWord(lastEnergy_);
    // The count stops at the ring size; from then on only the head advances.
    if (pemCount_ < pem_.size())
        ++pemCount_;
    else
        pemHead_ = (pemHead_ + 1) % pem_.size();

    // Burst mode ends after quantity_ pulses. Watch mode instead starts a 1 s pause, and advance()
    // clears burstCount_ when the pause ends. Repetition mode never stops here.
    if ((mode_ == 1 || mode_ == 3) && burstCount_ >= quantity_) {
        if (mode_ == 1) {
            mode_ = 0;  // a single burst ends the burst mode
        } else {
            burstPauseLeft_ = kBurstPause;
        }
        pulsePhase_ = 0;
    }
}

void LaserModel::advance(Micros now) {
    // Time never goes back: an equal or earlier time is ignored and does not move now_.
    if (now <= now_) return;
    Micros dt = now - now_;
    now_ = now;

    // Warm-up and new fill run down even while nothing fires. The pressure is reset to nominal
    // only in the step in which the fill reaches zero.
    const Micros warm = std::min(dt, warmUpLeft_);
    warmUpLeft_ -= warm;
    const Micros fill = std::min(dt, newFillLeft_);
    newFillLeft_ -= fill;
    if (fill > 0 && newFillLeft_ == 0) pressure_ = kNominalPressure;

    // Gas temperature: first order towards 22 deg C plus the load of the repetition rate.
    const double target = 22.0 + (firing() ? 0.15 * frequency_ : 0.0);
    // The time constant is 120 s: after 120 s about 63 % of the gap to the target is closed.
    const double k = 1.0 - std::exp(-static_cast<double>(dt) / (120.0 * kSecond));
    gasTemp_ += (target - gasTemp_) * k;

    // Attenuator motor: 500 steps per second.
    const double step = 500.0 * static_cast<double>(dt) / kSecond;
    if (std::fabs(attSet_ - attAct_) <= step)
        attAct_ = attSet_;
    else
        attAct_ += attSet_ > attAct_ ? step : -step;

    // Pulses, stepped in pulse periods so that burst ends and pauses fall in place.
    while (dt > 0) {
        // The loop stops when the laser cannot fire. Checking for frequency 0 keeps the period
        // below from dividing by zero.
        if (!lasOn_ || !ready() || frequency_ == 0) break;
        // A burst pause uses up time without pulses. The loop then checks again, because the pause
        // may end inside this dt.
        if (burstPauseLeft_ > 0) {
            const Micros p = std::min(dt, burstPauseLeft_);
            burstPauseLeft_ -= p;
            dt -= p;
            if (burstPauseLeft_ == 0) burstCount_ = 0;
            continue;
        }
        if (!firing()) break;
        // pulsePhase_ holds the time since the last pulse across calls. At 10 Hz (period 100000
        // us) and phase 0, a 250 ms advance fires two pulses and leaves a phase of 50 ms.
        const Micros period = kSecond / frequency_;
        const Micros toNext = period - pulsePhase_;
        if (dt < toNext) {
            pulsePhase_ += dt;
            break;
        }
        dt -= toNext;
        pulsePhase_ = 0;
        // firePulse may end the burst mode or start a pause, so the checks at the top of the loop
        // see the new state.
        firePulse();
    }
}

void LaserModel::setFault(LaserFault f, bool on) {
    if (f == LaserFault::Count) return;
    faults_[static_cast<std::size_t>(f)] = on;
    // Setting a blocking fault switches the laser off. Clearing a fault does not switch it back
    // on.
    if (on && blockingFault()) switchOff();
}

void LaserModel::enterBoot() {
    // While boot_ is set, handle() answers every frame with the boot announcement only.
    boot_ = true;
    switchOff();
    shutter_ = false;
}

void LaserModel::leaveBoot() {
    // The call does nothing outside boot, so the warm-up is not restarted by a stray call.
    if (!boot_) return;
    // The firmware restarts: remote mode and test mode end, the warm-up begins again.
    boot_ = false;
    online_ = false;
    testMode_ = false;
    regEn_ = false;
    warmUpLeft_ = warmUpTotal_;
}

// ---------------------------------------------------------------------------------------
// Encodings

LaserModel::Flags LaserModel::flags() const {
    using F = LaserFault;
    Flags f{};
    const bool filling = newFillLeft_ > 0;
    f.online = online_;
    f.medCheck = warmUpLeft_ > 0;
    // The medium is ready only after the warm-up, outside a fill, and without a gas or fill fault.
    f.medReady = !f.medCheck && !filling && !fault(F::Gas) && !fault(F::Fill);
    f.lasReady = ready();
    f.newFill = filling;
    f.lasOn = lasOn_;
    f.quant = mode_ == 1;
    f.rep = mode_ == 2;
    f.watch = mode_ == 3;
    f.ext = mode_ == 4;
    f.shutter = shutter_;
    f.checkErr = fault(F::Check);
    f.open = fault(F::Housing);
    f.loop = fault(F::Interlock);
    f.temp = fault(F::TempIL);
    f.medFail = fault(F::Gas);
    f.fillFail = fault(F::Fill);
    f.heizFail = fault(F::Heater);
    // The heater check bit is always reported set.
    f.heizCheck = true;
    f.regEn = regEn_;
    f.eRegAkt = regEn_ && firing();
    // During the 15 s fill, gVp shows while more than 7.5 s are left and gPre for the rest. gHv
    // stays set for the whole fill.
    f.gVp = filling && newFillLeft_ > kNewFillTime / 2;
    f.gPre = filling && newFillLeft_ <= kNewFillTime / 2;
    f.gHv = filling;
    f.gInert = false;
    f.sKompFail = fault(F::Charging);
    f.hvTooHigh = fault(F::HvTooHigh);
    f.testMode = testMode_;
    // The medium is low on the fault, or below 80 % of nominal (2000).
    f.medLow = fault(F::LowPressure) || pressure_ < 0.8 * kNominalPressure;
    f.pemError = fault(F::Pem);
    f.cpuError = fault(F::Cpu);
    f.eeError = fault(F::Eeprom);
    f.gasTempFail = fault(F::GasTemp);
    f.tempError = fault(F::TempError);
    f.hvSupplyFail = fault(F::HvSupply);
    // The time-out bit follows the HvSupply fault, the same as hvSupplyFail.
    f.timeOut = fault(F::HvSupply);
    f.inspection = fault(F::Inspection);
    f.changeScrubber = fault(F::Scrubber);
    // The gas mode shows 1 during a new fill, and otherwise the low nibble of gasMode_.
    f.gwMode = filling ? static_cast<uint8_t>(1) : static_cast<uint8_t>(gasMode_ & 0x0F);
    return f;
}

// The first value becomes bit 0: {true, false, true} gives 5. At most 32 values fit.
static uint32_t bits(std::initializer_list<bool> b) {
    uint32_t v = 0, m = 1;
    for (bool x : b) {
        if (x) v |= m;
        m <<= 1;
    }
    return v;
}

// Operating-mode nibble of the formats B and C: 1 repetition, 2 burst, 3 watch, 4 external.
static uint32_t modeNibble(int mode) {
    switch (mode) {
        case 1:
            return 2;
        case 2:
            return 1;
        case 3:
            return 3;
        case 4:
            return 4;
        default:
            return 0;
    }
}

uint32_t LaserModel::formatA(const Flags& f) const {
    const uint32_t b1 =
        bits({f.online, f.medReady, f.lasReady, f.medCheck, f.newFill, f.lasOn, f.rep, f.quant});
    const uint32_t b2 =
        bits({f.checkErr, f.timeOut, f.open, f.loop, f.temp, f.medFail, f.fillFail, f.heizFail});
    // Bit 2 of the third byte is always set, and bit 7 is always clear.
    const uint32_t b3 = bits({f.heizCheck, f.regEn, true, f.gPre, f.gHv, f.gVp, f.eRegAkt, false});
    const uint32_t b4 = bits(
        {f.sKompFail, f.testMode, f.medLow, f.pemError, f.watch, f.ext, f.hvTooHigh, f.gInert});
    // The first byte lands in bits 24-31, so it is the first two digits of the dword written in
    // the status reply.
    return b1 << 24 | b2 << 16 | b3 << 8 | b4;
}

uint32_t LaserModel::formatB(const Flags& f) const {
    // The low nibble holds the four flags and the high nibble the mode.
    const uint32_t b1 = bits({f.online, f.medCheck, f.lasReady, f.lasOn}) | modeNibble(mode_) << 4;
    const uint32_t b2 = (f.gwMode & 0x0Fu) | bits({f.gInert, f.gPre, f.gHv, f.gVp}) << 4;
    bool medFail = f.medFail, fillFail = f.fillFail, heiz = f.heizFail, hvHigh = f.hvTooHigh,
         skomp = f.sKompFail, timeOut = f.timeOut;
    if (f.cpuError && fw_.cpuErrorPattern) {
        // A controller error is told by the time-out together with all five failures.
        medFail = fillFail = heiz = hvHigh = skomp = timeOut = true;
    }
    const uint32_t b3 = bits({f.open, f.loop, f.temp, medFail, fillFail, heiz, hvHigh, skomp});
    // Bit 6 of the last byte carries the gas temperature fault or the heater check, by firmware.
    const bool bit6 = fw_.gasTempBit ? f.gasTempFail : f.heizCheck;
    const uint32_t b4 =
        bits({f.checkErr, timeOut, f.medLow, f.pemError, f.eRegAkt, f.regEn, bit6, f.testMode});
    return b1 << 24 | b2 << 16 | b3 << 8 | b4;
}

// Three bytes, sent as six digits. Generation 189 leaves the gas byte at zero and keeps only test
// mode, EEPROM and CPU errors in the last byte.
uint32_t LaserModel::formatC(const Flags& f) const {
    const uint32_t b1 = bits({f.shutter, f.medCheck, f.lasReady, f.lasOn}) | modeNibble(mode_) << 4;
    uint32_t b2 = 0, b3 = 0;
    if (!fw_.generation189) {
        b2 = (f.gwMode & 0x0Fu) | bits({f.gInert, f.gPre, f.gHv, f.gVp}) << 4;
        b3 = bits({f.testMode, false, f.eRegAkt, f.regEn, f.heizFail, f.eeError, f.cpuError,
                   f.inspection});
    } else {
        b3 = bits({f.testMode, false, false, false, false, f.eeError, f.cpuError, false});
    }
    return b1 << 16 | b2 << 8 | b3;
}

uint32_t LaserModel::formatD(const Flags& f) const {
    // Only seven entries are given, so bit 7 is clear here. The non-189 branch below fills bit 5
    // with medLow.
    uint32_t b1 = bits({f.checkErr, f.open, f.loop, f.temp, f.gasTempFail, false, f.pemError});
    uint32_t b2 = bits({f.timeOut, false, false, f.hvSupplyFail, f.tempError});
    if (!fw_.generation189) {
        b1 |= bits({false, false, false, false, false, f.medLow, false, false});
        b2 |= bits({false, f.hvTooHigh, f.sKompFail, false, false, f.medFail, f.fillFail,
                    f.changeScrubber});
    }
    return b1 << 8 | b2;
}

uint8_t LaserModel::pressureByte() const {
    // In steps of 15.56 above an offset of 10: nominal 2500 gives 10 + 160.67, which rounds to
    // 171.
    return static_cast<uint8_t>(std::clamp(std::lround(10.0 + pressure_ / 15.56), 0L, 255L));
}

// For example, 92 % of nominal falls in the 0.9 step and gives 0x10. Below 70 % the result is 0.
uint8_t LaserModel::pressureStepByte() const {
    // Steps 5 (full) to 0, coded as a single bit above bit 2.
    const double r = pressure_ / kNominalPressure;
    if (r >= 0.95) return 0x08;
    if (r >= 0.9) return 0x10;
    if (r >= 0.85) return 0x20;
    if (r >= 0.8) return 0x40;
    if (r >= 0.7) return 0x80;
    return 0x00;
}

uint8_t LaserModel::hvByte() const {
    return static_cast<uint8_t>(std::clamp(std::lround(hv_), 0L, 100L));
}

uint8_t LaserModel::energyByte(double mj) const {
    // The unit is 0.2 mJ, capped at 255 (51 mJ): 14.45 mJ gives 72.
    return static_cast<uint8_t>(std::clamp(std::lround(mj * 5.0), 0L, 255L));
}

uint16_t LaserModel::energyWord(double mj) const {
    // The unit is 1/256 mJ: 14.45 mJ gives 3699.
    return static_cast<uint16_t>(std::clamp(std::lround(mj * 256.0), 0L, 65535L));
}

uint8_t LaserModel::temperatureByte(double celsius) const {
    // For example, 22 deg C gives 92 + 16.72, which rounds to 109.
    return static_cast<uint8_t>(std::clamp(std::lround(92.0 + celsius * 0.7599), 0L, 255L));
}

// ---------------------------------------------------------------------------------------
// Requests

void LaserModel::handle(std::string_view frame, Reply& reply) {
    // The reply is cleared first, so an error reply never carries part of an earlier one.
    reply.clear();
    if (boot_) {
        // The boot loader knows nothing but its own announcement.
        reply.line.put(kAck);
        reply.line.put('~');
        reply.line.put(static_cast<char>(0xF5));
        reply.line.raw("B-1.0500");
        reply.line.put('\r');
        reply.kind = ReplyKind::Boot;
        return;
    }
    // A frame starting with STX is a memory read. It has its own layout and check and skips
    // checkFrame.
    if (!frame.empty() && frame[0] == kStx) {
        memoryRead(frame, reply);
        return;
    }
    // A nonzero result from checkFrame is sent back as an error reply.
    if (const char bad = checkFrame(frame, "#!@"); bad != 0) {
        errorReply(bad, reply);
        return;
    }
    // The three start characters and the two trailing checksum characters are dropped. For
    // example, "#!@m0A" plus its checksum gives the body "m0A".
    const std::string_view body = frame.substr(3, frame.size() - 5);
    // An empty body is refused here, so that setting() can read body[0].
    if (body.empty()) {
        errorReply(kErrFormat, reply);
        return;
    }
    const char err = setting(body, reply);
    if (err != 0) errorReply(err, reply);
}

void LaserModel::memoryRead(std::string_view frame, Reply& reply) {
    uint32_t a = 0, b = 0;
    // The frame is STX, two address digits and two check digits, where the check is the address
    // plus 2 modulo 256. Address 0x10 needs check 0x12.
    if (frame.size() != 5 || !readHex(frame, 1, 2, a) || !readHex(frame, 3, 2, b)) {
        errorReply(kErrFormat, reply);
        return;
    }
    if (b != ((a + 2) & 0xFFu)) {
        errorReply(kErrChecksum, reply);
        return;
    }
    // Address 0x7E does not read memory; it returns the version reply.
    if (a == 0x7E) {
        versionReply(reply);
        return;
    }
    uint8_t data = memory_[a];
    // Address 0x55 reports 1 while energy values are waiting to be read with 'P'.
    if (a == 0x55) data = pemCount_ > 0 ? 1 : 0;  // energy monitor activity
    reply.line.put(kAck);
    reply.line.byte(a);
    reply.line.byte(data);
    // The check is 6 + address + data, masked to a byte: address 0x10 with data 0x83 gives 0x99.
    reply.line.byte(6u + a + data);
    reply.line.put('\r');
    reply.kind = ReplyKind::Short;
}

void LaserModel::versionReply(Reply& reply) const {
    const uint8_t v = profile_.version;
    reply.line.put(kAck);
    reply.line.byte(0x7E);
    reply.line.byte(v);
    reply.line.byte(6u + 0x7Eu + v);
    // The extension is two more bytes followed by their own checksum, the byte sum of just the
    // four digits written after `from`.
    if (profile_.versionExtension) {
        const std::size_t from = reply.line.size();
        reply.line.byte(0x01);
        reply.line.byte(profile_.prozMode);
        reply.line.byte(byteSum(reply.line.view().substr(from)));
    }
    reply.line.put('\r');
    reply.kind = ReplyKind::Short;
}

// For example, 'g' (0x67) gives the check 6 + 0x0D + 0x67 = 0x7A.
void LaserModel::ack(char command, Reply& reply) const {
    const uint8_t c = static_cast<uint8_t>(command);
    reply.clear();
    reply.line.put(kAck);
    reply.line.byte(0x0D);
    reply.line.byte(c);
    reply.line.byte(6u + 0x0Du + c);
    reply.line.put('\r');
    reply.kind = ReplyKind::Short;
}

void LaserModel::dataStart(Reply& reply, char type) const {
    reply.clear();
    // These lead characters and the type letter count in the checksum added later by
    // finishWithChecksum.
    reply.line.raw("<@!");
    reply.line.put(type);
    reply.kind = ReplyKind::Data;
}

void LaserModel::attenuatorTo(uint16_t pos) {
    // Only the target is set here; advance() moves attAct_ towards it at 500 steps per second.
    attSet_ = pos;
}

// The request table: each request letter and the step that answers it. `body` is the frame
// between its start characters and its checksum: the letter, then its arguments.
char LaserModel::setting(std::string_view body, Reply& reply) {
    // handle() has already refused an empty body, so body[0] exists.
    const char c = body[0];
    const std::string_view args = body.substr(1);
    switch (c) {
        case 'U':
            return statusReply(body, reply);
        case 'a':
            return eeprom(body, reply);
        case 'c':
            return logger(body, reply);
        case 'V':
        case 'T':
        case 'Z':
        case 'P':
            return infoRequest(c, args, reply);
        case 'g':
            return laserOn(args, reply);
        case 'X':
            if (!args.empty()) return kErrFormat;
            // 'X' switches the laser off whatever its state: no fill or fault check is made.
            switchOff();
            return accept(c, true, reply);
        case 'i':
        case 'j':
        case 'h':
        case 'v':
        case 'u':
            return modeRequest(c, args, reply);
        case 'Y':
            if (args.size() != 1 || !isFlag(args[0])) return kErrFormat;
            online_ = args[0] == '1';
            return accept(c, true, reply);
        case 'x':
        case 'y':
            return correctionRequest(body, reply);
        case 'l':
        case 'm':
        case 't':
        case 'n':
        case 'p':
        case 'w':
            return valueRequest(body, reply);
        case 'o':
        case 'q':
            return stepRequest(c, args, reply);
        case 'r':
            if (args.size() != 1 || !isFlag(args[0])) return kErrFormat;
            regEn_ = args[0] == '1';
            return accept(c, true, reply);
        case 's':
            if (!args.empty()) return kErrFormat;
            pemCount_ = 0;
            setFault(LaserFault::Pem, false);
            return accept(c, true, reply);
        case 'z':
            if (args.size() != 1 || !isFlag(args[0])) return kErrFormat;
            // The shutter command is forbidden when the firmware lacks it, or when bit 0 of the
            // option byte is set.
            if (!fw_.shutter || (profile_.optionByte & 0x01)) return kErrForbidden;
            shutter_ = args[0] == '1';
            return accept(c, true, reply);
        case 'O':
            return attenuatorRequest(body, reply);
        case '[':
        case '\\':
        case ']':
        case '_':
            // These four commands change nothing; they are acknowledged only when no argument
            // follows.
            return accept(c, args.empty(), reply);
        case '^':
            return testModeRequest(body, reply);
        case 'k':
            return gasRequest(body, reply);
        case 'b':
        case 'Q':
            return serviceRequest(body, reply);
        default:
            return kErrFormat;
    }
}

char LaserModel::accept(char command, bool ok, Reply& reply) const {
    if (!ok) return kErrFormat;
    ack(command, reply);
    return 0;
}

// The release, release text, warm-up time and energy-monitor data requests of this firmware.
char LaserModel::infoRequest(char c, std::string_view args, Reply& reply) {
    switch (c) {
        case 'V': {
            // The argument 'V' expects depends on the firmware: none on old firmware, "2" with the
            // second release reply, and "3" on generation 189.
            const bool mine = !fw_.releaseReply2   ? args.empty()
                              : !fw_.generation189 ? args == "2"
                                                   : args == "3";
            if (!mine) return kErrFormat;
            releaseReply(reply);
            return 0;
        }
        case 'T':
            if (!fw_.releaseReply2 || !args.empty()) return kErrFormat;
            releaseTextReply(reply);
            return 0;
        case 'Z':
            if (!fw_.timeReply || !args.empty()) return kErrFormat;
            timeReply(reply);
            return 0;
        default:  // 'P'
            if (!fw_.pemData || !args.empty()) return kErrFormat;
            pemReply(reply);
            return 0;
    }
}

char LaserModel::laserOn(std::string_view args, Reply& reply) {
    if (!args.empty()) return kErrFormat;
    // A blocking fault gives forbidden before a running fill gives busy. The warm-up is not
    // checked, so 'g' is accepted early and the laser fires once ready() holds.
    if (blockingFault()) return kErrForbidden;
    if (newFillLeft_ > 0) return kErrBusy;
    lasOn_ = true;
    return accept('g', true, reply);
}

// Off, burst, repetition, watch and external trigger.
char LaserModel::modeRequest(char c, std::string_view args, Reply& reply) {
    if (!args.empty()) return kErrFormat;
    // During a new fill only 'i' (off) is accepted; every other mode gets busy.
    if (newFillLeft_ > 0 && c != 'i') return kErrBusy;
    // i off, j burst, h repetition, v watch, u external.
    mode_ = c == 'i' ? 0 : c == 'j' ? 1 : c == 'h' ? 2 : c == 'v' ? 3 : 4;
    // Burst progress, any pause and the pulse phase start from zero, so the new mode's first pulse
    // comes a full period later.
    burstCount_ = 0;
    burstPauseLeft_ = 0;
    pulsePhase_ = 0;
    return accept(c, true, reply);
}

// The energy correction pair 'x', and 'y': the correction reset, the reference alone, or the
// spark-gap break search with its access code.
char LaserModel::correctionRequest(std::string_view body, Reply& reply) {
    const char c = body[0];
    const std::string_view args = body.substr(1);
    HexReader r(body, 1);
    if (c == 'x') {
        // The eight-digit value is read only to check its form; it is not stored.
        r.dword();
        return accept(c, r.done(), reply);
    }
    if (args == "1") return accept(c, true, reply);  // energy correction reset
    // "2" followed by four hex digits; the word is checked for form only.
    if (args.size() == 5 && args[0] == '2') {
        HexReader w(body, 2);
        w.word();
        return accept(c, w.done(), reply);
    }
    // Any other argument must be exactly four hex digits.
    r.word();
    return accept(c, r.done(), reply);
}

// Quantity, repetition rate, pulse counter, high voltage and the energy set point (byte, or
// word where the firmware has word energies).
char LaserModel::valueRequest(std::string_view body, Reply& reply) {
    const char c = body[0];
    HexReader r(body, 1);
    switch (c) {
        case 'l': {
            const uint32_t q = r.word();
            if (!r.done()) return kErrFormat;
            // The quantity must be 1-65535. A zero would end a burst at once, because the check in
            // firePulse compares the count with it.
            if (q == 0) return kErrParameter;
            quantity_ = static_cast<uint16_t>(q);
            break;
        }
        case 'm': {
            const uint32_t f = r.byte();
            if (!r.done()) return kErrFormat;
            // 1-100 Hz. The phase is reset so that the next pulse comes a full new period later.
            if (f == 0 || f > 100) return kErrParameter;
            frequency_ = static_cast<uint8_t>(f);
            pulsePhase_ = 0;
            break;
        }
        case 't': {
            // The pulse counter is set from six digits (24 bits).
            const uint32_t n = r.word24();
            if (!r.done()) return kErrFormat;
            counter_ = n;
            break;
        }
        case 'n': {
            const uint32_t v = r.byte();
            if (!r.done()) return kErrFormat;
            if (v > 100) return kErrParameter;
            hv_ = v;
            break;
        }
        case 'p': {
            const uint32_t code = r.byte();
            if (!r.done()) return kErrFormat;
            if (code > 250) return kErrParameter;
            // The unit is 0.2 mJ, so the largest code 250 sets 50 mJ.
            energySet_ = code / 5.0;
            break;
        }
        default: {  // 'w'
            // Firmware without word energies refuses 'w' as a format error, not as forbidden.
            if (!fw_.wordEnergies) return kErrFormat;
            const uint32_t code = r.word();
            if (!r.done()) return kErrFormat;
            // The unit is 1/256 mJ: 0A00 sets 10 mJ. There is no range check.
            energySet_ = code / 256.0;
            break;
        }
    }
    return accept(c, true, reply);
}

// One step of the high voltage ('o') or of the energy set point ('q').
char LaserModel::stepRequest(char c, std::string_view args, Reply& reply) {
    if (c == 'o') {
        if (args.size() != 1) return kErrFormat;
        // The value is rounded before the step, so 42.6 stepped up gives 44. A character other
        // than '0' or '1' is acknowledged with no change.
        if (args[0] == '1') hv_ = std::min(100.0, std::round(hv_) + 1.0);
        if (args[0] == '0') hv_ = std::max(0.0, std::round(hv_) - 1.0);
        return accept(c, true, reply);
    }
    if (args.size() != 1 || !isFlag(args[0])) return kErrFormat;
    // Steps of 0.1 mJ, floored at 0.
    energySet_ = std::max(0.0, energySet_ + (args[0] == '1' ? 0.1 : -0.1));
    return accept(c, true, reply);
}

// The attenuator: position, ratio, output energy, initialisation.
char LaserModel::attenuatorRequest(std::string_view body, Reply& reply) {
    const std::string_view args = body.substr(1);
    if (args.empty()) return kErrFormat;
    // Refused when the firmware has no attenuator or bit 1 of the option byte is clear. This is
    // checked only after an argument is known to exist.
    if (!fw_.attenuator || !(profile_.optionByte & 0x02)) return kErrForbidden;
    // The parameters start after the sub-command character at body position 1.
    HexReader a(body, 2);
    switch (args[0]) {
        case '3': {
            const uint32_t pos = a.word();
            if (!a.done()) return kErrFormat;
            // Positions run 0-10000.
            if (pos > 10000) return kErrParameter;
            attenuatorTo(static_cast<uint16_t>(pos));
            return accept('O', true, reply);
        }
        case '4': {
            const uint32_t ratio = a.byte();
            if (!a.done()) return kErrFormat;
            if (ratio > 200) return kErrParameter;
            attRatio_ = static_cast<uint8_t>(ratio);
            // A ratio of 0-200 moves the attenuator to 50 steps per unit: 200 gives 10000.
            attenuatorTo(static_cast<uint16_t>(ratio * 50));
            return accept('O', true, reply);
        }
        case '5': {
            const uint32_t e = a.word();
            if (!a.done()) return kErrFormat;
            const double want = e / 256.0;
            // For example, 5 mJ wanted with 10 mJ last gives 0.5, ratio 100 and position 5000.
            // Before any pulse the ratio is 1, so the attenuator goes to 10000.
            const double ratio = lastEnergy_ > 0 ? std::clamp(want / lastEnergy_, 0.0, 1.0) : 1.0;
            attRatio_ = static_cast<uint8_t>(std::lround(ratio * 200.0));
            attenuatorTo(static_cast<uint16_t>(attRatio_ * 50));
            return accept('O', true, reply);
        }
        case '6': {
            a.word();
            if (!a.done()) return kErrFormat;
            // Only the actual position is zeroed. The set point stays, so advance() drives the
            // motor back towards it.
            attAct_ = 0.0;
            return accept('O', true, reply);
        }
        default:
            return kErrFormat;
    }
}

// Test mode: a toggle, a flag, or a flag with the access code, by firmware.
char LaserModel::testModeRequest(std::string_view body, Reply& reply) {
    const std::string_view args = body.substr(1);
    // Old firmware takes no argument and toggles test mode.
    if (!fw_.testModeFlag) {
        if (!args.empty()) return kErrFormat;
        testMode_ = !testMode_;
        return accept('^', true, reply);
    }
    // With the access code the argument is the flag plus four hex digits; the code is checked for
    // form only.
    const std::size_t want = fw_.testModeCode ? 5 : 1;
    if (args.size() != want || !isFlag(args[0])) return kErrFormat;
    if (want == 5) {
        HexReader pw(body, 2);
        pw.word();
        if (!pw.done()) return kErrFormat;
    }
    testMode_ = args[0] == '1';
    return accept('^', true, reply);
}

// New fill ('k1'), the gas mode byte, or the gas mode with its pressure word.
char LaserModel::gasRequest(std::string_view body, Reply& reply) {
    const std::string_view args = body.substr(1);
    HexReader r(body, 1);
    if (args == "1") {
        // A fill is forbidden while the laser is on, and busy while a fill already runs.
        if (lasOn_) return kErrForbidden;
        if (newFillLeft_ > 0) return kErrBusy;
        newFillLeft_ = kNewFillTime;
        return accept('k', true, reply);
    }
    if (args.size() == 2) {
        const uint32_t code = r.byte();
        if (!r.done()) return kErrFormat;
        const uint32_t maxMode = fw_.sixGasModes ? 6 : 5;
        // 0x20 to 0x25 (0x26 with six gas modes) select gas modes 0-5 or 0-6. Codes 0x30-0x3F are
        // acknowledged without a change, and any other code is a parameter error.
        if (code >= 0x20 && code <= 0x20 + maxMode) {
            gasMode_ = static_cast<uint8_t>(code - 0x20);
        } else if (code < 0x30 || code > 0x3F) {
            return kErrParameter;
        }
        return accept('k', true, reply);
    }
    const uint32_t code = r.word();
    if (!r.done()) return kErrFormat;
    const uint32_t kind = code >> 8;
    // The high byte 0x28-0x2B selects gas mode 8-11, and the low byte must be at least 11. For
    // example, 2A10 sets mode 10.
    if (kind < 0x28 || kind > 0x2B || (code & 0xFF) < 11) return kErrParameter;
    gasMode_ = static_cast<uint8_t>(kind - 0x20);
    return accept('k', true, reply);
}

// Service counters ('bS', 'bN' with access code and service byte, 'bG' plus the gas) and the
// generic block transfer 'Q' (mode, access code, parameter byte, then data).
char LaserModel::serviceRequest(std::string_view body, Reply& reply) {
    const char c = body[0];
    const std::string_view args = body.substr(1);
    if (args.empty()) return kErrFormat;
    // After the sub-letter at position 1 come a four-digit access code and a byte. Neither value
    // is checked.
    HexReader b(body, 2);
    b.word();
    b.byte();
    // 'Q' only needs these two fields to be valid; any data after them is accepted.
    if (c == 'Q') return accept(c, b.ok(), reply);
    if (args[0] == 'G') {
        // 'G' needs one more byte, 0-15. If that byte is missing or invalid it reads as 0, and the
        // done() check below refuses the request.
        if (b.byte() > 15) return kErrParameter;
    } else if (args[0] != 'S' && args[0] != 'N') {
        return kErrFormat;
    }
    // Nothing may follow the fields: 'S' and 'N' end after the byte, and 'G' after the gas byte.
    return accept(c, b.done(), reply);
}

char LaserModel::statusReply(std::string_view body, Reply& reply) {
    const Flags f = flags();
    auto counter6 = [&](ReplyBuffer& b) {
        b.byte(counter_ >> 16);
        b.word(counter_);
    };
    dataStart(reply, 'U');
    ReplyBuffer& b = reply.line;
    // A bare "U" gets the oldest layout; otherwise exactly one sub-type letter must follow.
    if (body.size() == 1) {
        // Oldest format: no sub-type letter.
        b.dword(formatA(f));
        b.word(quantity_);
        b.byte(frequency_);
        b.byte(pressureByte());
        b.byte(pressureStepByte());
        b.byte(hvByte());
        b.byte(energyByte(lastEnergy_));
        // Twenty-six '0' characters fill the part of this layout that the model does not emulate.
        for (int i = 26; i < 52; ++i) b.put('0');
        b.byte(energyByte(energySet_));
        b.finishWithChecksum();
        return 0;
    }
    if (body.size() != 2) return kErrFormat;
    const char sub = body[1];
    // The sub-type letter is echoed after "<@!U".
    b.put(sub);
    switch (sub) {
        case 'G':
        case 'K':
            if (sub == 'G' ? !fw_.statusFormatA : !fw_.statusFormatB) return kErrFormat;
            b.dword(sub == 'G' ? formatA(f) : formatB(f));
            b.word(quantity_);
            b.byte(frequency_);
            b.byte(pressureByte());
            b.byte(pressureStepByte());
            b.byte(hvByte());
            b.byte(energyByte(lastEnergy_));
            b.byte(energyByte(energySet_));
            b.word(burstCount_);
            counter6(b);
            // K with directEnergyInK ends with one more byte, the last energy.
            if (sub == 'K' && fw_.directEnergyInK) b.byte(energyByte(lastEnergy_));
            break;
        case 'I':
        case 'M':
            if (sub == 'I' ? !fw_.statusFormatA : !fw_.statusFormatB) return kErrFormat;
            b.dword(sub == 'I' ? formatA(f) : formatB(f));
            b.byte(energyByte(lastEnergy_));
            b.word(burstCount_);
            counter6(b);
            break;
        case 'T':
            if (!fw_.statusFormatsCD) return kErrFormat;
            // Format C has three bytes, so it is written as six digits.
            b.hex(formatC(f), 6);
            b.word(quantity_);
            b.byte(frequency_);
            b.byte(hvByte());
            if (!fw_.wordEnergies) {
                b.byte(energyByte(energySet_));
                b.byte(energyByte(lastEnergy_));
            } else {
                b.word(energyWord(energySet_));
                b.word(energyWord(lastEnergy_));
            }
            break;
        case 'U':
            if (!fw_.statusFormatsCD) return kErrFormat;
            b.word(formatD(f));
            if (!fw_.generation189) {
                b.byte(pressureByte());
                b.byte(pressureStepByte());
            } else {
                b.byte(215);  // supply voltage, about 24 V
                // Generation 189 reports a second temperature 5 deg C above the gas temperature.
                b.byte(temperatureByte(gasTemp_ + 5.0));
            }
            b.byte(temperatureByte(gasTemp_));
            if (!fw_.wordEnergies)
                b.byte(energyByte(lastEnergy_));
            else
                b.word(energyWord(lastEnergy_));
            b.word(burstCount_);
            b.dword(counter_);
            break;
        case 'V': {
            if (!fw_.statusFormatsCD || !fw_.attenuatorStatus) return kErrFormat;
            // Bit 0 is set while the motor still moves (the set point differs from the rounded
            // actual position), and bit 7 on a stepper fault.
            const uint8_t status =
                static_cast<uint8_t>((attSet_ != std::lround(attAct_) ? 0x01 : 0x00) |
                                     (fault(LaserFault::Stepper) ? 0x80 : 0x00));
            b.byte(status);
            b.word(attSet_);
            b.word(static_cast<uint32_t>(std::lround(attAct_)));
            b.byte(attRatio_);
            break;
        }
        case 'S':
            if (!fw_.serialReply) return kErrFormat;
            if (!fw_.generation189) {
                // Other generations send only the low 24 bits of the serial number, as three
                // bytes.
                b.byte(profile_.serialNumber >> 16);
                b.byte(profile_.serialNumber >> 8);
                b.byte(profile_.serialNumber);
            } else {
                b.dword(profile_.serialNumber);
                b.word(profile_.pemSerialNumber);
            }
            break;
        case 'P':
            if (!fw_.crcReply) return kErrFormat;
            // The CRC values are taken from the profile as they are; nothing is computed.
            b.byte(profile_.crc16 >> 8);
            b.byte(profile_.crc16);
            b.byte(profile_.crc16Ref >> 8);
            b.byte(profile_.crc16Ref);
            break;
        default:
            return kErrFormat;
    }
    b.finishWithChecksum();
    return 0;
}

void LaserModel::releaseReply(Reply& reply) const {
    dataStart(reply, 'V');
    ReplyBuffer& b = reply.line;
    b.byte(profile_.version);
    b.byte(profile_.optionByte);
    // Three layouts by firmware: generation 189, the second release reply, and the oldest reply,
    // which puts the texts first.
    if (fw_.generation189) {
        b.byte(profile_.type1);
        b.byte(profile_.type2);
        fixedText(b, profile_.releaseText, 8);
        lenText(b, profile_.typeText);
    } else if (fw_.releaseReply2) {
        b.byte(profile_.type1);
        b.byte(profile_.type2);
        b.word(6554);                     // energy correction 1.0 for the energy classes 0-3
        b.word(3);                        // new-fill cycles
        b.byte(1);                        // service index
        if (fw_.gasTypeIndex) b.byte(2);  // gas type index (older firmware leaves it out)
    } else {
        fixedText(b, profile_.releaseText, 8);
        b.byte(profile_.type1);
        b.byte(profile_.type2);
        fixedText(b, profile_.typeText, 8);
    }
    b.finishWithChecksum();
}

void LaserModel::releaseTextReply(Reply& reply) const {
    dataStart(reply, 'T');
    fixedText(reply.line, profile_.releaseText, 8);
    fixedText(reply.line, profile_.typeText, 8);
    fixedText(reply.line, profile_.gasText, 4);
    reply.line.finishWithChecksum();
}

void LaserModel::timeReply(Reply& reply) const {
    dataStart(reply, 'Z');
    const Micros five = 5 * kSecond;
    // The warm-up left is counted in 5 s units, rounded up and capped at 255: 12 s left gives 3.
    reply.line.byte(static_cast<uint32_t>(std::min<Micros>(255, (warmUpLeft_ + five - 1) / five)));
    // The total is rounded down: 60 s gives 12.
    if (fw_.timeWithTotal)
        reply.line.byte(static_cast<uint32_t>(std::min<Micros>(255, warmUpTotal_ / five)));
    reply.line.finishWithChecksum();
}

void LaserModel::pemReply(Reply& reply) {
    dataStart(reply, 'P');
    // At most 25 values per reply. The first byte is the count before reading: 30 waiting gives
    // 30, then 25 words, leaving 5 for the next read.
    const std::size_t n = std::min<std::size_t>(pemCount_, 25);
    reply.line.byte(static_cast<uint32_t>(pemCount_));
    reply.line.byte(static_cast<uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) reply.line.word(pem_[(pemHead_ + i) % pem_.size()]);
    // Reading consumes the values sent, so each energy is reported once.
    pemHead_ = (pemHead_ + n) % pem_.size();
    pemCount_ -= n;
    reply.line.finishWithChecksum();
}

// EEPROM parameter block, in the layouts B (format 1 or 2), L, M and N.
void LaserModel::eeBlockFormat(char part, Reply& reply) const {
    ReplyBuffer& b = reply.line;
    // Most fields are fixed values. Only quantity, frequency, counter, serial numbers, attenuator
    // position and logger events come from the model's state or profile.
    const uint16_t config1 = 0x0123, config2 = 0x0045, burstReload = quantity_;
    const uint32_t total1 = 1000000, total2 = 250000;
    const float avg = 0.25f;
    auto pemBytes = [&] {
        for (uint32_t v : {1u, 1u, 1u, 20u, 20u, 20u, 45u, 55u}) b.byte(v);
    };
    auto corrWords = [&] {
        for (uint32_t v : {100u, 95u, 4000u, 4100u, 0u}) b.word(v);
    };
    // In format 1 the optional groups are appended in this fixed order, each only when its
    // firmware flag is set.
    if (part == '1') {
        b.byte(1);
        for (uint32_t v : {8u, 0u, 30u, 12u, 128u}) b.byte(v);
        b.word(config1);
        b.byte(100);
        b.byte(frequency_);
        b.word(burstReload);
        b.dword(counter_);
        b.dword(profile_.serialNumber);
        if (fw_.eeAutoShutter) {
            b.byte(3);
            b.byte(10);
        }
        if (fw_.eeAutoShutterPeriod) b.word(500);
        lenText(b, profile_.typeText);
        if (fw_.eeEnergyCorr) {
            b.word(4096);
            b.single(avg);
            b.byte(1);
            b.byte(1);
        }
        if (fw_.eePemLimits) {
            for (uint32_t v : {1u, 20u, 20u, 20u, 45u, 55u}) b.byte(v);
            b.word(profile_.pemSerialNumber);
            b.word(profile_.pemSerialNumber);
        }
        if (fw_.eeCorrCurve) {
            corrWords();
            b.byte(5);
        }
        if (fw_.eeAttenuatorPos) {
            b.word(0);
            b.byte(80);
        }
        if (fw_.eeHvControl) {
            b.word(16);
            b.byte(1);
            b.byte(100);
        }
    } else if (part == '2') {
        b.byte(2);
        b.word(config1);
        b.word(config2);
        for (uint32_t v : {8u, 0u, 30u, 12u, 128u}) b.byte(v);
        b.byte(100);
        b.byte(frequency_);
        b.word(burstReload);
        b.dword(counter_);
        b.dword(profile_.serialNumber);
        for (uint32_t v : {180u, 10u, 1u, 0u}) b.byte(v);
        lenText(b, profile_.typeText);
        b.word(4096);
        b.single(avg);
        pemBytes();
        b.word(profile_.pemSerialNumber);
        b.word(profile_.pemSerialNumber);
        corrWords();
        b.byte(5);
        b.word(static_cast<uint32_t>(std::lround(attAct_)));
        b.byte(80);
        b.word(16);
        b.byte(1);
        b.byte(100);
        b.word(1000);
        b.dword(total1);
        b.dword(total2);
        if (fw_.eeTriggerTimes) {
            b.word(300);
            b.word(600);
        }
    } else if (part == 'L') {
        b.byte(1);
        for (uint32_t v : {8u, 30u, 12u, 128u, 100u}) b.byte(v);
        b.byte(frequency_);
        for (uint32_t v : {180u, 10u, 1u}) b.byte(v);
        pemBytes();
        for (uint32_t v : {5u, 80u, 1u, 100u, 0x4Eu}) b.byte(v);
        if (fw_.logger) b.byte(50);
        lenText(b, profile_.typeText);
    } else if (part == 'M') {
        b.byte(2);
        b.word(config1);
        b.word(config2);
        b.word(burstReload);
        b.word(4096);
        b.word(profile_.pemSerialNumber);
        b.word(profile_.pemSerialNumber);
        corrWords();
        b.word(static_cast<uint32_t>(std::lround(attAct_)));
        b.word(16);
        b.word(1000);
        b.word(300);
        b.word(600);
        if (fw_.logger) {
            b.word(loggerEvents_);
            b.word(8);
        }
    } else {  // 'N'
        b.byte(3);
        b.dword(profile_.serialNumber);
        b.dword(counter_);
        b.dword(total1);
        b.dword(total2);
        if (fw_.logger) {
            b.dword(2000);
            b.dword(0x00C0FFEE);
            b.dword(4);
        }
        b.single(avg);
    }
}

char LaserModel::eeprom(std::string_view body, Reply& reply) {
    if (body.size() < 2) return kErrFormat;
    const char sub = body[1];
    HexReader r(body, 2);
    switch (sub) {
        case 'R': {
            // Size 8 is 'a', 'R', a two-digit address and four digits that must be 0000.
            if (body.size() == 8) {  // one word: address, then 0000
                const uint32_t adr = r.byte();
                const uint32_t zero = r.word();
                if (!r.done()) return kErrFormat;
                if (zero != 0) return kErrParameter;
                dataStart(reply, 'a');
                reply.line.put('R');
                reply.line.byte(adr);
                reply.line.word(eeWords_[adr]);
                reply.line.finishWithChecksum();
                return 0;
            }
            // The block form is the access code, then address low byte, address high byte and
            // count; the access code is not checked.
            r.word();  // access code
            const uint32_t lo = r.byte(), hi = r.byte(), n = r.byte();
            if (!r.done()) return kErrFormat;
            const uint32_t adr = hi << 8 | lo;
            // The whole range must lie below 0x1000, with at most 128 bytes. Address 0x0FF0 with
            // count 0x20 ends at 0x1010 and is refused.
            if (adr + n > 0x1000 || n > 128) return kErrParameter;
            dataStart(reply, 'a');
            reply.line.put('r');
            reply.line.word(adr);
            reply.line.byte(n);
            // The block data follows an address pattern and is not read from eeWords_, so words
            // written with 'W' do not appear here.
            for (uint32_t i = 0; i < n; ++i) reply.line.byte(((adr + i) * 13u + 7u) & 0xFFu);
            reply.line.finishWithChecksum();
            return 0;
        }
        case 'W': {
            r.byte();  // access byte
            r.byte();  // client code
            const uint32_t adr = r.byte();
            const uint32_t value = r.word();
            if (!r.done()) return kErrFormat;
            // The access byte and client code are read for form only.
            eeWords_[adr] = static_cast<uint16_t>(value);
            ack('a', reply);
            return 0;
        }
        case 'U':
            r.byte();
            r.byte();
            r.byte();
            if (!r.done()) return kErrFormat;
            ack('a', reply);
            return 0;
        case 'B':
        case 'L':
        case 'M':
        case 'N':
            r.word();  // access code
            if (!r.done()) return kErrFormat;
            // L, M and N exist only with the three-part block. B chooses format 2 or 1 by
            // firmware.
            if (sub != 'B' && !fw_.threePartBlock) return kErrFormat;
            dataStart(reply, 'a');
            reply.line.put(sub);
            eeBlockFormat(sub == 'B' ? (fw_.eeBlockFormat2 ? '2' : '1') : sub, reply);
            reply.line.finishWithChecksum();
            return 0;
        default:
            // Generic block transfer: mode, access code, then its parameters and data.
            r.word();
            // Any other sub-letter is acknowledged once the access word is valid; whatever follows
            // is not checked.
            if (!r.ok()) return kErrFormat;
            ack('a', reply);
            return 0;
    }
}

char LaserModel::logger(std::string_view body, Reply& reply) {
    if (body.size() < 2) return kErrFormat;
    const char sub = body[1];
    HexReader r(body, 2);
    if (sub == 'C' || sub == 'D') {
        // C and D exist only on logger firmware.
        if (!fw_.logger) return kErrFormat;
        r.word();  // access code
        const uint32_t k = sub == 'D' ? r.word() : 0;
        if (!r.done()) return kErrFormat;
        dataStart(reply, 'c');
        reply.line.put(sub);
        if (sub == 'C') {
            // The clock is clockEpoch_ seconds plus the model time that has passed.
            const std::time_t t = static_cast<std::time_t>(clockEpoch_ + now_ / kSecond);
            std::tm tm{};
            gmtime_r(&t, &tm);
            // The year since 2000 goes into bits 10-15, clamped to 0-63, the month into bits 6-9
            // and the day into bits 0-5.
            const uint32_t year = static_cast<uint32_t>(std::clamp(tm.tm_year - 100, 0, 63));
            const uint32_t d = year << 10 | static_cast<uint32_t>(tm.tm_mon + 1) << 6 |
                               static_cast<uint32_t>(tm.tm_mday);
            // Status byte: bit 1 for a clock fault, bit 0 for an Ee2 fault.
            reply.line.byte((fault(LaserFault::Clock) ? 2u : 0u) |
                            (fault(LaserFault::Ee2) ? 1u : 0u));
            reply.line.word(d);
            reply.line.byte(static_cast<uint32_t>(tm.tm_hour));
            reply.line.byte(static_cast<uint32_t>(tm.tm_min));
            reply.line.byte(static_cast<uint32_t>(tm.tm_sec));
            reply.line.word(loggerEvents_);
        } else {
            // Record k: kind, date, time, event code, data; empty records read as FF.
            const uint32_t idx = k % 4096;
            // k wraps at 4096. A record counts as used below loggerEvents_, or always once more
            // than 4095 events exist.
            const bool used = loggerEvents_ > 4095 || idx < loggerEvents_;
            reply.line.word(k);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t v = 0xFF;
                if (used) {
                    static constexpr uint8_t kBase[16] = {0x01, 26, 12, 1, 8, 0, 0, 0x10,
                                                          0,    0,  0,  0, 0, 0, 0, 0};
                    v = kBase[i];
                    // Some fields come from the index: idx 23 gives hour 8 + 3 = 11, minute 23 and
                    // event code 0x10 + 2 = 0x12.
                    if (i == 4) v = 8 + idx % 10;
                    if (i == 5) v = idx % 60;
                    if (i == 7) v = 0x10 + idx % 7;
                    if (i >= 8) v = (idx * 31u + i) & 0xFFu;
                }
                reply.line.byte(v);
            }
        }
        reply.line.finishWithChecksum();
        return 0;
    }
    // Logger service transfer: mode, access code, data bytes.
    r.word();
    while (r.ok() && r.left() >= 2) r.byte();
    // A bad digit, or one character left over after the byte pairs, leaves done() false and the
    // request is refused as a format error.
    if (!r.done()) return kErrFormat;
    ack('c', reply);
    return 0;
}

}  // namespace lasersim
