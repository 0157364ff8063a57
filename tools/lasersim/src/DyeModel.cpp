// The emulated dye-laser module (see DyeModel.h).
#include "DyeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lasersim {
namespace {

// One second in Micros, used for the time step in advance and for the trigger period.
constexpr Micros kSecond = 1'000'000;

// Module error codes of the report ESC ESC digit.
constexpr char kErrFormat = '2', kErrParameter = '3', kErrForbidden = '4';

// Texts of the version reply: up to this many characters, a 00 only after a shorter one.
constexpr std::size_t kTextMax = 32;

// Names of the first 25 dye slots. Later slots are called "Dye N", and only these 25 are marked as
// used by the constructor.
constexpr const char* kDyeNames[] = {
    "Stilbene 3",  "Coumarin 102", "Coumarin 153", "Coumarin 307",  "Coumarin 480",
    "Fluorescein", "Rhodamine 6G", "Rhodamine B",  "Rhodamine 101", "Sulforhodamine B",
    "DCM",         "Pyridine 1",   "Pyridine 2",   "Styryl 8",      "Styryl 9",
    "LDS 698",     "LDS 750",      "LDS 821",      "Oxazine 1",     "Cresyl Violet",
    "Exalite 398", "Exalite 404",  "QUI",          "BBQ",           "PBBO",
};

// Zero-fills first and copies at most 31 characters, so each 32-byte slot always ends in a zero;
// longer names are cut.
void copyName(std::array<char, 32>& dest, std::string_view name) {
    dest.fill(0);
    std::memcpy(dest.data(), name.data(), std::min<std::size_t>(name.size(), 31));
}

}  // namespace

// Fills the tables with a fixed pattern so that replies are predictable. The firmware features
// come from the profile's version, and the texts, configuration and wavelength factor come from
// the profile.
DyeModel::DyeModel(const DyeProfile& profile)
    : profile_(profile),
      fw_(dyeFirmware(profile.lVersion())),
      configuration_(profile.configuration),
      waveToPos_(static_cast<float>(profile.waveToPos)) {
    std::strncpy(versionText_.data(), profile.versionText, 32);
    std::strncpy(serialText_.data(), profile.serialText, 32);
    // Byte i holds i*5+1, kept to 8 bits. For example, byte 52 gives 261, which is stored as 5.
    for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<uint8_t>(i * 5u + 1u);
    for (std::size_t k = 0; k < shg_.size(); ++k) shg_[k] = static_cast<uint16_t>(1000 + 37 * k);
    for (int i = 1; i <= kDyes; ++i) {
        auto& n = names_[static_cast<std::size_t>(i - 1)];
        if (static_cast<std::size_t>(i) <= std::size(kDyeNames)) {
            copyName(n, kDyeNames[i - 1]);
        } else {
            char tmp[32];
            const int len = std::snprintf(tmp, sizeof tmp, "Dye %d", i);
            copyName(n, std::string_view(tmp, static_cast<std::size_t>(std::max(0, len))));
        }
        const bool used = static_cast<std::size_t>(i) <= std::size(kDyeNames);
        // Dye i spans start = 380+12i up to start+40, with its peak at start+20, and its SHG range
        // is clamped to 400..810. For dye 1: 392, 432 and peak 412, with an SHG range of 400..432.
        const uint16_t start = static_cast<uint16_t>(380 + 12 * i);
        props_[static_cast<std::size_t>(i - 1)] = {
            static_cast<uint8_t>(used ? 1 : 0),
            start,
            static_cast<uint16_t>(start + 40),
            static_cast<uint16_t>(start + 20),
            static_cast<uint16_t>(std::max(400, start + 0)),
            static_cast<uint16_t>(std::min(810, start + 40))};
    }
    for (std::size_t j = 0; j < enKorr_.size(); ++j)
        enKorr_[j] = 1.0f + 0.01f * static_cast<float>(j);
    // setWavelength reads waveToPos_ and, when configuration bit 0 is set, shg_, so it must run
    // after both are filled. Copying the set positions to the actual ones afterwards starts both
    // drives at rest.
    setWavelength(wavelength_);
    kivAct_ = kivSet_;
    shgAct_ = shgSet_;
}

// Sets or clears only the kTriggerGeneratorOption bit and keeps the other configuration bits.
void DyeModel::setTriggerGenerator(bool fitted) {
    if (fitted)
        configuration_ |= kTriggerGeneratorOption;
    else
        configuration_ &= ~kTriggerGeneratorOption;
}

// Bit 0x40 is set when the grating's rounded actual position equals its set position, and 0x1000
// while the trigger generator runs in mode 0x33 or 0x34. For example, an open shutter in service
// mode with the grating at rest gives 0x1|0x4|0x40|0x180 = 0x1C5.
uint32_t DyeModel::statusFlags() const {
    uint32_t f = 0x1;  // motors enabled
    if (shutter_) f |= 0x4;
    if (shgScanMode_ != 0) f |= 0x10;
    if (shgScanDir_ != 0) f |= 0x20;
    if (std::lround(kivAct_) == kivSet_) f |= 0x40;
    if (serviceMode_) f |= 0x80 | 0x100;
    if (trgMode_ == 0x33 || trgMode_ == 0x34) f |= 0x1000;
    return f;
}

// The grating set position is round((nm - waveOffset_) * waveToPos_); with an offset of 400 and a
// factor of 100, 532.5 nm gives 13250. Firmware without wide positions clamps it to signed 16
// bits. The SHG set position comes from the table only with configuration bit 0 and a rounded
// wavelength inside the table; otherwise it is kept.
void DyeModel::setWavelength(float nm) {
    wavelength_ = nm;
    kivSet_ = static_cast<int32_t>(std::lround((nm - waveOffset_) * waveToPos_));
    if (!fw_.widePositions) kivSet_ = std::clamp(kivSet_, -32768, 32767);
    const long k = std::lround(nm);
    if ((configuration_ & 0x1) && k >= kShgFirst && k <= kShgLast)
        shgSet_ = shg_[static_cast<std::size_t>(k - kShgFirst)];
}

// Ignores a time that does not move forward. The drives move toward their set positions at 20000
// (grating) and 2000 (SHG) steps per second, snapping once within one step, so 10 ms moves the
// grating by 200. The energy average lags with a 2 s time constant and covers about 63% of the gap
// in 2 s.
void DyeModel::advance(Micros now) {
    if (now <= now_) return;
    const Micros dt = now - now_;
    now_ = now;
    const double secs = static_cast<double>(dt) / kSecond;
    auto move = [&](double& act, double set, double speed) {
        const double step = speed * secs;
        if (std::fabs(set - act) <= step)
            act = set;
        else
            act += set > act ? step : -step;
    };
    move(kivAct_, kivSet_, 20000.0);
    move(shgAct_, shgSet_, 2000.0);

    const double act = pumpEnergy_ * 0.12 * energyKorr_;
    const double k = 1.0 - std::exp(-secs / 2.0);
    energyAvg_ += (act - energyAvg_) * k;

    if ((trgMode_ == 0x33 || trgMode_ == 0x34) && trgFrequency_ > 0) {
        trgPhase_ += dt;
        // The period is truncated to whole µs, so 300 Hz gives 3333 µs. In mode 0x34 counting
        // stops at trgCounts_ and switches to 0x35; the break leaves any remaining phase unused.
        // Mode 0x33 counts without end.
        const Micros period = kSecond / trgFrequency_;
        while (trgPhase_ >= period) {
            trgPhase_ -= period;
            ++trgActCounter_;
            if (trgMode_ == 0x34 && trgActCounter_ >= trgCounts_) {
                trgMode_ = 0x35;
                break;
            }
        }
    }
}

// Clears the reply and starts it with "<@%" and the letter. Marking it Data keeps handle from
// adding the bare acknowledgement; each caller closes it with finishWithChecksum.
void DyeModel::dataStart(Reply& reply, char letter) const {
    reply.clear();
    reply.line.raw("<@%");
    reply.line.put(letter);
    reply.kind = ReplyKind::Data;
}

// Stops at the first zero, and writes a 00 only after a text shorter than kTextMax.
void DyeModel::text(ReplyBuffer& b, const std::array<char, 33>& s) const {
    std::size_t n = 0;
    for (; n < kTextMax && s[n] != 0; ++n) b.byte(static_cast<uint8_t>(s[n]));
    if (n < kTextMax) b.byte(0);
}

// The limit of 34 hex digits allows 16 characters plus the closing 00 pair, and a zero pair
// anywhere but last fails. dest is written only on success; for example, "414200" stores "AB".
bool DyeModel::storeText(std::string_view hexText, std::array<char, 33>& dest) {
    // Up to 16 characters as hex pairs, optionally ended by 00.
    if (hexText.size() % 2 != 0 || hexText.size() > 34) return false;
    std::array<char, 33> tmp{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < hexText.size(); i += 2) {
        uint32_t c = 0;
        if (!readHex(hexText, i, 2, c)) return false;
        if (c == 0) {
            if (i + 2 != hexText.size()) return false;
            break;
        }
        if (n >= 16) return false;
        tmp[n++] = static_cast<char>(c);
    }
    dest = tmp;
    return true;
}

// The layout depends on the firmware flags: the requested dye, the energy correction and the
// trigger block, padded by four zero bytes, appear only when their flag is set. The second energy
// value is the current one, pump energy * 0.12 * energyKorr_, and the first is its lagged average
// from advance.
void DyeModel::statusReply(Reply& reply) const {
    dataStart(reply, 'S');
    ReplyBuffer& b = reply.line;
    b.byte(mode_);
    b.byte(dyeIdx_);
    if (fw_.requestedDye) b.byte(requestedDyeIdx_);
    b.dword(statusFlags());
    b.dword(errorFlags_);
    b.dword(warningFlags_);
    b.single(static_cast<float>(energyAvg_));
    b.single(static_cast<float>(pumpEnergy_ * 0.12 * energyKorr_));
    b.single(wavelength_);
    if (fw_.energyCorrStatus) b.single(energyKorr_);
    if (fw_.triggerGenerator) {
        b.byte(trgMode_);
        b.word(trgFrequency_);
        b.dword(trgCounts_);
        b.dword(trgActCounter_);
        b.byte(requestedDyeIdx_);
        for (int i = 0; i < 4; ++i) b.byte(0);
    }
    b.finishWithChecksum();
}

// A nonzero code from the frame check or from the request becomes an error reply. A request that
// succeeds without writing a data reply is acknowledged with a bare CR.
void DyeModel::handle(std::string_view frame, Reply& reply) {
    reply.clear();
    if (const char bad = checkFrame(frame, "#%@"); bad != 0) {
        errorReply(bad, reply);
        return;
    }
    // The request letter is frame[3]. The last two characters are cut off before the request is
    // parsed, and its parameters start at index 4.
    const char err = command(frame[3], frame.substr(0, frame.size() - 2), reply);
    if (err != 0) {
        errorReply(err, reply);
    } else if (reply.kind == ReplyKind::None) {
        reply.line.put('\r');
        reply.kind = ReplyKind::Ack;
    }
}

// The request table: each request letter and the step that answers it. `frame` holds the frame
// without checksum; parameters start at 4.
char DyeModel::command(char letter, std::string_view frame, Reply& reply) {
    HexReader r(frame, 4);
    switch (letter) {
        case 'S':
        case 'V':
        case 'Q':
        case 'P':
            // These four take no parameters, and any trailing ones are a format error.
            if (!r.done()) return kErrFormat;
            readReply(letter, reply);
            return 0;
        case 'd':
            return serviceDataReply(r, reply);
        case 'g':
        case 's':
            return dataMemory(letter, r, reply);
        case 'U':
        case 'M':
        case 'u':
        case 'n':
        case 'q':
        case 't':
        case 'o':
        case 'I':
            return setting(letter, r);
        case 'G':
        case 'h':
        case 'K':
        case 'L':
        case 'R':
        case 'W':
            return singleSetting(letter, r);
        case 'N':
            return triggerRequest(r);
        case 'p':
        case 'x':
        case 'y':
        case 'z':
        case 'm':
            return driveRequest(letter, r);
        case '[':
            // The dword is read only so that the length can be checked; its value is dropped.
            r.dword();
            return finished(r);
        case ']':
            return uProgram(r);
        case 'c':
        case 'T':
        case 'a':
        case 'b':
            return shgRequest(letter, r, reply);
        case 'e':
        case 'f': {
            // The serial text needs firmware that has one. Both texts parse the raw characters
            // after the letter with storeText rather than the reader.
            if (letter == 'e' && !fw_.serialText) return kErrForbidden;
            auto& dest = letter == 'e' ? serialText_ : versionText_;
            return storeText(frame.substr(4), dest) ? 0 : kErrFormat;
        }
        case 'X':
        case 'Y':
        case 'Z':
            return tableReply(letter, r, reply);
        case 'v':
            return writeNames(r);
        case 'w':
            return writeProperties(r);
        case 'l':
        case 'k':
            // 'k' resets every energy-correction factor to 1, and 'l' marks every dye property
            // unused. The word is required but its value is not used.
            if (!fw_.tables) return kErrForbidden;
            r.word();
            if (!r.done()) return kErrFormat;
            if (letter == 'k') {
                for (std::size_t j = 0; j < enKorr_.size(); ++j) enKorr_[j] = 1.0f;
            } else {
                for (auto& p : props_) p.used = 0;
            }
            return 0;
        default:
            return kErrFormat;
    }
}

// A request is accepted only when the reader has consumed exactly all of its parameters.
char DyeModel::finished(const HexReader& r) {
    return r.done() ? 0 : kErrFormat;
}

// The replies of the status, version, factor and position requests.
void DyeModel::readReply(char letter, Reply& reply) const {
    switch (letter) {
        case 'S':
            statusReply(reply);
            return;
        case 'V':
            dataStart(reply, 'V');
            reply.line.byte(profile_.version);
            reply.line.byte(profile_.subVersion);
            reply.line.dword(configuration_);
            text(reply.line, versionText_);
            if (fw_.serialText) text(reply.line, serialText_);
            reply.line.finishWithChecksum();
            return;
        case 'Q':
            dataStart(reply, 'Q');
            reply.line.single(gridConstant_);
            reply.line.single(waveToPos_);
            reply.line.single(waveOffset_);
            reply.line.single(energyKorr_);
            if (fw_.gridCorrection) reply.line.single(gridKorFactor_);
            reply.line.finishWithChecksum();
            return;
        default: {  // 'P'
            dataStart(reply, 'P');
            const auto kivAct = static_cast<int32_t>(std::lround(kivAct_));
            // Firmware without wide positions sends the grating positions as words, and the others
            // send them as dwords. The actual position is rounded, and a negative set position
            // goes out in two's complement.
            if (!fw_.widePositions) {
                reply.line.word(static_cast<uint32_t>(kivSet_));
                reply.line.word(static_cast<uint32_t>(kivAct));
            } else {
                reply.line.dword(static_cast<uint32_t>(kivSet_));
                reply.line.dword(static_cast<uint32_t>(kivAct));
            }
            reply.line.word(shgSet_);
            reply.line.word(static_cast<uint32_t>(std::lround(shgAct_)));
            reply.line.finishWithChecksum();
            return;
        }
    }
}

// The service data of one regulator.
char DyeModel::serviceDataReply(HexReader& r, Reply& reply) const {
    // Regulators 0 and 1 report the grating and SHG drives. Any other regulator reports its set
    // position as its actual one, and the remaining fields are fixed values.
    const uint32_t idx = r.byte();
    if (!r.done()) return kErrFormat;
    if (idx >= reg_.size()) return kErrParameter;
    const Regulator& g = reg_[idx];
    const double act = idx == 0 ? kivAct_ : idx == 1 ? shgAct_ : g.posSet;
    dataStart(reply, 'd');
    ReplyBuffer& b = reply.line;
    for (uint32_t x : {idx, 1u, static_cast<uint32_t>(g.state), 0u}) b.byte(x);
    b.dword(static_cast<uint32_t>(std::lround(act)));
    b.dword(static_cast<uint32_t>(idx == 0 ? kivSet_ : idx == 1 ? shgSet_ : g.posSet));
    b.dword(0);
    for (float x : {0.0f, 100.0f, g.kp, g.ki, g.kd, 0.5f, 0.05f, 0.2f, 12.0f}) b.single(x);
    for (uint32_t x : {512u, 1u, 2u, 3u, 4u, 5u, 6u}) b.word(x);
    b.finishWithChecksum();
    return 0;
}

// Reading ('g') and writing ('s') the data memory, at most 128 bytes at a time.
char DyeModel::dataMemory(char letter, HexReader& r, Reply& reply) {
    // Both directions allow at most 128 bytes and need adr + n <= kDataSize; n = 0 is accepted. A
    // write stages its bytes and copies them only after done() succeeds, so a malformed write
    // leaves the memory unchanged.
    const uint32_t adr = r.word(), n = r.word();
    if (letter == 'g') {
        if (!r.done()) return kErrFormat;
        if (n > 128 || adr + n > kDataSize) return kErrParameter;
        dataStart(reply, 'g');
        reply.line.word(adr);
        reply.line.word(n);
        for (uint32_t i = 0; i < n; ++i) reply.line.byte(data_[adr + i]);
        reply.line.finishWithChecksum();
        return 0;
    }
    if (!r.ok()) return kErrFormat;
    if (n > 128 || adr + n > kDataSize) return kErrParameter;
    std::array<uint8_t, 128> tmp{};
    for (uint32_t i = 0; i < n; ++i) tmp[i] = static_cast<uint8_t>(r.byte());
    if (!r.done()) return kErrFormat;
    std::copy_n(tmp.begin(), n, data_.begin() + adr);
    return 0;
}

// Shutter, mode, configuration, SHG scan, service mode, the no-operation 'o' and the dye.
char DyeModel::setting(char letter, HexReader& r) {
    switch (letter) {
        case 'U':
            shutter_ = r.byte() != 0;
            return finished(r);
        case 'M':
            mode_ = static_cast<uint8_t>(r.byte());
            return finished(r);
        case 'u': {
            const uint32_t c = r.dword();
            if (!r.done()) return kErrFormat;
            // 'u' replaces the whole configuration, including the trigger-generator bit and bit 0
            // used by setWavelength.
            configuration_ = c;
            return 0;
        }
        case 'n':
            shgScanMode_ = static_cast<uint8_t>(r.byte());
            return finished(r);
        case 'q':
            shgScanDir_ = static_cast<uint8_t>(r.byte());
            return finished(r);
        case 't':
            serviceMode_ = r.byte() != 0;
            return finished(r);
        case 'o':
            return finished(r);
        default: {  // 'I'
            const uint32_t idx = r.byte();
            if (!r.done()) return kErrFormat;
            // The dye index is 1-based, from 1 to kDyes, and it sets both the current and the
            // requested dye.
            if (idx < 1 || idx > kDyes) return kErrParameter;
            dyeIdx_ = requestedDyeIdx_ = static_cast<uint8_t>(idx);
            return 0;
        }
    }
}

// The settings that carry one single: grating constant and correction, calibration,
// correction, energy correction and the wavelength.
char DyeModel::singleSetting(char letter, HexReader& r) {
    // Each value must be finite. The wavelength must lie from 300 to 1000 nm, and it recomputes
    // the set positions; the last branch, reached by 'R', sets energyKorr_.
    if (letter == 'h' && !fw_.gridCorrection) return kErrForbidden;
    const float x = r.single();
    if (!r.done()) return kErrFormat;
    if (!std::isfinite(x)) return kErrParameter;
    if (letter == 'W') {
        if (x < 300.0f || x > 1000.0f) return kErrParameter;
        setWavelength(x);
    } else if (letter == 'G') {
        gridConstant_ = x;
    } else if (letter == 'h') {
        gridKorFactor_ = x;
    } else if (letter == 'K') {
        calibration_ = x;
    } else if (letter == 'L') {
        correction_ = x;
    } else {
        energyKorr_ = x;
    }
    return 0;
}

// The trigger generator: frequency, count, mode.
char DyeModel::triggerRequest(HexReader& r) {
    if (!fw_.triggerGenerator) return kErrForbidden;
    // The first byte selects the sub-request: 0x31 sets the frequency (1..1000 Hz), 0x32 sets the
    // count, and 0x33 to 0x35 set the mode.
    const uint32_t sub = r.byte();
    if (sub == 0x31) {
        const uint32_t f = r.word();
        if (!r.done()) return kErrFormat;
        if (f == 0 || f > 1000) return kErrParameter;
        trgFrequency_ = static_cast<uint16_t>(f);
        return 0;
    }
    if (sub == 0x32) {
        trgCounts_ = r.dword();
        return finished(r);
    }
    if (!r.done()) return kErrFormat;
    if (sub < 0x33 || sub > 0x35) return kErrParameter;
    trgMode_ = static_cast<uint8_t>(sub);
    // Starting 0x33 or 0x34 restarts the counter and the phase. 0x35 keeps them, so the count
    // reached stays readable in the status reply.
    if (sub != 0x35) {
        trgActCounter_ = 0;
        trgPhase_ = 0;
    }
    return 0;
}

// The drives: position ('p'), regulator factors ('x', 'y', 'z') and regulator state ('m').
char DyeModel::driveRequest(char letter, HexReader& r) {
    switch (letter) {
        case 'p': {
            const uint32_t idx = r.byte();
            const auto pos = static_cast<int32_t>(r.dword());
            if (!r.done()) return kErrFormat;
            if (idx >= reg_.size()) return kErrParameter;
            // Grating positions before the 32-bit generation are signed 16-bit.
            if (idx == 0 && !fw_.widePositions && (pos < -32768 || pos > 32767))
                return kErrParameter;
            // Regulator 0 also moves the grating and regulator 1 the SHG drive, whose position is
            // truncated to 16 bits. Every regulator stores posSet.
            if (idx == 0) kivSet_ = pos;
            if (idx == 1) shgSet_ = static_cast<uint16_t>(pos);
            reg_[idx].posSet = pos;
            return 0;
        }
        case 'm': {
            const uint32_t w = r.word();
            if (!r.done()) return kErrFormat;
            // The high byte is the regulator and the low byte its state, so 0x0203 sets regulator
            // 2 to state 3.
            if ((w >> 8) >= reg_.size()) return kErrParameter;
            reg_[w >> 8].state = static_cast<uint8_t>(w & 0xFF);
            return 0;
        }
        default: {  // 'x', 'y', 'z'
            const uint32_t idx = r.byte();
            const float x = r.single();
            if (!r.done()) return kErrFormat;
            if (idx >= reg_.size() || !std::isfinite(x)) return kErrParameter;
            (letter == 'x' ? reg_[idx].kp : letter == 'y' ? reg_[idx].ki : reg_[idx].kd) = x;
            return 0;
        }
    }
}

// The U program: applied only with the guard word in the high half of the long.
char DyeModel::uProgram(HexReader& r) {
    const uint32_t guardAndValue1 = r.dword();
    const uint32_t value2 = r.byte();
    if (!r.done()) return kErrFormat;
    // Nothing changes unless the high 16 bits equal kUPrgGuard. The low 16 bits then become value
    // 1, and the following byte value 2.
    if ((guardAndValue1 >> 16) != kUPrgGuard) return kErrParameter;
    uPrgValue1_ = static_cast<uint16_t>(guardAndValue1 & 0xFFFFu);
    uPrgValue2_ = static_cast<uint8_t>(value2);
    return 0;
}

// The SHG table: clear ('c'), store the position at the wavelength ('T'), read ('a') and write
// ('b') up to 64 entries.
char DyeModel::shgRequest(char letter, HexReader& r, Reply& reply) {
    if (letter == 'c') {
        r.word();
        if (!r.done()) return kErrFormat;
        shg_.fill(0);
        return 0;
    }
    // 'T' stores the current SHG set position at the entry of the rounded wavelength, which must
    // lie inside the table.
    if (letter == 'T') {
        if (!r.done()) return kErrFormat;
        const long k = std::lround(wavelength_);
        if (k < kShgFirst || k > kShgLast) return kErrParameter;
        shg_[static_cast<std::size_t>(k - kShgFirst)] = shgSet_;
        return 0;
    }
    const uint32_t start = r.word(), n = r.word();
    if (!r.ok()) return kErrFormat;
    // A block holds 1..64 entries indexed by wavelength; for example, start = kShgFirst+10 with n
    // = 4 covers shg_[10..13]. ok() is tested here and done() later, since a write still has
    // entries to read.
    if (n == 0 || n > 64 || start < kShgFirst || start + n - 1 > kShgLast) return kErrParameter;
    const std::size_t base = start - kShgFirst;
    if (letter == 'a') {
        if (!r.done()) return kErrFormat;
        dataStart(reply, 'a');
        reply.line.word(start);
        reply.line.word(n);
        for (uint32_t j = 0; j < n; ++j) reply.line.word(shg_[base + j]);
        reply.line.finishWithChecksum();
        return 0;
    }
    // Entries are staged so that a malformed write leaves the table unchanged.
    std::array<uint16_t, 64> tmp{};
    for (uint32_t j = 0; j < n; ++j) tmp[j] = static_cast<uint16_t>(r.word());
    if (!r.done()) return kErrFormat;
    std::copy_n(tmp.begin(), n, shg_.begin() + static_cast<std::ptrdiff_t>(base));
    return 0;
}

// Start and count of a table block: 1..`last`, at most `maxN` entries.
char DyeModel::tableBlock(HexReader& r, uint32_t last, uint32_t maxN, uint32_t& start,
                          uint32_t& n) const {
    if (!fw_.tables) return kErrForbidden;
    start = r.byte();
    n = r.byte();
    if (!r.ok()) return kErrFormat;
    // start is 1-based: start 3 with n = 10 covers entries 3..12 and needs last >= 12. Only ok()
    // is checked, so the caller still has to read or reject the rest.
    if (n == 0 || n > maxN || start < 1 || start + n - 1 > last) return kErrParameter;
    return 0;
}

// The replies of the dye names ('X'), dye properties ('Y') and energy-correction factors ('Z').
char DyeModel::tableReply(char letter, HexReader& r, Reply& reply) const {
    uint32_t start = 0, n = 0;
    // Energy-correction factors go at most 32 per reply, while names and properties go at most 10.
    const uint32_t last = letter == 'Z' ? kEnKorr : kDyes;
    const uint32_t maxN = letter == 'Z' ? 32 : 10;
    if (const char err = tableBlock(r, last, maxN, start, n); err != 0) return err;
    if (!r.done()) return kErrFormat;
    dataStart(reply, letter);
    ReplyBuffer& b = reply.line;
    b.byte(start);
    b.byte(n);
    for (uint32_t j = 0; j < n; ++j) {
        const std::size_t i = start - 1 + j;
        if (letter == 'X') {
            // Each name goes out with a length byte and no terminator, and its length is capped at
            // 31.
            const std::string_view name(names_[i].data(), strnlen(names_[i].data(), 31));
            b.byte(static_cast<uint32_t>(name.size()));
            b.raw(name);
        } else if (letter == 'Y') {
            const DyeProps& p = props_[i];
            b.byte(p.used);
            for (uint32_t w : {p.startWave, p.endWave, p.peakWave, p.shgStartWave, p.shgEndWave})
                b.word(w);
        } else {
            b.single(enKorr_[i]);
        }
    }
    b.finishWithChecksum();
    return 0;
}

// A block of dye names ('v'): bounded by its frame, not by a count, so short names fit many to
// a frame.
char DyeModel::writeNames(HexReader& r) {
    uint32_t start = 0, n = 0;
    if (const char err = tableBlock(r, kDyes, kDyes, start, n); err != 0) return err;
    std::array<std::array<char, 32>, kDyes> tmp{};
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t len = r.byte();
        // Each length must be below 32 and fit in what the frame still holds, and each character
        // must be printable ASCII. Names are staged in zeroed slots, so shorter names end
        // zero-padded and a rejected block changes nothing.
        if (!r.ok() || len >= 32 || r.left() < len) return kErrFormat;
        for (uint32_t i = 0; i < len; ++i) {
            const char c = r.raw();
            if (c < 0x20 || c > 0x7E) return kErrParameter;
            tmp[j][i] = c;
        }
    }
    if (!r.done()) return kErrFormat;
    std::copy_n(tmp.begin(), n, names_.begin() + (start - 1));
    return 0;
}

// A block of up to 10 dye properties ('w').
char DyeModel::writeProperties(HexReader& r) {
    uint32_t start = 0, n = 0;
    if (const char err = tableBlock(r, kDyes, 10, start, n); err != 0) return err;
    std::array<DyeProps, 10> tmp{};
    // Each entry is one byte followed by five words, and the casts keep only the low bits of each.
    // Entries are staged until done() confirms the frame held nothing else.
    for (uint32_t j = 0; j < n; ++j) {
        tmp[j].used = static_cast<uint8_t>(r.byte());
        tmp[j].startWave = static_cast<uint16_t>(r.word());
        tmp[j].endWave = static_cast<uint16_t>(r.word());
        tmp[j].peakWave = static_cast<uint16_t>(r.word());
        tmp[j].shgStartWave = static_cast<uint16_t>(r.word());
        tmp[j].shgEndWave = static_cast<uint16_t>(r.word());
    }
    if (!r.done()) return kErrFormat;
    std::copy_n(tmp.begin(), n, props_.begin() + (start - 1));
    return 0;
}

}  // namespace lasersim
