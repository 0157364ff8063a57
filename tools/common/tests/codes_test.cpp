// The tools' reading of the protocol table: names and numbers, every layout of the parameter
// filled from text, each value checked against its range at the edge and one past it, and the
// conditions named from the status records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/common/codes.h"

namespace {

// The same command is found by its full name, by lower- or upper-case name without the kxcom_
// prefix, and by its code in decimal (4114) and hexadecimal (0x1012), which are equal.
TEST(ToolCodes, NamesNumbersAndPrefixes) {
    for (const char* t : {"kxcom_LASER_ON", "laser_on", "LASER_ON", "4114", "0x1012"}) {
        auto c = FindCommand(t);
        ASSERT_TRUE(c) << t;
        EXPECT_EQ(c->code, kxcom_LASER_ON) << t;
        EXPECT_EQ(c->Name(), "kxcom_LASER_ON");
    }
    EXPECT_EQ(FindCommand("SetFrequency")->code, kxcom_SEND_FREQUENCY);  // a second name
    EXPECT_EQ(FindCommand("DyxCom_SetWaveLength")->row->layout, kxp_r1);
    EXPECT_TRUE(FindCommand("0xC002")->Block());
    // A code with no table row still yields a reference: row is null and Name() gives the code in
    // decimal, 0x7777 = 30583.
    const auto bare = FindCommand("0x7777");  // unnamed codes go through as numbers
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->row, nullptr);
    EXPECT_EQ(bare->Name(), "30583");
    EXPECT_FALSE(FindCommand("LASER_ONN"));
    // Misspellings, a number that FindCommand refuses, empty text and code 0 in either base all
    // give no reference.
    EXPECT_FALSE(FindCommand("70000"));
    EXPECT_FALSE(FindCommand(""));
    EXPECT_FALSE(FindCommand("0"));  // no command has code 0
    EXPECT_FALSE(FindCommand("0x0"));
    EXPECT_EQ(EventName(96), "event_RX_OK");
    // An event number with no name comes back as "event_" followed by the number.
    EXPECT_EQ(EventName(7), "event_7");
    EXPECT_EQ(EventMeaning(event_RX_Error), "no answer from the laser; outcome unknown");
}

// One case: the command name, the text given as its value, whether ParseParam must accept it and
// the 32-bit parameter expected.
struct ValueCase {
    const char* command;
    const char* text;
    bool ok;
    uint32_t bits;  // the parameter's four bytes when ok
};

// The packed cases show where each layout puts its fields: "2,5" gives 0x0502 (first field in the
// low byte, second in the next); "400,64" puts 400 in the low 16 bits and 64 at bit 16; "1,2,3"
// gives bytes 1 and 2 and the word 3 at bit 16; "5,6" puts 6 in the top byte.
TEST(ToolCodes, ValuesFillTheirFieldsWithinTheirRanges) {
    const ValueCase cases[] = {
        {"SET_HV", "100", true, 100},
        {"SET_HV", "101", false, 0},
        {"SET_HV", "256", false, 0},  // was taken and wrapped to 0
        {"SET_HV", "-200", false, 0},
        {"SET_HV", "4294967366", false, 0},  // 2^32 + 70
        {"SET_HV", "60.9", false, 0},        // not a whole number
        {"SET_HV", "074", true, 74},         // decimal, never octal
        {"SET_HV", "0x46", true, 70},
        {"SET_HV", "", false, 0},
        {"SET_HV", "x", false, 0},
        {"SEND_FREQUENCY", "200", true, 200},
        {"SEND_FREQUENCY", "261", false, 0},
        {"SEND_QUANTITY", "65535", true, 65535},
        {"SEND_QUANTITY", "70000", false, 0},
        {"set_timer1", "-1", false, 0},
        {"set_timer1", "10", true, 10},
        {"send_counter", "16777215", true, 0xFFFFFF},
        {"send_counter", "-2", false, 0},
        {"SetConfiguration", "4294967295", true, 0xFFFFFFFF},
        {"SetPosKIV", "-2", true, 0xFFFFFFFE},
        {"GASMODE", "2,5", true, 0x0502},
        {"GASMODE", "2,16", false, 0},
        {"GetSHGArray", "400,64", true, 400u | (64u << 16)},
        {"GetSHGArray", "400,65", false, 0},
        {"WriteEE", "1,2,3", true, 0x00030201},
        {"SetGasSelect", "5,6", true, 0x06000005},
        {"TESTGASMODE", "8,9", true, 0x00090800},
        {"SetUPrg", "65535,9", true, 0x0009FFFF},
        {"GASMODE", "2", false, 0},
        {"GASMODE", "2,3,4", false, 0},
        {"LASER_ON", "", true, 0},
        {"LASER_ON", "3", false, 0},
        {"SetSHGArray", "", true, 0},  // a block: its data come from the block file
    };
    // Bits are compared only when the text was accepted as expected; a refused case must leave an
    // error text, so a refusal never comes silently.
    for (const ValueCase& c : cases) {
        const auto ref = FindCommand(c.command);
        ASSERT_TRUE(ref) << c.command;
        std::string err;
        const auto p = ParseParam(*ref, c.text, err);
        EXPECT_EQ(bool(p), c.ok) << c.command << " " << c.text << ": " << err;
        if (p && c.ok) {
            // The cast to uint32_t lets a signed layout be compared by its bits: "-2" for
            // SetPosKIV gives 0xFFFFFFFE.
            EXPECT_EQ(static_cast<uint32_t>(p->l1), c.bits) << c.command << " " << c.text;
        }
        if (!c.ok) {
            EXPECT_FALSE(err.empty()) << c.command << " " << c.text;
        }
    }
}

// Real values take the bound itself (512 is accepted, 512.01 is not), and refuse NaN, infinity,
// hex notation and trailing characters.
TEST(ToolCodes, RealValuesWithinTheirRanges) {
    struct Case {
        const char* command;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"SET_ENERGY", "12.5", true},    {"SET_ENERGY", "512", true},
        {"SET_ENERGY", "512.01", false}, {"SET_ENERGY", "1e30", false},
        {"SET_ENERGY", "-1", false},     {"SET_ENERGY", "nan", false},
        {"SET_ENERGY", "inf", false},    {"SET_ENERGY", "0x10", false},
        {"SET_ENERGY", "1.5x", false},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(bool(ParseParam(*FindCommand(c.command), c.text, err)), c.ok)
            << c.command << " " << c.text << ": " << err;
    }
    std::string err;
    const auto p = ParseParam(*FindCommand("SET_ENERGY"), "12.5", err);
    ASSERT_TRUE(p);
    // The accepted real lands in the r1 field of the parameter.
    EXPECT_FLOAT_EQ(p->r1, 12.5f);
}

// The exact refusal texts: the command's full name, the offending value, for a packed value the
// field number and whole text, and the field's layout and range.
TEST(ToolCodes, RefusalsNameTheRange) {
    struct Case {
        const char* command;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"SET_HV", "101", "kxcom_SET_HV: value 101 is outside the range B1 0..100"},
        {"GASMODE", "2,16",
         "kxcom_GASMODE: value 16 (field 2 of 2,16) is outside the range B2 0..15"},
        {"GASMODE", "2,", "kxcom_GASMODE: empty value (field 2 of 2,); expected B2 0..15"},
        {"SET_HV", "60.9", "kxcom_SET_HV: value 60.9 is no whole number; expected B1 0..100"},
        {"GASMODE", "1,2,",
         "kxcom_GASMODE: value 1,2,: expected B1 2..3 kind (2 or 3), B2 0..15 value of the kind"},
        {"SET_ENERGY", "1e30", "kxcom_SET_ENERGY: value 1e30 is outside the range r1 0..512"},
    };
    for (const Case& c : cases) {
        std::string e;
        EXPECT_FALSE(ParseParam(*FindCommand(c.command), c.text, e)) << c.text;
        EXPECT_EQ(e, c.error) << c.text;
    }
}

// ValueText joins the fields as layout, range and role, separated by commas, and is empty for a
// command without a value.
TEST(ToolCodes, ValuesAreListedWithTheirRangesAndRoles) {
    EXPECT_EQ(ValueText(*kx_find_command(kxcom_SET_HV)), "B1 0..100");
    EXPECT_EQ(ValueText(*kx_find_command(kxcom_WriteEE)),
              "B1 0..255 EEPROM address, B2 0..255 access code, w2 0..65535 word value");
    EXPECT_EQ(ValueText(*kx_find_command(kxcom_LASER_ON)), "");
}

TEST(ToolCodes, ConditionsFromBothRecords) {
    // A healthy controller of the current kind: online, ready, heater check set, nothing else.
    TKestranStatus k{};
    // Only bits with no condition text are set here, so both the fault and the warning lists must
    // stay empty with no second record (nullptr).
    k.FLAG1 = mask_online | mask_lasready | mask_lason;
    k.FLAG4 = mask_heatcheck;
    EXPECT_TRUE(ConditionTexts(k, nullptr, false).empty());
    EXPECT_TRUE(ConditionTexts(k, nullptr, true).empty());

    // Bits from both records are mixed: the two FLAG words and the error flags of TLaserStatus2
    // together give three faults in the order checked and one warning.
    k.FLAG4 = mask_heatcheck | mask_thyrafail;
    k.FLAG5 = mask_presslow | mask_houserror;
    TLaserStatus2 s2{};
    s2.ul_ErrorFlags1 = static_cast<int32_t>(maskN_EnclosureError | maskN_StepperError);
    const auto f = ConditionTexts(k, &s2, false);
    EXPECT_EQ(
        std::vector<std::string>(f.begin(), f.end()),
        (std::vector<std::string>{"housing open", "heating fault", "attenuator stepper fault"}));
    const auto w = ConditionTexts(k, &s2, true);
    EXPECT_EQ(std::vector<std::string>(w.begin(), w.end()),
              (std::vector<std::string>{"gas pressure low"}));
}

// LaserStatus2Of reads the second record's address from the pointer table stored as bytes in
// PointerArray; a zeroed record gives nullptr.
TEST(ToolCodes, LaserStatus2ThroughThePointerTable) {
    tstatusrec s{};
    EXPECT_EQ(LaserStatus2Of(s), nullptr);
    TLaserStatus2 s2{};
    tPointerArray pa{};
    pa.paf_LaserStatus2 = &s2;
    // Copies the table in as bytes because PointerArray is reached only as raw storage in the
    // status record.
    std::memcpy(s.PointerArray, &pa, sizeof pa);
    EXPECT_EQ(LaserStatus2Of(s), &s2);
}

}  // namespace
