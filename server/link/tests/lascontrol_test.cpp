// Link controller on virtual time over the in-memory port with a scripted device: pacing,
// repeat and offline, faulty replies, events and owners, laser/dye-module alternation, log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "server/link/lascontrol.h"
#include "server/link/devicewiring.h"
#include "server/transport/memoryport.h"
#include "server/transport/virtualeventloop.h"

namespace {

bool IsDyx(const std::string& f) {
    return f.rfind("#%@", 0) == 0;
}

struct Ev {
    uint8_t x;
    uint16_t w;
    int32_t handle;
    uint32_t t;
};

class LascontrolTest : public ::testing::Test {
protected:
    void SetUp() override {
        WireLinkDevices(lc, las, dye);
        // The laser shell's settings.
        lc.SetFlashTime(40);
        lc.SetTxTime(40);
        lc.SetBlinkTime1(400);
        lc.SetBlinkTimeoutTime(800);
        lc.SetTimeGetInterval(5);
        lc.SetRxTimeout(300);
        lc.SetPort(Com6);
        ASSERT_EQ(lc.Port(), Com6);
        lc.OnEvent = [this](TLascontrol*, uint8_t x, uint16_t w, town own) {
            events.push_back({x, w, own.handle, loop.NowMs()});
            if (x == event_TX_Flash_on || x == event_Dyx_TX_Flash_on) ++txcount;
        };
        lc.OnLogFile = [this](TLascontrol*, tlogevents k) { logs.push_back(k); };
        lc.Traffic().SetEnabled(true);
    }

    // Advances virtual time in 5 ms steps; each frame sent is read from the line and
    // answered with answer(frame) (silence when it returns "").
    template <class F>
    void Run(uint32_t ms, F answer) {
        for (uint32_t t = 0; t < ms; t += 5) {
            const int before = txcount;
            loop.AdvanceBy(5);
            if (txcount == before) continue;
            const std::string f = port.TakeWritten();
            ASSERT_FALSE(f.empty()) << "no frame on the line";
            frames.push_back(f);
            sendtimes.push_back(loop.NowMs());
            const std::string reply = answer(f);
            if (reply.empty()) continue;
            const std::size_t n = CountRx();
            port.Feed(reply);
            loop.RunPending();
            ASSERT_EQ(CountRx(), n + 1) << "reply not delivered";
        }
    }
    std::size_t CountRx() const {
        std::size_t n = 0;
        for (const auto& e : events)
            if (e.x == event_RX_Flash_on || e.x == event_Dyx_RX_Flash_on) ++n;
        return n;
    }
    std::vector<Ev> Of(uint8_t x) const {
        std::vector<Ev> r;
        for (const auto& e : events)
            if (e.x == x) r.push_back(e);
        return r;
    }
    void Start() {
        lc.SetEnabled(true);
        lc.SetTxEnable(true);
    }

    static std::string Ack(const std::string&) { return "\r"; }
    // The boot loader's short reply (ACK ~ and a byte above F0).
    static std::string Boot(const std::string&) { return "\x06~\xF5\r"; }
    // A version reply (ACK 7E, version 00, check 6 + 7E + 00).
    static std::string Version(const std::string&) {
        return "\x06"
               "7E0084\r";
    }
    static std::string Silent(const std::string&) { return ""; }
    // A status poll (version unknown: the plain U request) answered with a status reply of
    // format A; everything else acknowledged.
    static std::string Status(const std::string& f) {
        if (f.rfind("#!@U", 0) != 0) return "\r";
        std::string s = "<@0U" + std::string(50, '0');
        unsigned sum = 0;
        for (unsigned char c : s) sum += c;
        char cs[3];
        std::snprintf(cs, sizeof cs, "%02X", sum & 0xFF);
        return s + cs + "\r";
    }

    TVirtualEventLoop loop{0xFFFFFE00u};  // crosses the wrap of the clock in every test
    TMemoryPort port{loop};
    Laser::TLas las;
    Dyx::TDyx dye;
    TLascontrol lc{loop, las, dye, &port};
    std::vector<Ev> events;
    std::vector<tlogevents> logs;
    std::vector<std::string> frames;
    std::vector<uint32_t> sendtimes;
    int txcount = 0;
};

TEST_F(LascontrolTest, PollsTheLaserAtMostEvery40ms) {
    Start();
    Run(1000, Ack);
    ASSERT_GE(frames.size(), 19u);
    for (std::size_t i = 1; i < sendtimes.size(); ++i)
        EXPECT_EQ(sendtimes[i] - sendtimes[i - 1], 50u) << "request " << i;
    for (const auto& f : frames) EXPECT_FALSE(IsDyx(f)) << f;
    EXPECT_EQ(Of(event_RX_OK).size(), frames.size());
    EXPECT_TRUE(Of(event_RX_offline).empty());
    // Indications: one transmit flash-off per request, 40 ms after it.
    EXPECT_GE(Of(event_TX_Flash_off).size(), frames.size() - 1);
}

TEST_F(LascontrolTest, SilenceRepeatsOnceThenGoesOfflineAndComesBackWith81) {
    Start();
    Run(100, Ack);
    const std::size_t good = frames.size();
    Run(1000, Silent);
    ASSERT_GE(frames.size(), good + 3);
    // The request, its repeat (same frame) 325 ms later, then offline.
    EXPECT_EQ(frames[good + 1], frames[good]);
    EXPECT_EQ(sendtimes[good + 1] - sendtimes[good], 325u);
    const auto off = Of(event_RX_offline);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].t - sendtimes[good + 1], 325u);
    EXPECT_TRUE(lc.Kestanoffline());
    EXPECT_EQ(logs.back(), KLOGOFFLINE);
    EXPECT_FALSE(Of(event_RX_Timeout_on).empty());
    // Polling goes on while offline.
    const std::size_t before = frames.size();
    Run(1000, Silent);
    EXPECT_GE(frames.size(), before + 2);
    // The device answers again.
    Run(800, Ack);
    ASSERT_EQ(Of(event_RX_online).size(), 1u);
    EXPECT_FALSE(lc.Kestanoffline());
    EXPECT_EQ(logs.back(), KLOGONLINE);
}

TEST_F(LascontrolTest, FaultyRepliesToACommandAreRepeatedUpToTheThirdThen128) {
    Start();
    Run(100, Ack);
    const town owner{0x1234, 7, 4114};
    ASSERT_EQ(las.SendLaser(true, owner), Wire::TSendResult::taken);
    int garbage = 0;
    std::string cmdframe;
    Run(400, [&](const std::string& f) -> std::string {
        if (f == cmdframe || (cmdframe.empty() && las.sendcommand() == Laser::KSETLAS)) {
            cmdframe = f;
            ++garbage;
            return "garbage\r";
        }
        return "\r";
    });
    EXPECT_EQ(garbage, 3) << "first attempt and two repeats";
    const auto err = Of(event_RX_Error);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].handle, 0x1234);
    EXPECT_EQ(err[0].w, static_cast<uint16_t>(Laser::KSETLAS));
    for (const auto& e : Of(event_RX_OK))
        EXPECT_NE(e.handle, 0x1234) << "no success for the failed command";
    EXPECT_TRUE(Of(event_error_getstatus).empty());
}

// A command whose frame gets no reply twice makes the line give up and go offline: its
// requester gets exactly one final 128, and nobody gets a success for it.
TEST_F(LascontrolTest, CommandWithoutReplyGetsOne128WhenTheLineGivesUp) {
    Start();
    Run(100, Ack);
    events.clear();
    const town owner{0x77, 3, 4114};
    ASSERT_EQ(las.SendLaser(true, owner), Wire::TSendResult::taken);
    int attempts = 0;
    bool silent = false;
    Run(1500, [&](const std::string&) -> std::string {
        if (las.sendcommand() == Laser::KSETLAS) silent = true;
        if (silent) ++attempts;
        return silent ? "" : "\r";  // the laser falls silent with the command's frame
    });
    EXPECT_GE(attempts, 2) << "the frame and its repeat";
    ASSERT_TRUE(lc.Kestanoffline());
    const auto err = Of(event_RX_Error);
    ASSERT_EQ(err.size(), 1u) << "exactly one final event";
    EXPECT_EQ(err[0].handle, 0x77);
    EXPECT_EQ(err[0].w, static_cast<uint16_t>(Laser::KSETLAS));
    EXPECT_EQ(Of(event_RX_offline).size(), 1u);
    for (const auto& e : Of(event_RX_OK)) EXPECT_NE(e.handle, 0x77);
}

// The line gives up while client commands still wait behind the one in flight: that one
// went out and got no answer (128, outcome unknown); the waiting ones are dropped unsent and
// refused (132): they were never carried out. Each requester gets exactly one final event.
TEST_F(LascontrolTest, CommandsWaitingWhenTheLineGoesOfflineGetOneFinalEventEach) {
    Start();
    Run(100, Ack);
    events.clear();
    const town first{0x71, 1, 4114}, second{0x72, 2, 4114}, third{0x73, 3, 4114};
    ASSERT_EQ(las.SendLaser(true, first), Wire::TSendResult::taken);
    ASSERT_EQ(las.SendHV(31, second), Wire::TSendResult::taken);
    ASSERT_EQ(las.SetShutter(true, third), Wire::TSendResult::taken);
    bool silent = false;
    Run(1500, [&](const std::string&) -> std::string {
        if (las.sendcommand() == Laser::KSETLAS) silent = true;
        return silent ? "" : "\r";
    });
    ASSERT_TRUE(lc.Kestanoffline());
    const auto err = Of(event_RX_Error);
    ASSERT_EQ(err.size(), 1u) << "the command in flight";
    EXPECT_EQ(err[0].handle, 0x71);
    EXPECT_EQ(err[0].w, static_cast<uint16_t>(Laser::KSETLAS));
    const auto refused = Of(event_error_command_busy);
    ASSERT_EQ(refused.size(), 2u) << "one final event per waiting command";
    EXPECT_EQ(refused[0].handle, 0x72);
    EXPECT_EQ(refused[0].w, static_cast<uint16_t>(Laser::KSETHV));
    EXPECT_EQ(refused[1].handle, 0x73);
    EXPECT_EQ(refused[1].w, static_cast<uint16_t>(Laser::KSETSHUTTER));
    EXPECT_TRUE(Of(event_RX_OK).empty());
    EXPECT_FALSE(las.RequestPending());
    for (const std::string& f : frames) {
        EXPECT_NE(f.rfind("#!@n", 0), 0u) << "the waiting HV never went out";
        EXPECT_NE(f.rfind("#!@z", 0), 0u) << "the waiting shutter never went out";
    }
}

TEST_F(LascontrolTest, RefusedParameterIsNotRepeated) {
    Start();
    Run(100, Ack);
    ASSERT_EQ(las.SendLaser(true, town{0x55, 1, 4114}), Wire::TSendResult::taken);
    int refused = 0;
    Run(300, [&](const std::string&) -> std::string {
        if (las.sendcommand() == Laser::KSETLAS) {
            ++refused;
            return "\x1b\x1b"
                   "3\r";
        }
        return "\r";
    });
    EXPECT_EQ(refused, 1);
    // The laser refused it: a refusal with the request code, not "outcome unknown".
    EXPECT_TRUE(Of(event_RX_Error).empty());
    ASSERT_EQ(Of(event_error_command_fail).size(), 1u);
    EXPECT_EQ(Of(event_error_command_fail)[0].handle, 0x55);
    EXPECT_EQ(Of(event_error_command_fail)[0].w, static_cast<uint16_t>(Laser::KSETLAS));
}

// The final event of a client's command follows how its attempts ended: every attempt got the
// laser's error reply -> 130 (refused, with the request code); some attempt got no valid reply
// (silence or bytes that are no reply) -> 128 (outcome unknown). Exactly one final event.
TEST(LascontrolFinal, FinalEventOfACommandFollowsHowItsAttemptsEnded) {
    const std::string errorreply =
        "\x1b\x1b"
        "1\r";
    struct Row {
        const char* name;
        std::vector<std::string> attempts;  // the laser's answer to each attempt ("" silent)
        uint8_t final;
    } const rows[] = {
        {"three error replies", {errorreply, errorreply, errorreply}, event_error_command_fail},
        {"silence, then error replies", {"", errorreply, errorreply, errorreply}, event_RX_Error},
        {"error reply, garbage, error reply",
         {errorreply, "garbage\r", errorreply},
         event_RX_Error},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TVirtualEventLoop l2{0xFFFFFE00u};
        TMemoryPort p2{l2};
        Laser::TLas las2;
        Dyx::TDyx dye2;
        TLascontrol c2{l2, las2, dye2, &p2};
        WireLinkDevices(c2, las2, dye2);
        std::vector<Ev> ev;
        int tx = 0;
        c2.SetTxTime(40);
        c2.SetRxTimeout(300);
        c2.SetPort(Com6);
        c2.OnEvent = [&](TLascontrol*, uint8_t x, uint16_t w, town own) {
            ev.push_back({x, w, own.handle, l2.NowMs()});
            if (x == event_TX_Flash_on) ++tx;
        };
        c2.SetEnabled(true);
        c2.SetTxEnable(true);
        const town owner{0x66, 2, 4114};
        std::size_t attempt = 0;
        bool sent = false;
        for (uint32_t t = 0; t < 2000; t += 5) {
            if (t == 100) {
                ASSERT_EQ(las2.SendLaser(true, owner), Wire::TSendResult::taken);
            }
            const int before = tx;
            l2.AdvanceBy(5);
            if (tx == before) continue;
            const std::string f = p2.TakeWritten();
            std::string reply = "\r";
            if (las2.sendcommand() == Laser::KSETLAS && attempt < row.attempts.size()) {
                sent = true;
                reply = row.attempts[attempt++];
            }
            if (!reply.empty()) {
                p2.Feed(reply);
                l2.RunPending();
            }
        }
        ASSERT_TRUE(sent);
        EXPECT_EQ(attempt, row.attempts.size()) << "every attempt went out";
        std::vector<Ev> finals;
        for (const Ev& e : ev)
            if (e.handle == 0x66 && e.x != event_TX_Flash_on && e.x != event_RX_Flash_on)
                finals.push_back(e);
        ASSERT_EQ(finals.size(), 1u) << "exactly one final event";
        EXPECT_EQ(finals[0].x, row.final);
        EXPECT_EQ(finals[0].w, static_cast<uint16_t>(Laser::KSETLAS));
    }
}

// A bounded command whose write the open device keeps refusing obeys its send-by time: past
// it, the kept frame is dropped with 132 to its requester and never written later; the line
// goes on with the next request.
TEST_F(LascontrolTest, BoundedCommandWhoseWriteKeepsFailingIsDroppedAtItsSendByTime) {
    Start();
    Run(100, Ack);
    events.clear();
    const town owner{0x61, 5, 4114};
    Wire::TRequestTerms terms;
    terms.bounded = true;
    terms.sendby = loop.NowMs() + 300;
    lc.SetRequestTerms(terms);
    ASSERT_EQ(las.SendHV(31, owner), Wire::TSendResult::taken);
    lc.SetRequestTerms({});
    lc.CommandWaiting();
    port.FailWrites({TLineResult::WriteFailed, 5});
    loop.AdvanceBy(1000);
    EXPECT_TRUE(port.TakeWritten().empty());
    const auto dropped = Of(event_error_command_busy);
    ASSERT_EQ(dropped.size(), 1u) << "one final event";
    EXPECT_EQ(dropped[0].handle, 0x61);
    EXPECT_EQ(dropped[0].w, static_cast<uint16_t>(Laser::KSETHV));
    EXPECT_LE(dropped[0].t - (terms.sendby), 50u) << "dropped at the first slot past the bound";
    port.FailWrites({});
    frames.clear();
    Run(500, Ack);
    ASSERT_FALSE(frames.empty()) << "the line goes on";
    for (const std::string& f : frames) EXPECT_NE(f.rfind("#!@n", 0), 0u) << "HV written late";
    for (const auto& e : events) EXPECT_TRUE(e.handle != 0x61 || e.x == event_error_command_busy);
}

TEST_F(LascontrolTest, FaultyStatusRepliesWithoutOwnerRaise134EachTime) {
    Start();
    Run(400, [](const std::string&) { return std::string("garbage\r"); });
    const auto e = Of(event_error_getstatus);
    EXPECT_EQ(e.size(), frames.size());
    EXPECT_TRUE(Of(event_RX_Error).empty());
    // Repeated up to three attempts, then the next request.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(frames[2], frames[0]);
}

TEST_F(LascontrolTest, LaserAndDyeModuleAlternate) {
    lc.SetDyxEnabled(true);
    Start();
    Run(1000, Ack);
    ASSERT_GE(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(IsDyx(frames[i]), i % 2 == 1) << "request " << i;
    EXPECT_EQ(Of(event_Dyx_RX_OK).size(), frames.size() / 2);
    EXPECT_EQ(Of(event_RX_OK).size(), (frames.size() + 1) / 2);
    EXPECT_FALSE(Of(event_Dyx_TX_Flash_off).empty());
    EXPECT_FALSE(Of(event_Dyx_RX_Flash_off).empty());
}

TEST_F(LascontrolTest, SilentDyeModuleGoesOfflineAloneAndTheLaserKeepsTheLine) {
    lc.SetDyxEnabled(true);
    Start();
    Run(2000, [](const std::string& f) { return IsDyx(f) ? std::string() : "\r"; });
    EXPECT_EQ(Of(event_Dyx_RX_offline).size(), 1u);
    EXPECT_TRUE(lc.DyxOffline());
    EXPECT_FALSE(lc.Kestanoffline());
    EXPECT_TRUE(Of(event_RX_offline).empty());
    EXPECT_NE(std::find(logs.begin(), logs.end(), KDYXLOGOFFLINE), logs.end());
    // The offline dye module is still probed in its turn; when it answers it is back.
    Run(1000, Ack);
    EXPECT_EQ(Of(event_Dyx_RX_online).size(), 1u);
    EXPECT_FALSE(lc.DyxOffline());
}

TEST_F(LascontrolTest, DisabledDyeModuleNeverGetsTheLine) {
    Start();
    Run(600, Ack);
    for (const auto& f : frames) EXPECT_FALSE(IsDyx(f)) << f;
}

TEST_F(LascontrolTest, ConfigurationBit40GivesTheLineToTheDyeModuleAlone) {
    lc.SetDyxEnabled(true);
    Start();
    // Version reply of the module with configuration bit 0x40.
    auto dyx = [](const std::string& f) -> std::string {
        if (!IsDyx(f)) return "\r";
        if (f[3] != 'V') return "\r";
        std::string s = "<@%V0105000000404100";
        unsigned sum = 0;
        for (unsigned char c : s) sum += c;
        char cs[3];
        std::snprintf(cs, sizeof cs, "%02X", sum & 0xFF);
        return s + cs + "\r";
    };
    Run(300, dyx);
    ASSERT_EQ(dye.Configuration(), 0x40);
    frames.clear();
    Run(500, dyx);
    ASSERT_GE(frames.size(), 5u);
    for (const auto& f : frames) EXPECT_TRUE(IsDyx(f)) << f;
}

TEST_F(LascontrolTest, StatusPollingStaysOutOfTheLogWhenAsked) {
    Start();
    Run(200, Ack);
    EXPECT_GE(lc.Traffic().LineCount(), 3u);
    const std::string& line = lc.Traffic().Line(0);
    EXPECT_NE(line.find(":==: m"), std::string::npos) << line;
    lc.Traffic().clear();
    lc.SetNoSysCommProt(true);
    Run(300, Ack);
    EXPECT_EQ(lc.Traffic().LineCount(), 0u);
    ASSERT_EQ(las.SendLaser(true, town{9, 1, 4114}), Wire::TSendResult::taken);
    Run(200, Ack);
    EXPECT_EQ(lc.Traffic().LineCount(), 1u);
}

TEST_F(LascontrolTest, BootmodeWarningOnlyAfter15StatusRepliesAndAgainAfterReconnection) {
    std::vector<std::pair<bool, std::size_t>> shown;  // (show, status replies so far)
    lc.OnAttention = [&](TLascontrol*, TAttention which, bool show) {
        if (which == TAttention::Bootmode) shown.push_back({show, Of(event_RX_OK).size()});
    };
    Start();
    Run(1500, Boot);  // the controller is loading firmware
    ASSERT_GE(Of(event_RX_OK).size(), 20u);
    ASSERT_EQ(shown.size(), 1u) << "shown once per change into flash mode";
    EXPECT_TRUE(shown[0].first);
    EXPECT_EQ(shown[0].second, 15u) << "first with the 16th status reply";
    Run(1000, Silent);
    ASSERT_TRUE(lc.Kestanoffline());
    Run(500, Boot);
    ASSERT_EQ(shown.size(), 2u) << "shown again after reconnection";
    EXPECT_TRUE(shown[1].first);
    Run(200, Version);  // the firmware runs again
    ASSERT_GE(shown.size(), 3u);
    EXPECT_FALSE(shown.back().first);
}

TEST_F(LascontrolTest, BlinkEventsAndSecondsCounter) {
    Start();
    Run(2100, Ack);
    const auto b1 = Of(event_blink1);
    ASSERT_EQ(b1.size(), 5u);
    EXPECT_EQ(b1[0].w, 1);
    EXPECT_EQ(b1[1].w, 0);
    EXPECT_EQ(lc.SecondsCounter(), 2u);
    EXPECT_TRUE(Of(event_blink2).size() == 2u);
}

// A client's command that arrives while the laser is polled goes out in the very next slot:
// when the line is free and the 40 ms spacing has passed, not on the next 25 ms grid point.
// A client's request pending in that slot goes first and the command takes the slot after it;
// the laser's own requests do not hold it back. (The status replies keep the status fresh,
// so no slot goes to the polling share here.)
TEST_F(LascontrolTest, WaitingCommandTakesTheNextSlotNotAGridTickLater) {
    const town owner{0x77, 1, 0};
    bool waiting = false;
    int asked = 0;
    lc.OnGetcommand = [&](TLascontrol*) {
        ++asked;
        if (!waiting) return;
        waiting = false;
        EXPECT_EQ(las.SendHV(50, owner), Wire::TSendResult::taken);
    };
    const uint32_t base = loop.NowMs();
    auto at = [&](std::size_t i) { return sendtimes.at(i) - base; };
    Start();
    Run(200, Status);  // status polling on the grid: 50, 100, 150, 200
    Run(50, Silent);
    ASSERT_EQ(at(frames.size() - 1), 250u);
    // The command comes 5 ms after the request at 250, its reply 25 ms later.
    loop.AdvanceBy(5);
    waiting = true;
    lc.CommandWaiting();
    loop.AdvanceBy(25);
    port.Feed(Status(frames.back()));
    loop.RunPending();
    Run(15, Status);
    ASSERT_EQ(frames.back().rfind("#!@n", 0), 0u) << frames.back();
    EXPECT_EQ(at(frames.size() - 1), 290u) << "the spacing ends at 290, the grid point is 300";
    EXPECT_FALSE(Of(event_RX_OK).empty());
    EXPECT_EQ(Of(event_RX_OK).back().handle, owner.handle);

    // A laser request is pending when the next command comes: it takes the next slot (the
    // command is not asked for), the command the one after, each at the spacing.
    ASSERT_EQ(las.SendQuantity(7, town{0x78, 2, 0}), Wire::TSendResult::taken);
    waiting = true;
    lc.CommandWaiting();
    const int asks = asked;
    Run(40, Status);
    ASSERT_EQ(frames.back().rfind("#!@l", 0), 0u) << frames.back();
    EXPECT_EQ(at(frames.size() - 1), 330u);
    EXPECT_EQ(asked, asks) << "no command taken in a slot with a laser request pending";
    Run(45, Status);
    ASSERT_EQ(frames.back().rfind("#!@n", 0), 0u) << frames.back();
    EXPECT_EQ(at(frames.size() - 1), 370u);
    EXPECT_FALSE(waiting);

    // Status polling on the grid again.
    Run(100, Status);
    ASSERT_EQ(frames.back().rfind("#!@U", 0), 0u) << frames.back();
    const uint32_t poll = at(frames.size() - 1);

    // A request of the laser's own (no requester: here a fill request, in the status cycle
    // the clock request) does not hold the command back: the command goes first.
    ASSERT_EQ(las.SendNewFill(town{0, 0, 0}), Wire::TSendResult::taken);
    waiting = true;
    lc.CommandWaiting();
    Run(45, Status);
    ASSERT_EQ(frames.back().rfind("#!@n", 0), 0u) << frames.back();
    EXPECT_EQ(at(frames.size() - 1), poll + 40);
    Run(40, Status);
    EXPECT_EQ(frames.back().rfind("#!@k", 0), 0u) << frames.back();

    // Then status polling on the grid again, every 50 ms.
    const std::size_t n = frames.size();
    const uint32_t fill = at(n - 1);
    Run(100, Status);
    ASSERT_EQ(frames.size(), n + 2);
    EXPECT_GE(at(n), fill + 40);
    EXPECT_LE(at(n), fill + 75) << "the next grid point after the spacing";
    EXPECT_EQ(at(n + 1), at(n) + 50);
}

// With replies 20 ms after their requests the receive indication ends after the next grid
// point but before the next reply: its flash-off comes with that reply, just before the next
// flash-on, and none is lost; the transmit flash-off comes with the next slot, before its
// flash-on.
TEST_F(LascontrolTest, FlashOffEventsComeOncePerFlashInOrder) {
    Start();
    uint32_t replyat = 0;
    for (uint32_t t = 0; t < 1500; t += 5) {
        const int before = txcount;
        loop.AdvanceBy(5);
        if (txcount != before) replyat = loop.NowMs() + 20;
        if (replyat != 0 && loop.NowMs() == replyat) {
            port.TakeWritten();
            port.Feed(Ack(""));
            loop.RunPending();
            replyat = 0;
        }
    }
    std::vector<uint8_t> flashes;
    for (const auto& e : events)
        if (e.x >= event_TX_Flash_on && e.x <= event_RX_Flash_off) flashes.push_back(e.x);
    ASSERT_GE(std::count(flashes.begin(), flashes.end(), event_RX_Flash_on), 25);
    // Each on is followed by its off before the next on of the same indication.
    for (const auto& [on, off] : {std::pair{event_TX_Flash_on, event_TX_Flash_off},
                                  std::pair{event_RX_Flash_on, event_RX_Flash_off}}) {
        bool lit = false;
        int ons = 0, offs = 0;
        for (uint8_t x : flashes) {
            if (x == on) {
                EXPECT_FALSE(lit) << "flash-off " << int(off) << " lost";
                lit = true;
                ++ons;
            } else if (x == off) {
                EXPECT_TRUE(lit) << "flash-off " << int(off) << " without its flash-on";
                lit = false;
                ++offs;
            }
        }
        EXPECT_GE(offs, ons - 1);
    }
}

}  // namespace

namespace {

// A client's request that changes what the laser does, waiting in its request slot, is never
// kept for a line that cannot take it: not when the line goes offline (laser on and the mode
// too, which are lower than the version request the offline line asks for), not when
// transmitting is switched off, not past its send-by time. Each is refused (132) and its frame
// never goes out, also not once the line is back.
enum class Away { offline, txoff, late };

TEST_F(LascontrolTest, WaitingRequestsThatChangeTheLaserAreDroppedNotKept) {
    const town owner{0x66, 4, 4114};
    using enum Away;
    const struct {
        const char* name;
        std::function<Wire::TSendResult(Laser::TLas&)> take;
        std::string frame;  // its body
        Away how;
    } cases[] = {
        {"laser on, line offline", [&](Laser::TLas& l) { return l.SendLaser(true, owner); }, "g",
         offline},
        {"repetition, line offline", [&](Laser::TLas& l) { return l.Sendmode(2, owner); }, "h",
         offline},
        {"HV, line offline", [&](Laser::TLas& l) { return l.SendHV(70, owner); }, "n46", offline},
        {"repetition, transmitting off", [&](Laser::TLas& l) { return l.Sendmode(2, owner); }, "h",
         txoff},
        {"HV, send-by time passed", [&](Laser::TLas& l) { return l.SendHV(70, owner); }, "n46",
         late},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVirtualEventLoop l2{0xFFFFFE00u};
        TMemoryPort p2{l2};
        Laser::TLas las2;
        Dyx::TDyx dye2;
        TLascontrol lc2{l2, las2, dye2, &p2};
        WireLinkDevices(lc2, las2, dye2);
        lc2.SetFlashTime(40);
        lc2.SetTxTime(40);
        lc2.SetRxTimeout(300);
        lc2.SetPort(Com6);
        std::vector<std::pair<uint8_t, int32_t>> finals;
        lc2.OnEvent = [&](TLascontrol*, uint8_t x, uint16_t, town own) {
            if (own.handle == owner.handle) finals.push_back({x, own.handle});
        };
        lc2.SetEnabled(true);
        lc2.SetTxEnable(true);
        std::vector<std::string> after;  // frames since the request was taken
        bool silent = false, recording = false;
        uint32_t delay = 0, due = 0;
        std::string pending;
        // One 5 ms step: a frame written is answered `delay` ms later unless silent.
        auto step = [&] {
            l2.AdvanceBy(5);
            const std::string f = p2.TakeWritten();
            if (!f.empty()) {
                if (recording) after.push_back(f);
                if (!silent) {
                    pending = "\r";
                    due = l2.NowMs() + delay;
                }
            }
            if (!pending.empty() && TimeReached(l2.NowMs(), due)) {
                p2.Feed(pending);
                pending.clear();
                l2.RunPending();
            }
            return !f.empty();
        };
        auto run = [&](uint32_t ms) {
            for (uint32_t t = 0; t < ms; t += 5) step();
        };
        run(300);
        // The next request goes unanswered (or is answered 250 ms late): the command taken
        // now waits in its slot.
        silent = c.how == offline;
        delay = c.how == offline ? 0 : 250;
        for (int i = 0; i < 40 && !step(); ++i) {
        }
        const uint32_t now = l2.NowMs();
        lc2.SetRequestTerms({true, now + (c.how == late ? 100u : 100000u), false, false});
        ASSERT_EQ(c.take(las2), Wire::TSendResult::taken);
        lc2.SetRequestTerms({});
        recording = true;
        if (c.how == offline) {
            run(1500);
            ASSERT_TRUE(lc2.Kestanoffline());
            silent = false;
        } else if (c.how == txoff) {
            lc2.SetTxEnable(false);
            run(15000);
            lc2.SetTxEnable(true);
        }
        run(300);
        delay = 0;
        run(2000);
        EXPECT_FALSE(lc2.Kestanoffline());
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(finals[0].first, event_error_command_busy);
        for (const std::string& f : after) EXPECT_NE(f.substr(3, c.frame.size()), c.frame) << f;
    }
}

}  // namespace
