// TDyx at this stage: frame choice for the link controller, reply judging and decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dyemodule/dyx.h"
#include "server/dyemodule/tests/dyx_test_util.h"

using namespace Dyx;

using dyxtest::Next;
using dyxtest::Reply;

namespace {

bool Eval(TDyx& d, const std::string& s) {
    return d.EvaluateReply(s);
}

}  // namespace

TEST(Dyx, VersionAndFactorsFirstThenTheStatusPoll) {
    TDyx d;
    EXPECT_TRUE(d.RequestPending());
    std::string log;
    EXPECT_EQ(Next(d, false, &log), "#%@VDE\r");
    EXPECT_EQ(log, "GetVersion      : #%@VDE\r :==: ");
    EXPECT_EQ(Next(d), "#%@QD9\r");
    EXPECT_FALSE(d.RequestPending()) << "the status poll is no pending work";
    EXPECT_EQ(Next(d, false, &log), "#%@SDB\r");
    EXPECT_EQ(log, "GetStatus       : #%@SDB\r :==: ");
    EXPECT_EQ(d.sendcommand(), KSendStatus);
    EXPECT_EQ(Next(d), "#%@SDB\r");
    // Offline: version and factors are asked for again.
    EXPECT_EQ(Next(d, true), "#%@VDE\r");
    EXPECT_EQ(Next(d), "#%@QD9\r");
}

TEST(Dyx, QueuedCommandGoesBeforeAStandingRequest) {
    TDyx d;
    d.GetPositions(nullptr, town{7, 1, 2});
    const Wire::TRequest req = d.NextRequest(false);
    EXPECT_EQ(req.frame, "#%@PD8\r");
    EXPECT_EQ(req.own.handle, 7);
    EXPECT_EQ(req.command, kSendPositions);
    EXPECT_FALSE(req.longwait);
    EXPECT_EQ(d.sendcommand(), kSendPositions);
    EXPECT_EQ(Next(d), "#%@VDE\r");
}

TEST(Dyx, JudgesReplies) {
    struct Case {
        std::string reply;
        int code;
    } cases[] = {
        {"\r", 0},
        {"\x1b\x1b"
         "7",
         7},
        {"\x1b\x1b"
         "x",
         10},
        {"\x1b\x1b", 10},
        {"X12\r", 10},
        {"<A%S00\r", 10},
        {Reply('J', ""), 12},
        {Reply('Q', "00000000"), 6},                          // too short for four singles
        {Reply('Q', "3f8000003F8000003F8000003F800000"), 6},  // lower-case hex
        {std::string("<@%Q3F8000003F8000003F8000003F80000000\r"), 10},  // checksum
        {Reply('Q', "3F8000007F800000FF8000003F800000"), 0},
    };
    for (const auto& c : cases) {
        TDyx d;
        Next(d);
        Next(d);  // factors in flight
        EXPECT_EQ(Eval(d, c.reply), c.code != 0) << c.reply;
        EXPECT_EQ(d.LastErrorCode(), c.code) << c.reply;
    }
    TDyx d;
    Eval(d, Reply('Q', "3F8000007F800000FF8000003F800000"));
    EXPECT_FLOAT_EQ(d.State().f_KIVGridConstant, 1.0f);
    EXPECT_FLOAT_EQ(d.State().f_KIVWaveToPosFactor, 9999999.0f);
    EXPECT_FLOAT_EQ(d.State().f_KIVWaveOffset, -9999999.0f);
}

TEST(Dyx, VersionReplySetsConfigurationAndFirmwareGeneration) {
    TDyx d;
    int versions = 0;
    d.OnGetVersion = [&](TDyx&) { ++versions; };
    Next(d);
    // Version 1.5, configuration 0x40, text "AB".
    EXPECT_FALSE(Eval(d, Reply('V',
                               "0105"
                               "00000040"
                               "414200")));
    EXPECT_EQ(d.State().l_version, 1005);
    EXPECT_EQ(d.State().ul_Configuration, 0x40);
    EXPECT_STREQ(d.State().auc_VersionsString.data(), "AB");
    EXPECT_STREQ(d.State().auc_SerialNumberString.data(), "unknown");
    EXPECT_EQ(versions, 1);
    // 1005 carries the requested dye index in the status, no energy-correction factor.
    int status = 0;
    d.OnGetStatus = [&](TDyx&) { ++status; };
    EXPECT_FALSE(Eval(d, Reply('S',
                               "0203"
                               "04"
                               "00000001"
                               "00000002"
                               "00000003"
                               "3F800000"
                               "40000000"
                               "43FA0000")));
    EXPECT_EQ(d.State().uc_DyeIdx, 3);
    EXPECT_EQ(d.State().uc_RequestedDyeIdx, 4);
    EXPECT_FLOAT_EQ(d.State().f_SetWaveLength, 500.0f);
    EXPECT_EQ(d.State().ui_TRIGGER_Frequency, 1);
    EXPECT_EQ(status, 1);
    // The dye index changed: a factor request is queued once.
    EXPECT_TRUE(d.RequestPending());
    EXPECT_EQ(Next(d), "#%@QD9\r");
}

TEST(Dyx, HandlerOfAFailedCommandHearsCode20AtTheNextFrame) {
    TDyx d;
    std::vector<int> codes;
    d.GetFactors([&](TDyx&, int code) { codes.push_back(code); }, town{1, 2, 3});
    EXPECT_EQ(Next(d), "#%@QD9\r");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Eval(d,
                         "\x1b\x1b"
                         "5"));
    EXPECT_EQ(d.RxErrorCount(), 3);
    EXPECT_TRUE(codes.empty());
    Next(d);
    EXPECT_EQ(codes, (std::vector<int>{20}));
    EXPECT_EQ(d.RxErrorCount(), 0);
}

TEST(Dyx, ElevenBadRepliesInARowAskForVersionAndFactorsAgain) {
    TDyx d;
    Next(d);
    Next(d);
    Next(d);  // status poll; no standing request left
    EXPECT_FALSE(d.RequestPending());
    for (int i = 0; i < 10; ++i) Eval(d, "garbage\r");
    EXPECT_FALSE(d.RequestPending());
    Eval(d, "garbage\r");
    EXPECT_TRUE(d.RequestPending());
}

TEST(Dyx, OfflineWatchAsksForTheVersionTwoSecondsAfterTheModuleWasLost) {
    TDyx d;
    Next(d);
    Eval(d, Reply('V',
                  "0105"
                  "00000000"
                  "00"));
    EXPECT_EQ(Next(d), "#%@QD9\r");
    EXPECT_FALSE(d.RequestPending());
    d.SecondTick(false);
    EXPECT_FALSE(d.RequestPending());
    d.SecondTick(false);
    EXPECT_TRUE(d.RequestPending());
    EXPECT_EQ(Next(d), "#%@VDE\r");
}

// The client commands of the FIFO keep the terms they were taken with: the bounded ones whose
// send-by time has passed (or all bounded ones) are dropped and reported, the others keep
// their order; one that must not be repeated is handed out as such; a polling slot takes the
// status poll and leaves the FIFO for the next slot.
TEST(Dyx, FifoCommandsKeepTheirTerms) {
    TDyx d;
    Next(d);
    Next(d);  // version and factors
    std::vector<int> dropped;
    d.OnRequestDropped = [&](TDyx&, TSendCom2, town own) { dropped.push_back(own.msgnr); };
    EXPECT_FALSE(d.ClientRequestPending());
    d.SetTerms({true, 100, false, false});
    d.SetMode(1, nullptr, town{7, 1, DyxCom_SetMode});
    d.SetTerms({true, 200, false, true});
    d.SetTrgBurst(nullptr, town{7, 2, DyxCom_SetTrgBurst});
    d.SetTerms({});
    d.GetPositions(nullptr, town{7, 3, DyxCom_GetPositions});
    d.SetTerms({true, 100, false, false});
    d.GetFactors(nullptr, town{0, 0, 0});  // the module's own: no terms
    d.SetTerms({});
    EXPECT_TRUE(d.ClientRequestPending());

    d.DropBoundRequests(100, false);
    EXPECT_TRUE(dropped.empty()) << "at its send-by time";
    d.DropBoundRequests(101, false);
    EXPECT_EQ(dropped, std::vector<int>{1});
    EXPECT_EQ(d.NextRequest(false, true).command, KSendStatus) << "the polling slot";
    const Wire::TRequest burst = d.NextRequest(false);
    EXPECT_EQ(burst.own.msgnr, 2);
    EXPECT_TRUE(burst.once);
    d.DropBoundRequests(0, true);
    EXPECT_EQ(dropped, std::vector<int>{1}) << "the burst was handed out";
    const Wire::TRequest positions = d.NextRequest(false);
    EXPECT_EQ(positions.own.msgnr, 3);
    EXPECT_FALSE(positions.once);
    EXPECT_FALSE(d.ClientRequestPending());
    EXPECT_EQ(d.NextRequest(false).command, kSendFactors) << "the module's own stays";
}
