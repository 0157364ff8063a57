// The dye module at its edges: the firmware thresholds of the capability table and of the
// replies they shape, the rule of pending work, the block and text size limits and the bad-reply
// counts, each at the edge and one past it. Expected values are written out per row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/dyemodule/dyx.h"
#include "server/dyemodule/tests/dyx_test_util.h"

using namespace Dyx;
using namespace dyxtest;

namespace {

constexpr town nobody{0, 0, 0};
constexpr town client{7, 1, 2};

// Letter and parameters of a frame (between #%@ and the checksum).
std::string Body(const std::string& frame) {
    return frame.size() >= 6 ? frame.substr(3, frame.size() - 6) : std::string();
}

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
    char b[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(b, sizeof b, format, args);
    va_end(args);
    return b;
}

// The fields each reply writes, as one line.
std::string Decoded(const TDyx& d, char letter) {
    const TDyxState& s = d.State();
    switch (letter) {
        case 'S':
            return Text("req %d flags %X wave %g corr %g trigger %d/%d/%d/%d list %d %d %d %d %d",
                        s.uc_RequestedDyeIdx, s.ul_StatusFlags, s.f_SetWaveLength,
                        s.f_EnergyKorrFact, s.uc_TRIGGER_Mode, s.ui_TRIGGER_Frequency,
                        s.ul_TRIGGER_Counts, s.ul_TRIGGER_ActCounter, s.auc_DyeRequestList[0],
                        s.auc_DyeRequestList[1], s.auc_DyeRequestList[2], s.auc_DyeRequestList[3],
                        s.auc_DyeRequestList[4]);
        case 'Q':
            return Text("grid %g wave %g offset %g corr %g gridcorr %g", s.f_KIVGridConstant,
                        s.f_KIVWaveToPosFactor, s.f_KIVWaveOffset, s.f_EnergyKorrFact,
                        s.f_KIVGridKorFactor);
        case 'P':
            return Text("kiv %d/%d shg %d/%d", s.ul_KIV_PosSet, s.ul_KIV_IGR_Counter,
                        s.ui_SHG_PosSet, s.ui_SHG_IGR_Counter);
        default:
            return Text("version %d text %s serial %s", s.l_version, s.auc_VersionsString.data(),
                        s.auc_SerialNumberString.data());
    }
}

}  // namespace

// Every threshold of the capability table: false at the first version, true at the second.
TEST(DyxCaps, EveryThresholdJustOutsideAndAt) {
    const struct {
        const char* name;
        bool TDyxCaps::*cap;
        int off;
        int on;
    } rows[] = {
        {"requested dye above 1003", &TDyxCaps::requestedDye, 1003, 1004},
        {"requested dye below 2000", &TDyxCaps::requestedDye, 2000, 1999},
        {"grid correction above 1003", &TDyxCaps::gridCorrection, 1003, 1004},
        {"energy correction above 1005", &TDyxCaps::energyCorrection, 1005, 1006},
        {"dye tables from 2000", &TDyxCaps::dyeTables, 1999, 2000},
        {"generation 2 above 2000", &TDyxCaps::generation2, 2000, 2001},
        {"serial number from 2004", &TDyxCaps::serialNumber, 2003, 2004},
    };
    std::vector<bool TDyxCaps::*> covered;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DyxCaps(row.off).*row.cap);
        EXPECT_TRUE(DyxCaps(row.on).*row.cap);
        if (std::find(covered.begin(), covered.end(), row.cap) == covered.end())
            covered.push_back(row.cap);
    }
    // Every capability has its rows: the record holds nothing but its one-byte flags.
    EXPECT_EQ(covered.size(), sizeof(TDyxCaps));
}

// The replies whose layout follows the firmware, on both sides of each threshold; firmware
// 1.255 (1255) is the highest below 2000 that a version reply can give.
TEST(DyxFirmware, RepliesOnBothSidesOfEachThreshold) {
    const std::string L = "000000110000002200000033";  // status, error, warning flags
    const std::string F = "3F8000004000000040400000";  // energy average 1, actual 2, wave 3
    // trigger mode 7, frequency 1000, counts 100 and 101, dye request list 1 to 5
    const std::string trigger = "0703E80000006400000065" + std::string("0102030405");
    const struct {
        const char* name;
        const char* version;  // major, minor
        char letter;
        std::string payload;
        const char* decoded;
    } rows[] = {
        {"S 1003: no requested dye", "0103", 'S', "0102" + L + F,
         "req 0 flags 11 wave 3 corr 0 trigger 0/1/0/0 list 0 0 0 0 0"},
        {"S 1004: requested dye", "0104", 'S', "010205" + L + F,
         "req 5 flags 11 wave 3 corr 0 trigger 0/1/0/0 list 0 0 0 0 0"},
        {"S 1005: no energy correction", "0105", 'S', "010205" + L + F,
         "req 5 flags 11 wave 3 corr 0 trigger 0/1/0/0 list 0 0 0 0 0"},
        {"S 1006: energy correction", "0106", 'S', "010205" + L + F + "40800000",
         "req 5 flags 11 wave 3 corr 4 trigger 0/1/0/0 list 0 0 0 0 0"},
        {"S 1255: requested dye", "01FF", 'S', "010205" + L + F + "40800000",
         "req 5 flags 11 wave 3 corr 4 trigger 0/1/0/0 list 0 0 0 0 0"},
        {"S 2000: no requested dye, no trigger", "0200", 'S', "0102" + L + F + "40800000",
         "req 0 flags 11 wave 3 corr 4 trigger 0/1/0/0 list 0 0 0 0 0"},
        {"S 2001: trigger and dye list", "0201", 'S', "0102" + L + F + "40800000" + trigger,
         "req 0 flags 11 wave 3 corr 4 trigger 7/1000/100/101 list 1 2 3 4 5"},
        {"Q 1003: four factors", "0103", 'Q', "3F800000400000004040000040800000",
         "grid 1 wave 2 offset 3 corr 4 gridcorr 0"},
        {"Q 1004: grid correction", "0104", 'Q', "3F80000040000000404000004080000040A00000",
         "grid 1 wave 2 offset 3 corr 4 gridcorr 5"},
        {"P 2000: 16-bit grating, sign extended", "0200", 'P', "8000000200030004",
         "kiv -32768/2 shg 3/4"},
        {"P 2001: 32-bit grating", "0201", 'P', "00012345FFFFFFFE00030004", "kiv 74565/-2 shg 3/4"},
        {"V 2003: no serial text", "0203", 'V', "0203000000014100",
         "version 2003 text A serial unknown"},
        {"V 2004: serial text", "0204", 'V', "0204000000014100534E00",
         "version 2004 text A serial SN"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TDyx d;
        Start(d, row.version);
        EXPECT_FALSE(d.EvaluateReply(Reply(row.letter, row.payload)));
        EXPECT_EQ(d.LastErrorCode(), 0);
        EXPECT_EQ(Decoded(d, row.letter), row.decoded);
    }
}

// The name, property and energy tables exist from firmware 2000 on: the first load asks for
// them only there.
TEST(DyxFirmware, TablesLoadedOnBothSidesOf2000) {
    const struct {
        const char* version;
        const char* letters;  // the table requests before the status poll
    } rows[] = {
        {"01FF", "a"},
        {"0200", "aXYZ"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        TDyx d;
        Start(d, row.version);
        for (int i = 0; i < 3; ++i) d.SecondTick(true);
        std::string letters;
        for (int guard = 0; guard < 10; ++guard) {
            const std::string f = Next(d);
            if (f.size() < 4 || f[3] == 'S') break;
            letters += f[3];
        }
        EXPECT_EQ(letters, row.letters);
    }
}

// Pending work is a queued command or a standing request of the slots 1 to 46; the status poll
// is none. Each row: pending before the next frame, that frame, pending after it.
TEST(DyxPending, QueueAndStandingRequestsButNotThePoll) {
    const struct {
        const char* name;
        std::function<void(TDyx&)> setup;
        bool before;
        const char* frame;  // letter and parameters
        bool after;
    } rows[] = {
        {"nothing", [](TDyx&) {}, false, "S", false},
        {"version, slot 3", [](TDyx& d) { d.RequestSlot(kSendVersion); }, true, "V", false},
        {"service data, slot 44",
         [](TDyx& d) {
             d.SetServiceIndex(2);
             d.RequestSlot(kSendServiceData1);
         },
         true, "d02", false},
        {"positions, slot 45", [](TDyx& d) { d.RequestSlot(kSendPositions); }, true, "P", false},
        {"factors, slot 46", [](TDyx& d) { d.RequestSlot(kSendFactors); }, true, "Q", false},
        {"status, slot 47", [](TDyx& d) { d.RequestSlot(KSendStatus); }, false, "S", false},
        {"slot without a frame", [](TDyx& d) { d.RequestSlot(kSetShutter); }, false, "S", false},
        {"service polled after the poll", [](TDyx& d) { d.SetPollService(true); }, false, "S",
         true},
        {"positions polled after the poll", [](TDyx& d) { d.SetPollPositions(true); }, false, "S",
         true},
        {"queued command", [](TDyx& d) { d.SetShutter(1, nullptr, client); }, true, "U01", false},
        {"queue before slot",
         [](TDyx& d) {
             d.RequestSlot(kSendVersion);
             d.GetPositions(nullptr, client);
         },
         true, "P", true},
        {"lower slot first",
         [](TDyx& d) {
             d.RequestSlot(kSendFactors);
             d.RequestSlot(kSendVersion);
         },
         true, "V", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TDyx d;
        Start(d);
        row.setup(d);
        EXPECT_EQ(d.RequestPending(), row.before);
        EXPECT_EQ(Body(Next(d)), row.frame);
        EXPECT_EQ(d.RequestPending(), row.after);
    }
}

// Block and text sizes at their limit and one past it. Each row observes what went out or what
// was kept, as one line.
TEST(DyxLimits, BlocksAndTextsAtTheLimitAndOnePast) {
    std::vector<std::uint16_t> shg(65);
    for (std::size_t j = 0; j < shg.size(); ++j) shg[j] = static_cast<std::uint16_t>(1000 + j);
    std::vector<tx_DyeDescData> props(11);
    for (std::size_t j = 0; j < props.size(); ++j)
        props[j].ui_StartWave = static_cast<std::uint16_t>(500 + j);
    const std::vector<std::uint8_t> bytes(129, 0xAB);
    // four names of 31 characters and one of 3: the 137 bytes of a client's name block
    std::string names;
    for (int k = 0; k < 4; ++k) names += "1F" + std::string(31, static_cast<char>('A' + k));
    names += "03XYZ";
    // one property entry: used, start 500, end 600, peak 550, SHG start 250, SHG end 300
    const std::string props1 = "0101F40258022600FA012C";
    // Status of firmware 1005: mode, dye, requested dye, three flag longs, two energies 0 and
    // the set wavelength w (hex digits of the single).
    auto wave = [](const char* w) { return Reply('S', "010205" + std::string(40, '0') + w); };
    // SHG entries 400 and 810 after StoreShgPos with the wavelength w and the position 77.
    auto store = [&](const char* w) {
        TDyx d;
        Start(d, "0105");
        EXPECT_FALSE(d.EvaluateReply(wave(w)));
        d.SetPosShg(77, nullptr, client);
        d.StoreShgPos(nullptr, client);
        return Text("%d %d", d.Tables().DYX_SHG_DataArray[0], d.Tables().DYX_SHG_DataArray[410]);
    };
    // The frame sent for a block: its header, its length, and the entries kept locally.
    auto shgBlock = [&](std::uint16_t count) {
        TDyx d;
        d.SetSHGArray(400, count, shg.data(), nullptr, client);
        const std::string f = Next(d);
        return f.substr(4, 8) + Text(" %zu %d %d", f.size(), d.Tables().DYX_SHG_DataArray[63],
                                     d.Tables().DYX_SHG_DataArray[64]);
    };
    auto propBlock = [&](std::uint8_t count) {
        TDyx d;
        d.SetDyeProperties(1, count, props.data(), nullptr, client);
        const std::string f = Next(d);
        return f.substr(4, 4) + Text(" %zu %d %d", f.size(),
                                     d.Tables().ax_DyeArray[9].Data.ui_StartWave,
                                     d.Tables().ax_DyeArray[10].Data.ui_StartWave);
    };
    auto dataBlock = [&](std::uint16_t count) {
        TDyx d;
        d.WriteByte(0x10, count, bytes.data(), nullptr, client);
        const std::string f = Next(d);
        return f.substr(4, 8) + Text(" %zu", f.size());
    };
    // A data reply of `count` bytes to a read of `count` bytes: its code and the bytes kept.
    auto dataReply = [&](std::uint16_t count) {
        TDyx d;
        d.ReadBytes(0x10, count, nullptr, client);
        Next(d);
        d.EvaluateReply(Reply('g', "0010" + Hex4(count) + std::string(2 * count, '5')));
        return Text("%d %d", d.LastErrorCode(), d.DataArray().Count);
    };
    auto sentText = [&](std::size_t n) {
        TDyx d;
        d.SetSerialNumber(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, n), nullptr, client);
        const std::string p = Body(Next(d)).substr(1);
        return Text("%zu ", p.size()) + p.substr(p.size() - 2);
    };
    // A version reply of firmware 2004 whose version text has n characters and no terminator
    // when n is 32 or more; the serial text SN follows.
    auto versionText = [&](std::size_t n) {
        TDyx d;
        std::string p = "020400000001";
        for (std::size_t i = 0; i < n; ++i) p += "41";
        if (n < 32) p += "00";
        d.EvaluateReply(Reply('V', p + "534E00"));
        return Text("%zu %s", std::strlen(d.State().auc_VersionsString.data()),
                    d.State().auc_SerialNumberString.data());
    };
    auto frame = [](std::size_t params) {
        TFrame f;
        f.fill('x');
        const bool built = TDyx::BuildFrame(f, 'x', std::string(params, '0'));
        return Text("%d %zu", built, std::strlen(f.data()));
    };
    auto nameReply = [](std::size_t n) {
        TDyx d;
        d.GetDyeNameArray(1, 1, nullptr, nobody);
        Next(d);
        d.EvaluateReply(Reply('X', "0101" + Hex2(static_cast<int>(n)) + std::string(n, 'n')));
        return Text("%d %zu", d.LastErrorCode(), std::strlen(d.Tables().ax_DyeArray[0].Designator));
    };
    auto propReply = [&](int start) {
        TDyx d;
        d.GetDyePropertiesArray(static_cast<std::uint8_t>(start), 1, nullptr, nobody);
        Next(d);
        d.EvaluateReply(Reply('Y', Hex2(start) + "01" + props1));
        return Text("%d %d", d.LastErrorCode(), d.Tables().ax_DyeArray[49].Data.ui_StartWave);
    };
    const struct {
        const char* name;
        std::function<std::string()> observe;
        const char* expected;
    } rows[] = {
        {"SHG block of 64", [&] { return shgBlock(64); }, "01900040 271 1063 0"},
        {"SHG block of 65 sends 64", [&] { return shgBlock(65); }, "01900040 271 1063 0"},
        {"10 properties", [&] { return propBlock(10); }, "010A 231 509 0"},
        {"11 properties send 10", [&] { return propBlock(11); }, "010A 231 509 0"},
        {"128 data bytes", [&] { return dataBlock(128); }, "00100080 271"},
        {"129 data bytes send 128", [&] { return dataBlock(129); }, "00100080 271"},
        {"data reply of 128", [&] { return dataReply(128); }, "0 128"},
        {"data reply of 129", [&] { return dataReply(129); }, "14 0"},
        {"name block of 137", [&] { return std::to_string(DyeNameBlockLength(names, 5)); }, "137"},
        {"name block one short",
         [&] { return std::to_string(DyeNameBlockLength(names.substr(0, 136), 5)); }, "-1"},
        {"name block of 137 sent",
         [&] {
             TDyx d;
             d.SetDyeNames(1, 5, names, nullptr, client);
             return std::to_string(Next(d).size());
         },
         "148"},
        {"name of 31 received", [&] { return nameReply(31); }, "0 31"},
        {"name of 32 received", [&] { return nameReply(32); }, "6 0"},
        {"property 50 received", [&] { return propReply(50); }, "0 500"},
        {"property 51 received", [&] { return propReply(51); }, "14 0"},
        {"text of 15 sent with its end", [&] { return sentText(15); }, "32 00"},
        {"text of 16 sent without end", [&] { return sentText(16); }, "32 50"},
        {"text of 17 sent as 16", [&] { return sentText(17); }, "32 50"},
        {"version text of 31", [&] { return versionText(31); }, "31 SN"},
        {"version text of 32", [&] { return versionText(32); }, "32 SN"},
        {"version text of 33 keeps 32", [&] { return versionText(33); }, "32 ASN"},
        {"frame of 280", [&] { return frame(273); }, "1 280"},
        {"frame of 281", [&] { return frame(274); }, "0 0"},
        {"store below 399.5", [&] { return store("43C7A000"); }, "0 0"},  // 399.25
        {"store at 399.5", [&] { return store("43C7C000"); }, "77 0"},
        {"store at 810.25", [&] { return store("444A9000"); }, "0 77"},
        {"store at 810.5", [&] { return store("444AA000"); }, "0 0"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.observe(), row.expected) << row.name;
}

// Bad replies in a row: the handler of the command in flight hears the code on the fourth
// (after three attempts), version and factors are asked for again after the eleventh.
TEST(DyxLimits, BadRepliesInARow) {
    const struct {
        int bad;
        int heard;  // code the handler heard, -1 none
        bool asked;
    } rows[] = {
        {3, -1, false},
        {4, 5, false},
        {10, 5, false},
        {11, 5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bad);
        TDyx d;
        Start(d);
        int heard = -1;
        d.GetFactors([&](TDyx&, int code) { heard = code; }, client);
        Next(d);
        for (int i = 0; i < row.bad; ++i)
            EXPECT_TRUE(
                d.EvaluateReply("\x1b\x1b"
                                "5"));
        EXPECT_EQ(heard, row.heard);
        EXPECT_EQ(d.RequestPending(), row.asked);
    }
}
