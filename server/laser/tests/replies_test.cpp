// The laser's reply decoders, byte-exact: each layout of the status reply at the firmware edges
// on both sides, each bit of each status word, each pressure-step code, a bad field at each
// place, and the version, release, release text, warm-up time, energy-monitor and clock replies.
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "server/laser/las.h"
#include "server/laser/replies.h"
#include "server/laser/tests/laser_test_util.h"

namespace {

using namespace Laser;
using namespace lastest;

// Prints upper-case hex with no leading zeros, so a field read as 0102 shows as "102" and 0A0B0C
// as "A0B0C". That is why the expected strings below drop leading zeros.
std::string hexof(unsigned long long v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llX", v);
    return b;
}

// Appends " name=HEX" only when the optional holds a value. A field the decoder did not produce
// leaves no trace, so an expected string names exactly the fields that were read.
template <typename T>
void put(std::string& out, const char* name, const std::optional<T>& v) {
    if (v) out += std::string(" ") + name + "=" + hexof(static_cast<unsigned long long>(*v));
}
// Energy values are tagged with how they arrived: "w" for a word and "b" for a byte, then the raw
// value. For example, byte 06 prints as "en=b6" and word 4344 as "en=w4344".
void put(std::string& out, const char* name, const std::optional<TEnergyCode>& v) {
    if (v) out += std::string(" ") + name + (v->word ? "=w" : "=b") + hexof(v->raw);
}
// Flags print as their bare name, and only when set, e.g. "nodir", "wantU" or "err".
void put(std::string& out, const char* name, bool v) {
    if (v) out += std::string(" ") + name;
}

// Every field a status reply gave, in a fixed order: what a row expects is written out.
std::string show(const TStatusFields& f) {
    // Each put adds a leading space before its entry; the return below strips the first one.
    std::string s;
    put(s, "A", f.formatA);
    put(s, "B", f.formatB);
    put(s, "C", f.formatC);
    put(s, "D", f.formatD);
    put(s, "qua", f.quantity);
    put(s, "fre", f.frequency);
    put(s, "pre", f.pressure);
    put(s, "step", f.pressureStep);
    put(s, "hv", f.highVoltage);
    put(s, "volt", f.laserVoltage);
    put(s, "t2", f.temperature2);
    put(s, "novolt", f.noVoltage);
    put(s, "temp", f.temperature);
    put(s, "en", f.energy);
    put(s, "set", f.setpoint);
    put(s, "dir", f.direct);
    put(s, "nodir", f.noDirect);
    put(s, "burst", f.burstCounter);
    put(s, "pulse", f.pulseCounter);
    put(s, "crc", f.crc16);
    put(s, "ref", f.crc16Ref);
    // The serial number is narrowed to 32 bits before printing, so a 24-bit number shows as
    // "sn=10203" and a 32-bit one as "sn=1020304".
    if (f.serialNumber) s += " sn=" + hexof(static_cast<std::uint32_t>(*f.serialNumber));
    put(s, "pem", f.pemSerialNumber);
    put(s, "att", f.attenuatorStatus);
    put(s, "attset", f.attenuatorSetPos);
    put(s, "attact", f.attenuatorActPos);
    put(s, "ratio", f.attenuatorRatio);
    put(s, "noatt", f.noAttenuator);
    put(s, "wantU", f.wantStatusU);
    put(s, "wantV", f.wantStatusV);
    put(s, "wantClock", f.wantClock);
    put(s, "err", f.err);
    // An empty result stays empty. Otherwise the first space is dropped so the string starts with
    // the first field, e.g. "A=11223344 qua=102".
    return s.empty() ? s : s.substr(1);
}

// The decoders are functions of the reply text and the firmware's capabilities: they get no
// laser object and no shared block, only return what they read.
static_assert(std::is_same_v<decltype(&DecodeStatus),
                             TStatusFields (*)(std::string_view, const kx_laser_caps&)>);
// The release and clock decoders take only the reply text, not even the capabilities. If either
// signature gains a parameter, the build stops here.
static_assert(std::is_same_v<decltype(&DecodeRelease), TReleaseFields (*)(std::string_view)>);
static_assert(std::is_same_v<decltype(&DecodeClock), TClockFields (*)(std::string_view)>);

// A status-reply case. Version and release feed LaserCaps. The payload's first character picks the
// layout and is also checked against the decoded kind. The fields string is what show() must give.
struct StatusRow {
    const char* name;
    unsigned version;
    double release;
    std::string payload;  // behind the type letter U
    std::string fields;
};

// Each layout at each firmware edge, just outside and at it; every field a distinct value.
TEST(StatusDecoder, EveryLayoutAtItsEdges) {
    // G fields from offset 13: quantity 0102, frequency 03, pressure 04, step byte 08 (step 5),
    // HV 05, energy 06, set point 07, burst 0809, pulse counter 0A 0B0C
    const std::string g13 =
        "0102"
        "03"
        "04"
        "08"
        "05"
        "06"
        "07"
        "0809"
        "0A0B0C";
    // Layout T: a 24-bit word 112233, quantity 0102, frequency 03, HV 05, then three four-digit
    // groups. From 186 the rows read the set point and direct energy as the words 0A0B and 0C0D.
    // Below 186 they read them as the bytes 0A and 0B.
    const std::string t =
        "T"
        "112233"
        "0102"
        "03"
        "05"
        "0A0B"
        "0C0D"
        "0E0F";
    // U: word 1234, pressure/voltage 41, step/second temperature 08, temperature 42, then
    // energy byte 43 / word 4344, burst, pulse counter
    const std::string ubyte =
        "U1234"
        "41"
        "08"
        "42"
        "43"
        "0506"
        "0708090A";
    // Same as ubyte except the energy is the word 4344 instead of the byte 43. The rows pair each
    // with the firmware side where that width is expected.
    const std::string uword =
        "U1234"
        "41"
        "08"
        "42"
        "4344"
        "0506"
        "0708090A";
    // Each capability edge appears on both sides with the same payload: version 185/186 for energy
    // width, release 2.9999/3.0 for the T set point, 1.9999/2.0 for wantV, and 2.5899/2.59 for
    // wantClock.
    const StatusRow rows[] = {
        {"G", 178, 0, "G11223344" + g13,
         "A=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 set=b7 burst=809 pulse=A0B0C"},
        {"I", 178, 0,
         "I11223344"
         "06"
         "0809"
         "0A0B0C",
         "A=11223344 en=b6 burst=809 pulse=A0B0C"},
        {"M", 179, 0,
         "M11223344"
         "06"
         "0809"
         "0A0B0C",
         "B=11223344 en=b6 burst=809 pulse=A0B0C"},
        {"K without the direct energy below 181", 180, 0, "K11223344" + g13 + "33",
         "B=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 set=b7 nodir burst=809 pulse=A0B0C"},
        {"K with the direct energy from 181", 181, 0, "K11223344" + g13 + "33",
         "B=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 set=b7 dir=b33 burst=809 "
         "pulse=A0B0C"},
        {"T energy bytes below 186", 185, 0, t, "C=112233 qua=102 fre=3 hv=5 set=bA dir=bB wantU"},
        {"T energy words from 186", 186, 0, t,
         "C=112233 qua=102 fre=3 hv=5 set=wA0B dir=wC0D wantU"},
        {"T with the set point below 3.0", 190, 2.9999, t,
         "C=112233 qua=102 fre=3 hv=5 set=wA0B dir=wC0D wantU"},
        {"T without the set point from 3.0", 190, 3.0, t,
         "C=112233 qua=102 fre=3 hv=5 dir=wC0D wantU"},
        {"U energy byte below 186", 185, 0, ubyte,
         "D=1234 pre=41 step=5 novolt temp=42 en=b43 burst=506 pulse=708090A noatt"},
        {"U energy word from 186", 186, 0, uword,
         "D=1234 pre=41 step=5 novolt temp=42 en=w4344 burst=506 pulse=708090A noatt"},
        {"U pressure below 189", 188, 0, uword,
         "D=1234 pre=41 step=5 novolt temp=42 en=w4344 burst=506 pulse=708090A noatt"},
        {"U voltage and second temperature from 189, attenuator below 2.0", 189, 1.9999, uword,
         "D=1234 volt=41 t2=8 temp=42 en=w4344 burst=506 pulse=708090A noatt"},
        {"U asks for the attenuator from 2.0", 190, 2.0, uword,
         "D=1234 volt=41 t2=8 temp=42 en=w4344 burst=506 pulse=708090A wantV"},
        {"V below 2.59", 190, 2.5899,
         "V81"
         "0102"
         "0304"
         "65",
         "att=81 attset=102 attact=304 ratio=65"},
        {"V asks for the clock from 2.59", 190, 2.59,
         "V81"
         "0102"
         "0304"
         "65",
         "att=81 attset=102 attact=304 ratio=65 wantClock"},
        {"P", 186, 0, "P12345678", "crc=1234 ref=5678"},
        {"S 24-bit below 189", 188, 0, "S010203040042", "sn=10203"},
        {"S 32-bit and the monitor's from 189", 189, 2.59, "S010203040042", "sn=1020304 pem=42"},
        {"oldest, no sub-type", 170, 0,
         "11223344"
         "0102"
         "03"
         "04"
         "10"
         "05"
         "06" +
             std::string(26, '0') + "07",
         "A=11223344 qua=102 fre=3 pre=4 step=4 hv=5 en=b6 set=b7"},
    };
    // SCOPED_TRACE puts the row's name on any failure inside this iteration.
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Every status reply uses data type U. datareply adds "<@0U" in front, then the byte-sum
        // checksum and CR, so the decoder is given the whole framed line.
        const std::string line = datareply('U', row.payload);
        // The same payload decodes differently only through the capabilities built from this row's
        // version and release.
        const TStatusFields f = DecodeStatus(line, LaserCaps(row.version, row.release));
        EXPECT_EQ(show(f), row.fields);
        // kind is the payload's first character, including the digit '1' of the oldest layout,
        // which has no sub-type letter.
        EXPECT_EQ(f.kind, row.payload[0]);
    }
}

// Each bit of each status word arrives alone at its place in the word.
TEST(StatusDecoder, EachBitOfEachStatusWord) {
    // Per status word: its width in bits, a builder that pads the reply with zeros so only the
    // word varies, and an accessor for the decoded word. A zero pressure-step byte is code 0,
    // which is valid, so the padding never trips the step check.
    const struct {
        const char* name;
        int bits;
        std::string (*reply)(std::uint32_t);
        std::optional<std::uint32_t> (*get)(const TStatusFields&);
    } words[] = {
        {"A (G)", 32, [](std::uint32_t w) { return "G" + hex8(w) + std::string(28, '0'); },
         [](const TStatusFields& f) { return f.formatA; }},
        {"B (K)", 32, [](std::uint32_t w) { return "K" + hex8(w) + std::string(30, '0'); },
         [](const TStatusFields& f) { return f.formatB; }},
        {"C (T)", 24,
         [](std::uint32_t w) { return "T" + hex2(w >> 16) + hex4(w) + std::string(16, '0'); },
         [](const TStatusFields& f) { return f.formatC; }},
        {"D (U)", 16, [](std::uint32_t w) { return "U" + hex4(w) + std::string(22, '0'); },
         [](const TStatusFields& f) {
             // formatD is a narrower optional, so it is rewrapped as optional<uint32_t> to compare
             // with v.
             return f.formatD ? std::optional<std::uint32_t>(*f.formatD) : std::nullopt;
         }},
    };
    // One set of capabilities serves all four layouts, since only the status word is under test
    // here.
    const TLasCaps caps = LaserCaps(190, 2.59);
    for (const auto& w : words) {
        for (int bit = 0; bit < w.bits; ++bit) {
            // Exactly one bit is set, from bit 0 up to the word's top bit. A shifted or swapped
            // digit pair would then show as the wrong value.
            const std::uint32_t v = 1u << bit;
            const TStatusFields f = DecodeStatus(datareply('U', w.reply(v)), caps);
            // ASSERT stops the test at the first bit that fails to parse, before the value is
            // compared.
            ASSERT_FALSE(f.err) << w.name << " bit " << bit;
            EXPECT_EQ(w.get(f), v) << w.name << " bit " << bit;
        }
    }
}

// The pressure-step byte: its code (the byte shifted right by 3) is 0 or a single bit up to
// 16; any other code makes the reply faulty from there on.
TEST(StatusDecoder, PressureStepCodes) {
    // Worked codes: 0x08 >> 3 = 1 gives step 5, 0x10 >> 3 = 2 gives 4, 0x20 >> 3 = 4 gives 3, 0x40
    // >> 3 = 8 gives 2, and 0x80 >> 3 = 16 gives 1. The low three bits do not matter (0x0F still
    // gives 5). A code like 0x18 >> 3 = 3 is not a single bit and is faulty.
    const struct {
        unsigned byte;
        int step;  // -1: faulty
    } rows[] = {
        {0x00, 0}, {0x07, 0}, {0x08, 5},  {0x0F, 5},  {0x10, 4},  {0x17, 4},  {0x18, -1},
        {0x20, 3}, {0x27, 3}, {0x28, -1}, {0x38, -1}, {0x40, 2},  {0x47, 2},  {0x48, -1},
        {0x80, 1}, {0x87, 1}, {0x88, -1}, {0xC0, -1}, {0xF8, -1}, {0xFF, -1},
    };
    // Version 178 decodes the G layout, as in the edge table above, where step byte 08 gave step
    // 5.
    const TLasCaps caps = LaserCaps(178, 0);
    for (const auto& row : rows) {
        // A G payload with the byte under test placed after the pressure 04 and before the HV 05.
        const std::string payload =
            "G11223344"
            "0102"
            "03"
            "04" +
            hex2(row.byte) +
            "05"
            "06"
            "07"
            "0809"
            "0A0B0C";
        const TStatusFields f = DecodeStatus(datareply('U', payload), caps);
        SCOPED_TRACE(hex2(row.byte));
        // A faulty code sets err and drops the step and everything after it, while the pressure
        // read before it stays.
        if (row.step < 0) {
            EXPECT_TRUE(f.err);
            EXPECT_FALSE(f.pressureStep);
            EXPECT_TRUE(f.pressure) << "the field before it is kept";
            EXPECT_FALSE(f.highVoltage) << "nothing after it";
        } else {
            EXPECT_FALSE(f.err);
            EXPECT_EQ(f.pressureStep, row.step);
        }
    }
}

// A bad field keeps every field before it and none after it; a reply cut short too.
TEST(StatusDecoder, BadFieldAtEachPlaceOfLayoutG) {
    // Positions in the framed line: "<@0U" takes 0–3 and 'G' is at 4. Then come the word (5–12),
    // quantity (13–16), frequency (17–18), pressure (19–20), step (21–22), HV (23–24), energy
    // (25–26), set point (27–28), burst (29–32) and pulse counter (33–38).
    const std::string good =
        "G11223344"
        "0102"
        "03"
        "04"
        "08"
        "05"
        "06"
        "07"
        "0809"
        "0A0B0C";
    // Rows 5 and 12 hit the first and last digit of the status word, so nothing is kept. Row 38
    // hits the pulse counter's last digit, so the burst count is the last field kept.
    const struct {
        std::size_t at;  // offset in the line of the character made bad
        const char* fields;
    } rows[] = {
        {5, "err"},
        {12, "err"},
        {13, "A=11223344 err"},
        {17, "A=11223344 qua=102 err"},
        {19, "A=11223344 qua=102 fre=3 err"},
        {21, "A=11223344 qua=102 fre=3 pre=4 err"},
        {23, "A=11223344 qua=102 fre=3 pre=4 step=5 err"},
        {25, "A=11223344 qua=102 fre=3 pre=4 step=5 hv=5 err"},
        {27, "A=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 err"},
        {29, "A=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 set=b7 err"},
        {33, "A=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 set=b7 burst=809 err"},
        {38, "A=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 set=b7 burst=809 err"},
    };
    // Version 178, the same G layout as in the pressure-step test.
    const TLasCaps caps = LaserCaps(178, 0);
    for (const auto& row : rows) {
        std::string line = datareply('U', good);
        // The checksum is not recomputed after the change. Each row still expects every field
        // before the bad character.
        line[row.at] = 'x';  // no upper-case hex digit
        EXPECT_EQ(show(DecodeStatus(line, caps)), row.fields) << "bad at " << row.at;
        // lower-case digits are no digits of the protocol either
        line[row.at] = 'a';
        // Same expectation as with 'x': a lower-case digit ends the reply at the same field.
        EXPECT_EQ(show(DecodeStatus(line, caps)), row.fields) << "lower case at " << row.at;
    }
    // cut short before the pulse counter's last digit: everything before it
    const std::string cut = "<@0U" + good.substr(0, good.size() - 1) + "\r";
    // This line is built by hand with no checksum at all. The pulse counter has only five of its
    // six digits, so it is lost and the burst count is the last field kept.
    EXPECT_EQ(show(DecodeStatus(cut, caps)),
              "A=11223344 qua=102 fre=3 pre=4 step=5 hv=5 en=b6 set=b7 burst=809 err");
}

// Decoding a status reply leaves a laser's shared second status record as it was: only the
// shell publishes it, from the laser's state.
TEST(StatusDecoder, TheSharedRecordIsNotWrittenByTheLaser) {
    // A non-zero fill pattern, so any byte the laser writes would show up in the memcmp below.
    TLaserStatus2 shared;
    std::memset(&shared, 0xA5, sizeof shared);
    TLaserStatus2 before;
    std::memcpy(&before, &shared, sizeof shared);
    TLas l;
    // Only the first slot gets a record; the other six are null.
    l.SetSharedAreas({&shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    // Version 190 with release V-2.5900 gives word energies and the T set point, plus the U
    // voltage, wantV and wantClock, as in the edge table.
    startup(l, 190, "V-2.5900");
    // Each of the three replies must make EvaluateReply return false.
    ASSERT_FALSE(feed(l, datareply('U',
                                   "T1D11E3"
                                   "0102"
                                   "03"
                                   "05"
                                   "0A0B"
                                   "0C0D"
                                   "0E0F")));
    ASSERT_FALSE(feed(l, datareply('U',
                                   "UFFFF"
                                   "41"
                                   "08"
                                   "42"
                                   "4344"
                                   "0506"
                                   "0708090A")));
    ASSERT_FALSE(feed(l, datareply('U',
                                   "V81"
                                   "0102"
                                   "0304"
                                   "65")));
    // Byte-for-byte equal: none of the T, U or V replies touched the record given to
    // SetSharedAreas.
    EXPECT_EQ(std::memcmp(&shared, &before, sizeof shared), 0);
    // what the shell publishes instead
    const TLaserStatus2 st = Status2Of(l.State());
    // Unary plus promotes each member, so a failure prints a number rather than a character.
    EXPECT_EQ(+st.ul_PulseCounter, 0x708090A);
    EXPECT_EQ(+st.ui_AttenuatorSetPos, 0x102);
    EXPECT_EQ(+st.uc_AttenuatorStatus, 0x81);
}

// The version reply: the byte counted from 128 on, and the optional extension with its check
// (the byte sum of its four characters).
TEST(VersionDecoder, ByteAndExtension) {
    // data is the version byte: 0 reads as 128, 127 as 255, 128 as 0, and 129 and above as
    // themselves. Without an extension procMode is 0xFF. With one, its last two digits give
    // procMode, e.g. "00FE" gives 0xFE. A wrong sum, a non-hex digit or a missing check gives err
    // with procMode 0.
    const struct {
        unsigned data;
        std::string ext;  // characters between the check and the CR
        unsigned version, procMode;
        bool err;
    } rows[] = {
        {0, "", 128, 0xFF, false},
        {127, "", 255, 0xFF, false},
        {128, "", 0, 0xFF, false},
        {129, "", 129, 0xFF, false},
        {190, "", 190, 0xFF, false},
        {255, "", 255, 0xFF, false},
        {190, "00FE" + hex2('0' + '0' + 'F' + 'E'), 190, 0xFE, false},
        {190, "1203" + hex2('1' + '2' + '0' + '3'), 190, 0x03, false},
        {190, "1203" + hex2('1' + '2' + '0' + '3' + 1), 190, 0, true},
        {190, "12x3" + hex2('1' + '2' + 'x' + '3'), 190, 0, true},
        {190, "1203", 190, 0, true},
    };
    for (const auto& row : rows) {
        // The frame is ACK, selector 7E, data, then the check 6 + 0x7E + data. The extension goes
        // in after that check, just before the CR.
        std::string line = shortreply(0x7E, row.data);
        line.insert(line.size() - 1, row.ext);
        // The decoder gets the version byte separately as well as the line holding it.
        const TVersionFields f = DecodeVersion(line, static_cast<std::uint8_t>(row.data));
        SCOPED_TRACE(std::to_string(row.data) + " " + row.ext);
        EXPECT_EQ(f.version, row.version);
        EXPECT_EQ(f.procMode, row.procMode);
        EXPECT_EQ(f.err, row.err);
    }
}

// Same scheme as the status show(), with the release and type texts printed as they are.
std::string show(const TReleaseFields& f) {
    std::string s;
    put(s, "ver", f.version);
    put(s, "opt", f.options);
    put(s, "t1", f.type1);
    put(s, "t2", f.type2);
    if (f.release) s += " rel=" + std::string(*f.release);
    if (f.typeText) s += " type=" + std::string(*f.typeText);
    put(s, "corr", f.corrFactor);
    put(s, "fill", f.fillCycles);
    put(s, "svc", f.serviceIdx);
    put(s, "gas", f.gasTypeIdx);
    put(s, "err", f.err);
    return s.empty() ? s : s.substr(1);
}

// The release reply in the layout of the version byte it carries, at each edge.
TEST(ReleaseDecoder, LayoutOfEachVersion) {
    // The first two digits are the version byte and pick the layout. B1 reads no types or text
    // even when present. B2 and B9 add type1, type2 and the type text. BA and BC read types,
    // correction, fill, service and gas, with gas 0 when absent. BD carries a two-digit length
    // before its text: 1F is taken, 20 is faulty.
    const struct {
        std::string payload;
        const char* fields;
    } rows[] = {
        {"B14E"
         "R-1.2300",
         "ver=B1 opt=4E rel=R-1.2300"},
        {"B14E"
         "R-1.2300"
         "0803"
         "TYPETEXT",
         "ver=B1 opt=4E rel=R-1.2300"},
        {"B24E"
         "R-1.2300"
         "0803"
         "TYPETEXT",
         "ver=B2 opt=4E t1=8 t2=3 rel=R-1.2300 type=TYPETEXT"},
        {"B94E"
         "R-1.2300"
         "0803"
         "TYPETEXT",
         "ver=B9 opt=4E t1=8 t2=3 rel=R-1.2300 type=TYPETEXT"},
        {"BA4E"
         "0803"
         "1234"
         "5678"
         "09"
         "02",
         "ver=BA opt=4E t1=8 t2=3 corr=1234 fill=5678 svc=9 gas=2"},
        {"BA4E"
         "0803"
         "1234"
         "5678"
         "09",
         "ver=BA opt=4E t1=8 t2=3 corr=1234 fill=5678 svc=9 gas=0"},
        {"BC4E"
         "0803"
         "1234"
         "5678"
         "09"
         "02",
         "ver=BC opt=4E t1=8 t2=3 corr=1234 fill=5678 svc=9 gas=2"},
        {"BD4E"
         "0803"
         "V-2.5900"
         "04TYPE",
         "ver=BD opt=4E t1=8 t2=3 rel=V-2.5900 type=TYPE"},
        {"BD4E"
         "0803"
         "V-2.5900"
         "1FABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
         "ver=BD opt=4E t1=8 t2=3 rel=V-2.5900 type=ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {"BD4E"
         "0803"
         "V-2.5900"
         "20ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
         "ver=BD opt=4E t1=8 t2=3 rel=V-2.5900 err"},
        {"BD4E"
         "0803"
         "V-2.5",
         "ver=BD opt=4E t1=8 t2=3 err"},
        {"BDxE", "ver=BD err"},
        {"xD4E", "err"},
    };
    // The payload is printed on failure because the rows have no names.
    for (const auto& row : rows) {
        EXPECT_EQ(show(DecodeRelease(datareply('V', row.payload))), row.fields) << row.payload;
    }
}

TEST(ReleaseDecoder, ReleaseTextWarmUpMonitorAndClock) {
    {
        // the texts are views of the line: it outlives them
        const std::string line = datareply('T', "V-2.5900TYPETEXTArF ");
        // The release and type texts are eight characters each; the gas text is the four after
        // them.
        const TRelTextFields f = DecodeRelText(line);
        EXPECT_FALSE(f.err);
        EXPECT_EQ(f.release, "V-2.5900");
        EXPECT_EQ(f.typeText, "TYPETEXT");
        EXPECT_EQ(f.gas, "ArF ");
        // Only one gas character follows, so the decoder reports err and keeps the type text but
        // no gas text.
        const std::string cutline = datareply('T', "V-2.5900TYPETEXTA");
        const TRelTextFields cut = DecodeRelText(cutline);
        EXPECT_TRUE(cut.err);
        EXPECT_EQ(cut.typeText, "TYPETEXT");
        EXPECT_FALSE(cut.gas);
    }
    // warm-up time: the period from 179 on when the reply carries it, else 120
    const struct {
        unsigned version;
        const char* payload;
        int remain, period;  // -1: faulty
    } times[] = {
        {178, "1E3C", 0x1E, 120}, {179, "1E3C", 0x1E, 0x3C}, {179, "1E", 0x1E, 120},
        {179, "xE3C", -1, -1},    {179, "1Ex3", -1, -1},
    };
    for (const auto& row : times) {
        // Unlike the status decoder, a bad digit in either field leaves no result at all. At 178
        // the period stays 120 even though the reply carries 3C.
        const auto f = DecodeTime(datareply('Z', row.payload), LaserCaps(row.version, 0));
        SCOPED_TRACE(std::to_string(row.version) + " " + row.payload);
        if (row.remain < 0) {
            EXPECT_FALSE(f);
        } else {
            ASSERT_TRUE(f);
            EXPECT_EQ(f->remain, row.remain);
            EXPECT_EQ(f->period, row.period);
        }
    }
    // energy-monitor data: held, sent, then the sent readings; a bad one ends them
    {
        // held 05 and sent 02, then two four-digit readings, so count is 2.
        const TPemFields f = DecodePemData(datareply('P',
                                                     "0502"
                                                     "1000"
                                                     "2000"));
        EXPECT_FALSE(f.err);
        EXPECT_EQ(f.held, 5);
        EXPECT_EQ(f.sent, 2);
        ASSERT_EQ(f.count, 2u);
        EXPECT_EQ(f.raw[0], 0x1000);
        EXPECT_EQ(f.raw[1], 0x2000);
        // sent says 3, but the second reading has a bad digit, so only the first counts, and the
        // third after it is not read.
        const TPemFields bad = DecodePemData(datareply('P',
                                                       "0503"
                                                       "1000"
                                                       "2x00"
                                                       "3000"));
        EXPECT_TRUE(bad.err);
        EXPECT_EQ(bad.count, 1u);
        // A bad first digit leaves neither held nor sent.
        const TPemFields none = DecodePemData(datareply('P', "x503"));
        EXPECT_TRUE(none.err);
        EXPECT_FALSE(none.held);
        EXPECT_FALSE(none.sent);
    }
    // clock: flags, date word, hour, minute, second, event count
    {
        // The reply's type letter is 'c' and the payload starts with 'C'. The fields follow as
        // two-, four-, two-, two-, two- and four-digit hex.
        const TClockFields f = DecodeClock(datareply('c',
                                                     "C03"
                                                     "6A5C"
                                                     "0C"
                                                     "22"
                                                     "3A"
                                                     "0100"));
        EXPECT_FALSE(f.err);
        EXPECT_EQ(f.flags, 3);
        EXPECT_EQ(f.date, 0x6A5C);
        EXPECT_EQ(f.hour, 0x0C);
        EXPECT_EQ(f.minute, 0x22);
        EXPECT_EQ(f.second, 0x3A);
        EXPECT_EQ(f.events, 0x100);
        // The bad minute keeps the hour before it and drops the minute, the second and the event
        // count after it.
        const TClockFields bad = DecodeClock(datareply('c',
                                                       "C03"
                                                       "6A5C"
                                                       "0C"
                                                       "2x"
                                                       "3A"
                                                       "0100"));
        EXPECT_TRUE(bad.err);
        EXPECT_EQ(bad.hour, 0x0C);
        EXPECT_FALSE(bad.minute);
        EXPECT_FALSE(bad.events);
    }
}

// The EEPROM replies: what each calls for, the range at its count's limits, a block format
// byte other than 1 and 2; the image handed in stays as it was (the decoder reads a copy).
TEST(EEDecoder, EachReplyKindAndWhatItCallsFor) {
    // A non-zero fill, so both writes to the handed-in image and bytes a range leaves untouched
    // are visible.
    tZRL_EE_Daten1 before;
    std::memset(&before, 0x5A, sizeof before);
    // The two capability sets differ only in release, 2.59 against 2.58. Parts M and N then expect
    // different lengths: 72 against 64 digits after "M00", and 56 against 32 zeros before the last
    // word of N.
    const TLasCaps logger = LaserCaps(190, 2.59), nologger = LaserCaps(190, 2.58);
    // event is -1 where the result holds none. calls lists which follow-up flags the reply set.
    const struct {
        const char* name;
        std::string payload;
        const TLasCaps* caps;
        bool err;
        int event;  // -1: none
        const char* calls;
    } rows[] = {
        {"word", "R421234", &logger, false, 0x42, ""},
        {"word with a bad digit", "R4212x4", &logger, true, -1, ""},
        {"range of 0", "r012300", &logger, false, 128, ""},
        {"range of 2",
         "r01230"
         "2ABCD",
         &logger, false, 128, ""},
        {"range with a bad byte", "r012302ABx0", &logger, true, -1, ""},
        {"block format 0", "B00", &logger, true, -1, ""},
        {"block format 3", "B03", &logger, true, -1, ""},
        {"part L", "L00" + std::string(46, '0') + "04TYPE", &logger, false, -1, "block2"},
        {"part L faulty", "L00" + std::string(45, '0') + "x04TYPE", &logger, true, -1, ""},
        {"part M with the logger", "M00" + std::string(72, '0'), &logger, false, -1, "block3"},
        {"part M without it", "M00" + std::string(64, '0'), &nologger, false, -1, "block3"},
        {"part M a word short", "M00" + std::string(68, '0'), &logger, true, -1, ""},
        {"part N with the logger", "N00" + std::string(56, '0') + "40000000", &logger, false, 2,
         "clock"},
        {"part N without it", "N00" + std::string(32, '0') + "40000000", &nologger, false, 2,
         "noclock"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy per row, so the memcmp below tests only this row's call.
        tZRL_EE_Daten1 image = before;
        // The release is passed as a number separately from the capabilities, and the image goes
        // in by reference.
        const TEEFields f = DecodeEE(datareply('a', row.payload), *row.caps, 2.59, image);
        EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0) << "the image handed in";
        EXPECT_EQ(f.kind, row.payload[0]);
        EXPECT_EQ(f.err, row.err);
        EXPECT_EQ(f.event ? *f.event : -1, row.event);
        // The flags are joined in a fixed order, so each row expects one word or nothing.
        std::string calls;
        if (f.wantBlock2) calls += "block2";
        if (f.wantBlock3) calls += "block3";
        if (f.wantClock) calls += "clock";
        if (f.noClock) calls += "noclock";
        EXPECT_EQ(calls, row.calls);
    }
    // what the word and the range read
    const TEEFields word = DecodeEE(datareply('a', "R421234"), logger, 2.59, before);
    EXPECT_EQ(word.eventValue, 0x1234);
    EXPECT_EQ(std::memcmp(&word.image, &before, sizeof before), 0) << "a word is no image";
    // r 0123 02 ABCD gives address 0x0123, count 2 and two data bytes. The select value is
    // expected to be 0x8000.
    const TEEFields range = DecodeEE(datareply('a',
                                               "r0123"
                                               "02ABCD"),
                                     logger, 2.59, before);
    EXPECT_EQ(+range.image.address, 0x0123);
    EXPECT_EQ(+range.image.count, 2);
    EXPECT_EQ(+range.image.select, 0x8000);
    EXPECT_EQ(+range.image.buffer[0], 0xAB);
    EXPECT_EQ(+range.image.buffer[1], 0xCD);
    EXPECT_EQ(+range.image.buffer[2], 0x5A) << "nothing behind the range";
    // The second data byte has a bad digit, so only AB lands in the buffer.
    const TEEFields cut = DecodeEE(datareply('a', "r012302ABx0"), logger, 2.59, before);
    EXPECT_TRUE(cut.err);
    EXPECT_EQ(+cut.image.buffer[0], 0xAB) << "the byte before the bad one";
    EXPECT_EQ(+cut.image.buffer[1], 0x5A) << "nothing from the bad one on";
    // M: the monitor's serial number, the sixth word
    const TEEFields m =
        DecodeEE(datareply('a', "M00" + std::string(20, '0') + "0042" + std::string(48, '0')),
                 logger, 2.59, before);
    // Five zero words come before 0042, so the sixth word is read as the monitor's serial number.
    EXPECT_EQ(m.pemSerialNumber, 0x42);
}

// A logger record: its number, then 16 bytes; a bad byte keeps the ones before it.
TEST(LoggerRecordDecoder, NumberAndBytes) {
    // Sixteen bytes A0 to AF, written as 32 hex digits.
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes += hex2(0xA0 + i);
    // The payload is 'D', a four-digit record number, then the sixteen bytes. count is how many
    // bytes were read before the end or a bad digit.
    const struct {
        const char* name;
        std::string payload;
        bool err;
        int index;  // -1: none
        std::size_t count;
    } rows[] = {
        {"whole", "D0102" + bytes, false, 0x102, 16},
        {"last number", "DFFFF" + bytes, false, 0xFFFF, 16},
        {"third byte bad", "D0102" + bytes.substr(0, 4) + "x0" + bytes.substr(6), true, 0x102, 2},
        {"last byte bad", "D0102" + bytes.substr(0, 30) + "Ax", true, 0x102, 15},
        {"number bad", "D01x2" + bytes, true, -1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The type letter 'c' is the same one the clock reply uses; the payload's 'D' marks a
        // logger record.
        const TLoggerRecordFields f = DecodeLoggerRecord(datareply('c', row.payload));
        EXPECT_EQ(f.err, row.err);
        // index is an optional, and -1 stands for its absence.
        EXPECT_EQ(f.index ? int{*f.index} : -1, row.index);
        EXPECT_EQ(f.count, row.count);
        // Bytes up to count must match the input. Every byte from count on must be zero, e.g.
        // bytes 2 to 15 when the third byte is bad.
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(f.bytes[i], i < f.count ? 0xA0 + i : 0) << i;
    }
}

}  // namespace
