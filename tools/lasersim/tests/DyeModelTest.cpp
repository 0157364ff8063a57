// The emulated dye module in-process: replies of every firmware generation byte by byte,
// the commands each generation knows, settings, the U-program guard, the version-text
// length rule, the trigger-generator bit, data memory, and the four tables with block
// replies that honour start and count.
#include "DyeModel.h"
#include "FrameHelpers.h"

#include <gtest/gtest.h>

namespace lasersim {
namespace {

using test::dye;
using test::dyeData;
using test::errorReply;
using test::field;
using test::validData;

// The profile name must exist, because the found pointer is dereferenced directly. ask() frames
// the body with test::dye, and returns the reply as a string. reply is reused, so each ask
// overwrites the previous reply.
struct Dye {
    explicit Dye(const char* profile) : model(*findDyeProfile(profile)) {}
    std::string ask(std::string_view body) {
        model.handle(dye(body), reply);
        return std::string(reply.line.view());
    }
    DyeModel model;
    Reply reply;
};

// The sizes are whole reply lengths in characters: the four-character head, the hex payload, two
// checksum digits and CR. For 1003, the status is 4 + 4 + 24 + 24 + 3 = 59. 1005 adds two digits
// of requested dye (61), 2000 adds eight of energy correction instead (67), and 2001 adds 32
// trigger digits (99).
TEST(DyeProfiles, RepliesFollowTheFirmwareGeneration) {
    struct Row {
        const char* profile;
        std::size_t status, version, factors, positions;
        const char* versionTail;  // texts of the version reply, hex
    };
    const Row rows[] = {
        {"1003", 59, 83, 39, 23,
         "44595820312E303033204B49562D3230302053484720445945204D4F44554C45"},
        {"1005", 61, 39, 47, 23, "44595820312E30303500"},
        {"2000", 67, 39, 47, 23, "44595820322E30303000"},
        {"2001", 99, 39, 47, 31, "44595820322E30303100"},
        {"2004", 99, 65, 47, 31,
         "44595820322E30303400"
         "44582D323030342D3038313500"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        Dye d(row.profile);
        const std::string s = d.ask("S"), v = d.ask("V"), q = d.ask("Q"), p = d.ask("P");
        for (const std::string* r : {&s, &v, &q, &p}) EXPECT_TRUE(validData(*r)) << *r;
        EXPECT_EQ(s.size(), row.status);
        EXPECT_EQ(v.size(), row.version);
        EXPECT_EQ(q.size(), row.factors);
        EXPECT_EQ(p.size(), row.positions);
        EXPECT_EQ(v.substr(0, 4), "<@%V");
        // Offset 16 skips the head, the four version digits and the eight configuration digits;
        // size - 19 also drops the trailing checksum and CR. For 1005, 39 - 19 = 20 digits remain.
        EXPECT_EQ(v.substr(16, v.size() - 19), row.versionTail);
        EXPECT_EQ(d.ask("d01").size(), 139u);
    }
    // In the 1005 status, the requested dye index follows the mode (offset 4) and the dye (offset
    // 6).
    EXPECT_EQ(Dye("1005").ask("S").substr(8, 2), "02") << "requested dye index";
    EXPECT_EQ(Dye("1005").ask("X0108"), errorReply('4')) << "no tables before 2000";
    EXPECT_EQ(Dye("1005").ask("N33"), errorReply('4')) << "no trigger before 2001";
}

TEST(DyeFrames, SettingsAreAcknowledgedOrRefused) {
    struct Row {
        std::string frame;
        std::string reply;
    };
    // Every row runs on a fresh 2004 module, so no setting carries over to the next row. The two
    // digits after 'p' pick the drive: 01 is accepted here, 04 is refused with '3'.
    const Row rows[] = {
        {dye("U01"), "\r"},
        {dye("W43FA0000"), "\r"},
        {dye("W7FC00000"), errorReply('3')},  // not a number
        {dye("W42C80000"), errorReply('3')},  // 100 nm
        {dye("I33"), errorReply('3')},        // dye 51
        {dye("I0"), errorReply('2')},
        {dye("Iab"), errorReply('2')},
        {"#%@SDC", errorReply('1')},
        {dye("p0100000190"), "\r"},
        {dye("p0400000190"), errorReply('3')},
        {dye("m0203"), "\r"},
        {dye("N310064"), "\r"},
        {dye("N36"), errorReply('3')},
        {dye("s0010000201FF"), "\r"},
        {dye("s0010000201"), errorReply('2')},  // count says two bytes, one follows
        {dye("g0FFF0002"), errorReply('3')},    // beyond the data memory
        {dye("e414200"), "\r"},
        {dye("e41424"), errorReply('2')},
        {dye("?"), errorReply('2')},
    };
    for (const Row& row : rows) {
        Dye d("2004");
        d.model.handle(row.frame, d.reply);
        EXPECT_EQ(std::string(d.reply.line.view()), row.reply) << row.frame;
    }
}

TEST(DyeState, WavelengthDrivesTheGratingAndStatus) {
    Dye d("2004");
    // For 2004, the wavelength sits at offset 48 of the status: head 4, mode and dye 4, flags 24,
    // then two energy words of 8.
    d.ask("W43FA0000");  // 500.0 nm
    const std::string s = d.ask("S");
    EXPECT_EQ(s.substr(48, 8), "43FA0000");
    const std::string p = d.ask("P");
    // The target position is 500 nm × 1000 steps = 500000 at offset 4. The actual position at
    // offset 12 only gets there after the drive has moved, and only then does status bit 0x40 come
    // on.
    EXPECT_EQ(field(p, 4, 8), 500000);
    EXPECT_NE(field(p, 12, 8), 500000) << "the drive still moves";
    EXPECT_EQ(field(d.ask("S"), 8, 8) & 0x40, 0) << "position not yet ok";
    // Ten seconds of model time is enough for the grating to reach its target.
    d.model.advance(10'000'000);
    EXPECT_EQ(field(d.ask("P"), 12, 8), 500000);
    EXPECT_EQ(field(d.ask("S"), 8, 8) & 0x40, 0x40);
    EXPECT_EQ(field(d.ask("P"), 20, 4), d.model.shgEntry(500));

    Dye old("1005");
    old.ask("W43FA0000");
    // The 1005 profile uses 32 steps per nm in 16 bits: 500 × 32 = 16000. Its wavelength sits two
    // digits later (offset 50), after the requested-dye field.
    EXPECT_EQ(field(old.ask("P"), 4, 4), 16000) << "16-bit positions";
    EXPECT_EQ(old.ask("S").substr(50, 8), "43FA0000");
}

TEST(DyeData, MemoryAndTextsRoundTrip) {
    Dye d("2004");
    d.ask("s0100000311AAFF");
    // The g reply repeats the request's parameters at offset 4 and carries the stored bytes from
    // offset 14.
    const std::string g = d.ask("g00FF0005");
    ASSERT_TRUE(validData(g));
    EXPECT_EQ(g.substr(4, 8), "00FF0005");
    EXPECT_EQ(g.substr(14, 6), "11AAFF");
    d.ask("e41424300");
    const std::string v = d.ask("V");
    // The 00 at the end comes from the request, so the version reply shows the stored text with
    // its terminator.
    EXPECT_EQ(v.substr(v.size() - 11, 8), "41424300");
}

// The SHG table covers 400 to 810 nm, which is 411 entries. Six blocks of 64 reach 783; the
// seventh starts at 784 and asks for 811 - 784 = 27. A block reply is 12 head characters (head,
// start, count), four digits per entry, then 3.
TEST(DyeTables, ShgLoadSequenceReturnsEveryEntryOnce) {
    Dye d("2004");
    int next = 400, blocks = 0;
    while (next <= 810) {
        const int count = std::min(64, 811 - next);
        char body[16];
        std::snprintf(body, sizeof body, "a%04X%04X", next, count);
        const std::string r = d.ask(body);
        ASSERT_TRUE(validData(r)) << body;
        EXPECT_EQ(field(r, 4, 4), next);
        EXPECT_EQ(field(r, 8, 4), count);
        ASSERT_EQ(r.size(), 12 + 4u * static_cast<unsigned>(count) + 3);
        for (int j = 0; j < count; ++j)
            EXPECT_EQ(field(r, 12 + 4 * static_cast<std::size_t>(j), 4),
                      d.model.shgEntry(next + j));
        next += count;
        ++blocks;
    }
    EXPECT_EQ(blocks, 7);
    // 0x32B is 811, and 0x318 = 792 with 0x14 = 20 entries would end at 811. 0x18F is 399.
    EXPECT_EQ(d.ask("a032B0001"), errorReply('3')) << "starts above 810";
    EXPECT_EQ(d.ask("a03180014"), errorReply('3')) << "runs past 810";
    EXPECT_EQ(d.ask("a018F0001"), errorReply('3')) << "starts below 400";

    // 'b' writes entries 500 and 501 (0x1F4, count 2). A read of three from 500 shows both written
    // values, then the untouched entry 502.
    d.ask("b01F40002AAAABBBB");  // 500 and 501
    EXPECT_EQ(
        d.ask("a01F40003").substr(12, 12),
        "AAAABBBB" + test::hex2(d.model.shgEntry(502) >> 8) + test::hex2(d.model.shgEntry(502)));
    // The test expects 'T' to store the SHG drive position (set to 0x123 by p01) into the entry
    // for the current wavelength, 500 nm. It then expects 'c0000' to clear the table.
    d.ask("W43FA0000");
    d.ask("p0100000123");
    d.ask("T");
    EXPECT_EQ(d.model.shgEntry(500), 0x123);
    d.ask("c0000");
    EXPECT_EQ(d.model.shgEntry(700), 0);
}

TEST(DyeTables, NamesPropertiesAndFactorsHonourStartAndCount) {
    Dye d("2004");
    // Each name comes as two hex digits of length, then its characters. Walking them must land
    // exactly on the checksum.
    const std::string x = d.ask("X2F04");  // 47..50
    ASSERT_TRUE(validData(x));
    EXPECT_EQ(x.substr(4, 4), "2F04");
    std::size_t pos = 8;
    for (int i = 47; i <= 50; ++i) {
        const long len = field(x, pos, 2);
        ASSERT_GT(len, 0);
        EXPECT_EQ(x.substr(pos + 2, static_cast<std::size_t>(len)), d.model.dyeName(i));
        pos += 2 + static_cast<std::size_t>(len);
    }
    EXPECT_EQ(pos, x.size() - 3);
    // 0x2F05 asks for 47..51, and the table ends at 50. 0x0B asks for eleven entries at once.
    EXPECT_EQ(d.ask("X2F05"), errorReply('3')) << "entry 51";
    EXPECT_EQ(d.ask("X010B"), errorReply('3')) << "more than a block";

    // 'v' takes start 2 and count 2, then one length-prefixed name per entry.
    d.ask(
        "v0202"
        "03ABC"
        "05Hello");
    EXPECT_STREQ(d.model.dyeName(2), "ABC");
    EXPECT_STREQ(d.model.dyeName(3), "Hello");
    EXPECT_EQ(d.ask("v0102"
                    "03ABC"),
              errorReply('2'))
        << "second name missing";

    const std::string y = d.ask("Y010A");
    // Each property entry is 22 digits: a used byte (2) and five words (5 × 4).
    EXPECT_EQ(y.size(), 8 + 10 * 22 + 3u);
    // Entry 0x32 = 50 gets used = 1 and five words; the test checks 0x1C2 as startWave and 0x1E0
    // as shgEndWave.
    d.ask(
        "w3201"
        "01"
        "01C2"
        "01E0"
        "01D1"
        "01C2"
        "01E0");
    const auto& props = d.model.dyeProps(50);
    EXPECT_EQ(props.used, 1);
    EXPECT_EQ(props.startWave, 0x1C2);
    EXPECT_EQ(props.shgEndWave, 0x1E0);

    // 0x16 = 22 and 0x15 = 21 give entries 22..42, each a float of 8 digits. 0x2116 would reach 33
    // + 22 - 1 = 54, past the last entry 53.
    const std::string z = d.ask("Z1615");  // 22..42
    EXPECT_EQ(z.size(), 8 + 21 * 8 + 3u);
    EXPECT_EQ(z.substr(8, 8), "3F9AE148");  // 1.21
    EXPECT_EQ(d.ask("Z2116"), errorReply('3')) << "past entry 53";
    // After 'k0000', the test expects entry 53 (0x35) to read 1.0.
    d.ask("k0000");
    EXPECT_EQ(d.ask("Z3501").substr(8, 8), "3F800000");
}

// Fresh modules answer S, Q, P and V with these exact frames: mode 1, dye 2 (requested
// 2), motors enabled and grating in position (0x41), 560 nm (440C0000), grating constant
// 2400 (45160000), factors 1.0 (3F800000), grating 560 x 32 steps (4600) or 560 x 1000
// (00088B80), SHG entry of 560 nm 6920 (1B08), trigger at 10 Hz (000A).
TEST(DyeGenerations, StatusFactorsPositionsAndVersionByteForByte) {
    // The parts of the status frame that the generations share; the rows put them together in each
    // generation's field order.
    const std::string flags =
        "00000041"
        "00000000"
        "00000000";
    const std::string energies =
        "00000000"
        "00000000"
        "440C0000";
    const std::string trigger =
        "00"
        "000A"
        "00000000"
        "00000000"
        "0200000000";
    struct Row {
        const char* profile;
        std::string status, factors, positions, version;
    };
    const Row rows[] = {
        {"1003", "0102" + flags + energies,
         "45160000"
         "42000000"
         "00000000"
         "3F800000",
         "4600"
         "4600"
         "1B08"
         "1B08",
         "0103"
         "00000003"
         "44595820312E303033204B49562D3230302053484720445945204D4F44554C45"},
        {"1005", "010202" + flags + energies,
         "45160000"
         "42000000"
         "00000000"
         "3F800000"
         "3F800000",
         "4600"
         "4600"
         "1B08"
         "1B08",
         "0105"
         "00000003"
         "44595820312E30303500"},
        {"2000", "0102" + flags + energies + "3F800000",
         "45160000"
         "42000000"
         "00000000"
         "3F800000"
         "3F800000",
         "4600"
         "4600"
         "1B08"
         "1B08",
         "0200"
         "00000015"
         "44595820322E30303000"},
        {"2001", "0102" + flags + energies + "3F800000" + trigger,
         "45160000"
         "447A0000"
         "00000000"
         "3F800000"
         "3F800000",
         "00088B80"
         "00088B80"
         "1B08"
         "1B08",
         "0201"
         "00000015"
         "44595820322E30303100"},
        {"2004", "0102" + flags + energies + "3F800000" + trigger,
         "45160000"
         "447A0000"
         "00000000"
         "3F800000"
         "3F800000",
         "00088B80"
         "00088B80"
         "1B08"
         "1B08",
         "0204"
         "00000015"
         "44595820322E30303400"
         "44582D323030342D3038313500"},
    };
    // Each generation starts fresh, and whole frames are compared through dyeData, so every digit
    // and the checksum must match.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        Dye d(row.profile);
        EXPECT_EQ(d.ask("S"), dyeData('S', row.status));
        EXPECT_EQ(d.ask("Q"), dyeData('Q', row.factors));
        EXPECT_EQ(d.ask("P"), dyeData('P', row.positions));
        EXPECT_EQ(d.ask("V"), dyeData('V', row.version));
    }
}

// Each request against the five generations: what one lacks it refuses with ESC ESC 4,
// grating positions that do not fit 16 bits with ESC ESC 3.
TEST(DyeGenerations, CommandsTheFirmwareKnows) {
    // Each cell is the expected reply on a fresh module of that profile. "no" is the
    // unknown-command reply ESC ESC 4, and "range" is ESC ESC 3.
    const std::string ack = "\r", no = errorReply('4'), range = errorReply('3');
    const char* profiles[] = {"1003", "1005", "2000", "2001", "2004"};
    struct Row {
        const char* body;
        std::string reply[5];  // 1003, 1005, 2000, 2001, 2004
    };
    const std::string name1 = dyeData('X',
                                      "0101"
                                      "0A"
                                      "Stilbene 3");
    const std::string prop1 = dyeData('Y',
                                      "0101"
                                      "01"
                                      "0188"
                                      "01B0"
                                      "019C"
                                      "0190"
                                      "01B0");
    const std::string korr1 = dyeData('Z',
                                      "0101"
                                      "3F800000");
    const std::string shg400 = dyeData('a',
                                       "0190"
                                       "0001"
                                       "03E8");
    // 0x12345 = 74565 and -32769 do not fit a signed 16-bit grating position, while -32768 and
    // 0x7FFF do. From 2001 on, all four are accepted.
    const Row rows[] = {
        {"h3F800000", {no, ack, ack, ack, ack}},  // grating correction factor
        {"R3F800000", {ack, ack, ack, ack, ack}},
        {"a01900001", {shg400, shg400, shg400, shg400, shg400}},
        {"b019000010400", {ack, ack, ack, ack, ack}},
        {"X0101", {no, no, name1, name1, name1}},
        {"Y0101", {no, no, prop1, prop1, prop1}},
        {"Z0101", {no, no, korr1, korr1, korr1}},
        {"v010103ABC", {no, no, ack, ack, ack}},
        {"w0101010190019A0195019001A0", {no, no, ack, ack, ack}},
        {"l0000", {no, no, ack, ack, ack}},
        {"k0000", {no, no, ack, ack, ack}},
        {"N31000A", {no, no, no, ack, ack}},
        {"N3200000064", {no, no, no, ack, ack}},
        {"N33", {no, no, no, ack, ack}},
        {"N35", {no, no, no, ack, ack}},
        {"p0000012345", {range, range, range, ack, ack}},  // 74565 steps
        {"p00FFFF7FFF", {range, range, range, ack, ack}},  // -32769
        {"p00FFFF8000", {ack, ack, ack, ack, ack}},        // -32768
        {"p0000007FFF", {ack, ack, ack, ack, ack}},
        {"p0100012345", {ack, ack, ack, ack, ack}},  // SHG drive: not the grating
        {"e414200", {no, no, no, no, ack}},          // serial text
        {"f414200", {ack, ack, ack, ack, ack}},
    };
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < std::size(profiles); ++i) {
            Dye d(profiles[i]);
            EXPECT_EQ(d.ask(row.body), row.reply[i]) << row.body << " on " << profiles[i];
        }
    }
}

// Up to 2000, -32768 comes back as 16-bit two's complement (8000); 2001 on report FFFF8000. The
// longest wavelength, 1000 nm at 32 steps per nm, gives 32000, which still fits under 32767.
TEST(DyeGenerations, GratingPositionsAreSixteenBitsUpTo2000) {
    for (const char* profile : {"1003", "1005", "2000"}) {
        Dye d(profile);
        d.ask("p00FFFF8000");
        EXPECT_EQ(d.ask("P"), dyeData('P',
                                      "8000"
                                      "4600"
                                      "1B08"
                                      "1B08"))
            << profile;
        d.ask("W447A0000");  // 1000 nm, the longest: 32000 steps
        EXPECT_EQ(field(d.ask("P"), 4, 4), 32000) << profile;
    }
    for (const char* profile : {"2001", "2004"}) {
        Dye d(profile);
        d.ask("p00FFFF8000");
        EXPECT_EQ(d.ask("P"), dyeData('P',
                                      "FFFF8000"
                                      "00088B80"
                                      "1B08"
                                      "1B08"))
            << profile;
    }
}

// The long parameter of ']' is guard (high 16 bits) and value 1 (low 16 bits); value 2
// follows as a byte. Only the guard 5AA5 applies the values.
TEST(DyeUPrg, TheGuardDecides) {
    EXPECT_EQ(DyeModel::kUPrgGuard, 0x5AA5);
    struct Row {
        const char* body;
        std::string reply;
        uint16_t value1;
        uint8_t value2;
    };
    // A guard anywhere but the high half is refused with '3'. A missing or extra value byte, or
    // lowercase hex digits, make the frame malformed, which is answered with '2'. Both profiles
    // are expected to behave alike.
    const Row rows[] = {
        {"]5AA5123407", "\r", 0x1234, 7},
        {"]5AA5FFFFFF", "\r", 0xFFFF, 0xFF},
        {"]5AA4123407", errorReply('3'), 0, 0},
        {"]A55A123407", errorReply('3'), 0, 0},
        {"]12345AA507", errorReply('3'), 0, 0},  // guard in the low half
        {"]00001234"
         "07",
         errorReply('3'), 0, 0},
        {"]5AA51234", errorReply('2'), 0, 0},  // value 2 missing
        {"]5AA512340700", errorReply('2'), 0, 0},
        {"]5aa5123407", errorReply('2'), 0, 0},
    };
    for (const char* profile : {"1003", "2004"}) {
        for (const Row& row : rows) {
            Dye d(profile);
            EXPECT_EQ(d.ask(row.body), row.reply) << row.body;
            EXPECT_EQ(d.model.uPrgValue1(), row.value1) << row.body;
            EXPECT_EQ(d.model.uPrgValue2(), row.value2) << row.body;
        }
    }
    // The first request sets value 1 = 1 and value 2 = 2. The second has the wrong guard, so those
    // values must survive it.
    Dye d("2004");
    d.ask("]5AA5000102");
    d.ask("]5AA4999903");
    EXPECT_EQ(d.model.uPrgValue1(), 1) << "a refused request leaves the last values";
    EXPECT_EQ(d.model.uPrgValue2(), 2);
}

// Version and serial texts: at most 32 characters; a 00 ends a shorter text only.
TEST(DyeVersionText, NoTerminatorAfterThirtyTwoCharacters) {
    // A 32-character text fills its field, so no 00 follows it. A 31-character text is followed by
    // 00, and two empty texts give just "0000".
    const std::string t32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    const std::string t31 = t32.substr(0, 31);
    struct Row {
        std::string version, serial;
        std::string tail;
    };
    const Row rows[] = {
        {t32, t32, test::hexText(t32) + test::hexText(t32)},
        {t32, t31, test::hexText(t32) + test::hexText(t31) + "00"},
        {t31, t32, test::hexText(t31) + "00" + test::hexText(t32)},
        {"", "", "0000"},
    };
    for (const Row& row : rows) {
        // Version 2 and sub-version 4 make lVersion 2004, so the version reply carries the serial
        // text too. The profile points into row's strings, which outlive the model within each
        // pass.
        const DyeProfile profile{"test", 2, 4, 0x15, row.version.c_str(), row.serial.c_str(),
                                 1000.0};
        DyeModel model(profile);
        Reply reply;
        model.handle(dye("V"), reply);
        EXPECT_EQ(std::string(reply.line.view()), dyeData('V',
                                                          "0204"
                                                          "00000015" +
                                                              row.tail))
            << row.version << " / " << row.serial;
    }
    // A text set over the line holds at most 16 characters, so it always ends with 00.
    Dye d("2004");
    EXPECT_EQ(d.ask("f" + test::hexText("0123456789ABCDEF")), "\r");
    EXPECT_EQ(d.ask("V"), dyeData('V',
                                  "0204"
                                  "00000015" +
                                      test::hexText("0123456789ABCDEF") +
                                      "00"
                                      "44582D323030342D3038313500"));
    // Seventeen characters exceed the 16 that 'f' accepts, so the frame is refused with '2'.
    EXPECT_EQ(d.ask("f" + test::hexText("0123456789ABCDEFG")), errorReply('2'));
}

// Configuration bit 0x40 (trigger generator) as the option sets it and as 'u' sets it.
TEST(DyeConfiguration, TriggerGeneratorBit) {
    EXPECT_EQ(DyeModel::kTriggerGeneratorOption, 0x40u);
    Dye d("2004");
    d.model.setTriggerGenerator(true);
    // The option ORs 0x40 into configuration 0x15, giving 0x55. Clearing it restores 0x15.
    EXPECT_EQ(d.ask("V").substr(8, 8), "00000055");
    const std::string status = d.ask("S");
    d.model.setTriggerGenerator(false);
    EXPECT_EQ(d.ask("V").substr(8, 8), "00000015");
    EXPECT_EQ(d.ask("S"), status) << "the bit changes nothing but the configuration";
    // 'u' replaces the whole configuration, so 0x15 becomes 0x40. Clearing the bit then leaves 0.
    EXPECT_EQ(d.ask("u00000040"), "\r");
    EXPECT_EQ(d.ask("V").substr(8, 8), "00000040");
    d.model.setTriggerGenerator(false);
    EXPECT_EQ(d.model.configuration(), 0u);

    Dye old("1003");
    old.model.setTriggerGenerator(true);
    // The 1003 profile's configuration 0x03 with the bit gives 0x43.
    EXPECT_EQ(old.ask("V").substr(8, 8), "00000043");
}

// The block sequences with which the server fills its four tables: every generation
// serves the SHG table, from 2000 on also names, properties and energy factors, each
// entry exactly once and as the single-entry request returns it.
TEST(DyeTables, LoadSequencesOfEveryGeneration) {
    struct Table {
        char letter;
        int first, last, block, digits;  // digits of start and count in the request
        int tailFrom;                    // a start above this asks for the rest at once
        int blocks;
    };
    // The counts follow from block and tailFrom. For 'a': starts 400, 464, ... 784, and 784 > 747
    // asks for the last 27, so 7 blocks. 'X' in 8s ends with 49..50 (7 blocks). 'Y' in 10s ends
    // with 41..50 (5 blocks). 'Z' asks 1..32, then 33..53 (2 blocks).
    const Table tables[] = {
        {'a', 400, 810, 64, 4, 747, 7},
        {'X', 1, 50, 8, 2, 42, 7},
        {'Y', 1, 50, 10, 2, 40, 5},
        {'Z', 1, 53, 32, 2, 21, 2},
    };
    for (const char* profile : {"1003", "1005", "2000", "2001", "2004"}) {
        for (const Table& t : tables) {
            SCOPED_TRACE(std::string(profile) + " " + t.letter);
            Dye d(profile);
            // All profile names have four digits, so comparing the strings orders them as numbers.
            const bool served = t.letter == 'a' || std::string_view(profile) >= "2000";
            auto request = [&](int start, int count) {
                char body[16];
                std::snprintf(body, sizeof body, "%c%0*X%0*X", t.letter, t.digits, start, t.digits,
                              count);
                return d.ask(body);
            };
            int start = t.first, blocks = 0;
            while (start <= t.last) {
                const int count = start > t.tailFrom ? t.last + 1 - start : t.block;
                const std::string r = request(start, count);
                if (!served) {
                    EXPECT_EQ(r, errorReply('4'));
                    break;
                }
                ASSERT_TRUE(validData(r)) << r;
                const std::size_t d2 = static_cast<std::size_t>(t.digits);
                EXPECT_EQ(field(r, 4, t.digits), start);
                EXPECT_EQ(field(r, 4 + d2, t.digits), count);
                // The entries of the block, each compared with the reply to a request
                // for that entry alone.
                std::size_t pos = 4 + 2 * d2;
                for (int j = 0; j < count; ++j) {
                    const std::string one = request(start + j, 1);
                    // The payload of a single-entry reply is its length minus the head with start
                    // and count, and minus the trailing checksum and CR.
                    const std::size_t onePayload = one.size() - 3 - (4 + 2 * d2);
                    EXPECT_EQ(r.substr(pos, onePayload), one.substr(4 + 2 * d2, onePayload))
                        << "entry " << start + j;
                    pos += onePayload;
                }
                EXPECT_EQ(pos, r.size() - 3) << "nothing after the entries";
                start += count;
                ++blocks;
            }
            if (served) {
                EXPECT_EQ(start, t.last + 1);
                EXPECT_EQ(blocks, t.blocks);
            }
        }
    }
}

// A name block holds as many names as fit its frame; every character must be printable.
TEST(DyeTables, NameBlocksOfShortNamesAndUnprintableCharacters) {
    Dye d("2004");
    // Start 3 with count 12 (0x0C), each name two characters long, fills entries 3 through 14.
    std::string body = "v030C";
    for (int i = 0; i < 12; ++i) body += "02N" + std::string(1, static_cast<char>('a' + i));
    EXPECT_EQ(d.ask(body), "\r");
    EXPECT_STREQ(d.model.dyeName(3), "Na");
    EXPECT_STREQ(d.model.dyeName(14), "Nl");
    // Names with a control character (0x01), DEL (0x7F) or a byte above 0x7F are refused with '3'.
    EXPECT_EQ(d.ask("v0101"
                    "03A\x01"
                    "B"),
              errorReply('3'));
    EXPECT_EQ(d.ask("v0101"
                    "03A\x7F"
                    "B"),
              errorReply('3'));
    EXPECT_EQ(d.ask("v0101"
                    "03A\xC4"
                    "B"),
              errorReply('3'));
    // Entry 1 keeps its initial name, which shows the refused blocks stored nothing.
    EXPECT_STREQ(d.model.dyeName(1), "Stilbene 3") << "refused blocks change nothing";
    EXPECT_EQ(d.ask("v3202"
                    "01A"
                    "01B"),
              errorReply('3'))
        << "entry 51";
}

}  // namespace
}  // namespace lasersim
