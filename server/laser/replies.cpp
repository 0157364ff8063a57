// The decoders of the version, release, release text, warm-up time, energy-monitor data, clock
// and logger record replies.
#include "server/laser/frames.h"
#include "server/laser/replies.h"
#include "server/wire/fields.h"

namespace Laser {

namespace {

// The controller counts version bytes up to 128 from 128 on.
std::uint8_t versionbyte(std::uint8_t b) {
    // Values up to 128 are shifted up by 128, for example 50 becomes 178. Values above 128 pass
    // unchanged.
    return b <= 128 ? static_cast<std::uint8_t>(b + 128) : b;
}

}  // namespace

TVersionFields DecodeVersion(std::string_view line, std::uint8_t data) {
    TVersionFields f;
    f.version = versionbyte(data);
    Wire::TFieldReader r(line);
    // A CR at offset 7 means the reply has no extension. procMode is then 0xFF and err stays
    // false.
    if (r.at(7) == wcr) {
        f.procMode = 0xFF;
        return f;
    }
    // a byte, the process mode and the byte sum of the four characters before the check
    r.byte(7);
    const std::uint8_t mode = r.byte(9);
    const std::uint8_t check = r.byte(11);
    std::uint8_t sum = 0;
    // The check adds the four raw characters at offsets 7 to 10 modulo 256 and compares the sum
    // with the byte at offset 11.
    for (std::size_t i = 7; i <= 10; ++i) sum = static_cast<std::uint8_t>(sum + r.at(i));
    if (!r.err && check == sum) {
        f.procMode = mode;
    } else {
        f.procMode = 0;
        f.err = true;
    }
    return f;
}

TReleaseFields DecodeRelease(std::string_view line) {
    TReleaseFields f;
    Wire::TFieldReader r(line);
    // If the version byte is bad, nothing else is read and err is set.
    if (!r.store(f.version, versionbyte(r.byte(4)))) {
        f.err = true;
        return f;
    }
    // The layout is the one of the version byte the reply carries.
    const kx_laser_caps caps = kx_laser_caps_of(*f.version, 0);
    r.store(f.options, r.byte(6));
    if (caps.generation189) {
        r.store(f.type1, r.byte(8));
        r.store(f.type2, r.byte(10));
        r.store(f.release, r.raw(12, 8));
        std::size_t pos = 20;
        // The type text is a length-prefixed string that starts at offset 20.
        r.store(f.typeText, r.lenstring(pos));
    } else if (caps.wordEnergies) {
        r.store(f.type1, r.byte(8));
        r.store(f.type2, r.byte(10));
        r.store(f.corrFactor, r.word(12));
        r.store(f.fillCycles, r.word(16));
        r.store(f.serviceIdx, r.byte(20));
        // A CR at offset 24 means the reply ends after the service index. The gas index then reads
        // 0 instead of failing.
        if (!r.err && r.at(24) == wcr)
            f.gasTypeIdx = 0;
        else
            r.store(f.gasTypeIdx, r.byte(22));
    } else if (caps.energyClassInType) {
        r.store(f.release, r.raw(8, 8));
        r.store(f.type1, r.byte(16));
        r.store(f.type2, r.byte(18));
        r.store(f.typeText, r.raw(20, 8));
    } else {
        r.store(f.release, r.raw(8, 8));
    }
    f.err = r.err;
    return f;
}

TRelTextFields DecodeRelText(std::string_view line) {
    TRelTextFields f;
    Wire::TFieldReader r(line);
    r.store(f.release, r.raw(4, 8));
    r.store(f.typeText, r.raw(12, 8));
    r.store(f.gas, r.raw(20, 4));
    f.err = r.err;
    return f;
}

std::optional<TTimeFields> DecodeTime(std::string_view line, const kx_laser_caps& caps) {
    Wire::TFieldReader r(line);
    TTimeFields f;
    f.remain = r.byte(4);
    // The period is read only if the capability is present and the reply goes on past offset 8.
    // Otherwise it keeps its default of 120.
    if (caps.timeWithPeriod && r.at(8) != wcr) f.period = r.byte(6);
    if (r.err) return std::nullopt;
    return f;
}

TPemFields DecodePemData(std::string_view line) {
    TPemFields f;
    Wire::TFieldReader r(line);
    const std::uint8_t held = r.byte(4);
    const std::uint8_t sent = r.byte(6);
    // sent is kept only if held was read good.
    if (r.store(f.held, held)) f.sent = sent;
    // The loop stops at the first bad word. count is the number of words read good, and raw has
    // room for any byte value of sent.
    for (std::size_t i = 0; !r.err && i < sent; ++i) {
        const std::uint16_t raw = r.word(8 + 4 * i);
        if (r.store(f.raw[i], raw)) f.count = i + 1;
    }
    f.err = r.err;
    return f;
}

TClockFields DecodeClock(std::string_view line) {
    TClockFields f;
    Wire::TFieldReader r(line);
    r.store(f.flags, r.byte(5));
    r.store(f.date, r.word(7));
    r.store(f.hour, r.byte(11));
    r.store(f.minute, r.byte(13));
    r.store(f.second, r.byte(15));
    r.store(f.events, r.word(17));
    f.err = r.err;
    return f;
}

TLoggerRecordFields DecodeLoggerRecord(std::string_view line) {
    TLoggerRecordFields f;
    Wire::TFieldReader r(line);
    r.store(f.index, r.word(5));
    // The record bytes follow one another from offset 9, each read by nextbyte.
    r.pos = 9;
    for (std::size_t i = 0; !r.err && i < f.bytes.size(); ++i) {
        const std::uint8_t b = r.nextbyte();
        if (r.store(f.bytes[i], b)) f.count = i + 1;
    }
    f.err = r.err;
    return f;
}

}  // namespace Laser
