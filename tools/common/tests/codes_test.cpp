// The tools' names and value parsing: every layout of the parameter, the values that do
// not fit, and the faults named from the status record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/codes.h"

namespace {

TEST(ToolCodes, NamesNumbersAndPrefixes) {
    for (const char* t : {"kxcom_LASER_ON", "laser_on", "LASER_ON", "4114", "0x1012"}) {
        auto c = FindCommand(t);
        ASSERT_TRUE(c) << t;
        EXPECT_EQ(c->code, kxcom_LASER_ON) << t;
    }
    EXPECT_EQ(FindCommand("DyxCom_SetWaveLength")->kind, TParamKind::R1);
    EXPECT_EQ(FindCommand("0xC002")->kind, TParamKind::Block);
    EXPECT_EQ(FindCommand("0x7777")->code, 0x7777);  // unnamed codes go through as numbers
    EXPECT_FALSE(FindCommand("LASER_ONN"));
    EXPECT_FALSE(FindCommand("70000"));
    EXPECT_FALSE(FindCommand(""));
    EXPECT_FALSE(FindCommand("0"));  // no command has code 0
    EXPECT_FALSE(FindCommand("0x0"));
    EXPECT_EQ(EventName(96), "event_RX_OK");
    EXPECT_EQ(EventName(7), "event_7");
}

TEST(ToolCodes, ValuesFillTheirFields) {
    struct Case {
        TParamKind kind;
        const char* text;
        uint32_t bits;
    };
    const Case ok[] = {
        {TParamKind::B1, "200", 200},
        {TParamKind::W1, "0x1234", 0x1234},
        {TParamKind::I1, "-1", 0xFFFF},
        {TParamKind::L1, "-2", 0xFFFFFFFE},
        {TParamKind::B1B2, "1,2", 0x0201},
        {TParamKind::W1W2, "400,64", 400u | (64u << 16)},
        {TParamKind::B1B2W2, "1,2,3", 0x00030201},
        {TParamKind::W1B4, "5,6", 0x06000005},
        {TParamKind::B2W2, "7,8", 0x00080700},
        {TParamKind::I1W2, "-1,9", 0x0009FFFF},
        {TParamKind::None, "", 0},
    };
    for (const Case& c : ok) {
        std::string err;
        auto p = ParseParam(c.kind, c.text, err);
        ASSERT_TRUE(p) << c.text << ": " << err;
        EXPECT_EQ(static_cast<uint32_t>(p->l1), c.bits) << c.text;
    }
    std::string err;
    auto r = ParseParam(TParamKind::R1, "1.5", err);
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->r1, 1.5f);
    const Case bad[] = {
        {TParamKind::B1, "256", 0},   {TParamKind::B1, "", 0},     {TParamKind::B1, "x", 0},
        {TParamKind::W1, "-1", 0},    {TParamKind::B1B2, "1", 0},  {TParamKind::B1B2, "1,2,3", 0},
        {TParamKind::R1, "nan", 0},   {TParamKind::R1, "1.5x", 0}, {TParamKind::None, "3", 0},
        {TParamKind::I1, "40000", 0},
    };
    for (const Case& c : bad) {
        std::string e;
        EXPECT_FALSE(ParseParam(c.kind, c.text, e)) << c.text;
        EXPECT_FALSE(e.empty()) << c.text;
    }
}

TEST(ToolCodes, BadValuesAreNamedInTheError) {
    struct Case {
        TParamKind kind;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {TParamKind::B1B2, "1,", "empty value (field 2 of 1,) does not fit B1,B2"},
        {TParamKind::B1B2, ",2", "empty value (field 1 of ,2) does not fit B1,B2"},
        {TParamKind::B1B2, "1,300", "value 300 (field 2 of 1,300) does not fit B1,B2"},
        {TParamKind::B1, "300", "value 300 does not fit B1 (0..255)"},
        {TParamKind::B1B2, "1,2,", "value 1,2,: expected B1,B2"},
    };
    for (const Case& c : cases) {
        std::string e;
        EXPECT_FALSE(ParseParam(c.kind, c.text, e)) << c.text;
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.text << " -> " << e;
    }
}

TEST(ToolCodes, FaultsOnlyFromFaultBits) {
    // A healthy controller of the current kind: online, ready, heater check set, nothing else.
    TKestranStatus k{};
    k.FLAG1 = mask_online | mask_lasready | mask_lason;
    k.FLAG4 = mask_heatcheck;
    EXPECT_TRUE(FaultNames(k).empty());

    k.FLAG4 = mask_heatcheck | mask_thyrafail;
    k.FLAG5 = mask_presslow;
    k.FLAG7 = mask_eeerror;
    const auto f = FaultNames(k);
    const std::vector<std::string> named(f.begin(), f.end());
    EXPECT_EQ(named, (std::vector<std::string>{"heating", "gas pressure low", "EEPROM"}));

    k.FLAG4 = 0xFF & ~mask_heatcheck;
    k.FLAG5 = 0xFF;
    k.FLAG7 = mask_temperror | mask_eeerror;
    EXPECT_EQ(FaultNames(k).size(), 17u);
}

}  // namespace
