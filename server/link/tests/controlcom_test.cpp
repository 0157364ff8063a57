// Line supervision on virtual time over the in-memory port: pacing, reply time-out, repeat,
// offline/online, long waits, indications, blink timers, fragments, failing writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "server/link/controlcom.h"
#include "server/transport/memoryport.h"
#include "server/transport/virtualeventloop.h"

namespace {

class ControlComTest : public ::testing::Test {
protected:
    // Starts shortly before the wrap of the 32-bit clock, so every test also crosses it.
    static constexpr uint32_t kStart = 0xFFFFFF00u;

    void SetUp() override {
        cc.SetPort(Com4);
        ASSERT_EQ(cc.commresult(), 4);
        cc.TxFlashTime = 40;
        cc.RxFlashTime = 40;
        cc.SetTxTime(40);
        cc.RxTimeout = 300;
        cc.OnTx = [this](TControlCom*, const char*& p, bool& longwait) {
            sends.push_back(loop.NowMs() - kStart);
            p = frame;
            longwait = nextlong;
        };
        // The link's rule: one repeat after a silent time-out, then give up.
        cc.Onrepeat = [this](TControlCom*, const char*& p, uint32_t timeouts) {
            if (timeouts > 1) return;
            repeats.push_back(loop.NowMs() - kStart);
            p = frame;
        };
        cc.OnRx = [this](TControlCom*, const char* p, uint16_t len) {
            replies.emplace_back(p, len);
            return replies.back().rfind("BAD", 0) == 0;
        };
        cc.OnOffline = [this](TControlCom*) { offline.push_back(loop.NowMs() - kStart); };
        cc.OnOnline = [this](TControlCom*) { ++online; };
    }

    // Advances virtual time in 5 ms steps; after each step the frame sent (if any) is
    // answered at once with `answer` (nothing when empty).
    void Run(uint32_t ms, const std::string& answer) {
        for (uint32_t t = 0; t < ms; t += 5) {
            const std::size_t before = sends.size() + repeats.size();
            loop.AdvanceBy(5);
            if (sends.size() + repeats.size() == before) continue;
            ASSERT_EQ(port.TakeWritten(), frame);
            if (answer.empty()) continue;
            const std::size_t n = replies.size();
            port.Feed(answer);
            loop.RunPending();
            ASSERT_EQ(replies.size(), n + 1);
        }
    }

    TVirtualEventLoop loop{kStart};
    TMemoryPort port{loop};
    TControlCom cc{loop, &port};
    const char* frame = "#!@S00\r";
    bool nextlong = false;
    std::vector<uint32_t> sends, repeats, offline;
    std::vector<std::string> replies;
    int online = 0;
};

TEST_F(ControlComTest, RequestsArePacedAndEachWaitsForItsReply) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(500, "<@!OK\r");
    // TxTime 40 on a 25 ms tick: a request every second tick.
    std::vector<uint32_t> want;
    for (uint32_t t = 50; t <= 500; t += 50) want.push_back(t);
    EXPECT_EQ(sends, want);
    EXPECT_EQ(replies.size(), sends.size());
    EXPECT_EQ(online, static_cast<int>(sends.size()));
    EXPECT_TRUE(repeats.empty());
    EXPECT_FALSE(cc.Offline());
}

TEST_F(ControlComTest, SilentLineIsRepeatedOnceThenOfflineAndPolledOn) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(1000, "");
    ASSERT_GE(sends.size(), 2u);
    EXPECT_EQ(sends[0], 50u);
    // Time-out seen on the tick at 350, repeat on the next tick.
    EXPECT_EQ(repeats, (std::vector<uint32_t>{375}));
    // The repeat times out at 675: seen at 675, offline at 700; the transmitter is free again.
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0], 700u);
    EXPECT_TRUE(cc.Offline());
    EXPECT_EQ(sends[1], 700u);  // on the same tick
    // A good reply brings the line back.
    replies.clear();
    Run(1000, "<@!OK\r");
    EXPECT_FALSE(cc.Offline());
    EXPECT_GE(online, 1);
}

TEST_F(ControlComTest, LateReplyAfterTheRepeatIsTakenAsItsReply) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(400, "");  // request at 50, repeat at 375
    ASSERT_EQ(repeats.size(), 1u);
    port.Feed("<@!LATE\r");
    loop.RunPending();
    ASSERT_EQ(replies, (std::vector<std::string>{"<@!LATE\r"}));
    EXPECT_FALSE(cc.Busy());
    Run(300, "");
    EXPECT_TRUE(offline.empty());
}

TEST_F(ControlComTest, WithoutRepeatHandlerTheFirstTimeOutGoesOffline) {
    cc.Onrepeat = nullptr;
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(400, "");
    EXPECT_EQ(offline, (std::vector<uint32_t>{375}));
    EXPECT_TRUE(repeats.empty());
}

TEST_F(ControlComTest, FaultyReplyEndsTheRequestButKeepsTheLineOffline) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(710, "");
    ASSERT_TRUE(cc.Offline());
    Run(200, "BAD\r");
    EXPECT_TRUE(cc.Offline());
    EXPECT_EQ(online, 0);
    EXPECT_EQ(offline.size(), 1u) << "faulty replies end each request: no further time-out";
}

TEST_F(ControlComTest, LongWaitDelaysTheNextRequest) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    nextlong = true;
    Run(60, "<@!OK\r");
    nextlong = false;
    Run(400, "<@!OK\r");
    ASSERT_GE(sends.size(), 2u);
    // 40 + 4 x 40 ms after the request at 50: due at 250, sent on the tick at 250.
    EXPECT_EQ(sends[0], 50u);
    EXPECT_EQ(sends[1], 250u);
}

TEST_F(ControlComTest, IndicationsAndBlinkTimers) {
    std::vector<std::pair<char, uint32_t>> ev;
    auto rec = [&](char c) {
        return [&, c](TControlCom*) { ev.push_back({c, loop.NowMs() - kStart}); };
    };
    cc.OnTxFlash = rec('t');
    cc.OnRxFlash = rec('r');
    cc.OnBlink1 = rec('1');
    cc.OnRxTimeOutOn = rec('+');
    cc.OnRxTimeOutOff = rec('-');
    cc.SetBlinkT2Enable(false);
    cc.SetBlinkT3Enable(false);
    cc.SetBlinkT4Enable(false);
    cc.BlinkTimeoutTime = 800;
    cc.SetBlinkTime1(400);
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(60, "<@!OK\r");  // request at 50, reply at once
    cc.SetTxEnable(false);
    loop.AdvanceBy(140);    // to 200
    cc.SetBlinkTime1(300);  // restarts blink 1 from now
    loop.AdvanceBy(1500);
    // Within a tick: receive flash, transmit flash, blinks, then the time-out toggle. With
    // transmitting off no slot takes the flash-offs (due at 90): they come at the end of
    // their slack, on the grid point 150.
    const std::vector<std::pair<char, uint32_t>> want = {
        {'+', 25},  {'r', 150},  {'t', 150},  {'1', 500},  {'1', 800},
        {'-', 825}, {'1', 1100}, {'1', 1400}, {'+', 1625}, {'1', 1700}};
    EXPECT_EQ(ev, want);
}

// With transmitting off the supervision runs only for its timers (here blink 1 every 400 ms
// and the time-out toggle every 800 ms), not on every grid point; switched on, the first slot
// comes on the next grid point.
TEST(ControlComIdle, WithTransmittingOffOnlyTheTimersRun) {
    TVirtualEventLoop loop{0};
    TMemoryPort port{loop};
    TControlCom cc{loop, &port};
    std::vector<uint32_t> sends;
    cc.OnTx = [&](TControlCom*, const char*& p, bool&) {
        sends.push_back(loop.NowMs());
        p = "#!@S00\r";
    };
    cc.SetPort(Com4);
    cc.SetBlinkT2Enable(false);
    cc.SetBlinkT3Enable(false);
    cc.SetBlinkT4Enable(false);
    cc.BlinkTimeoutTime = 800;
    cc.SetBlinkTime1(400);
    cc.SetTxTime(40);
    cc.SetTimerEnable(true);
    const uint64_t before = loop.TimersFired();
    loop.AdvanceBy(1610);
    EXPECT_LE(loop.TimersFired() - before, 6u) << "runs at 400, 800, 1200, 1600 and the toggle";
    EXPECT_TRUE(sends.empty());
    cc.SetTxEnable(true);
    loop.AdvanceBy(30);
    EXPECT_EQ(sends, (std::vector<uint32_t>{1625}));
}

// A blink keeps its period when a run comes late (a busy machine): the next one is due a
// period after the last due time, not after the late run; a run later than a whole period
// starts again from there. (Runs by hand: the supervision's timer is off.)
TEST_F(ControlComTest, LateRunDoesNotStretchTheBlinkPeriod) {
    std::vector<uint32_t> blinks;
    cc.OnBlink1 = [&](TControlCom*) { blinks.push_back(loop.NowMs() - kStart); };
    cc.SetBlinkTime1(400);  // due at 400, 800, ...
    for (uint32_t t : {403u, 799u, 800u, 1900u, 2299u, 2300u}) {
        loop.AdvanceBy(t - (loop.NowMs() - kStart));
        cc.Tick();
    }
    EXPECT_EQ(blinks, (std::vector<uint32_t>{403, 800, 1900, 2300}));
}

TEST_F(ControlComTest, ReplyWithoutEventCharacterArrivesAfterTheSilence) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(50, "");  // request at 50
    port.Feed("\x1b\x1b");
    loop.AdvanceBy(150);
    port.Feed("2");  // a late byte restarts the silence
    loop.AdvanceBy(200);
    EXPECT_TRUE(replies.empty()) << "handed over before the line was silent for > 200 ms";
    loop.AdvanceBy(1);
    EXPECT_EQ(replies, (std::vector<std::string>{"\x1b\x1b"
                                                 "2"}));
    EXPECT_FALSE(cc.Busy());
}

TEST_F(ControlComTest, WithReceiveEventsOffRepliesWaitForTheSilence) {
    cc.SetRxByteEvent(false);
    EXPECT_FALSE(port.Settings().receive);
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(50, "");
    port.Feed("<@!OK\r");
    loop.AdvanceBy(200);
    EXPECT_TRUE(replies.empty());
    loop.AdvanceBy(1);
    EXPECT_EQ(replies, (std::vector<std::string>{"<@!OK\r"}));
}

// A write that the open device refuses is reported as such; the request is not taken as
// sent, so no time-out and no offline follow; the same frame goes again at the next slot.
TEST_F(ControlComTest, FailingWriteIsReportedAndRetriedNotOffline) {
    std::vector<TLineStatus> failures;
    cc.OnWriteFailed = [&](TControlCom*, TLineStatus why) { failures.push_back(why); };
    port.FailWrites({TLineResult::WriteFailed, 5});
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    loop.AdvanceBy(1000);
    EXPECT_EQ(sends.size(), 1u) << "the frame is kept for the retry, not asked for again";
    EXPECT_GE(failures.size(), 10u);
    EXPECT_EQ(failures.front(), (TLineStatus{TLineResult::WriteFailed, 5}));
    EXPECT_EQ(cc.WriteStatus(), (TLineStatus{TLineResult::WriteFailed, 5}));
    EXPECT_TRUE(offline.empty());
    EXPECT_FALSE(cc.Offline());
    EXPECT_TRUE(port.TakeWritten().empty());
    // Writes work again: the kept frame goes out and its reply is taken.
    port.FailWrites({});
    const std::size_t before = failures.size();
    loop.AdvanceBy(50);
    EXPECT_EQ(port.TakeWritten(), frame);
    port.Feed("<@!OK\r");
    loop.RunPending();
    EXPECT_EQ(failures.size(), before);
    EXPECT_EQ(sends.size(), 1u);
    EXPECT_EQ(replies, (std::vector<std::string>{"<@!OK\r"}));
    EXPECT_TRUE(cc.WriteStatus().Ok());
}

// Without a device the laser is unreachable: requests time out and the line goes offline.
TEST_F(ControlComTest, VanishedDeviceEndsOffline) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(100, "<@!OK\r");
    port.Lose();
    EXPECT_TRUE(cc.DeviceLost());
    loop.AdvanceBy(1000);
    EXPECT_TRUE(cc.Offline());
    EXPECT_EQ(cc.WriteStatus(), (TLineStatus{TLineResult::NotOpen, 0}));
    port.Restore();
    EXPECT_FALSE(cc.DeviceLost());
    replies.clear();
    Run(200, "<@!OK\r");
    EXPECT_FALSE(cc.Offline());
}

TEST_F(ControlComTest, PortSettingsAndFailedSelection) {
    EXPECT_EQ(port.Settings().baud, TBaudRate1::Baud9600);
    EXPECT_EQ(port.Settings().eventbyte, 13);
    cc.SetBaudrate(TBaudRate1::Baud19200);
    cc.SetRxByte(10);
    EXPECT_EQ(port.Settings().baud, TBaudRate1::Baud19200);
    EXPECT_EQ(port.Settings().eventbyte, 10);
    // A missing device: the port stays selected and the device is waited for.
    port.SetPresent(false);
    cc.SetPort(Com5);
    EXPECT_EQ(cc.commresult(), 5);
    EXPECT_EQ(cc.Port(), Com5);
    EXPECT_EQ(cc.OpenStatus(), (TLineStatus{TLineResult::OpenFailed, ENOENT}));
    EXPECT_TRUE(cc.DeviceLost());
    port.InjectErrors(0x08);
    EXPECT_EQ(cc.TakeLineErrors(), 0) << "no device, no errors";
    port.Restore();
    EXPECT_FALSE(cc.DeviceLost());
    port.InjectErrors(0x08);
    EXPECT_EQ(cc.TakeLineErrors(), 0x08);
}

// Work waiting for the line (a client's command) is not held back to the 25 ms grid: its slot
// comes as soon as the line is free and the spacing has passed, once; then the grid again.
TEST_F(ControlComTest, NudgedSlotComesWhenTheLineIsFreeAndTheSpacingHasPassed) {
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    Run(100, "<@!OK\r");  // requests at 50 and 100, answered at once
    ASSERT_EQ(sends, (std::vector<uint32_t>{50, 100}));
    loop.AdvanceBy(5);  // 105: the line is free, the spacing ends at 140
    cc.Nudge();
    EXPECT_TRUE(cc.Nudged());
    Run(40, "<@!OK\r");  // to 145
    EXPECT_EQ(sends.back(), 140u) << "the grid point would be 150";
    EXPECT_FALSE(cc.Nudged()) << "a nudge holds for one slot";
    Run(50, "<@!OK\r");  // to 195: due at 180, on the grid from 140
    EXPECT_EQ(sends.back(), 190u);

    // Nudged while a request is outstanding and its reply comes after the spacing: the slot
    // is taken with the reply.
    Run(50, "");  // request at 240, not answered yet
    ASSERT_EQ(sends.back(), 240u);
    cc.Nudge();
    loop.AdvanceBy(40);  // 285
    EXPECT_EQ(sends.back(), 240u) << "one request outstanding at a time";
    port.Feed("<@!OK\r");
    loop.AdvanceBy(0);
    EXPECT_EQ(sends.back(), 285u) << "the grid point would be 290";
    EXPECT_EQ(port.TakeWritten(), frame);

    // Without transmitting a nudge sends nothing.
    port.Feed("<@!OK\r");
    loop.AdvanceBy(5);
    cc.SetTxEnable(false);
    cc.Nudge();
    loop.AdvanceBy(200);
    EXPECT_EQ(sends.back(), 285u);
}

// A flash-off is taken by the next run that happens anyway (a reply or a transmit slot), not
// by a wake-up of its own; it is never lost when the next reply comes first, and each one
// comes once, after its flash-on and before the next.
TEST_F(ControlComTest, FlashOffsRideOnTheNextRunAndAreNeverLost) {
    std::string seq;                              // S send, R reply, t/r flash-offs
    std::vector<std::pair<char, uint32_t>> offs;  // flash-offs with their times
    std::vector<uint32_t> runs;                   // times of sends and replies
    cc.OnTx = [&](TControlCom*, const char*& p, bool&) {
        seq += 'S';
        runs.push_back(loop.NowMs() - kStart);
        p = frame;
    };
    cc.OnRx = [&](TControlCom*, const char*, uint16_t) {
        seq += 'R';
        runs.push_back(loop.NowMs() - kStart);
        return false;
    };
    cc.OnTxFlash = [&](TControlCom*) {
        seq += 't';
        offs.push_back({'t', loop.NowMs() - kStart});
    };
    cc.OnRxFlash = [&](TControlCom*) {
        seq += 'r';
        offs.push_back({'r', loop.NowMs() - kStart});
    };
    cc.SetBlinkT1Enable(false);
    cc.SetBlinkT2Enable(false);
    cc.SetBlinkT3Enable(false);
    cc.SetBlinkT4Enable(false);
    cc.SetTimerEnable(true);
    cc.SetTxEnable(true);
    // Each reply comes 20 ms after its request: its flash ends 10 ms before the next reply
    // and 15 ms after the grid point before it.
    uint32_t replyat = 0;
    for (uint32_t t = 0; t < 1000; t += 5) {
        const std::size_t before = runs.size();
        loop.AdvanceBy(5);
        if (runs.size() > before && seq.back() == 'S') replyat = loop.NowMs() - kStart + 20;
        if (replyat != 0 && loop.NowMs() - kStart == replyat) {
            port.TakeWritten();
            port.Feed("<@!OK\r");
            loop.RunPending();
            replyat = 0;
        }
    }
    ASSERT_GE(std::count(seq.begin(), seq.end(), 'R'), 18) << seq;
    // Every reply's indication ends once before the next reply, every request's before the
    // next request.
    const std::string from = seq.substr(seq.find('R'));
    for (std::size_t i = 0, last = std::string::npos; i < from.size(); ++i) {
        if (from[i] != 'R') continue;
        if (last != std::string::npos) {
            const std::string between = from.substr(last + 1, i - last - 1);
            EXPECT_EQ(std::count(between.begin(), between.end(), 'r'), 1) << from;
            EXPECT_EQ(std::count(between.begin(), between.end(), 'S'), 1) << from;
            EXPECT_EQ(std::count(between.begin(), between.end(), 't'), 1) << from;
            EXPECT_EQ(between.find('t'), between.find('S') - 1) << "off before the next on";
        }
        last = i;
    }
    // No wake-up of their own: each flash-off comes with a send or a reply.
    for (const auto& [kind, at] : offs)
        EXPECT_NE(std::find(runs.begin(), runs.end(), at), runs.end()) << kind << " at " << at;
}

}  // namespace
