// The emulated dye module in-process: replies of both firmware generations, settings,
// data memory, and the four tables with block replies that honour start and count.
#include "DyeModel.h"
#include "FrameHelpers.h"

#include <gtest/gtest.h>

namespace lasersim {
namespace {

using test::dye;
using test::errorReply;
using test::field;
using test::validData;

struct Dye {
    explicit Dye(const char* profile) : model(*findDyeProfile(profile)) {}
    std::string ask(std::string_view body) {
        model.handle(dye(body), reply);
        return std::string(reply.line.view());
    }
    DyeModel model;
    Reply reply;
};

TEST(DyeProfiles, RepliesFollowTheFirmwareGeneration) {
    struct Row {
        const char* profile;
        std::size_t status, version, factors, positions;
        const char* versionTail;  // texts of the version reply, hex
    };
    const Row rows[] = {
        {"1005", 61, 39, 47, 23, "44595820312E30303500"},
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
        EXPECT_EQ(v.substr(16, v.size() - 19), row.versionTail);
        EXPECT_EQ(d.ask("d01").size(), 139u);
    }
    EXPECT_EQ(Dye("1005").ask("S").substr(8, 2), "02") << "requested dye index";
    EXPECT_EQ(Dye("1005").ask("X0108"), errorReply('4')) << "no tables before 2000";
    EXPECT_EQ(Dye("1005").ask("N33"), errorReply('4')) << "no trigger before 2001";
}

TEST(DyeFrames, SettingsAreAcknowledgedOrRefused) {
    struct Row {
        std::string frame;
        std::string reply;
    };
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
    d.ask("W43FA0000");  // 500.0 nm
    const std::string s = d.ask("S");
    EXPECT_EQ(s.substr(48, 8), "43FA0000");
    const std::string p = d.ask("P");
    EXPECT_EQ(field(p, 4, 8), 500000);
    EXPECT_NE(field(p, 12, 8), 500000) << "the drive still moves";
    EXPECT_EQ(field(d.ask("S"), 8, 8) & 0x40, 0) << "position not yet ok";
    d.model.advance(10'000'000);
    EXPECT_EQ(field(d.ask("P"), 12, 8), 500000);
    EXPECT_EQ(field(d.ask("S"), 8, 8) & 0x40, 0x40);
    EXPECT_EQ(field(d.ask("P"), 20, 4), d.model.shgEntry(500));

    Dye old("1005");
    old.ask("W43FA0000");
    EXPECT_EQ(field(old.ask("P"), 4, 4), 25000) << "16-bit positions";
    EXPECT_EQ(old.ask("S").substr(50, 8), "43FA0000");
}

TEST(DyeData, MemoryAndTextsRoundTrip) {
    Dye d("2004");
    d.ask("s0100000311AAFF");
    const std::string g = d.ask("g00FF0005");
    ASSERT_TRUE(validData(g));
    EXPECT_EQ(g.substr(4, 8), "00FF0005");
    EXPECT_EQ(g.substr(14, 6), "11AAFF");
    d.ask("e41424300");
    const std::string v = d.ask("V");
    EXPECT_EQ(v.substr(v.size() - 11, 8), "41424300");
}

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
    EXPECT_EQ(d.ask("a032B0001"), errorReply('3')) << "starts above 810";
    EXPECT_EQ(d.ask("a03180014"), errorReply('3')) << "runs past 810";
    EXPECT_EQ(d.ask("a018F0001"), errorReply('3')) << "starts below 400";

    d.ask("b01F40002AAAABBBB");  // 500 and 501
    EXPECT_EQ(
        d.ask("a01F40003").substr(12, 12),
        "AAAABBBB" + test::hex2(d.model.shgEntry(502) >> 8) + test::hex2(d.model.shgEntry(502)));
    d.ask("W43FA0000");
    d.ask("p0100000123");
    d.ask("T");
    EXPECT_EQ(d.model.shgEntry(500), 0x123);
    d.ask("c0000");
    EXPECT_EQ(d.model.shgEntry(700), 0);
}

TEST(DyeTables, NamesPropertiesAndFactorsHonourStartAndCount) {
    Dye d("2004");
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
    EXPECT_EQ(d.ask("X2F05"), errorReply('3')) << "entry 51";
    EXPECT_EQ(d.ask("X010B"), errorReply('3')) << "more than a block";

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
    EXPECT_EQ(y.size(), 8 + 10 * 22 + 3u);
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

    const std::string z = d.ask("Z1615");  // 22..42
    EXPECT_EQ(z.size(), 8 + 21 * 8 + 3u);
    EXPECT_EQ(z.substr(8, 8), "3F9AE148");  // 1.21
    EXPECT_EQ(d.ask("Z2116"), errorReply('3')) << "past entry 53";
    d.ask("k0000");
    EXPECT_EQ(d.ask("Z3501").substr(8, 8), "3F800000");
}

}  // namespace
}  // namespace lasersim
