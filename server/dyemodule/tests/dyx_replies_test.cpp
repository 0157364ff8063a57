// The dye module's reply decoders on their own: a state in, the state after the reply and its
// code out, nothing else touched; a bad field at each place of the status reply; the data
// block's head and size at their limits; the word of every evaluation code.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "server/dyemodule/dyx.h"
#include "server/dyemodule/dyx_replies.h"
#include "server/dyemodule/tests/dyx_test_util.h"

namespace {

using namespace Dyx;
using namespace dyxtest;

// The decoders get the payload, the capabilities and the state before the reply by value:
// they reach no module object and no shared block.
static_assert(std::is_same_v<decltype(&Dyx::DecodeStatus),
                             TDyxDecoded (*)(std::string_view, const TDyxCaps&, TDyxState)>);
static_assert(std::is_same_v<decltype(&Dyx::DecodeData), TDyxData (*)(std::string_view, int, int)>);

// Mode 01, dye 02, flags 11/22/33, energies 1 and 2, wavelength 3, correction 4, trigger mode 7,
// frequency 1000, counts 100 and 101, dye request list 1..5 (firmware above 2000).
const std::string kStatus2001 = std::string("0102") + "000000110000002200000033" +
                                "3F800000"
                                "40000000"
                                "40400000"
                                "40800000" +
                                "07"
                                "03E8" +
                                "00000064"
                                "00000065" +
                                "0102030405";

std::string shown(const TDyxState& s) {
    char b[300];
    std::snprintf(b, sizeof b,
                  "mode %d dye %d flags %X/%X/%X en %g/%g wave %g corr %g trigger %d/%d/%d/%d "
                  "list %d %d %d %d %d kiv %d",
                  s.uc_DyxMode, s.uc_DyeIdx, s.ul_StatusFlags, s.ul_ErrorFlags, s.ul_WarningFlags,
                  s.f_EnergieAvg, s.f_EnergieAct, s.f_SetWaveLength, s.f_EnergyKorrFact,
                  s.uc_TRIGGER_Mode, s.ui_TRIGGER_Frequency, s.ul_TRIGGER_Counts,
                  s.ul_TRIGGER_ActCounter, s.auc_DyeRequestList[0], s.auc_DyeRequestList[1],
                  s.auc_DyeRequestList[2], s.auc_DyeRequestList[3], s.auc_DyeRequestList[4],
                  s.ul_KIV_PosSet);
    return b;
}

// A state that differs from every value the status reply carries.
TDyxState before() {
    TDyxState s;
    s.uc_DyxMode = 9, s.uc_DyeIdx = 9;
    s.ul_StatusFlags = s.ul_ErrorFlags = s.ul_WarningFlags = 0x99;
    s.f_EnergieAvg = s.f_EnergieAct = s.f_SetWaveLength = s.f_EnergyKorrFact = 9;
    s.uc_TRIGGER_Mode = 9, s.ui_TRIGGER_Frequency = 9;
    s.ul_TRIGGER_Counts = s.ul_TRIGGER_ActCounter = 9;
    s.auc_DyeRequestList.fill(9);
    s.ul_KIV_PosSet = 4242;  // carried by another reply
    return s;
}

// A bad field keeps every field before it and leaves the ones after it as they were.
TEST(DyxStatusDecoder, BadFieldAtEachPlace) {
    const struct {
        std::size_t at;  // character of the payload made bad
        const char* state;
    } rows[] = {
        {0,
         "mode 9 dye 9 flags 99/99/99 en 9/9 wave 9 corr 9 trigger 9/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {2,
         "mode 1 dye 9 flags 99/99/99 en 9/9 wave 9 corr 9 trigger 9/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {4,
         "mode 1 dye 2 flags 99/99/99 en 9/9 wave 9 corr 9 trigger 9/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {12,
         "mode 1 dye 2 flags 11/99/99 en 9/9 wave 9 corr 9 trigger 9/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {28,
         "mode 1 dye 2 flags 11/22/33 en 9/9 wave 9 corr 9 trigger 9/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {52,
         "mode 1 dye 2 flags 11/22/33 en 1/2 wave 3 corr 9 trigger 9/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {60,
         "mode 1 dye 2 flags 11/22/33 en 1/2 wave 3 corr 4 trigger 9/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {62,
         "mode 1 dye 2 flags 11/22/33 en 1/2 wave 3 corr 4 trigger 7/9/9/9 list 9 9 9 9 9 "
         "kiv 4242"},
        {82,
         "mode 1 dye 2 flags 11/22/33 en 1/2 wave 3 corr 4 trigger 7/1000/100/101 list 9 9 "
         "9 9 9 kiv 4242"},
        {90,
         "mode 1 dye 2 flags 11/22/33 en 1/2 wave 3 corr 4 trigger 7/1000/100/101 list 1 2 "
         "3 4 9 kiv 4242"},
    };
    const TDyxCaps caps = DyxCaps(2001);
    {
        const TDyxDecoded good = DecodeStatus(kStatus2001, caps, before());
        EXPECT_EQ(good.code, dErrNone);
        EXPECT_EQ(shown(good.state),
                  "mode 1 dye 2 flags 11/22/33 en 1/2 wave 3 corr 4 trigger 7/1000/100/101 list "
                  "1 2 3 4 5 kiv 4242");
    }
    for (const auto& row : rows) {
        std::string p = kStatus2001;
        p[row.at] = 'x';
        const TDyxDecoded x = DecodeStatus(p, caps, before());
        EXPECT_EQ(x.code, dErrDecode) << row.at;
        EXPECT_EQ(shown(x.state), row.state) << row.at;
    }
    // cut short inside the last entry of the dye list
    const TDyxDecoded cut =
        DecodeStatus(kStatus2001.substr(0, kStatus2001.size() - 1), caps, before());
    EXPECT_EQ(cut.code, dErrDecode);
    EXPECT_EQ(cut.state.auc_DyeRequestList[3], 4);
    EXPECT_EQ(cut.state.auc_DyeRequestList[4], 9);
}

// Decoding answers with a new state: the module's own state changes only when the module
// applies it (a reply evaluated).
TEST(DyxStatusDecoder, TheModulesStateIsNotTouched) {
    TDyx d;
    Start(d, "0201");
    const TDyxState mine = d.State();
    const TDyxDecoded x = DecodeStatus(kStatus2001, DyxCaps(2001), d.State());
    EXPECT_EQ(x.code, dErrNone);
    EXPECT_EQ(shown(d.State()), shown(mine));
    EXPECT_NE(shown(x.state), shown(mine));
    EXPECT_FALSE(d.EvaluateReply(Reply('S', kStatus2001)));
    EXPECT_EQ(shown(d.State()), shown(x.state)) << "the module applies what the decoder read";
}

std::string block(int start, int count, int bytes) {
    std::string p = Hex4(start) + Hex4(count);
    for (int i = 0; i < bytes; ++i) p += Hex2(i);
    return p;
}

// The data block's head must repeat the request's; at most 128 bytes.
TEST(DyxDataDecoder, HeadAndSizeAtTheirLimits) {
    const struct {
        const char* name;
        std::string payload;
        int adr, count;
        int code;
    } rows[] = {
        {"one byte", block(0x20, 1, 1), 0x20, 1, dErrNone},
        {"128 bytes", block(0x20, 128, 128), 0x20, 128, dErrNone},
        {"129 bytes", block(0x20, 129, 129), 0x20, 129, dErrRange},
        {"start one above", block(0x21, 4, 4), 0x20, 4, dErrHeader},
        {"start one below", block(0x1F, 4, 4), 0x20, 4, dErrHeader},
        {"count one above", block(0x20, 5, 5), 0x20, 4, dErrHeader},
        {"count one below", block(0x20, 3, 3), 0x20, 4, dErrHeader},
        {"a byte short", block(0x20, 4, 3), 0x20, 4, dErrDecode},
        {"head cut short", "002000", 0x20, 4, dErrDecode},
        {"bad byte", block(0x20, 2, 1) + "x0", 0x20, 2, dErrDecode},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TDyxData d = DecodeData(row.payload, row.adr, row.count);
        EXPECT_EQ(d.code, row.code);
        if (row.code == dErrNone) {
            EXPECT_EQ(d.block.StartAdr, row.adr);
            EXPECT_EQ(d.block.Count, row.count);
            for (int i = 0; i < row.count; ++i) ASSERT_EQ(d.block.Data[i], i) << i;
        } else {
            EXPECT_EQ(d.block.Count, 0) << "nothing of a faulty block";
        }
    }
}

std::string words(int start, int count, int first) {
    std::string p = Hex4(start) + Hex4(count);
    for (int i = 0; i < count; ++i) p += Hex4(first + i);
    return p;
}

std::string shgshown(const TDyxTables& t, std::size_t k) {
    return std::to_string(t.DYX_SHG_DataArray[k]) + (t.DYX_CheckArray[k] ? "+" : "-");
}

// The SHG block: every entry inside 400..810 nm; the head repeats the request; a bad entry
// keeps the ones before it, with their check marks.
TEST(DyxTableDecoder, ShgBlockAtTheTablesEdges) {
    const struct {
        const char* name;
        std::string payload;
        int start, count;
        int code;
        std::size_t at;     // entry looked at
        const char* entry;  // its value and check mark afterwards
    } rows[] = {
        {"first wavelength", words(400, 1, 7), 400, 1, dErrNone, 0, "7+"},
        {"last wavelength", words(810, 1, 7), 810, 1, dErrNone, 410, "7+"},
        {"one below", words(399, 1, 7), 399, 1, dErrRange, 0, "0-"},
        {"one past", words(811, 1, 7), 811, 1, dErrRange, 410, "0-"},
        {"a block over the end: the entries inside it stay", words(809, 3, 7), 809, 3, dErrRange,
         410, "8+"},
        {"64 entries", words(400, 64, 100), 400, 64, dErrNone, 63, "163+"},
        {"start differs", words(401, 1, 7), 400, 1, dErrHeader, 1, "0-"},
        {"count differs", words(400, 2, 7), 400, 1, dErrHeader, 0, "0-"},
        {"second entry bad", Hex4(400) + Hex4(3) + "0007" + "00x8" + "0009", 400, 3, dErrDecode, 0,
         "7+"},
        {"second entry bad, nothing after it", Hex4(400) + Hex4(3) + "0007" + "00x8" + "0009", 400,
         3, dErrDecode, 2, "0-"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TDyxTablesDecoded x = DecodeTableBlock(row.payload, tShg, row.start, row.count, {});
        EXPECT_EQ(x.code, row.code);
        EXPECT_EQ(shgshown(x.tables, row.at), row.entry);
    }
}

// Names, properties and factors: the index from 1 to the table's size; names cut to 31
// characters, a length of 32 or more is no name.
TEST(DyxTableDecoder, IndexedTablesAtTheirEdges) {
    auto names = [](int start, int count, const std::string& name) {
        std::string p = Hex2(start) + Hex2(count);
        for (int i = 0; i < count; ++i) p += Hex2(static_cast<int>(name.size())) + name;
        return p;
    };
    const std::string n31(31, 'N'), n32(32, 'N');
    const struct {
        const char* name;
        TDyxTable t;
        std::string payload;
        int start, count, code;
    } rows[] = {
        {"name 1", tDyeNames, names(1, 1, "R6G"), 1, 1, dErrNone},
        {"name 50", tDyeNames, names(50, 1, "R6G"), 50, 1, dErrNone},
        {"name 0", tDyeNames, names(0, 1, "R6G"), 0, 1, dErrRange},
        {"name 51", tDyeNames, names(51, 1, "R6G"), 51, 1, dErrRange},
        {"name of 31", tDyeNames, names(1, 1, n31), 1, 1, dErrNone},
        {"name of 32", tDyeNames, names(1, 1, n32), 1, 1, dErrDecode},
        {"properties 50", tDyeProps, Hex2(50) + Hex2(1) + "01" + std::string(20, '1'), 50, 1,
         dErrNone},
        {"properties 51", tDyeProps, Hex2(51) + Hex2(1) + "01" + std::string(20, '1'), 51, 1,
         dErrRange},
        {"properties cut short", tDyeProps, Hex2(1) + Hex2(1) + "01" + std::string(19, '1'), 1, 1,
         dErrDecode},
        {"factor 53", tEnKorr, Hex2(53) + Hex2(1) + "3F800000", 53, 1, dErrNone},
        {"factor 54", tEnKorr, Hex2(54) + Hex2(1) + "3F800000", 54, 1, dErrRange},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TDyxTablesDecoded x = DecodeTableBlock(row.payload, row.t, row.start, row.count, {});
        EXPECT_EQ(x.code, row.code);
        const auto k = static_cast<std::size_t>(std::clamp(row.start, 1, 50) - 1);
        if (row.t == tDyeNames) {
            EXPECT_EQ(x.tables.DyeNameCheckArray[k], row.code == dErrNone);
        } else if (row.t == tDyeProps) {
            EXPECT_EQ(x.tables.DyePropCheckArray[k], row.code == dErrNone);
            if (row.code == dErrNone) {
                EXPECT_EQ(+x.tables.ax_DyeArray[k].Data.uc_Used, 1);
                EXPECT_EQ(+x.tables.ax_DyeArray[k].Data.ui_SHGEndWave, 0x1111);
            }
        } else {
            EXPECT_EQ(x.tables.EnKorrCheckArray[52], row.code == dErrNone);
            if (row.code == dErrNone) {
                EXPECT_EQ(x.tables.EnergyKorrArray[52], 1.0f);
            }
        }
    }
    const TDyxTablesDecoded longest = DecodeTableBlock(names(1, 1, n31), tDyeNames, 1, 1, {});
    EXPECT_EQ(std::string(longest.tables.ax_DyeArray[0].Designator), n31);
}

// Each code of the evaluation has its own word; the module's own reports (1..15) share one.
TEST(DyxCodes, EveryCodeHasItsWord) {
    const struct {
        int code;
        const char* word;
    } rows[] = {
        {dErrNone, "good"},
        {dErrDecode, "not decodable"},
        {dErrFrame, "frame error"},
        {dErrHeader, "block head differs"},
        {dErrLetter, "unknown reply"},
        {dErrRange, "outside the table"},
        {dErrPending, "no answer before the next frame"},
        {1, "module error"},
        {5, "module error"},
        {7, "module error"},
        {15, "module error"},
        {16, "?"},
        {19, "?"},
        {21, "?"},
        {-1, "?"},
    };
    std::set<std::string> own;
    for (const auto& row : rows) {
        EXPECT_STREQ(DyxCodeName(row.code), row.word) << row.code;
        own.insert(DyxCodeName(row.code));
    }
    EXPECT_EQ(own.size(), 9u) << "seven own words, the module's and none";
}

}  // namespace
