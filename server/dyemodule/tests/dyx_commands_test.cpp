// TDyx sender operations (frames written out by hand from the command table) and their local
// effects; the data and table replies ('g', 'a', 'X', 'Y', 'Z'); the table loaders and the
// once-a-second watch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/dyemodule/dyx.h"
#include "server/dyemodule/tests/dyx_test_util.h"

using namespace Dyx;
using namespace dyxtest;

namespace {

// Requester with every field zero, given to the table requests in cases that never check who
// asked.
constexpr town nobody{0, 0, 0};
// Requester of every sender case; its handle must come back in the built request's own field.
constexpr town client{7, 1, 2};

}  // namespace

// Each case queues one request on a fresh module and compares the whole frame: "#%@", the command
// letter, the hex payload, two hex digits holding the low byte of the sum of all characters before
// them, then CR. For "#%@U01" the sum is 0x23+0x25+0x40+0x55+0x30+0x31 = 0x13E, so the checksum is
// 3E.
TEST(DyxSender, FramesOfEveryOperation) {
    // Two SHG entries sent as four-digit words, 0x1234 and 5 giving "12340005" after the start and
    // count.
    const std::uint16_t shg[2] = {0x1234, 5};
    // Three raw bytes, written as "0102FF" after the four-digit address and count.
    const std::uint8_t bytes[3] = {1, 2, 0xFF};
    // One property entry; the used flag goes out as two digits, the five wavelengths as four: 500
    // as 01F4, 600 as 0258, 550 as 0226, 250 as 00FA, 300 as 012C.
    const tx_DyeDescData prop{1, 500, 600, 550, 250, 300};
    using Op = std::function<void(TDyx&)>;
    // One operation, the exact frame it must queue and the command kind recorded with it; the name
    // only labels failures.
    struct Case {
        const char* name;
        Op op;
        // Floats appear as their IEEE-754 single bits in eight hex digits (1.0 as 3F800000, -1.0
        // as BF800000), negative positions as 32-bit two's complement (-1 as FFFFFFFF).
        const char* frame;
        // Several operations share one kind: all three position setters give kSetPos and differ
        // only in their first payload byte.
        TSendCom2 command;
    } cases[] = {
        {"shutter", [](TDyx& d) { d.SetShutter(1, nullptr, client); }, "#%@U013E\r", kSetShutter},
        {"mode", [](TDyx& d) { d.SetMode(2, nullptr, client); }, "#%@M0237\r", kSetMode},
        {"configuration", [](TDyx& d) { d.SetConfiguration(0x40, nullptr, client); },
         "#%@u0000004081\r", kSetConfiguration},
        {"scan mode", [](TDyx& d) { d.SetSHGScanMode(1, nullptr, client); }, "#%@n0157\r",
         kSetShgScanMode},
        {"dye", [](TDyx& d) { d.SetDyeIdx(7, nullptr, client); }, "#%@I0738\r", kSetDyeIdx},
        {"grid constant", [](TDyx& d) { d.SetKivGridConstant(1.0f, nullptr, client); },
         "#%@G3F80000070\r", kSetKivGridConstant},
        {"grid correction", [](TDyx& d) { d.SetKivGridKorFactor(2.0f, nullptr, client); },
         "#%@h4000000074\r", kSetKivGridKorFact},
        {"calibration", [](TDyx& d) { d.SetKivCalibration(0.5f, nullptr, client); },
         "#%@K3F0000006C\r", kSetKivCalibration},
        {"correction", [](TDyx& d) { d.SetKivCorrection(-1.0f, nullptr, client); },
         "#%@LBF80000084\r", kSetKivCorrection},
        {"wavelength 500", [](TDyx& d) { d.SetWaveLength(500.0f, nullptr, client); },
         "#%@W43FA00008D\r", kSetWaveLength},
        {"energy factor", [](TDyx& d) { d.SetEnergyKorrfactor(1.5f, nullptr, client); },
         "#%@R3FC0000086\r", kSetEnergyKorrfactor},
        {"service mode", [](TDyx& d) { d.SetServiceMode(1, nullptr, client); }, "#%@t015D\r",
         kSetServiceMode},
        {"auto scan", [](TDyx& d) { d.StartSHGAutoScan(nullptr, client); }, "#%@oF7\r",
         kStartSHGAutoScan},
        {"scan direction", [](TDyx& d) { d.SetSHGScanDir(1, nullptr, client); }, "#%@q015A\r",
         kSetSHGScanDir},
        {"trigger frequency", [](TDyx& d) { d.SetTrgFrequency(1000, nullptr, client); },
         "#%@N3103E81A\r", kSetShgTrgFreq},
        {"trigger quantity", [](TDyx& d) { d.SetTrgQuantity(100000, nullptr, client); },
         "#%@N32000186A0DB\r", kSetShgTrgQuant},
        {"repetition", [](TDyx& d) { d.SetTrgRepetition(nullptr, client); }, "#%@N333C\r",
         kSetShgTrgRepStart},
        {"burst", [](TDyx& d) { d.SetTrgBurst(nullptr, client); }, "#%@N343D\r",
         kSetShgTrgBurstStart},
        {"trigger off", [](TDyx& d) { d.SetTrgOff(nullptr, client); }, "#%@N353E\r",
         kSetShgTrgStop},
        {"grating position -1", [](TDyx& d) { d.SetPosKiv(-1, nullptr, client); },
         "#%@p00FFFFFFFF88\r", kSetPos},
        {"SHG position 300", [](TDyx& d) { d.SetPosShg(300, nullptr, client); },
         "#%@p010000012CEF\r", kSetPos},
        {"service position",
         [](TDyx& d) {
             // The service index becomes the first payload byte: 03 here, where the grating
             // position sends 00 and the SHG position 01.
             d.SetServiceIndex(3);
             // -2 as a 32-bit word gives FFFFFFFE after the 03.
             d.SetServicePos(-2, nullptr, client);
         },
         "#%@p03FFFFFFFE8A\r", kSetPos},
        {"regulator P",
         [](TDyx& d) {
             d.SetServiceIndex(3);
             // The regulator values follow the same index byte, 1.0 going out as 3F800000.
             d.SetServiceRegP(1.0f, nullptr, client);
         },
         "#%@x033F80000004\r", kSetRegP},
        {"regulator I",
         [](TDyx& d) {
             d.SetServiceIndex(3);
             d.SetServiceRegI(2.0f, nullptr, client);
         },
         "#%@y0340000000E8\r", kSetRegI},
        {"regulator D",
         [](TDyx& d) {
             d.SetServiceIndex(3);
             d.SetServiceRegD(0.5f, nullptr, client);
         },
         "#%@z033F000000FE\r", kSetRegD},
        {"regulator state: index x 256 + value",
         [](TDyx& d) {
             // Index and value share one 16-bit field, 3 x 256 + 5 = 0x0305, as the case name
             // says.
             d.SetServiceIndex(3);
             d.SetServiceRegState(5, nullptr, client);
         },
         "#%@m0305BD\r", kSetRegState},
        {"boot mode", [](TDyx& d) { d.SetBootMode(0x12345678, nullptr, client); },
         "#%@[1234567887\r", kSetBootMode},
        {"clear SHG", [](TDyx& d) { d.ClearShgArray(1, nullptr, client); }, "#%@c0001AC\r",
         kClearShgArray},
        {"reset dyes", [](TDyx& d) { d.ResetDyeList(2, nullptr, client); }, "#%@l0002B6\r",
         kResetDyeList},
        {"SHG block", [&](TDyx& d) { d.SetSHGArray(400, 2, shg, nullptr, client); },
         "#%@b019000021234000505\r", kSetSHGArray},
        {"SHG read", [](TDyx& d) { d.GetSHGArray(784, 27, nullptr, client); }, "#%@a0310001B80\r",
         kGetSHGArray},
        {"names, raw", [](TDyx& d) { d.SetDyeNames(1, 2, "03ABC02XY", nullptr, client); },
         "#%@v010203ABC02XYFD\r", kSetDyeNameArray},
        {"names read", [](TDyx& d) { d.GetDyeNameArray(49, 2, nullptr, client); }, "#%@X3102A6\r",
         kGetDyeNameArray},
        {"properties", [&](TDyx& d) { d.SetDyeProperties(2, 1, &prop, nullptr, client); },
         "#%@w02010101F40258022600FA012C54\r", kSetDyePropArray},
        {"properties read", [](TDyx& d) { d.GetDyePropertiesArray(41, 10, nullptr, client); },
         "#%@Y290ABD\r", kGetDyePropArray},
        {"energy read", [](TDyx& d) { d.GetEnergyKorrArray(33, 21, nullptr, client); },
         "#%@Z2115AB\r", kGetEnKorrArray},
        {"store SHG", [](TDyx& d) { d.StoreShgPos(nullptr, client); }, "#%@TDC\r", kStoreShgPos},
        {"U program with the guard", [](TDyx& d) { d.SetUPrg(0x0102, 3, nullptr, client); },
         "#%@]5AA5010203F7\r", kSetUPrg},
        {"reset energy table", [](TDyx& d) { d.ResetEnKorArray(0, nullptr, client); },
         "#%@k0000B3\r", kResetEnKorArray},
        {"serial AB with its 00", [](TDyx& d) { d.SetSerialNumber("AB", nullptr, client); },
         "#%@e41420018\r", kSetSerialNumber},
        {"serial of 20: 16 sent, no 00",
         [](TDyx& d) { d.SetSerialNumber("ABCDEFGHIJKLMNOPQRST", nullptr, client); },
         "#%@e4142434445464748494A4B4C4D4E4F50D0\r", kSetSerialNumber},
        {"version text", [](TDyx& d) { d.SetVersionString("V1", nullptr, client); },
         "#%@f5631001D\r", kSetVersionString},
        {"write bytes", [&](TDyx& d) { d.WriteByte(0x10, 3, bytes, nullptr, client); },
         "#%@s001000030102FFCE\r", KSetData},
        {"read bytes", [](TDyx& d) { d.ReadBytes(0x20, 128, nullptr, client); }, "#%@g0020008079\r",
         KSendData},
        {"factors", [](TDyx& d) { d.GetFactors(nullptr, client); }, "#%@QD9\r", kSendFactors},
        {"positions", [](TDyx& d) { d.GetPositions(nullptr, client); }, "#%@PD8\r", kSendPositions},
    };
    // A fresh module per case, so no earlier request or follow-up sits ahead in the queue.
    for (const Case& c : cases) {
        TDyx d;
        c.op(d);
        // Only the first queued request is examined; follow-ups that some operations add are
        // checked in the next test.
        const Wire::TRequest req = d.NextRequest(false);
        EXPECT_EQ(req.frame, c.frame) << c.name;
        EXPECT_EQ(req.command, c.command) << c.name;
        EXPECT_EQ(req.own.handle, client.handle) << c.name;
        // The long-wait mark must match IsLongRequest for the kind, so the command table and the
        // sender have to agree.
        EXPECT_EQ(req.longwait, IsLongRequest(c.command)) << c.name;
    }
}

// Checks what an operation queues after its own frame and what it writes into the local state
// before any reply.
TEST(DyxSender, FollowUpRequestsAndKeptValues) {
    {
        // The four grating factors and the energy factor are read back after setting.
        for (auto op :
             {&TDyx::SetKivGridConstant, &TDyx::SetKivGridKorFactor, &TDyx::SetKivCalibration,
              &TDyx::SetKivCorrection, &TDyx::SetEnergyKorrfactor}) {
            TDyx d;
            (d.*op)(1.0f, nullptr, client);
            // Drops the set command's own frame so the next request is the factors read-back.
            Next(d);
            const Wire::TRequest q = d.NextRequest(false);
            EXPECT_EQ(q.frame, "#%@QD9\r");
            EXPECT_EQ(q.own.handle, 0) << "the follow-up has no requester";
        }
    }
    {
        // Configuration: kept at once, version and factors asked for after the command.
        TDyx d;
        Start(d);
        d.SetConfiguration(0x40, nullptr, client);
        // The value is stored locally before the module answers, and DrivesLaser already follows
        // it.
        EXPECT_EQ(d.State().ul_Configuration, 0x40);
        EXPECT_TRUE(d.DrivesLaser());
        // Order: the command, then the version request ('V'), then the factors request ('Q').
        EXPECT_EQ(Next(d), "#%@u0000004081\r");
        EXPECT_EQ(Next(d), "#%@VDE\r");
        EXPECT_EQ(Next(d), "#%@QD9\r");
    }
    {
        // Texts: the local copy at once, the version asked for after the command.
        TDyx d;
        Start(d);
        d.SetSerialNumber("SN-1", nullptr, client);
        d.SetVersionString("Fw 2.4", nullptr, client);
        // Both texts are copied locally when the calls return, before any frame has gone out.
        EXPECT_STREQ(d.State().auc_SerialNumberString.data(), "SN-1");
        EXPECT_STREQ(d.State().auc_VersionsString.data(), "Fw 2.4");
        // The first two frames are the two text commands; only the third is the version request.
        Next(d);
        Next(d);
        EXPECT_EQ(Next(d), "#%@VDE\r");
    }
    {
        // A commanded set point survives exactly one position reply (2004: 32-bit grating).
        TDyx d;
        Start(d);
        // 70000 needs more than 16 bits; the state keeps it whole as the 32-bit grating set point.
        d.SetPosKiv(70000, nullptr, client);
        d.SetPosShg(300, nullptr, client);
        EXPECT_EQ(d.State().ul_KIV_PosSet, 70000);
        EXPECT_EQ(d.State().ui_SHG_PosSet, 300);
        // Payload: grating set point 00000001, counter 00000002, SHG set point 0003 and a last
        // word 0004.
        const std::string pos = Reply('P', "00000001000000020003" + std::string("0004"));
        // false from EvaluateReply means the reply evaluated without error.
        EXPECT_FALSE(d.EvaluateReply(pos));
        // The first position reply after a command keeps the commanded set points but still takes
        // the counter.
        EXPECT_EQ(d.State().ul_KIV_PosSet, 70000);
        EXPECT_EQ(d.State().ui_SHG_PosSet, 300);
        EXPECT_EQ(d.State().ul_KIV_IGR_Counter, 2);
        // The second identical reply now overwrites both set points with the module's 1 and 3.
        EXPECT_FALSE(d.EvaluateReply(pos));
        EXPECT_EQ(d.State().ul_KIV_PosSet, 1);
        EXPECT_EQ(d.State().ui_SHG_PosSet, 3);
    }
}

// The SHG table holds wavelengths 400 to 810 at entry wavelength - 400; the name and property
// tables take indices 1 to 50 at position index - 1.
TEST(DyxSender, LocalTableChanges) {
    TDyx d;
    int shg = 0, names = 0, props = 0;
    d.OnGetSHGArray = [&](TDyx&) { ++shg; };
    d.OnGetDyeNameArray = [&](TDyx&) { ++names; };
    d.OnGetDyePropertiesArray = [&](TDyx&) { ++props; };
    const std::uint16_t v[3] = {11, 12, 13};
    // 809, 810 land in the last two entries, 811 stops the copy without notification.
    d.SetSHGArray(809, 3, v, nullptr, client);
    EXPECT_EQ(d.Tables().DYX_SHG_DataArray[409], 11);
    EXPECT_EQ(d.Tables().DYX_SHG_DataArray[410], 12);
    EXPECT_EQ(shg, 0);
    // The local write sets the SHG loader's watch to 2.
    EXPECT_EQ(d.Loader(tShg).watch, 2);
    // Below 400 is skipped.
    d.SetSHGArray(398, 3, v, nullptr, client);
    EXPECT_EQ(d.Tables().DYX_SHG_DataArray[0], 13);
    EXPECT_EQ(shg, 1);
    // Names and properties: index 0 and 51 are skipped, never written.
    d.SetDyeNames(0, 2, "03ABC02XY", nullptr, client);
    EXPECT_STREQ(d.Tables().ax_DyeArray[0].Designator, "XY");
    // 50 takes "Rh6G" at position 49; 51 lies past the table and is dropped.
    d.SetDyeNames(50, 2, "04Rh6G02QQ", nullptr, client);
    EXPECT_STREQ(d.Tables().ax_DyeArray[49].Designator, "Rh6G");
    EXPECT_EQ(names, 2);
    const tx_DyeDescData p[2] = {{1, 500, 600, 550, 250, 300}, {1, 1, 2, 3, 4, 5}};
    // Properties follow the same rule: start 0 puts the second entry, whose start wave is 1, at
    // position 0.
    d.SetDyeProperties(0, 2, p, nullptr, client);
    EXPECT_EQ(+d.Tables().ax_DyeArray[0].Data.ui_StartWave, 1);
    d.SetDyeProperties(50, 2, p, nullptr, client);
    EXPECT_EQ(+d.Tables().ax_DyeArray[49].Data.ui_PeakWave, 550);
    EXPECT_EQ(props, 2);
    EXPECT_EQ(d.Loader(tDyeNames).watch, 2);
    EXPECT_EQ(d.Loader(tDyeProps).watch, 2);
    // A bad name block is never sent.
    TDyx e;
    // Length 0x20 = 32 is over the limit, the next block holds a CR, the third promises two names
    // but holds one.
    e.SetDyeNames(1, 1, "20" + std::string(32, 'A'), nullptr, client);
    e.SetDyeNames(1, 1, "03A\rB", nullptr, client);
    e.SetDyeNames(1, 2, "03ABC", nullptr, client);
    // None of them queued a frame, so the first request is the version request.
    EXPECT_EQ(Next(e), "#%@VDE\r");
    // Store: the entry of the wavelength set; clear: zeroes, not filled.
    d.ClearShgArray(0, nullptr, client);
    EXPECT_EQ(d.Tables().DYX_SHG_DataArray[410], 0);
    EXPECT_EQ(shg, 2);
    // A reload marks the table not filled and sets its watch to 1.
    d.SHGArrayReload();
    EXPECT_EQ(d.Loader(tShg).watch, 1);
    EXPECT_FALSE(d.Filled(tShg));
    // Resetting the energy table sets its watch to 2, as the other local changes did.
    d.ResetEnKorArray(0, nullptr, client);
    EXPECT_EQ(d.Loader(tEnKorr).watch, 2);
}

// DyeNameBlockLength walks count names, each a two-digit upper-case hex length and that many
// characters from space to tilde, and returns the characters used or -1; "03ABC02XY" with 2 uses
// 2+3+2+2 = 9.
TEST(DyxSender, NameBlockCheck) {
    struct Case {
        std::string block;
        std::size_t count;
        int length;
    } cases[] = {
        {"03ABC02XY", 2, 9},
        {"03ABC02XY", 1, 5},
        {"00", 1, 2},
        {"1F" + std::string(31, 'z'), 1, 33},
        {"20" + std::string(32, 'z'), 1, -1},  // 32 is too long
        {"03AB", 1, -1},                       // past the block
        {"03A\rB", 1, -1},                     // CR
        {std::string("03A\0B", 5), 1, -1},     // NUL
        {"03A\x7F"
         "B",
         1, -1},             // DEL
        {"0a", 1, -1},       // lower-case length
        {"02 ~", 1, 4},      // the first and the last printable character
        {"02A\x1F", 1, -1},  // the character before the first
        {"", 1, -1},
        {"", 0, 0},
    };
    // An empty block with no names uses 0 characters; with one name asked for it fails.
    for (const Case& c : cases)
        EXPECT_EQ(DyeNameBlockLength(c.block, c.count), c.length) << c.block;
}

// The 'g' reply must repeat the request's start and count (four hex digits each), then give count
// bytes in upper-case hex.
TEST(DyxReceive, DataReply) {
    struct Case {
        const char* name;
        std::string payload;
        int code;
    } cases[] = {
        {"good",
         "00200003"
         "0102FF",
         0},
        {"other start",
         "00210003"
         "0102FF",
         dErrHeader},
        {"other count",
         "00200002"
         "0102",
         dErrHeader},
        {"cut short",
         "00200003"
         "0102",
         dErrDecode},
        {"header cut short", "002000", dErrDecode},
        {"lower case",
         "00200003"
         "0102ff",
         dErrDecode},
    };
    for (const Case& c : cases) {
        TDyx d;
        int data = 0, handler = -1;
        d.OnGetData = [&](TDyx&) { ++data; };
        // The handler receives the evaluation code; -1 stays if it is never called.
        d.ReadBytes(
            0x20, 3, [&](TDyx&, int code) { handler = code; }, client);
        Next(d);
        // EvaluateReply returns true when the evaluation code is non-zero.
        EXPECT_EQ(d.EvaluateReply(Reply('g', c.payload)), c.code != 0) << c.name;
        EXPECT_EQ(d.LastErrorCode(), c.code) << c.name;
        // OnGetData fires only for a good block.
        EXPECT_EQ(data, c.code == 0 ? 1 : 0) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(handler, 0);
            // A good block is kept as DataArray with its start, count and bytes.
            EXPECT_EQ(d.DataArray().StartAdr, 0x20);
            EXPECT_EQ(d.DataArray().Count, 3);
            EXPECT_EQ(d.DataArray().Data[2], 0xFF);
        }
    }
    // More than 128 bytes asked for and repeated: 14.
    TDyx d;
    // 129 is over the 128-byte limit; even with the head repeating 0x81 = 129 the evaluation gives
    // dErrRange, not a header error.
    d.ReadBytes(0, 129, nullptr, client);
    Next(d);
    EXPECT_TRUE(d.EvaluateReply(Reply('g', "00000081")));
    EXPECT_EQ(d.LastErrorCode(), dErrRange);
}

// Each case asks for one table block, answers with the given letter and payload, then checks the
// code and what the tables hold.
TEST(DyxReceive, TableBlocks) {
    struct Case {
        const char* name;
        std::function<void(TDyx&)> ask;
        char letter;
        std::string payload;
        int code;
        // Predicate over the tables after the reply; cases that check nothing return true.
        std::function<bool(const TDyx&)> stored;
    } cases[] = {
        {"SHG", [](TDyx& d) { d.GetSHGArray(400, 2, nullptr, nobody); }, 'a',
         "01900002"
         "1234"
         "0005",
         0,
         [](const TDyx& d) {
             // Wavelengths 400 and 401 go to entries 0 and 1, each with its check mark.
             return d.Tables().DYX_SHG_DataArray[0] == 0x1234 &&
                    d.Tables().DYX_SHG_DataArray[1] == 5 && d.Tables().DYX_CheckArray[1];
         }},
        {"SHG other start: nothing stored", [](TDyx& d) { d.GetSHGArray(400, 2, nullptr, nobody); },
         'a',
         "01910002"
         "1234"
         "0005",
         dErrHeader, [](const TDyx& d) { return d.Tables().DYX_SHG_DataArray[1] == 0; }},
        {"SHG past 810", [](TDyx& d) { d.GetSHGArray(810, 2, nullptr, nobody); }, 'a',
         "032A0002"
         "1234"
         "0005",
         dErrRange, [](const TDyx& d) { return d.Tables().DYX_SHG_DataArray[410] == 0x1234; }},
        {"SHG below 400", [](TDyx& d) { d.GetSHGArray(399, 1, nullptr, nobody); }, 'a',
         "018F0001"
         "1234",
         dErrRange, [](const TDyx&) { return true; }},
        {"SHG cut short", [](TDyx& d) { d.GetSHGArray(400, 2, nullptr, nobody); }, 'a',
         "01900002"
         "1234"
         "00",
         dErrDecode,
         [](const TDyx& d) {
             // The entry decoded before the cut keeps its value; the second gets no check mark.
             return d.Tables().DYX_SHG_DataArray[0] == 0x1234 && !d.Tables().DYX_CheckArray[1];
         }},
        {"names", [](TDyx& d) { d.GetDyeNameArray(49, 2, nullptr, nobody); }, 'X',
         "3102"
         "03ABC"
         "02XY",
         0,
         [](const TDyx& d) {
             // Names 49 and 50 go to positions 48 and 49.
             return std::strcmp(d.Tables().ax_DyeArray[48].Designator, "ABC") == 0 &&
                    std::strcmp(d.Tables().ax_DyeArray[49].Designator, "XY") == 0 &&
                    d.Tables().DyeNameCheckArray[49];
         }},
        {"name of 32", [](TDyx& d) { d.GetDyeNameArray(1, 1, nullptr, nobody); }, 'X',
         "0101"
         "20" +
             std::string(32, 'A'),
         dErrDecode, [](const TDyx&) { return true; }},
        {"index 51", [](TDyx& d) { d.GetDyeNameArray(50, 2, nullptr, nobody); }, 'X',
         "3202"
         "01A"
         "01B",
         dErrRange,
         [](const TDyx& d) {
             // Index 50 is stored before 51 fails the range.
             return std::strcmp(d.Tables().ax_DyeArray[49].Designator, "A") == 0;
         }},
        {"index 0", [](TDyx& d) { d.GetDyeNameArray(0, 1, nullptr, nobody); }, 'X',
         "0001"
         "01A",
         dErrRange, [](const TDyx&) { return true; }},
        {"names other count", [](TDyx& d) { d.GetDyeNameArray(1, 2, nullptr, nobody); }, 'X',
         "0101"
         "01A",
         dErrHeader, [](const TDyx&) { return true; }},
        {"properties", [](TDyx& d) { d.GetDyePropertiesArray(2, 1, nullptr, nobody); }, 'Y',
         "0201"
         "01"
         "01F4"
         "0258"
         "0226"
         "00FA"
         "012C",
         0,
         [](const TDyx& d) {
             // Index 2 is position 1; the fields decode 01F4 = 500, 0258 = 600, 0226 = 550, 00FA =
             // 250, 012C = 300.
             const tx_DyeDescData& e = d.Tables().ax_DyeArray[1].Data;
             return e.uc_Used == 1 && e.ui_StartWave == 500 && e.ui_EndWave == 600 &&
                    e.ui_PeakWave == 550 && e.ui_SHGStartWave == 250 && e.ui_SHGEndWave == 300 &&
                    d.Tables().DyePropCheckArray[1];
         }},
        {"properties cut short", [](TDyx& d) { d.GetDyePropertiesArray(2, 1, nullptr, nobody); },
         'Y',
         "0201"
         "01"
         "01F4"
         "0258",
         dErrDecode, [](const TDyx& d) { return !d.Tables().DyePropCheckArray[1]; }},
        {"energy", [](TDyx& d) { d.GetEnergyKorrArray(53, 1, nullptr, nobody); }, 'Z',
         "3501"
         "3F800000",
         0,
         [](const TDyx& d) {
             // Factor index 53 is position 52, the last; 3F800000 decodes to 1.0.
             return d.Tables().EnergyKorrArray[52] == 1.0f && d.Tables().EnKorrCheckArray[52];
         }},
        {"energy 54", [](TDyx& d) { d.GetEnergyKorrArray(53, 2, nullptr, nobody); }, 'Z',
         "3502"
         "3F800000"
         "3F800000",
         dErrRange, [](const TDyx&) { return true; }},
    };
    for (const Case& c : cases) {
        TDyx d;
        c.ask(d);
        // Sends the asked block request so the reply below is matched against it.
        Next(d);
        EXPECT_EQ(d.EvaluateReply(Reply(c.letter, c.payload)), c.code != 0) << c.name;
        EXPECT_EQ(d.LastErrorCode(), c.code) << c.name;
        EXPECT_TRUE(c.stored(d)) << c.name;
    }
}

namespace {

// Answers every SHG block request with positions = wavelength (other requests with a bare
// acknowledgement) until the status poll comes or `blocks` were answered; returns the SHG
// requests seen.
std::vector<std::string> AnswerShgLoad(TDyx& d, std::size_t blocks = 40) {
    std::vector<std::string> asked;
    // The guard caps the loop at 40 frames in case the load never reaches the status poll.
    for (int guard = 0; guard < 40 && asked.size() < blocks; ++guard) {
        const std::string f = Next(d);
        // Character 3 is the command letter after "#%@"; 'S', the status poll, ends the load.
        if (f.size() < 4 || f[3] == 'S') return asked;
        if (f[3] != 'a') {
            // A bare CR answers any other request so the queue moves on.
            d.EvaluateReply("\r");
            continue;
        }
        // Keeps the start and count, four hex digits each.
        asked.push_back(f.substr(4, 8));
        const int start = std::stoi(f.substr(4, 4), nullptr, 16);
        const int count = std::stoi(f.substr(8, 4), nullptr, 16);
        // The reply repeats the head and gives entry w the value w, so after a full load entry 0
        // holds 400 and entry 410 holds 810.
        std::string p = Hex4(start) + Hex4(count);
        for (int w = start; w < start + count; ++w) p += Hex4(w);
        EXPECT_FALSE(d.EvaluateReply(Reply('a', p)));
    }
    return asked;
}

}  // namespace

// After Start the SHG watch is 3, and the table is asked for on the third tick.
TEST(DyxTables, ShgLoadThreeSecondsAfterStartInBlocksOf64) {
    TDyx d;
    int loaded = 0;
    d.OnGetSHGArray = [&](TDyx&) { ++loaded; };
    Start(d);
    EXPECT_EQ(d.Loader(tShg).watch, 3);
    d.SecondTick(true);
    d.SecondTick(true);
    // After two ticks the next frame is still the status poll.
    EXPECT_EQ(Next(d), "#%@SDB\r") << "no load before the third second";
    d.SecondTick(true);
    const std::vector<std::string> asked = AnswerShgLoad(d);
    // 411 entries in blocks of 0x40: starts 0x190 = 400, 464, ... up to 0x310 = 784, where the
    // remaining 411 - 6 x 64 = 27 = 0x1B form the last block.
    EXPECT_EQ(asked, (std::vector<std::string>{"01900040", "01D00040", "02100040", "02500040",
                                               "02900040", "02D00040", "0310001B"}));
    EXPECT_TRUE(d.Filled(tShg));
    EXPECT_EQ(loaded, 1);
    // A filled table notifies once and sets its watch to 0.
    EXPECT_EQ(d.Loader(tShg).watch, 0);
    EXPECT_EQ(d.Tables().DYX_SHG_DataArray[0], 400);
    EXPECT_EQ(d.Tables().DYX_SHG_DataArray[410], 810);
    // Firmware 2004 has the other three tables: they were asked for in the same second.
    EXPECT_EQ(d.Loader(tDyeNames).watch, 5);
}

TEST(DyxTables, OtherTablesOnlyFrom2000AndInTheirBlockSizes) {
    struct Case {
        TDyxTable table;
        char letter;
        // Names in 8s from 1 up to 0x31 = 49 with the last 2; properties in 10s from 1; the 53
        // factors as 0x20 = 32 from 1, then 0x15 = 21 from 33.
        std::vector<std::string> blocks;
    } cases[] = {
        {tDyeNames, 'X', {"0108", "0908", "1108", "1908", "2108", "2908", "3102"}},
        {tDyeProps, 'Y', {"010A", "0B0A", "150A", "1F0A", "290A"}},
        {tEnKorr, 'Z', {"0120", "2115"}},
    };
    for (const Case& c : cases) {
        TDyx d;
        int loaded = 0;
        d.OnGetDyeNameArray = d.OnGetDyePropertiesArray =
            d.OnGetEnergyKorrArray = [&](TDyx&) { ++loaded; };
        Start(d, "0200");
        // Three ticks reach the load second, as in the SHG test.
        for (int i = 0; i < 3; ++i) d.SecondTick(true);
        std::vector<std::string> asked;
        for (int guard = 0; guard < 40; ++guard) {
            const std::string f = Next(d);
            if (f.size() < 4 || f[3] == 'S') break;
            // Requests of other tables, SHG among them, get a bare acknowledgement so only this
            // table is followed.
            if (f[3] != c.letter) {
                d.EvaluateReply("\r");
                continue;
            }
            asked.push_back(f.substr(4, 4));
            // These tables use two hex digits each for start and count.
            const int start = std::stoi(f.substr(4, 2), nullptr, 16);
            const int count = std::stoi(f.substr(6, 2), nullptr, 16);
            std::string p = Hex2(start) + Hex2(count);
            for (int k = 0; k < count; ++k) {
                // Each name is length 02, "N" and a letter.
                if (c.table == tDyeNames) p += "02N" + std::string(1, static_cast<char>('A' + k));
                if (c.table == tDyeProps)
                    p += "01" + Hex4(start + k) +
                         "000000000000"
                         "0000";
                if (c.table == tEnKorr) p += "3F800000";
            }
            EXPECT_FALSE(d.EvaluateReply(Reply(c.letter, p)));
        }
        EXPECT_EQ(asked, c.blocks) << c.letter;
        EXPECT_TRUE(d.Filled(c.table)) << c.letter;
        EXPECT_EQ(loaded, 1) << c.letter;
    }
    // Firmware 1005: only the SHG table is read.
    TDyx d;
    Start(d, "0105");
    for (int i = 0; i < 3; ++i) d.SecondTick(true);
    // The first SHG block, 64 entries from 400.
    EXPECT_EQ(Next(d), "#%@a0190004077\r");
    // A reply that is no 'a' block; the next frame is the status poll, so no names, properties or
    // factors were asked for.
    d.EvaluateReply(
        "\x1b\x1b"
        "1");
    EXPECT_EQ(Next(d), "#%@SDB\r");
}

TEST(DyxTables, GapsRestartAtOnceAStalledLoadAfterFiveSeconds) {
    TDyx d;
    Start(d, "0105");
    for (int i = 0; i < 3; ++i) d.SecondTick(true);
    // Every block arrives, but one entry was cleared by a reload in between.
    std::string f = Next(d);
    ASSERT_EQ(f, "#%@a0190004077\r");
    std::string p = "01900040";
    for (int w = 400; w < 464; ++w) p += Hex4(w);
    EXPECT_FALSE(d.EvaluateReply(Reply('a', p)));
    // The reload clears the check marks of the entries just received.
    d.SHGArrayReload();  // clears the marks of the first block
    // The other six blocks come in; the completeness check then finds the first block's marks
    // missing.
    EXPECT_EQ(AnswerShgLoad(d, 6).size(), 6u);
    EXPECT_FALSE(d.Filled(tShg)) << "marks missing: the load starts again at once";
    // The restarted load shows watch 5.
    EXPECT_EQ(d.Loader(tShg).watch, 5);
    // The module stops answering: the load starts over after five seconds.
    EXPECT_EQ(Next(d), "#%@a0190004077\r");
    // No block comes back this time.
    d.EvaluateReply(
        "\x1b\x1b"
        "1");
    // Four ticks without an answer leave the queue only the status poll.
    for (int i = 0; i < 4; ++i) d.SecondTick(true);
    EXPECT_EQ(Next(d), "#%@SDB\r");
    // The fifth tick restarts the load from the first block.
    d.SecondTick(true);
    EXPECT_EQ(Next(d), "#%@a0190004077\r");
}

TEST(DyxTables, InactiveWatchForgetsTheTablesAndReadsThemTwoSecondsAfterReturn) {
    TDyx d;
    Start(d, "0105");
    for (int i = 0; i < 3; ++i) d.SecondTick(true);
    AnswerShgLoad(d);
    ASSERT_TRUE(d.Filled(tShg));
    d.SecondTick(false);  // version reply set the activity counter to 2
    EXPECT_TRUE(d.Filled(tShg));
    d.SecondTick(false);
    // The second inactive tick drops the filled state of the tables.
    EXPECT_FALSE(d.Filled(tShg));
    // Every loader counts 2 seconds from here, to run once ticks are active again.
    for (TDyxTable t : {tShg, tDyeNames, tDyeProps, tEnKorr}) EXPECT_EQ(d.Loader(t).watch, 2);
    // While inactive the module asks for its version.
    EXPECT_EQ(Next(d), "#%@VDE\r");
    d.SecondTick(true);
    d.SecondTick(true);
    // Two active ticks later the SHG load starts again from its first block.
    EXPECT_EQ(Next(d), "#%@a0190004077\r");
}

// The queue takes 99 requests; the hundredth is refused.
TEST(DyxSender, FullQueueTakesNothingAndSaysSo) {
    TDyx d;
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(d.GetPositions(nullptr, client), TSendResult::taken) << i;
    // A refused call returns busy and changes nothing locally.
    EXPECT_EQ(d.SetPosKiv(1234, nullptr, client), TSendResult::busy);
    EXPECT_EQ(d.State().ul_KIV_PosSet, 0) << "no effect without the frame";
    const std::uint16_t v[1] = {7};
    EXPECT_EQ(d.SetSHGArray(400, 1, v, nullptr, client), TSendResult::busy);
    EXPECT_EQ(d.Tables().DYX_SHG_DataArray[0], 0);
    // The SHG watch keeps the 3 it holds before any local write.
    EXPECT_EQ(d.Loader(tShg).watch, 3);
    // Sending one frame frees a place, so the same call is taken and its set point kept.
    Next(d);
    EXPECT_EQ(d.SetPosKiv(1234, nullptr, client), TSendResult::taken);
    EXPECT_EQ(d.State().ul_KIV_PosSet, 1234);
}
