// The emulated laser controller in-process: replies of each firmware profile, setting
// frames and their error replies, firing, warm-up, faults, boot mode, EEPROM and logger.
#include "FrameHelpers.h"
#include "LaserModel.h"

#include <gtest/gtest.h>

#include <memory>

namespace lasersim {
namespace {

using test::errorReply;
using test::field;
using test::laser;
using test::validData;
using test::validShort;

// Micros counts microseconds. The tests pass advance() a time since the model's start, not a step:
// at 10 Hz, advancing to 2 s and then to 3 s is expected to add just 10 pulses.
constexpr Micros kSec = 1'000'000;
// Seconds handed to the model as its wall clock at start. The clock reply checked in the EEPROM
// test is this value plus the advanced time.
constexpr int64_t kEpoch = 1797249600;  // 2026-12-14 12:00:00 UTC

// Fixture for one emulated controller. Seed 7 fixes the noise. The profile lookup is dereferenced
// unchecked, so the name must be one that findLaserProfile knows.
struct Laser {
    explicit Laser(const char* profile, Micros warmUp = 0)
        : model(*findLaserProfile(profile), 7, warmUp, kEpoch) {}
    // Wraps the body in a '!' frame with a correct checksum.
    std::string ask(std::string_view body) { return raw(laser(body)); }
    // Passes the bytes through unchanged, so tests can send bad checksums, short frames or STX
    // memory reads. The reply line is copied out because the shared Reply is overwritten by the
    // next request.
    std::string raw(std::string_view frame) {
        model.handle(frame, reply);
        return std::string(reply.line.view());
    }
    LaserModel model;
    Reply reply;
};

// Each profile: version byte, the status sub-types it answers (with reply length
// including CR), the ones it refuses, and its release request with the reply length.
struct ProfileRow {
    const char* profile;
    const char* versionByte;
    const char* extension;  // bytes between check and CR, "" when none
    // Pairs a status request body with the full reply length, CR included.
    std::vector<std::pair<std::string, std::size_t>> status;
    // Bodies this firmware must answer with error kind '2'.
    std::vector<std::string> refused;
    // The release request this firmware answers, and its reply length with CR in releaseLen.
    const char* release;
    std::size_t releaseLen;
};

// The version byte is the profile number in hex, e.g. 0xBE is 190. Only profile 190 appends its
// extension after the check digits of the short reply.
const ProfileRow kProfiles[] = {
    {"178",
     "B2",
     "",
     {{"UG", 42}, {"UI", 28}, {"U", 57}},
     {"UK", "UM", "UT", "US", "UP", "V2"},
     "V",
     31},
    {"183",
     "B7",
     "",
     {{"UK", 44}, {"UM", 28}, {"US", 14}, {"U", 57}},
     {"UG", "UI", "UT", "UU", "UP", "V3"},
     "V",
     31},
    {"186",
     "BA",
     "",
     {{"UT", 30}, {"UU", 34}, {"US", 14}, {"UP", 16}},
     {"UK", "UG", "UV", "V", "P", "cC0000"},
     "V2",
     25},
    {"188",
     "BC",
     "",
     {{"UT", 30}, {"UU", 34}, {"UV", 20}, {"US", 14}},
     {"UP", "UK", "V3", "aL0000", "cC0000"},
     "V2",
     27},
    {"190",
     "BE",
     "01FEEC",
     {{"UT", 30}, {"UU", 34}, {"UV", 20}, {"US", 20}},
     {"UP", "UG", "V", "V2"},
     "V3",
     45},
};

// For each profile, checks the version memory read, every listed status sub-type and refused body,
// and the release reply.
TEST(LaserProfiles, VersionStatusAndReleaseRepliesFollowTheFirmware) {
    for (const ProfileRow& row : kProfiles) {
        SCOPED_TRACE(row.profile);
        Laser l(row.profile);
        // The literal is split after "\x02" because a hex escape swallows the following hex
        // digits, which would turn "\x027E80" into one oversized escape.
        const std::string ver = l.raw(
            "\x02"
            "7E80");
        ASSERT_TRUE(validShort(ver)) << ver;
        // Characters 1–4 are the selector "7E" and the data byte, so for 178 this compares with
        // "7EB2".
        EXPECT_EQ(ver.substr(1, 4), std::string("7E") + row.versionByte);
        // Everything after the two check digits and before the CR; empty for all profiles but 190.
        EXPECT_EQ(ver.substr(7, ver.size() - 8), row.extension);

        for (const auto& [body, len] : row.status) {
            const std::string r = l.ask(body);
            EXPECT_TRUE(validData(r)) << body << ": " << r;
            EXPECT_EQ(r.size(), len) << body << ": " << r;
            // A data reply starts '<', '@' and the address character, so the request body is
            // echoed from offset 3.
            EXPECT_EQ(r.substr(3, body.size()), body);
        }
        for (const std::string& body : row.refused) EXPECT_EQ(l.ask(body), errorReply('2')) << body;

        const std::string rel = l.ask(row.release);
        EXPECT_TRUE(validData(rel)) << rel;
        EXPECT_EQ(rel.size(), row.releaseLen) << rel;
        // Every release layout carries the version byte at characters 4–5, which ties the reply to
        // the profile.
        EXPECT_EQ(rel.substr(4, 2), row.versionByte);
    }
}

// Checks fixed text and numeric fields at known offsets in the release, T and US replies of three
// firmware generations.
TEST(LaserProfiles, ReleaseLayoutsCarryTheirTexts) {
    Laser old("183");
    const std::string v = old.ask("V");
    EXPECT_EQ(v.substr(8, 8), "R1.83-01");  // release text at 8, type text at 20
    EXPECT_EQ(v.substr(20, 8), "KX-183  ");

    Laser mid("188");
    const std::string v2 = mid.ask("V2");
    EXPECT_EQ(field(v2, 12, 4), 6554);  // correction word for factor 1.0
    EXPECT_EQ(field(v2, 22, 2), 2);     // gas type index
    const std::string t = mid.ask("T");
    ASSERT_TRUE(validData(t));
    EXPECT_EQ(t.substr(4, 8), "V-2.5600");
    EXPECT_EQ(t.substr(20, 4), "ArF ");

    Laser cur("190");
    const std::string v3 = cur.ask("V3");
    EXPECT_EQ(v3.substr(12, 8), "V-3.1000");
    // Two hex digits giving the text length; the type text follows it directly at 22.
    const long len = field(v3, 20, 2);
    EXPECT_EQ(v3.substr(22, static_cast<std::size_t>(len)), "KESTRAN 190 DYE PUMP");
    const std::string s = cur.ask("US");
    // The same long word is the first field of the EEPROM block's N part in the EEPROM test.
    EXPECT_EQ(field(s, 5, 8), 0x00BEEF01);
    EXPECT_EQ(field(s, 13, 4), 0x1234);
}

// Rows pair a profile and a frame with the exact reply. From the rows, kind '1' means a bad or
// non-hex check, '2' a malformed or unknown request, '3' a value out of range, '4' a feature or
// state that forbids the command. Values are upper-case hex, so "n65" asks for 101.
TEST(LaserFrames, EverySettingIsCheckedAndAnswered) {
    struct Row {
        const char* profile;
        std::string frame;
        std::string reply;  // exact reply, or "ACK" for the acknowledgement of the command
    };
    const Row rows[] = {
        {"190", laser("g"), "ACK"},
        {"190", "#!@UT2E", errorReply('1')},       // wrong checksum
        {"190", "#!@UTXX", errorReply('1')},       // checksum not hex
        {"190", "#!@", errorReply('2')},           // too short
        {"190", laser(""), errorReply('2')},       // no command
        {"190", laser("m0a"), errorReply('2')},    // lower-case hex
        {"190", laser("m0A1"), errorReply('2')},   // field too long
        {"190", laser("m00"), errorReply('3')},    // repetition rate 0
        {"190", laser("n65"), errorReply('3')},    // high voltage above 100
        {"190", laser("l0000"), errorReply('3')},  // quantity 0
        {"190", laser("O4C9"), errorReply('3')},   // attenuator ratio above 200
        {"190", laser("k27"), errorReply('3')},    // gas mode 7
        {"183", laser("k26"), errorReply('3')},    // gas mode 6 needs 186
        {"186", laser("k26"), "ACK"},
        {"190", laser("Y2"), errorReply('2')},  // no flag character
        {"190", laser("w0F00"), "ACK"},
        {"183", laser("w0F00"), errorReply('2')},  // word energy set point needs 186
        {"183", laser("p4B"), "ACK"},
        {"183", laser("z1"), errorReply('4')},      // no shutter in this firmware
        {"186", laser("O30100"), errorReply('4')},  // no attenuator before 188
        {"190", laser("O30100"), "ACK"},
        {"190", laser("^1"), errorReply('2')},  // 2.58 on wants the access code
        {"190", laser("^1ABCD"), "ACK"},
        {"188", laser("^1"), "ACK"},
        {"186", laser("^"), "ACK"},
        {"190", laser("y1"), "ACK"},
        {"190", laser("y2FFFF"), "ACK"},
        {"190", laser("y1234"), "ACK"},
        {"190", laser("t0186A0"), "ACK"},
        {"190", laser("bS123401"), "ACK"},
        {"190", laser("bG12340110"), errorReply('3')},  // gas index above 15
        {"190", laser("aW01020310FF"), "ACK"},
        {"190", laser("cQ12340102"), "ACK"},   // logger service transfer
        {"190", laser("#"), errorReply('2')},  // unknown command
        {"190",
         "\x02"
         "7E81",
         errorReply('1')},  // memory read with a wrong check
        {"190",
         "\x02"
         "7E8",
         errorReply('2')},
    };
    // A fresh controller per row keeps state set by one row, such as laser on or a fill running,
    // out of the next.
    for (const Row& row : rows) {
        Laser l(row.profile);
        const std::string r = l.raw(row.frame);
        if (row.reply == "ACK") {
            // The command letter follows "#!@". The acknowledgement carries selector "0D" and that
            // letter in hex, so "g" must give "0D67".
            const char c = row.frame[3];
            EXPECT_TRUE(validShort(r)) << row.frame;
            EXPECT_EQ(r.substr(1, 4), "0D" + test::hex2(static_cast<unsigned char>(c)))
                << row.frame;
        } else {
            EXPECT_EQ(r, row.reply) << row.profile << " " << row.frame;
        }
    }
}

// Walks one controller through off, repetition, burst, watch and stop, checking the counters at
// each absolute time.
TEST(LaserFiring, CounterAndBurstFollowTheSettings) {
    Laser l("190");
    l.ask("m0A");  // 10 Hz
    l.ask("h");    // repetition
    l.model.advance(2 * kSec);
    EXPECT_EQ(l.model.counter(), 0u) << "no pulses while the laser is off";
    l.ask("g");
    // From 2 s to 3 s at 10 Hz ("m0A" is 0x0A) gives the 10 pulses.
    l.model.advance(3 * kSec);
    EXPECT_EQ(l.model.counter(), 10u);
    std::string uu = l.ask("UU");
    // The UU reply carries the pulse counter as eight digits at offset 23.
    EXPECT_EQ(field(uu, 23, 8), 10);
    EXPECT_EQ(field(l.ask("UT"), 5, 2) >> 4, 1) << "repetition mode nibble";

    // Five pulses at 10 Hz take half a second, so by 5 s the burst has finished and the counter
    // reads 15.
    l.ask("l0005");  // burst of five
    l.ask("j");
    l.model.advance(5 * kSec);
    EXPECT_EQ(l.model.counter(), 15u);
    EXPECT_EQ(l.model.mode(), 0) << "the burst has ended";
    EXPECT_EQ(l.model.burstCounter(), 5u);

    l.ask("v");  // watch mode: bursts of five, a pause, again
    // Half a second after "v" one more burst of five brings the counter to 20. By 7 s the pause
    // has passed and a second burst brings it to 25.
    l.model.advance(5 * kSec + kSec / 2);
    EXPECT_EQ(l.model.counter(), 20u);
    l.model.advance(7 * kSec);
    EXPECT_EQ(l.model.counter(), 25u);
    EXPECT_EQ(l.model.mode(), 3);

    l.ask("t000000");
    l.ask("X");
    l.model.advance(9 * kSec);
    EXPECT_EQ(l.model.counter(), 0u);
    EXPECT_FALSE(l.model.lasOn());
    // Bit 0x08 of the UT status byte follows the laser-on state checked just above.
    EXPECT_EQ(field(l.ask("UT"), 5, 2) & 0x08, 0);
}

// Compares average pulse energy at zero and full high voltage, checks that a seed replays the same
// noise, and checks energy control.
TEST(LaserFiring, EnergyFollowsTheHighVoltageWithSeededNoise) {
    // Each call builds its own model at 100 Hz ("m64") and advances in 10 ms steps, so each step
    // adds one pulse and 100 energies are averaged.
    auto average = [](const char* hv, uint32_t seed) {
        LaserModel m(*findLaserProfile("190"), seed, 0, kEpoch);
        Reply r;
        for (const char* b : {"m64", "h", "g"}) m.handle(laser(b), r);
        m.handle(laser(std::string("n") + hv), r);
        double sum = 0;
        for (int i = 1; i <= 100; ++i) {
            m.advance(i * 10'000);
            sum += m.lastEnergy();
        }
        return sum / 100;
    };
    const double low = average("00", 1), high = average("64", 1);
    // The expectation puts zero high voltage at 0.7 × 0.7 of the full-voltage energy of 20, i.e.
    // 9.8, within 0.5.
    EXPECT_NEAR(low, 20.0 * 0.7 * 0.7, 0.5);
    EXPECT_NEAR(high, 20.0, 0.5);
    EXPECT_EQ(average("32", 5), average("32", 5)) << "same seed, same pulses";
    EXPECT_NE(average("32", 5), average("32", 6));

    // Energy control pulls the high voltage towards the set point.
    LaserModel m(*findLaserProfile("190"), 3, 0, kEpoch);
    Reply r;
    // "r1" turns energy control on and "w0C00" sets the word energy set point. After 5 s the
    // energy is expected near 12.
    for (const char* b : {"m64", "h", "g", "n00", "r1", "w0C00"}) m.handle(laser(b), r);
    m.advance(5 * kSec);
    EXPECT_NEAR(m.lastEnergy(), 12.0, 0.8);
}

TEST(LaserState, WarmUpRunsDownAndTimeReplyShowsIt) {
    // With 60 s of warm-up, Z reports 12 both as time left and as total, one unit per 5 s. Halfway
    // (30 s) it shows 6 and at 60 s it shows 0.
    Laser l("190", 60 * kSec);
    std::string z = l.ask("Z");
    EXPECT_EQ(field(z, 4, 2), 12);
    EXPECT_EQ(field(z, 6, 2), 12);
    EXPECT_EQ(field(l.ask("UT"), 5, 2) & 0x06, 0x02) << "medium check, not ready";
    l.ask("g");
    l.ask("h");
    l.model.advance(30 * kSec);
    EXPECT_EQ(field(l.ask("Z"), 4, 2), 6);
    // "g" and "h" are accepted during warm-up, but no pulse counts until it ends.
    EXPECT_EQ(l.model.counter(), 0u);
    l.model.advance(60 * kSec);
    EXPECT_EQ(field(l.ask("Z"), 4, 2), 0);
    EXPECT_EQ(field(l.ask("UT"), 5, 2) & 0x06, 0x04) << "ready";
    l.model.advance(61 * kSec);
    EXPECT_GT(l.model.counter(), 0u);

    Laser old("178", 10 * kSec);
    // Without the total field the reply is 9 characters, CR included.
    EXPECT_EQ(old.ask("Z").size(), 9u) << "178 sends no total";
}

// Each row reads a status word before and after setting one fault. mask holds the bits the fault
// must set, and exact demands that no other bit changes. An exact row with mask 0 requires the
// word to stay the same.
TEST(LaserState, FaultsShowInEveryStatusFormatAndStopTheLaser) {
    struct Row {
        const char* profile;
        const char* request;
        std::size_t pos;  // first digit of the status word
        int digits;
        long mask;   // bits the fault sets
        bool exact;  // no other bit of the word changes
        LaserFault fault;
    };
    const Row rows[] = {
        {"178", "UG", 5, 8, 0x00080000, false, LaserFault::Interlock},  // format A byte 2 bit 3
        {"178", "U", 4, 8, 0x00040000, false, LaserFault::Housing},     // format A byte 2 bit 2
        {"183", "UK", 5, 8, 0x00000200, false, LaserFault::Interlock},  // format B byte 3 bit 1
        {"183", "UK", 5, 8, 0x0000F802, false, LaserFault::Cpu},        // time-out + five failures
        {"190", "UU", 5, 4, 0x0400, true, LaserFault::Interlock},       // format D byte 1 bit 2
        {"190", "UU", 5, 4, 0x0009, true, LaserFault::HvSupply},        // time-out and supply
        {"186", "UU", 5, 4, 0x2000, true, LaserFault::LowPressure},     // below 189: bit 5
        {"190", "UU", 5, 4, 0x0000, true, LaserFault::LowPressure},     // 189 on: not carried
        {"190", "UT", 5, 6, 0x000040, false, LaserFault::Cpu},          // format C byte 3 bit 6
        {"190", "UV", 5, 2, 0x80, true, LaserFault::Stepper},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.profile) + " " + row.request + " " + faultName(row.fault));
        Laser l(row.profile);
        l.ask("g");
        const long before = field(l.ask(row.request), row.pos, row.digits);
        l.model.setFault(row.fault, true);
        const long after = field(l.ask(row.request), row.pos, row.digits);
        // field() returns -1 for a missing or non-hex field. Asserting here stops a bad reply from
        // passing the mask checks by accident.
        ASSERT_GE(before, 0);
        EXPECT_EQ(before & row.mask, 0);
        EXPECT_EQ(after & row.mask, row.mask);
        if (row.exact) {
            // XOR leaves exactly the bits that flipped, so any extra bit flipped by the fault
            // fails here.
            EXPECT_EQ(after ^ before, row.mask);
        }
    }
    // "k1" starts a new gas fill. Until it ends (done by 16 s), "g" and "h" get busy error '5' and
    // the gas mode nibble of UT reads 1. A fill asked for while the laser is on gets '4'.
    Laser fill("188");
    EXPECT_TRUE(validShort(fill.ask("k1")));
    EXPECT_EQ(fill.ask("g"), errorReply('5')) << "busy with the new fill";
    EXPECT_EQ(fill.ask("h"), errorReply('5'));
    EXPECT_EQ(field(fill.ask("UT"), 7, 2) & 0x0F, 1) << "gas mode shows the fill";
    fill.model.advance(16 * kSec);
    EXPECT_TRUE(validShort(fill.ask("g")));
    EXPECT_EQ(fill.ask("k1"), errorReply('4')) << "no new fill while the laser is on";

    // A fault drops the laser at once, and "g" is refused with '4' only while the fault stays set.
    Laser l("190");
    l.ask("g");
    l.model.setFault(LaserFault::Interlock, true);
    EXPECT_FALSE(l.model.lasOn());
    EXPECT_EQ(l.ask("g"), errorReply('4'));
    l.model.setFault(LaserFault::Interlock, false);
    EXPECT_TRUE(validShort(l.ask("g")));
}

// The laser is running before boot mode is entered, so the check below shows that entering boot
// mode switches it off.
TEST(LaserState, BootModeAnnouncesItselfUntilTheFirmwareRestarts) {
    Laser l("190", 5 * kSec);
    l.model.advance(6 * kSec);
    l.ask("g");
    l.model.enterBoot();
    // A memory read and a normal status request must both get the same 12-byte boot announcement
    // instead of their usual replies.
    for (const std::string& frame : {std::string("\x02"
                                                 "7E80"),
                                     laser("UT")}) {
        const std::string r = l.raw(frame);
        ASSERT_EQ(r.size(), 12u);
        EXPECT_EQ(r.substr(0, 2), "\x06~");
        EXPECT_GT(static_cast<unsigned char>(r[2]), 0xF0);
        EXPECT_EQ(r.substr(3, 8), "B-1.0500");
    }
    EXPECT_FALSE(l.model.lasOn());
    l.model.leaveBoot();
    EXPECT_TRUE(
        validShort(l.raw("\x02"
                         "7E80")));
    // The 5 s warm-up was over at 6 s, but leaving boot mode restores it in full.
    EXPECT_EQ(l.model.warmUpLeft(), 5 * kSec) << "the warm-up starts again";
}

TEST(LaserEeprom, BlocksReadsClockAndLogger) {
    Laser l("190");
    // Three-part block: part L ends with the type text, M has 18 words, N 7 longs + single.
    const std::string a = l.ask("aL1234");
    ASSERT_TRUE(validData(a));
    // Seven header characters plus 23 bytes of two hex digits each put the length of the type text
    // at offset 53.
    const std::size_t text = 7 + 23 * 2;
    EXPECT_EQ(field(a, text, 2), 20);
    EXPECT_EQ(a.substr(text + 2, 20), "KESTRAN 190 DYE PUMP");
    // Header 7, 18 words of four digits, then two check digits and the CR: 82 characters.
    EXPECT_EQ(l.ask("aM1234").size(), 7 + 18 * 4 + 3u);
    const std::string n = l.ask("aN1234");
    // Eight eight-digit fields, the seven longs and the single, between the same header and
    // trailer: 74 characters.
    EXPECT_EQ(n.size(), 7 + 8 * 8 + 3u);
    EXPECT_EQ(field(n, 7, 8), 0x00BEEF01);

    // Older firmware: whole block, format 2 from 2.5, format 1 below.
    EXPECT_EQ(field(Laser("188").ask("aB1234"), 5, 2), 2);
    EXPECT_EQ(field(Laser("183").ask("aB1234"), 5, 2), 1);

    const std::string word = l.ask("aR070000");
    EXPECT_EQ(word.substr(0, 5), "<@!aR");
    EXPECT_EQ(field(word, 5, 2), 7);
    // After the write, reading address 07 again must return the new word 0x08AB.
    l.ask("aW01020708AB");
    EXPECT_EQ(field(l.ask("aR070000"), 7, 4), 0x08AB);

    const std::string range = l.ask("aRABCD230110");  // 16 bytes from 0x0123
    ASSERT_TRUE(validData(range));
    EXPECT_EQ(field(range, 5, 4), 0x0123);
    EXPECT_EQ(field(range, 9, 2), 16);
    // Eleven header characters, 16 bytes as 32 hex digits, check and CR: 46 characters.
    EXPECT_EQ(range.size(), 11 + 32 + 3u);
    EXPECT_EQ(l.ask("aRABCDFF0F10"), errorReply('3')) << "beyond the EEPROM";

    // 3723 s is 1 h 2 min 3 s past the epoch, which the hour, minute and second fields at 11, 13
    // and 15 must show.
    l.model.advance(3723 * kSec);  // 13:02:03
    const std::string clock = l.ask("cC1234");
    ASSERT_TRUE(validData(clock));
    const long d = field(clock, 7, 4);
    // The date word packs a year value above bit 10, the month in bits 6–9 and the day in the low
    // six bits.
    EXPECT_EQ(d >> 10, 26);
    EXPECT_EQ((d >> 6) & 0xF, 12);
    EXPECT_EQ(d & 0x3F, 14);
    EXPECT_EQ(field(clock, 11, 2), 13);
    EXPECT_EQ(field(clock, 13, 2), 2);
    EXPECT_EQ(field(clock, 15, 2), 3);
    EXPECT_EQ(field(clock, 17, 4), 10);
    l.model.setFault(LaserFault::Clock, true);
    // With the clock fault set, the field at offset 5 reads 2.
    EXPECT_EQ(field(l.ask("cC1234"), 5, 2), 2);

    const std::string rec = l.ask("cD12340003");
    ASSERT_EQ(rec.size(), 41 + 3u);
    EXPECT_EQ(field(rec, 5, 4), 3);
    EXPECT_NE(field(rec, 9, 2), 0xFF);
    // Record 0x0B lies past the ten records held, so its marker field reads 0xFF.
    EXPECT_EQ(field(l.ask("cD1234000B"), 9, 2), 0xFF) << "record 11 of 10 is empty";
}

TEST(LaserEnergyMonitor, DataReplyHandsOutThePulsesInOrder) {
    Laser l("190");
    for (const char* b : {"m64", "h", "g"}) l.ask(b);
    // At 100 Hz ("m64"), just past half a second gives the 50 pulses expected.
    l.model.advance(kSec / 2 + 1);  // 50 pulses
    const std::string p = l.ask("P");
    ASSERT_TRUE(validData(p));
    // Pulses waiting at 4, pulses sent in this reply at 6. Each P reply hands out at most 25
    // energy words, and the next P continues from the rest.
    EXPECT_EQ(field(p, 4, 2), 50);
    EXPECT_EQ(field(p, 6, 2), 25);
    EXPECT_EQ(p.size(), 8 + 25 * 4 + 3u);
    for (std::size_t i = 0; i < 25; ++i) EXPECT_GT(field(p, 8 + 4 * i, 4), 0x0800);
    EXPECT_EQ(field(l.ask("P"), 4, 2), 25);
    EXPECT_EQ(field(l.ask("P"), 4, 2), 0);
}

}  // namespace
}  // namespace lasersim
