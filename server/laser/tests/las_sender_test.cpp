// TLas request slots and request selection: refusal rules, frames of the request operations,
// the status cycle per firmware version, offline and boot-mode handling, the test-mode check
// and the logger read-out sequence.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/laser/las.h"
#include "server/laser/tests/las_peer.h"
#include "server/laser/tests/laser_test_util.h"

namespace {

using namespace Laser;
using namespace lastest;

constexpr town kClient{0x1234, 7, 4114};

// Body of a checksummed frame (between #!@ and the checksum).
std::string body(const std::string& frame) {
    // Strips the three-character "#!@" head and the last three characters (two checksum characters
    // and the carriage return). For "#!@UT2D\r", which has 8 characters, this yields substr(3, 2)
    // = "UT". A frame shorter than six characters gives an empty string instead of throwing.
    return frame.size() >= 6 ? frame.substr(3, frame.size() - 6) : std::string();
}

// Fixture holding one controller object per test. It counts how often each statistics-clearing
// callback fires; the counters start at zero and StatisticsClearing compares only differences of
// them.
class Sender : public ::testing::Test {
protected:
    // The callbacks are installed before any request is made, so every clearing caused by a taken
    // or refused request in a test body is counted.
    void SetUp() override {
        las.OnSDCleared = [this](TLas&) { ++sdcleared; };
        las.OnEnDevCleared = [this](TLas&) { ++devcleared; };
    }
    // A controller with the given version, all start-up requests handed out.
    void ready(unsigned version, const char* release = "V-2.5900") {
        // After ready no request is pending, as PipeCoversSettingsButClearKeepsTimeAndReleaseText
        // checks for version 190. Tests built on it therefore start from the idle status cycle of
        // the given version.
        startup(las, version, release);
        drain(las);
    }
    // The second status record as the shell publishes it.
    TLaserStatus2 status2() const { return Status2Of(las.State()); }
    // The logger's event count, as a clock reply would set it.
    void loggerEvents(std::uint16_t n) { TLasTestPeer::State(las).LoggerEvents = n; }
    TLas las;
    int sdcleared = 0, devcleared = 0;
};

// Without startup, the first request is the version request in a short form that starts with STX
// (0x02) rather than a "#!@" frame. Its log line is the command name, the frame and " :==: "; the
// KGETALL status request only follows it.
TEST_F(Sender, FirstRequestsAfterCreationAreVersionThenStatus) {
    TSent t = send(las);
    EXPECT_EQ(t.kind, KGETVER);
    EXPECT_EQ(t.frame,
              "\x02"
              "7E80\r");
    EXPECT_EQ(t.log,
              "GETVER : \x02"
              "7E80\r :==: ");
    EXPECT_EQ(send(las).kind, KGETALL);
}

// The steady status cycle of a current controller: UT, UU, UV, cC, UT, ...
TEST_F(Sender, StatusCycleOfVersion190) {
    startup(las, 190, "V-2.5900");
    // For version 190 the request after the start-up ones is the T status request, and its log
    // line uses the padded name "GETALLT".
    TSent t = drain(las);
    EXPECT_EQ(t.frame, "#!@UT2D\r");
    EXPECT_EQ(t.log, "GETALLT: #!@UT2D\r :==: ");

    // The reply contents only drive the cycle: each reply fed moves the selection on to the next
    // status letter. The loop checks the sequence UT, UU, UV, clock three times to show that it
    // wraps back to UT.
    const std::string replyT =
        datareply('U', "T" + hex2(0x0C) + "0000" + "0001" + "0A" + "50" + "0000" + "1000");
    const std::string replyU = datareply('U', "U00008040901000000000001234");
    const std::string replyV = datareply('U', "V000100010264");
    // The date word packs year, month and day as 26<<10 | 12<<6 | 14 = 0x6B0E. The trailing "0010"
    // of the reply ends up as the logger event count 0x10 checked below.
    const std::string clock = datareply('c', "C00" + hex4(26 << 10 | 12 << 6 | 14) + "0C1E2D0010");
    for (int round = 0; round < 3; ++round) {
        ASSERT_FALSE(feed(las, replyT));
        EXPECT_EQ(send(las).frame, "#!@UU2E\r");
        ASSERT_FALSE(feed(las, replyU));
        EXPECT_EQ(send(las).frame, "#!@UV2F\r");
        ASSERT_FALSE(feed(las, replyV));
        t = send(las);
        EXPECT_EQ(t.kind, KGETCLOCKDATA);
        // The clock request carries the logger access code from AccessCodes, so the expected body
        // is built from that same record rather than from a literal.
        EXPECT_EQ(body(t.frame), "cC" + hex4(las.AccessCodes().dpw_LoggerEE2));
        ASSERT_FALSE(feed(las, clock));
        EXPECT_EQ(send(las).frame, "#!@UT2D\r");
    }
    // Unary plus turns each field into a plain int value, so EXPECT_EQ compares and prints a
    // number instead of binding to the status record's member.
    EXPECT_EQ(+status2().ui_ActYear, 26);
    EXPECT_EQ(+status2().ui_ActMon, 12);
    EXPECT_EQ(+status2().ui_ActDay, 14);
    EXPECT_EQ(+status2().ui_LoggerEvents, 0x10);
}

// Each version gets its own fresh object. The cases place the switch from K to T between 184 and
// 185, and the switch from plain D to K between 178 and 180.
TEST_F(Sender, IdleRequestFollowsTheFirmware) {
    const struct {
        unsigned version;
        tsendcom kind;
        const char* frame;
    } cases[] = {{190, KGETALLT, "#!@UT2D\r"}, {185, KGETALLT, "#!@UT2D\r"},
                 {184, KGETALLK, "#!@UK24\r"}, {180, KGETALLK, "#!@UK24\r"},
                 {178, KGETALL, "#!@UD9\r"},   {170, KGETALL, "#!@UD9\r"}};
    for (const auto& c : cases) {
        TLas l;
        startup(l, c.version);
        TSent t = drain(l);
        EXPECT_EQ(t.kind, c.kind) << c.version;
        EXPECT_EQ(t.frame, c.frame) << c.version;
    }
}

TEST_F(Sender, WatchModeStatusCycleOfOlderFirmware) {
    // Version 180: K after every reply, in watch mode M nine times and K every tenth time
    ready(180);
    // format B, then quantity .. pulse counter and the direct energy; mode nibble 3 = watch
    const std::string fields = std::string(26, '0') + "00";
    // The nibble 3 right after the K letter is the watch mode; the plain reply below carries 1
    // there instead.
    const std::string watch = datareply('U', "K30000000" + fields);
    std::string seen;
    // Twenty replies cover two full periods. frame[4] is the status letter after "#!@U", for
    // example 'K' in "#!@UK24\r".
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(feed(las, watch));
        seen += send(las).frame[4];
    }
    // Nine M requests are followed by one K, and the pattern repeats, so the K falls on the 10th
    // and the 20th transmission.
    EXPECT_EQ(seen, "MMMMMMMMMKMMMMMMMMMK");
    // Once the reply no longer reports watch mode, the next request is K at once, where the watch
    // pattern would have given M.
    const std::string plain = datareply('U', "K10000000" + fields);
    ASSERT_FALSE(feed(las, plain));
    EXPECT_EQ(send(las).frame[4], 'K');
}

TEST_F(Sender, LowerSlotWinsAndOwnerIsHandedOut) {
    ready(190);
    // The HV slot keeps its first value. The second SendHV is reported busy and does not replace
    // the 50 (0x32) that goes out below.
    EXPECT_EQ(las.SendHV(50, kClient), TSendResult::taken);
    EXPECT_EQ(las.SendHV(60, nilown), TSendResult::busy) << "slot still pending";
    // This request is taken after the HV request, yet it is handed out first: selection goes by
    // slot, not by order of arrival.
    EXPECT_EQ(las.SendLaser(true, nilown), TSendResult::taken);
    EXPECT_TRUE(las.RequestPending());
    TSent t = send(las);
    EXPECT_EQ(t.kind, KSETLAS);
    EXPECT_EQ(t.frame, "#!@gEB\r");
    t = send(las);
    EXPECT_EQ(t.kind, KSETHV);
    EXPECT_EQ(body(t.frame), "n32") << "the first value is sent";
    EXPECT_EQ(t.own.handle, kClient.handle);
    EXPECT_EQ(t.own.msgnr, kClient.msgnr);
    // getsendbusy fills own with the slot's stored owner. After hand-out the handle is cleared,
    // while the command field still holds kClient's command.
    town own{};
    EXPECT_FALSE(las.getsendbusy(KSETHV, own));
    EXPECT_EQ(own.handle, 0) << "the handed-out slot forgets its requester";
    EXPECT_EQ(own.command, kClient.command);
    EXPECT_FALSE(las.RequestPending());
    // Sending alone adds nothing to the receive error count.
    EXPECT_EQ(las.RxErrorCount(), 0);
}

TEST_F(Sender, RequestFrames) {
    ready(190, "V-2.5900");
    struct Case {
        const char* name;
        std::function<TSendResult(TLas&)> op;
        tsendcom kind;
        std::string body;
    };
    // The lambdas' expected bodies refer to these codes, so the expected frames follow the access
    // codes the object actually holds.
    const TLasAccessCodes& pw = las.AccessCodes();
    // Worked encodings in the table: quantity 1000 is "03E8" and frequency 10 is "0A". The counter
    // 0x1234567 keeps only its low six hex digits, "234567". Attenuator ratio 150 gives 0xC8 =
    // 200. The correction factors 1.0 and 2.0 appear as "0100" and "0200".
    const Case cases[] = {
        {"laser off", [](TLas& l) { return l.SendLaser(false, nilown); }, KSETLAS, "X"},
        {"mode 0", [](TLas& l) { return l.Sendmode(0, nilown); }, KSETMODE, "i"},
        {"mode 1 burst", [](TLas& l) { return l.Sendmode(1, nilown); }, KSETMODE, "j"},
        {"mode 2 repetition", [](TLas& l) { return l.Sendmode(2, nilown); }, KSETMODE, "h"},
        {"mode 3", [](TLas& l) { return l.Sendmode(3, nilown); }, KSETMODE, "v"},
        {"mode 4", [](TLas& l) { return l.Sendmode(4, nilown); }, KSETMODE, "u"},
        {"online", [](TLas& l) { return l.Sendline(true, nilown); }, KSETLINE, "Y1"},
        {"quantity", [](TLas& l) { return l.SendQuantity(1000, nilown); }, KSENDQUA, "l03E8"},
        {"frequency", [](TLas& l) { return l.SendFrequency(10, nilown); }, KSENDFRE, "m0A"},
        {"counter", [](TLas& l) { return l.SendCounter(0x1234567, nilown); }, KSENDCOUNT,
         "t234567"},
        {"id hv", [](TLas& l) { return l.SendIDHV('0', nilown); }, KIDHV, "o0"},
        {"energy word", [](TLas& l) { return l.SendEnergy(18.2f, nilown); }, KSETEN, "w1233"},
        {"id energy", [](TLas& l) { return l.SendIDEnergy(true, nilown); }, KIDEN, "q1"},
        {"e-control", [](TLas& l) { return l.SendEnableEControl(false, nilown); }, KEDEN, "r0"},
        {"reset pem", [](TLas& l) { return l.SendResetPEM(nilown); }, KRESPEM, "s"},
        {"shutter", [](TLas& l) { return l.SetShutter(true, nilown); }, KSETSHUTTER, "z1"},
        {"att pos", [](TLas& l) { return l.AttenuatorSetPos(0x1234, nilown); }, KATTPOS, "O31234"},
        {"att ratio 150", [](TLas& l) { return l.AttenuatorSetRatio(150.0f, nilown); }, KATTRATIO,
         "O4C8"},
        {"att energy", [](TLas& l) { return l.AttenuatorSetEnergy(1.0f, nilown); }, KATTENERGY,
         "O50100"},
        {"att init", [](TLas& l) { return l.AttenuatorInit(7, nilown); }, KATTINIT, "O60007"},
        {"korr", [](TLas& l) { return l.SendEnKorrFact(1.0f, 2.0f, nilown); }, KSENDEKOR,
         "x01000200"},
        {"korr2", [](TLas& l) { return l.SendEnKorrFact2(2.0f, nilown); }, KSENDEKOR2, "y20200"},
        {"korr reset", [](TLas& l) { return l.ResetEnKorrFact(nilown); }, KSENDEKOR2, "y1"},
        {"break 1", [](TLas& l) { return l.SendBreak(1, nilown); }, KBR1, "["},
        {"break 3", [](TLas& l) { return l.SendBreak(3, nilown); }, KBR3, "]"},
        {"new fill", [](TLas& l) { return l.SendNewFill(nilown); }, KNEWFILL, "k1"},
        {"spark gap", [](TLas& l) { return l.StartSparkGapBreakSearch(0xBEEF, nilown); }, KStartSGS,
         "yBEEF"},
        {"write ee", [](TLas& l) { return l.SendEE(0x11, 0x22, 0x3344, nilown); }, KWREE,
         "aW" + hex2(pw.wPWEEByte) + "11223344"},
        {"read ee", [](TLas& l) { return l.ReadEE(0x42, nilown); }, KRDEE, "aR420000"},
        {"update counter", [](TLas& l) { return l.UpdateEECounter(0x33, nilown); }, KUPCEE,
         "aU" + hex2(pw.wPWEEByte) + "33" + hex2(pw.wPWServiceByte)},
        {"service", [](TLas& l) { return l.ResetServiceCount(0xABCD, nilown); }, KRESSERVICE,
         "bSABCD" + hex2(pw.wPWServiceByte)},
        {"new fill count", [](TLas& l) { return l.ResetNewFillCount(0xABCD, nilown); }, KRESSERVICE,
         "bNABCD" + hex2(pw.wPWServiceByte)},
        {"gas select", [](TLas& l) { return l.SetGasSelect(0xABCD, 3, nilown); }, KRESSERVICE,
         "bGABCD" + hex2(pw.wPWServiceByte) + "03"},
        {"ee block", [](TLas& l) { return l.GetEEBlock(nilown); }, KGETEEBLOCK,
         "aB" + hex4(pw.wPWEE1)},
    };
    // Each request is handed out right after it is taken. Only one slot is ever pending, so the
    // next frame is always the one just requested, whatever the slot order.
    for (const Case& c : cases) {
        ASSERT_EQ(c.op(las), TSendResult::taken) << c.name;
        const TSent t = send(las);
        EXPECT_EQ(t.kind, c.kind) << c.name;
        EXPECT_EQ(body(t.frame), c.body) << c.name;
    }
    // The state keeps the truncated counter that was sent, 0x234567, not the requested 0x1234567.
    EXPECT_EQ(las.State().Counter, 0x234567);
}

TEST_F(Sender, EnergySetPointBelowVersion186IsAByteCode) {
    ready(185);
    // At version 185 the set point goes out as 'p' followed by one byte; by the trailing comment's
    // rule, 30.0 becomes 150.
    ASSERT_EQ(las.SendEnergy(30.0f, nilown), TSendResult::taken);  // energy class 0: 30 / 2 * 10
    EXPECT_EQ(body(send(las).frame), "p" + hex2(150));
    ASSERT_EQ(las.SendEnergy(60.0f, nilown), TSendResult::taken);
    // By the same rule 60.0 would give 300, which does not fit the byte; the sent code is capped
    // at 250.
    EXPECT_EQ(body(send(las).frame), "p" + hex2(250)) << "limited to 250";
}

TEST_F(Sender, StatisticsClearing) {
    ready(190);
    // The count after ready serves as the base, so any clearing during start-up is left out of the
    // checks.
    const int before = sdcleared;
    // Mode 7 lies outside the modes 0 to 4 used in RequestFrames and is refused, yet both clearing
    // callbacks still fire once.
    EXPECT_EQ(las.Sendmode(7, nilown), TSendResult::refused);
    EXPECT_EQ(sdcleared, before + 1) << "refused for its value, still clears";
    // devcleared is checked against the sdcleared base, so both counters must be equal after ready
    // for this check to hold.
    EXPECT_EQ(devcleared, before + 1);
    EXPECT_EQ(las.Sendmode(1, nilown), TSendResult::taken);
    EXPECT_EQ(sdcleared, before + 2);
    // With mode 1 pending the slot is busy. A busy refusal fires no callback, even though 7 would
    // also be refused for its value.
    EXPECT_EQ(las.Sendmode(7, nilown), TSendResult::busy);
    EXPECT_EQ(sdcleared, before + 2) << "refused because pending: nothing cleared";
    EXPECT_EQ(las.SendQuantity(5, nilown), TSendResult::taken);
    EXPECT_EQ(sdcleared, before + 2) << "the quantity does not clear statistics";
}

TEST_F(Sender, BreakKinds2And4ShareTheirSlot) {
    ready(190);
    EXPECT_EQ(las.SendBreak(2, nilown), TSendResult::taken);
    EXPECT_EQ(las.SendBreak(4, nilown), TSendResult::busy);
    // Break kinds outside 1 to 4 are refused outright, both 0 and 5.
    EXPECT_EQ(las.SendBreak(5, nilown), TSendResult::refused);
    EXPECT_EQ(las.SendBreak(0, nilown), TSendResult::refused);
    // Kind 2 goes out as a single backslash; the C++ literal "\\" is one character.
    EXPECT_EQ(body(send(las).frame), "\\");
    // The shared slot is free for kind 4 only after the kind 2 request has been handed out.
    EXPECT_EQ(las.SendBreak(4, nilown), TSendResult::taken);
    const TSent t = send(las);
    EXPECT_EQ(body(t.frame), "_");
    // The kind 4 frame is still logged as "BR2", the name of the shared slot, padded to seven
    // characters.
    EXPECT_EQ(t.log.substr(0, 9), "BR2    : ");
}

TEST_F(Sender, AttenuatorRatioRoundsHalfPerCentToEven) {
    ready(190);
    const struct {
        float percent;
        unsigned code;
    } cases[] = {{150.0f, 200}, {-3.0f, 0}, {12.25f, 24}, {12.75f, 26}, {50.0f, 100}};
    for (const auto& c : cases) {
        ASSERT_EQ(las.AttenuatorSetRatio(c.percent, nilown), TSendResult::taken);
        EXPECT_EQ(body(send(las).frame), "O4" + hex2(c.code)) << c.percent;
    }
}

TEST_F(Sender, GasModes) {
    {
        // A separate object started at version 185 allows a second argument of 5 but refuses 6.
        TLas old;
        startup(old, 185);
        drain(old);
        EXPECT_EQ(old.SendGasmode(2, 6, nilown), TSendResult::refused);
        EXPECT_EQ(old.SendGasmode(2, 5, nilown), TSendResult::taken);
    }
    ready(186);
    // From 186 on, gas mode 1 with 0 and any second argument of 16 are refused. The arguments 6
    // and 15 are taken and sent as one hex digit after the mode digit, "6" and "F".
    EXPECT_EQ(las.SendGasmode(1, 0, nilown), TSendResult::refused);
    EXPECT_EQ(las.SendGasmode(3, 16, nilown), TSendResult::refused);
    EXPECT_EQ(las.SendGasmode(2, 6, nilown), TSendResult::taken);
    EXPECT_EQ(body(send(las).frame), "k26");
    EXPECT_EQ(las.SendGasmode(3, 15, nilown), TSendResult::taken);
    EXPECT_EQ(body(send(las).frame), "k3F");
    // The test gas mode accepts 8 but refuses 7 and 12. A pressure of 0.0 still gives the code 0B.
    EXPECT_EQ(las.SendtestGasmode(7, 0.0f, nilown), TSendResult::refused);
    EXPECT_EQ(las.SendtestGasmode(12, 0.0f, nilown), TSendResult::refused);
    EXPECT_EQ(las.SendtestGasmode(8, 0.0f, nilown), TSendResult::taken);
    EXPECT_EQ(body(send(las).frame), "k280B") << "pressure code at least 11";
}

TEST_F(Sender, OfflineDropsCommandsAndAsksForTheVersion) {
    ready(190);
    // The results are not checked here; the offline send that follows discards both requests.
    las.SendHV(10, kClient);
    las.SetShutter(true, kClient);
    // The second argument of send marks the line offline. Pending requests are dropped, and the
    // version request is handed out instead.
    EXPECT_EQ(send(las, true).kind, KGETVER);
    EXPECT_FALSE(las.RequestPending());
    // Once the line is back, the normal idle status request follows, with nothing left in the
    // pipe.
    EXPECT_EQ(send(las).kind, KGETALLT);
}

// Every client request dropped unsent is reported exactly once with its requester, so that
// the requester gets its final answer; the laser's own requests (no requester) are not.
TEST_F(Sender, DroppedClientRequestsAreReportedOnce) {
    struct Dropped {
        tsendcom kind;
        int32_t handle;  // the packed town's fields, copied out
        uint16_t msgnr, command;
    };
    std::vector<Dropped> dropped;
    // Records each report in call order, so the indices below also check that HV is reported
    // before the shutter.
    las.OnRequestDropped = [&](TLas&, tsendcom kind, town own) {
        dropped.push_back({kind, own.handle, own.msgnr, own.command});
    };
    const town other{0x5678, 9, 4099};
    const struct {
        const char* how;
        bool offline;  // dropped by NextRequest(offline), else by DropRequests
    } cases[] = {{"line offline", true}, {"requests dropped", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ready(190);
        dropped.clear();
        ASSERT_EQ(las.SendHV(10, kClient), TSendResult::taken);
        ASSERT_EQ(las.SetShutter(true, other), TSendResult::taken);
        // EnableReleaseGet has no requester, so its drop must not be reported; only two entries
        // are expected.
        ASSERT_EQ(las.EnableReleaseGet(), TSendResult::taken);  // the laser's own request
        if (c.offline)
            EXPECT_EQ(send(las, true).kind, KGETVER);
        else
            las.DropRequests();
        // Both ways of losing the line report the same two client requests, each with its own
        // requester.
        ASSERT_EQ(dropped.size(), 2u);
        EXPECT_EQ(dropped[0].kind, KSETHV);
        EXPECT_EQ(dropped[0].handle, +kClient.handle);
        EXPECT_EQ(dropped[0].msgnr, +kClient.msgnr);
        EXPECT_EQ(dropped[1].kind, KSETSHUTTER);
        EXPECT_EQ(dropped[1].handle, +other.handle);
        EXPECT_EQ(dropped[1].command, +other.command);
        // Dropped once: the next offline request and a later drop report nothing more.
        send(las, true);
        las.DropRequests();
        EXPECT_EQ(dropped.size(), 2u);
        // A new request in the same slot belongs to its new requester only.
        ASSERT_EQ(las.SendHV(11, other), TSendResult::taken);
        las.DropRequests();
        ASSERT_EQ(dropped.size(), 3u);
        EXPECT_EQ(dropped[2].handle, +other.handle);
    }
}

// A client's request keeps the terms it was taken with. One that changes what the laser does
// (bounded) is dropped and reported once its send-by time has passed, and whenever the line
// is away (offline, or all of them dropped); one that makes the laser safe waits for the line
// and goes out when it returns; reads are dropped when the line goes offline, as before; the
// laser's own requests have no terms.
TEST_F(Sender, ClientRequestsKeepTheirTerms) {
    // The terms are positional. The first pair makes a request bounded, with send-by time 1000,
    // and the third field makes it wait for the line. The fourth field, used in the next test,
    // marks it as not to be repeated. An empty set means no terms.
    const Wire::TRequestTerms bounded{true, 1000, false, false};
    const Wire::TRequestTerms keep{false, 0, true, false};
    const Wire::TRequestTerms none{};
    enum class How { dueNotPassed, duePassed, allBounded, offline };
    const struct {
        const char* name;
        std::function<TSendResult(TLas&, town)> op;
        Wire::TRequestTerms terms;
        bool client;
        How how;
        bool dropped;
        std::string sent;  // handed out next ("" unchecked)
    } cases[] = {
        {"bounded, at its send-by time", [](TLas& l, town o) { return l.SendHV(10, o); }, bounded,
         true, How::dueNotPassed, false, "n0A"},
        {"bounded, 1 ms past it", [](TLas& l, town o) { return l.SendHV(10, o); }, bounded, true,
         How::duePassed, true, ""},
        {"bounded, all dropped", [](TLas& l, town o) { return l.SendHV(10, o); }, bounded, true,
         How::allBounded, true, ""},
        {"bounded laser-on, offline", [](TLas& l, town o) { return l.SendLaser(true, o); }, bounded,
         true, How::offline, true, ""},
        {"bounded repetition, offline", [](TLas& l, town o) { return l.Sendmode(2, o); }, bounded,
         true, How::offline, true, ""},
        {"bounded HV, offline", [](TLas& l, town o) { return l.SendHV(10, o); }, bounded, true,
         How::offline, true, ""},
        {"laser off, offline", [](TLas& l, town o) { return l.SendLaser(false, o); }, keep, true,
         How::offline, false, "X"},
        {"shutter close, offline", [](TLas& l, town o) { return l.SetShutter(false, o); }, keep,
         true, How::offline, false, "z0"},
        {"shutter close, all bounded dropped",
         [](TLas& l, town o) { return l.SetShutter(false, o); }, keep, true, How::allBounded, false,
         "z0"},
        {"read, offline", [](TLas& l, town o) { return l.ReadEE(3, o); }, none, true, How::offline,
         true, ""},
        {"read, all bounded dropped", [](TLas& l, town o) { return l.ReadEE(3, o); }, none, true,
         How::allBounded, false, "aR030000"},
        {"the laser's own, terms set", [](TLas& l, town o) { return l.SendHV(10, o); }, bounded,
         false, How::duePassed, false, "n0A"},
    };
    // Each case uses a fresh object, so requests and drops from earlier cases cannot leak into its
    // counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLas l;
        startup(l, 190, "V-2.5900");
        drain(l);
        int dropped = 0;
        // Every report must carry kClient, since the only case without a requester expects no
        // report at all.
        l.OnRequestDropped = [&](TLas&, tsendcom, town own) {
            ++dropped;
            EXPECT_EQ(own.handle, kClient.handle);
        };
        // Terms apply to requests taken while they are set. Clearing them right after means later
        // requests, such as the status cycle's, carry none.
        l.SetTerms(c.terms);
        ASSERT_EQ(c.op(l, c.client ? kClient : nilown), TSendResult::taken);
        l.SetTerms({});
        switch (c.how) {
            case How::dueNotPassed:
                // DropBoundRequests(now, all): at 1000 the send-by time of 1000 has not yet
                // passed, and at 1001 it has. With all set to true, every bounded request is
                // dropped whatever the time.
                l.DropBoundRequests(1000, false);
                break;
            case How::duePassed:
                l.DropBoundRequests(1001, false);
                break;
            case How::allBounded:
                l.DropBoundRequests(0, true);
                break;
            case How::offline: {
                // Only laser-off is lower than the version request, which the line asks for.
                const TSent t = send(l, true);
                // Laser-off is the only case handed out on the offline send itself; every other
                // case yields the version request there.
                EXPECT_EQ(t.kind, c.sent == "X" ? KSETLAS : KGETVER);
                if (c.sent == "X") {
                    EXPECT_EQ(body(t.frame), "X");
                }
                break;
            }
        }
        EXPECT_EQ(dropped, c.dropped ? 1 : 0);
        // Laser-off was already checked on the offline send. Every other request that stays must
        // come out on the next normal send, with kClient as owner only when it had a requester.
        if (!c.sent.empty() && c.sent != "X") {
            const TSent t = send(l);
            EXPECT_EQ(body(t.frame), c.sent);
            EXPECT_EQ(t.own.handle, c.client ? kClient.handle : 0);
        }
        // Dropped once: nothing more is reported, and nothing of it goes out any more.
        l.DropBoundRequests(0, true);
        send(l, true);
        EXPECT_EQ(dropped, c.dropped ? 1 : 0);
    }
}

// A request that must not be repeated is handed out as such; the laser's own never is.
TEST_F(Sender, RequestsThatMustNotBeRepeatedAreHandedOutSo) {
    ready(190);
    // With only the fourth field set, the requests taken now are marked as not to be repeated.
    las.SetTerms({false, 0, false, true});
    ASSERT_EQ(las.SendIDHV('1', kClient), TSendResult::taken);
    ASSERT_EQ(las.SendNewFill(nilown), TSendResult::taken);
    las.SetTerms({});
    ASSERT_EQ(las.SendHV(10, kClient), TSendResult::taken);
    // NextRequest hands out by slot: the HV request, taken last, comes out first.
    const Wire::TRequest hv = las.NextRequest(false);
    EXPECT_EQ(hv.command, KSETHV);
    EXPECT_FALSE(hv.once);
    const Wire::TRequest inc = las.NextRequest(false);
    EXPECT_EQ(inc.command, KIDHV);
    EXPECT_TRUE(inc.once);
    const Wire::TRequest fill = las.NextRequest(false);
    EXPECT_EQ(fill.command, KNEWFILL);
    EXPECT_FALSE(fill.once) << "the laser's own request has no terms";
}

// A polling slot hands out the status cycle's next request; the client's request and the
// laser's other own requests wait for the next slot.
TEST_F(Sender, PollingSlotTakesTheStatusCycle) {
    ready(190);
    // A T reply of 22 zero characters serves here only to move the cycle on to UU.
    ASSERT_FALSE(feed(las, datareply('U', "T" + std::string(22, '0'))));  // marks UU
    ASSERT_EQ(las.SendHV(10, kClient), TSendResult::taken);
    ASSERT_EQ(las.EnableTimeGet(), TSendResult::taken);
    // With the second argument true, the call serves the polling slot. It takes the status cycle's
    // next requests, UU and then the idle UT, and passes over the pending HV and time requests.
    EXPECT_EQ(las.NextRequest(false, true).command, KGETALLU);
    EXPECT_EQ(las.NextRequest(false, true).command, KGETALLT) << "the idle status request";
    // Without the polling flag, the waiting requests come out by slot, HV before the time request.
    EXPECT_EQ(las.NextRequest(false).command, KSETHV);
    EXPECT_EQ(las.NextRequest(false).command, KGETTIME);
}

TEST_F(Sender, PipeCoversSettingsButClearKeepsTimeAndReleaseText) {
    ready(190);
    EXPECT_FALSE(las.RequestPending());
    ASSERT_EQ(las.EnableTimeGet(), TSendResult::taken);
    EXPECT_TRUE(las.RequestPending());
    // DropRequests clears only the setting requests; the time request stays pending and goes out
    // next.
    las.DropRequests();
    EXPECT_TRUE(las.RequestPending()) << "the time request survives clearpipe";
    EXPECT_EQ(send(las).kind, KGETTIME);
    las.SendFrequency(5, nilown);
    las.SendNewFill(nilown);
    // Frequency and new fill are both settings, so nothing is pending after the drop, and the
    // NOCOM lookup reports no busy slot.
    las.DropRequests();
    EXPECT_FALSE(las.RequestPending());
    town own{};
    EXPECT_FALSE(las.getsendbusy(NOCOM, own));
}

// Of the waiting requests, those of a client hold the next command back; the laser's own
// (the time request, the status cycle's clock request) do not.
TEST_F(Sender, ClientRequestPendingOnlyForRequestsWithARequester) {
    ready(190);
    ASSERT_EQ(las.EnableTimeGet(), TSendResult::taken);
    EXPECT_TRUE(las.RequestPending());
    EXPECT_FALSE(las.ClientRequestPending()) << "the time request is the laser's own";
    ASSERT_EQ(las.SendNewFill(nilown), TSendResult::taken);
    EXPECT_FALSE(las.ClientRequestPending());
    // ClientRequestPending turns true only for a request with a requester, and false again once
    // that request is handed out. Meanwhile the laser's own time and new-fill requests keep
    // RequestPending true.
    ASSERT_EQ(las.SendHV(10, kClient), TSendResult::taken);
    EXPECT_TRUE(las.ClientRequestPending());
    EXPECT_EQ(send(las).kind, KSETHV);
    EXPECT_FALSE(las.ClientRequestPending()) << "handed out";
    EXPECT_TRUE(las.RequestPending());
}

TEST_F(Sender, ReleaseAndTimeRequestsFollowTheVersion) {
    const struct {
        unsigned version;
        tsendcom release;
        TSendResult time;
    } cases[] = {{176, KGETREL, TSendResult::notOffered},
                 {185, KGETREL, TSendResult::taken},
                 {186, KGETREL2, TSendResult::taken},
                 {188, KGETREL2, TSendResult::taken},
                 {189, KGETREL3, TSendResult::taken}};
    for (const auto& c : cases) {
        TLas l;
        startup(l, c.version);
        drain(l);
        town own{};
        EXPECT_EQ(l.EnableReleaseGet(), TSendResult::taken) << c.version;
        EXPECT_TRUE(l.getsendbusy(c.release, own)) << c.version;
        EXPECT_EQ(l.EnableTimeGet(), c.time) << c.version;
        // getsendbusy reports the time slot busy exactly when the time request was taken.
        EXPECT_EQ(l.getsendbusy(KGETTIME, own), c.time == TSendResult::taken) << c.version;
    }
}

TEST_F(Sender, BootModeRequestsTheVersionAndRefusesReleaseAndTime) {
    ready(190);
    // The reply fed here switches the object into flash mode. From then on release and time
    // requests are not offered, and the version request is handed out on every send.
    ASSERT_FALSE(feed(las, std::string("\x06~\xF5"
                                       "B-1.0000\r")));
    EXPECT_TRUE(las.FlashMode());
    EXPECT_EQ(las.EnableReleaseGet(), TSendResult::notOffered);
    EXPECT_EQ(las.EnableTimeGet(), TSendResult::notOffered);
    EXPECT_EQ(send(las).kind, KGETVER);
    EXPECT_EQ(send(las).kind, KGETVER);
    // Even with test mode wanted, CheckServiceMode sets up no switch request while flash mode
    // lasts.
    las.SetTestModeWanted(true);
    las.CheckServiceMode();
    town own{};
    EXPECT_FALSE(las.getsendbusy(KTEST, own)) << "no test-mode switch in boot mode";
    // A short version reply of 190 ends flash mode.
    ASSERT_FALSE(feed(las, shortreply(0x7E, 190)));
    EXPECT_FALSE(las.FlashMode());
}

TEST_F(Sender, TestModeSwitchForms) {
    const struct {
        unsigned version;
        const char* release;
        std::string body;
    } cases[] = {{187, "", "^"},
                 {189, "V-2.5700", "^1"},
                 {190, "V-2.5800", "^1" + hex4(TLasAccessCodes{}.wPW_ServiceMode)}};
    for (const auto& c : cases) {
        TLas l;
        startup(l, c.version, c.release);
        drain(l);
        l.SetTestModeWanted(true);
        l.CheckServiceMode();
        // Even after two calls, exactly one KTEST frame goes out; the send after it is some other
        // request.
        l.CheckServiceMode();  // at most one switch request outstanding
        const TSent t = send(l);
        EXPECT_EQ(t.kind, KTEST) << c.version;
        EXPECT_EQ(body(t.frame), c.body) << c.version;
        EXPECT_NE(send(l).kind, KTEST);
    }
}

TEST_F(Sender, AccessCodesAreSettings) {
    TLasAccessCodes codes;
    codes.wPWEE1 = 0x0102;
    codes.dpw_LoggerEE2 = 0xA0B0;
    // The codes are set before startup and still hold after it, so startup does not reset them.
    las.SetAccessCodes(codes);
    las.GetEEBlock(nilown);
    // A fresh object hands out the version request before anything else, so the EE block request
    // comes out as the second frame.
    send(las);  // version request first
    EXPECT_EQ(body(send(las).frame), "aB0102");
    startup(las, 190);
    drain(las);
    feed(las, datareply('U', "V00000000000000"));  // marks the clock read for the next reply
    feed(las, datareply('U', "V00000000000000"));
    TSent t;
    // The loop passes over whatever comes before the clock request and stops at the idle request.
    // If the clock request never appears, the body check fails instead of the loop running on.
    do t = send(las);
    while (t.kind != KGETCLOCKDATA && t.kind != KGETALLT);
    EXPECT_EQ(body(t.frame), "cCA0B0");
}

TEST_F(Sender, ExtendedEEPROMReadUsesTheCodeOfTheRelease) {
    ready(190, "V-2.5900");
    ASSERT_EQ(las.ReadEE2(0x0123, 16, nilown), TSendResult::taken);
    // The address 0x0123 is sent low byte first as "2301", then the count 16 as "10". Release 2.59
    // uses the code wPWEE1.
    EXPECT_EQ(body(send(las).frame), "aR" + hex4(TLasAccessCodes{}.wPWEE1) + "230110");
    TLas l;
    startup(l, 190, "V-2.6000");
    drain(l);
    ASSERT_EQ(l.ReadEE2(0x0123, 0x1FF, nilown), TSendResult::taken);
    // From release 2.60 on, wPWEE2 is used, and the count 0x1FF shows only as its low byte, "FF".
    EXPECT_EQ(body(send(l).frame), "aR" + hex4(TLasAccessCodes{}.wPWEE2) + "2301FF");
}

TEST_F(Sender, BlockTransfers) {
    ready(190);
    tZRL_EE_SendData d{};
    d.pw = 0x1234;
    d.mode = 'w';
    d.com = 0x56;
    d.count = 2;
    d.data.data[0] = 0xAB;
    d.data.data[1] = 0xCD;
    const struct {
        std::uint8_t sel;
        TSendResult result;
        std::string body;
    } cases[] = {{1, TSendResult::taken, "aw123456ABCD"},
                 {2, TSendResult::taken, "aw12345602\xAB\xCD"},
                 {3, TSendResult::taken, "aw1234ABCD"},
                 {4, TSendResult::taken, "Qw12345602\xAB\xCD"},
                 {5, TSendResult::taken, "Qw123456ABCD"},
                 {0, TSendResult::refused, ""},
                 {6, TSendResult::refused, ""}};
    for (const auto& c : cases) {
        d.sel = c.sel;
        ASSERT_EQ(las.SendEE2(d, nilown), c.result) << int(c.sel);
        if (c.result != TSendResult::taken) continue;
        EXPECT_EQ(body(send(las).frame), c.body) << int(c.sel);
    }
    // raw characters from a client must not end or cut the frame
    d.sel = 2;
    d.data.data[1] = '\r';
    EXPECT_EQ(las.SendEE2(d, nilown), TSendResult::refused);
    d.data.data[1] = 0;
    EXPECT_EQ(las.SendEE2(d, nilown), TSendResult::refused);
    d.data.data[1] = 0xCD;
    d.mode = '\r';
    EXPECT_EQ(las.SendEE2(d, nilown), TSendResult::refused);
    EXPECT_EQ(las.SendLoggerService(d, nilown), TSendResult::refused);
    EXPECT_EQ(las.SendIDHV('\r', nilown), TSendResult::refused);
    d.mode = 'w';
    d.sel = 1;
    d.count = 129;
    EXPECT_EQ(las.SendEE2(d, nilown), TSendResult::refused) << "more data than the record holds";
    EXPECT_EQ(las.SendLoggerService(d, nilown), TSendResult::refused);
    // At 128 bytes the frame is 3 + 1 + 1 + 4 + 256 + 3 = 268 characters, with each data byte
    // written as two hex digits.
    d.count = 128;
    ASSERT_EQ(las.SendLoggerService(d, nilown), TSendResult::taken);
    const TSent t = send(las);
    EXPECT_EQ(t.frame.size(), 3u + 1 + 1 + 4 + 256 + 3);
    EXPECT_EQ(t.log.substr(0, 11), "SENDLOGGER:");
    EXPECT_EQ(t.log.substr(t.log.size() - 6), " :==: ");
}

TEST_F(Sender, ThreePartBlockRead) {
    ready(190, "V-2.5900");
    const town owner{77, 1, 2};
    // The owner with handle 77 is handed out with every one of the three parts.
    ASSERT_EQ(las.GetEEBlock2(0xABCD, owner), TSendResult::taken);
    EXPECT_EQ(las.GetEEBlock2(0xABCD, owner), TSendResult::busy)
        << "refused (busy) while a part is pending";
    TSent t = send(las);
    EXPECT_EQ(body(t.frame), "aLABCD");
    // Handing out part L does not free the read; a new read stays busy.
    EXPECT_EQ(las.GetEEBlock2(0xABCD, owner), TSendResult::busy)
        << "refused right after handing it out";
    // The part's reply alone does not release part M. Only the status V reply that follows marks
    // it, and M then goes out with the same requester.
    ASSERT_FALSE(feed(las, datareply('a', "L" + std::string(50, '0'))));
    ASSERT_FALSE(feed(las, datareply('U', "V00000000000000")));
    t = send(las);
    EXPECT_EQ(body(t.frame), "aMABCD");
    EXPECT_EQ(t.own.handle, 77);
    ASSERT_FALSE(feed(las, datareply('a', "M" + std::string(74, '0'))));
    ASSERT_FALSE(feed(las, datareply('U', "V00000000000000")));
    t = send(las);
    EXPECT_EQ(body(t.frame), "aNABCD");
    EXPECT_EQ(t.own.handle, 77);
}

// A second read is refused while any part of the first is still to come, also between the
// parts: a part answered, the status reply that marks the next one not yet in (between them
// other requests, here the clock, go out and are answered). Both phases; once the last part
// is answered and the line has moved on, a new read is taken.
TEST_F(Sender, SecondBlockReadIsRefusedBetweenTheParts) {
    ready(190, "V-2.5900");
    const town first{77, 1, kxcom_GetEEBlock2}, second{78, 1, kxcom_GetEEBlock2};
    // This time reply serves only to answer the time request sent between the parts.
    const std::string time = datareply('Z', "1E3C");
    ASSERT_EQ(las.GetEEBlock2(0x1111, first), TSendResult::taken);
    EXPECT_EQ(body(send(las).frame), "aL1111");
    const struct {
        const char* phase;
        std::string reply;  // the part's reply
        std::string next;   // the part the next status reply marks
    } phases[] = {
        {"part L answered, part M not yet marked", datareply('a', "L" + std::string(50, '0')),
         "aM1111"},
        {"part M answered, part N not yet marked", datareply('a', "M" + std::string(74, '0')),
         "aN1111"},
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        ASSERT_FALSE(feed(las, p.reply));
        // The time request goes out and is answered before the next status reply.
        ASSERT_EQ(las.EnableTimeGet(), TSendResult::taken);
        EXPECT_EQ(send(las).kind, KGETTIME);
        ASSERT_FALSE(feed(las, time));
        // At this point no part is pending, yet the second read is still refused as busy.
        EXPECT_EQ(las.GetEEBlock2(0x2222, second), TSendResult::busy);
        ASSERT_FALSE(feed(las, datareply('U', "V00000000000000")));
        EXPECT_EQ(las.GetEEBlock2(0x2222, second), TSendResult::busy) << "the next part is pending";
        const TSent t = send(las);
        EXPECT_EQ(body(t.frame), p.next);
        EXPECT_EQ(t.own.handle, 77) << "the first requester's part";
    }
    // Once part N is answered and the pipe drained, the first read is over, and the second
    // requester's read starts again at part L.
    ASSERT_FALSE(feed(las, datareply('a', "N" + std::string(64, '0'))));
    drain(las);
    EXPECT_EQ(las.GetEEBlock2(0x2222, second), TSendResult::taken) << "the first read is done";
    EXPECT_EQ(body(send(las).frame), "aL2222");
}

// ---- logger read-out ----

class Logger : public Sender {
protected:
    // Runs the base set-up first, so the clearing counters are installed. It then places the log
    // record in the fourth shared area, leaves the others null, and starts a version 190
    // controller with release 2.59.
    void SetUp() override {
        Sender::SetUp();
        las.SetSharedAreas({nullptr, nullptr, nullptr, &log, nullptr, nullptr, nullptr});
        las.OnGetLoggerDataEE = [this](TLas&) { ++records; };
        las.OnGetLoggerDataEe_Error = [this](TLas&) { ++errors; };
        ready(190, "V-2.5900");
    }
    // Builds a 'c' data reply for record k: "D", then k as four hex digits, then sixteen bytes
    // fill, fill+1, ..., fill+15. So record(11, 11) ends in byte 26.
    std::string record(unsigned k, unsigned fill) {
        std::string s = "D";  // not "D" + hex4(k): GCC 12's -Wrestrict false positive
        s += hex4(k);
        for (int i = 0; i < 16; ++i) s += hex2(fill + i);
        return datareply('c', s);
    }
    tLogData log{};
    int records = 0, errors = 0;
};

TEST_F(Logger, ReadsAllRecordsThenEnds) {
    loggerEvents(10);
    const town owner{5, 6, 7};
    ASSERT_EQ(las.StartGetLoggerData(owner), TSendResult::taken);
    // Of the 12 records to read, 2 are already requested, which leaves 10 in the reading count.
    EXPECT_EQ(+status2().ui_ActLogReadingCount, 10) << "12 to read, two requested";
    EXPECT_EQ(las.StartGetLoggerData(owner), TSendResult::busy) << "one read-out at a time";
    TSent t = send(las);
    const std::string pw = hex4(las.AccessCodes().dpw_LoggerEE2);
    // Each record request is 16 characters: "#!@cD", the access code, the index as four hex
    // digits, two checksum characters and '\r'. The first transmission holds records 0 and 1 back
    // to back.
    const std::string f1 = "#!@cD" + pw + "0000";
    const std::string f2 = "#!@cD" + pw + "0001";
    ASSERT_EQ(t.frame.size(), 32u) << "two complete frames";
    EXPECT_EQ(t.frame.substr(0, 13), f1);
    EXPECT_EQ(t.frame.substr(15, 1), "\r");
    EXPECT_EQ(t.frame.substr(16, 13), f2);
    EXPECT_EQ(t.frame.back(), '\r');
    EXPECT_EQ(t.own.handle, 5);

    unsigned next = 0;
    // KGETLOG1 asks for two records and KGETLOG2 for one. The loop feeds replies in index order
    // for exactly what was asked, and the step limit keeps a stuck transfer from looping for ever.
    for (int step = 0; step < 200 && las.LoggerTransferActive(); ++step) {
        if (t.kind == KGETLOG1 || t.kind == KGETLOG2) {
            const int n = t.kind == KGETLOG1 ? 2 : 1;
            for (int i = 0; i < n; ++i, ++next) ASSERT_FALSE(feed(las, record(next, next)));
        }
        t = send(las);
    }
    EXPECT_FALSE(las.LoggerTransferActive());
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(next, 12u);
    // The 12 records plus the final callback at the end make 13.
    EXPECT_EQ(records, 13) << "one per record and one at the end";
    EXPECT_EQ(+log.Data.uiAnzEvents, 12);
    // The twelfth record was record(11, 11), so its bytes run from 11 to 26.
    EXPECT_EQ(+log.Data.Data[11].aub[0], 11);
    EXPECT_EQ(+log.Data.Data[11].aub[15], 26);
}

TEST_F(Logger, WrappedLoggerStartsAtTheEventCount) {
    // 5000 events exceed the 4096 records the logger holds, and the reading count shows 4094. The
    // first requested index is 5000 = 0x1388, at characters 9 to 12 of the frame.
    loggerEvents(5000);
    ASSERT_EQ(las.StartGetLoggerData(nilown), TSendResult::taken);
    EXPECT_EQ(+status2().ui_ActLogReadingCount, 4094);
    const TSent t = send(las);
    EXPECT_EQ(t.frame.substr(9, 4), "1388");
    // Index 0x388 is 5000 - 4096 = 904, and it is stored as the first record read.
    ASSERT_FALSE(feed(las, record(0x388, 0xA0)));
    EXPECT_EQ(+log.Data.uiAnzEvents, 1);
    EXPECT_EQ(+log.Data.Data[0].aub[0], 0xA0);
    // an index far outside the window still lands inside the 4096 records
    ASSERT_FALSE(feed(las, record(0xFFFF, 0x10)));
    EXPECT_LE(+log.Data.uiAnzEvents, 4096);
}

TEST_F(Logger, RefusedWhileTheLaserIsOnOrOnOldFirmware) {
    // This T status reply leaves State().LasOn set. While the laser is on, a read-out is reported
    // busy rather than refused.
    ASSERT_FALSE(feed(las, datareply('U', "T080000000000000000000000000000")));
    ASSERT_TRUE(las.State().LasOn);
    EXPECT_EQ(las.StartGetLoggerData(nilown), TSendResult::busy);
    EXPECT_FALSE(las.LoggerTransferActive());
    // With release 2.58 the read-out is refused outright, even before the start-up requests are
    // drained.
    TLas old;
    startup(old, 190, "V-2.5800");
    EXPECT_EQ(old.StartGetLoggerData(nilown), TSendResult::refused);
}

// The gap between records requested and records read: below 5 two records at a time, 5 to 7
// one, more than 7 none. The reply to record 1 early makes the gaps odd, so that each threshold
// shows.
TEST_F(Logger, GapDecidesHowManyRecordsAreRequested) {
    loggerEvents(100);
    ASSERT_EQ(las.StartGetLoggerData(nilown), TSendResult::taken);
    std::string kinds;
    for (int i = 0; i < 12; ++i) {
        const TSent t = send(las);
        // '2' marks a two-record request, '1' a one-record request, and '.' any other frame.
        kinds += t.kind == KGETLOG1 ? '2' : t.kind == KGETLOG2 ? '1' : '.';
        if (i == 0) {
            ASSERT_FALSE(feed(las, record(1, 0)));  // the read index becomes 1
        }
    }
    // the start asks for two; gap 1 (after the reply) and 3: two each; 5, 6, 7: one each;
    // 8: nothing more
    EXPECT_EQ(kinds.substr(0, kinds.find('.')), "222111") << kinds;
    // After the first other frame, no further logger request may appear anywhere in the string.
    EXPECT_EQ(kinds.find_first_not_of('.', kinds.find('.')), std::string::npos) << kinds;
}

TEST_F(Logger, SilentControllerEndsWithAnError) {
    loggerEvents(100);
    ASSERT_EQ(las.StartGetLoggerData(nilown), TSendResult::taken);
    int sends = 0;
    // The limit of 100 sends only guards the loop; the transfer is expected to end on its own.
    while (las.LoggerTransferActive() && sends < 100) {
        send(las);
        ++sends;
    }
    EXPECT_FALSE(las.LoggerTransferActive());
    // A silent controller ends with exactly one error callback and no record callback.
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(records, 0);
    // requests go out until eight records are outstanding, then 50 checks (two per
    // transmission) run out
    EXPECT_EQ(sends, 4 + 25);
}

}  // namespace

namespace {

// A read-out does not wait for a line that has gone offline: it ends with its error, and its
// first request, still waiting with the client as requester, is dropped and reported (it never
// went out); no logger request goes out while the line is offline.
TEST_F(Logger, LineOfflineEndsTheReadOut) {
    loggerEvents(10);
    // The client is the requester here, so the dropped first request must be reported with handle
    // 5.
    const town owner{5, 6, ZrlCom_GetLoggerData};
    int dropped = 0;
    las.OnRequestDropped = [&](TLas&, tsendcom kind, town own) {
        ++dropped;
        EXPECT_EQ(kind, KGETLOG1);
        EXPECT_EQ(own.handle, 5);
    };
    ASSERT_EQ(las.StartGetLoggerData(owner), TSendResult::taken);
    // Going offline on the first send hands out the version request instead of the logger request.
    // That send also ends the transfer with one error and reports the dropped KGETLOG1 once.
    EXPECT_EQ(send(las, true).kind, KGETVER);
    EXPECT_FALSE(las.LoggerTransferActive());
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(dropped, 1);
    // The first two sends are offline and the next three online. None of them may start with "cD",
    // so no logger request goes out after the drop.
    for (int i = 0; i < 5; ++i) EXPECT_NE(body(send(las, i < 2).frame).rfind("cD", 0), 0u);
}

}  // namespace
