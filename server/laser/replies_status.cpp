// The status reply (type U) decoder: one layout per sub-type, reading its fields in the order
// of the reply with the shared field reader, each stored only while no field so far was bad.
#include "server/laser/replies.h"
#include "server/wire/fields.h"

namespace Laser {

namespace {

// Pressure step of a step byte's code (the byte shifted right by 3); -1: no valid code.
int pressurestep(std::uint8_t b) {
    // Only the top five bits count, and each valid code has at most one bit set. Example: 0x20 >>
    // 3 = 4 gives step 3, while 0x18 >> 3 = 3 gives -1.
    switch (b >> 3) {
        case 0:
            return 0;
        case 1:
            return 5;
        case 2:
            return 4;
        case 4:
            return 3;
        case 8:
            return 2;
        case 16:
            return 1;
        default:
            return -1;
    }
}

// The layouts of one status reply on its field reader.
class TStatusLayouts {
public:
    // Holds references only, so these layouts must not outlive the reader, the capabilities or the
    // fields.
    TStatusLayouts(Wire::TFieldReader& reader, const kx_laser_caps& caps, TStatusFields& fields)
        : r(reader), C(caps), f(fields) {}

    // quantity .. pulse counter of the G layout, starting at offset 13 (also in K)
    void layoutG() {
        // Fixed offsets advance two characters per byte and four per word; for example, the word
        // at 13 ends where the frequency byte at 17 begins.
        r.store(f.quantity, r.word(13));
        r.store(f.frequency, r.byte(17));
        r.store(f.pressure, r.byte(19));
        pressstep(21);
        r.store(f.highVoltage, r.byte(23));
        energybyte(f.energy, 25);
        energybyte(f.setpoint, 27);
        r.store(f.burstCounter, r.word(29));
        pulsecounter24(33);
    }
    // the short layout of I and M behind their status word
    void layoutShort() {
        energybyte(f.energy, 13);
        r.store(f.burstCounter, r.word(15));
        pulsecounter24(19);
    }
    void layoutK() {
        // The long at 5 spans up to offset 13, where the G layout starts.
        r.store(f.formatB, r.lng(5));
        layoutG();
        // The direct energy byte at 39 follows the pulse counter at 33 to 38; noDirect is set only
        // on a clean read.
        if (C.directEnergyInK)
            energybyte(f.direct, 39);
        else if (!r.err)
            f.noDirect = true;
    }
    // Two bytes form each 16-bit value, high byte first, so 0x12 and 0x34 give 0x1234; the
    // reference is read only when the first value was stored.
    void checksum() {
        const std::uint16_t c1 = r.byte(5), c2 = r.byte(7);
        if (!r.store(f.crc16, c1 << 8 | c2)) return;
        const std::uint16_t c3 = r.byte(9), c4 = r.byte(11);
        r.store(f.crc16Ref, c3 << 8 | c4);
    }
    void serialnumber() {
        // Older units send a 24-bit serial as three bytes; generation 189 sends a long and also
        // the PEM serial word.
        if (!C.generation189) {
            const std::uint32_t s1 = r.byte(5), s2 = r.byte(7), s3 = r.byte(9);
            r.store(f.serialNumber, s1 << 16 | s2 << 8 | s3);
        } else {
            r.store(f.serialNumber, r.lng(5));
            r.store(f.pemSerialNumber, r.word(13));
        }
    }
    void layoutT() {
        const std::uint32_t c1 = r.byte(5), c2 = r.byte(7), c3 = r.byte(9);
        r.store(f.formatC, c1 << 16 | c2 << 8 | c3);
        r.store(f.quantity, r.word(11));
        r.store(f.frequency, r.byte(15));
        r.store(f.highVoltage, r.byte(17));
        // Byte energies sit at 19 and 21; word energies at 19 and 23.
        if (!C.directWordOnly) {
            if (!C.wordEnergies) {
                energybyte(f.setpoint, 19);
                energybyte(f.direct, 21);
            } else {
                energyword(f.setpoint, 19);
                energyword(f.direct, 23);
            }
        } else {
            // These reads can still set the error, so a malformed byte here faults the reply.
            r.byte(19);  // validated, not used
            r.byte(21);
            energyword(f.direct, 23);
        }
        // A good T reply asks for U next; U in turn asks for V, and V for the clock.
        f.wantStatusU = !r.err;
    }
    void layoutU() {
        r.store(f.formatD, r.word(5));
        if (!C.generation189) {
            r.store(f.pressure, r.byte(9));
            pressstep(11);
            f.noVoltage = !r.err;
        } else {
            r.store(f.laserVoltage, r.byte(9));
            r.store(f.temperature2, r.byte(11));
        }
        r.store(f.temperature, r.byte(13));
        // Word energies take two more characters, shifting the burst counter from 17 to 19 and the
        // pulse counter from 21 to 23.
        if (!C.wordEnergies) {
            energybyte(f.energy, 15);
            r.store(f.burstCounter, r.word(17));
            r.store(f.pulseCounter, r.lng(21));
        } else {
            energyword(f.energy, 15);
            r.store(f.burstCounter, r.word(19));
            r.store(f.pulseCounter, r.lng(23));
        }
        // At most one of the two flags is set, and neither is set after a fault.
        f.noAttenuator = !r.err && !C.attenuatorStatus;
        f.wantStatusV = !r.err && C.attenuatorStatus;
    }
    void layoutV() {
        r.store(f.attenuatorStatus, r.byte(5));
        r.store(f.attenuatorSetPos, r.word(7));
        r.store(f.attenuatorActPos, r.word(11));
        r.store(f.attenuatorRatio, r.byte(15));
        f.wantClock = !r.err && C.logger;
    }
    // the oldest reply, without a sub-type letter
    void layoutOld() {
        // With no sub-type letter, the long starts at offset 4, one position earlier than in the
        // lettered layouts.
        r.store(f.formatA, r.lng(4));
        r.store(f.quantity, r.word(12));
        r.store(f.frequency, r.byte(16));
        r.store(f.pressure, r.byte(18));
        pressstep(20);
        r.store(f.highVoltage, r.byte(22));
        energybyte(f.energy, 24);
        energybyte(f.setpoint, 52);
    }

    void formatA(std::size_t p) { r.store(f.formatA, r.lng(p)); }
    void formatB(std::size_t p) { r.store(f.formatB, r.lng(p)); }

private:
    // A step byte whose code stands for no step makes the reply faulty.
    void pressstep(std::size_t p) {
        // An invalid code sets the error by hand, so every later store in this reply is skipped.
        const std::uint8_t b = r.byte(p);
        if (r.err) return;
        const int step = pressurestep(b);
        if (step < 0)
            r.err = true;
        else
            f.pressureStep = static_cast<std::uint8_t>(step);
    }
    // The false flag marks a byte-wide code; energyword passes true for a word.
    void energybyte(std::optional<TEnergyCode>& field, std::size_t p) {
        const std::uint8_t b = r.byte(p);
        r.store(field, TEnergyCode{b, false});
    }
    void energyword(std::optional<TEnergyCode>& field, std::size_t p) {
        const std::uint16_t w = r.word(p);
        r.store(field, TEnergyCode{w, true});
    }
    // The byte at p is the high part of a 24-bit count: 0x01 followed by 0x2345 gives 0x012345.
    void pulsecounter24(std::size_t p) {
        const std::uint32_t hi = r.byte(p);
        const std::uint32_t lo = r.word(p + 2);
        r.store(f.pulseCounter, hi << 16 | lo);
    }

    Wire::TFieldReader& r;
    const kx_laser_caps& C;
    TStatusFields& f;
};

}  // namespace

// Any letter not listed, including a reply with none, falls back to the oldest layout; err is
// copied from the reader once the layout has run.
TStatusFields DecodeStatus(std::string_view line, const kx_laser_caps& caps) {
    TStatusFields f;
    Wire::TFieldReader r(line);
    TStatusLayouts layouts(r, caps, f);
    f.kind = r.at(4);
    switch (f.kind) {
        case 'G':
            layouts.formatA(5);
            layouts.layoutG();
            break;
        case 'I':
            layouts.formatA(5);
            layouts.layoutShort();
            break;
        case 'M':
            layouts.formatB(5);
            layouts.layoutShort();
            break;
        case 'K':
            layouts.layoutK();
            break;
        case 'P':
            layouts.checksum();
            break;
        case 'S':
            layouts.serialnumber();
            break;
        case 'T':
            layouts.layoutT();
            break;
        case 'U':
            layouts.layoutU();
            break;
        case 'V':
            layouts.layoutV();
            break;
        default:
            layouts.layoutOld();
            break;
    }
    f.err = r.err;
    return f;
}

}  // namespace Laser
