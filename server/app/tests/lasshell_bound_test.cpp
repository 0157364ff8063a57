// The shell on virtual time over the in-memory line with a scripted laser of firmware 190 and
// a scripted dye module: a command that changes what a device does reaches the wire within the
// send bound of being taken or is refused and dropped, in every case where it could be kept
// (line offline, transmitting off, logger read-out, dye module holding the line, requester
// gone, bound passed); commands that must not act twice are never repeated; the status keeps
// coming while commands flood the line; the EEPROM word write puts each field in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "server/app/lasshell.h"
#include "server/app/tests/dye_test_util.h"
#include "server/app/tests/laser_script.h"
#include "server/app/tests/lasshell_peer.h"
#include "server/transport/memoryport.h"
#include "server/transport/virtualeventloop.h"

namespace {

using LaserTest::Body;
using LaserTest::IsLaserFrame;

constexpr int32_t kClient = 9;

struct Ev {
    uint32_t t;
    uint8_t x;
    uint16_t w;
    town own;
};

struct Sent {
    uint32_t t;
    std::string bytes;
};

// A command of the client: its number, code and when the shell took it.
struct Taken {
    uint16_t nr, code;
    uint32_t t;
};

class ShellLine {
public:
    ShellLine() {
        shell.OnEvent = [this](TLASSHELL*, uint8_t x, uint16_t w, town own) {
            events.push_back({loop.NowMs(), x, w, own});
        };
        shell.IsRegistered = [this](int32_t h) {
            return std::find(left.begin(), left.end(), h) == left.end();
        };
        shell.SetPort(Com6);
        shell.SetPolling(true);
        shell.SetTxEnable(true);
    }

    // Advances virtual time in 5 ms steps. What was written is recorded frame by frame and
    // answered by the scripted devices `delay` ms later (not at all while they are silent;
    // `garble` may spoil a reply).
    void Run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 5) {
            loop.AdvanceBy(5);
            take();
            deliver();
        }
    }
    // Runs until cond() holds, at most `ms`; whether it holds.
    bool RunUntil(const std::function<bool()>& cond, uint32_t ms) {
        for (uint32_t t = 0; t < ms && !cond(); t += 5) Run(5);
        return cond();
    }
    // A command of the client, taken by the shell now.
    void Put(uint16_t code, uint32_t param, uint16_t nr, int32_t apid = kClient) {
        tdllqueuerec q{};
        q.queueout = 2;
        q.queuein = 3;
        TCommandMsg& c = q.commandqueue[2];
        c.ApId = apid;
        c.commandnr = nr;
        c.command.commandID = code;
        c.command.param.l1 = static_cast<int32_t>(param);
        if (apid == kClient) taken.push_back({nr, code, loop.NowMs()});
        shell.commandqueueIn(q);
    }
    // The final events of the client's command nr, by the protocol table's rule.
    std::vector<uint8_t> Finals(uint16_t nr, uint16_t code) const {
        std::vector<uint8_t> v;
        for (const Ev& e : events)
            if (e.own.handle == kClient && e.own.msgnr == nr &&
                kx_command_outcome(kx_find_command(code), e.x, e.w & 0xFF) != kxo_pending)
                v.push_back(e.x);
        return v;
    }
    // The times the laser frame with this body went on the wire.
    std::vector<uint32_t> SentAt(const std::string& body) const {
        std::vector<uint32_t> v;
        for (const Sent& s : sent)
            if (IsLaserFrame(s.bytes) && Body(s.bytes) == body) v.push_back(s.t);
        return v;
    }
    bool LaserOnline() { return !TLasshellTestPeer::Controller(shell).Kestanoffline(); }
    TLascontrol& Controller() { return TLasshellTestPeer::Controller(shell); }

    TVirtualEventLoop loop;
    TMemoryPort port{loop};
    TLASSHELL shell{loop, &port};
    LaserTest::TScriptedLaser laser;
    DyeTest::TScriptedDye dye;
    bool laserSilent = false, dyeSilent = false;
    uint32_t delay = 0;
    std::function<bool(const std::string&)> garble;  // spoils the reply to such a frame
    std::function<bool(const std::string&)> lose;    // loses the reply to such a frame
    std::vector<Ev> events;
    std::vector<Sent> sent;
    std::vector<Taken> taken;
    std::vector<int32_t> left;  // clients no longer registered

private:
    struct Reply {
        uint32_t due;
        std::string bytes;
    };
    void take() {
        const std::string w = port.TakeWritten();
        for (std::size_t at = 0; at < w.size();) {
            std::size_t end = w.find('\r', at);
            if (end == std::string::npos) end = w.size() - 1;
            const std::string f = w.substr(at, end - at + 1);
            at = end + 1;
            sent.push_back({loop.NowMs(), f});
            const bool dyeframe = f.rfind("#%@", 0) == 0;
            if (dyeframe ? dyeSilent : laserSilent) continue;
            if (lose && lose(f)) continue;
            std::string r = dyeframe ? dye.Answer(f) : laser.Answer(f);
            if (r.empty()) continue;
            if (garble && garble(f)) r = "garbage\r";
            replies.push_back({loop.NowMs() + delay, r});
        }
    }
    void deliver() {
        while (!replies.empty() && TimeReached(loop.NowMs(), replies.front().due)) {
            port.Feed(replies.front().bytes);
            replies.pop_front();
            loop.RunPending();
        }
    }
    std::deque<Reply> replies;
};

// ---- a command that changes what a device does: promptly or not at all ----

struct KeptCase {
    const char* name;
    // Brings the case about, puts the client's commands (numbers from 1) and ends the case.
    std::function<void(ShellLine&)> scenario;
    // The client's command nr 1: its code, its frame, its final event.
    uint16_t code;
    std::string frame;
    uint8_t final;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

// The laser online and ready, the start-up requests done.
void Online(ShellLine& s) {
    ASSERT_TRUE(s.RunUntil([&] { return s.shell.pstatus()->Version == 190; }, 3000));
    s.Run(1000);
    ASSERT_TRUE(s.LaserOnline());
}

// A request goes out that the laser answers `ms` late: commands taken now wait behind it.
void LineBusy(ShellLine& s, uint32_t ms) {
    s.delay = ms;
    const std::size_t n = s.sent.size();
    ASSERT_TRUE(s.RunUntil([&] { return s.sent.size() > n; }, 200));
    s.delay = 0;
}

const KeptCase kKeptCases[] = {
    {"LineOfflineWhenTaken",
     [](ShellLine& s) {
         Online(s);
         s.laserSilent = true;
         ASSERT_TRUE(s.RunUntil([&] { return !s.LaserOnline(); }, 2000));
         s.Put(kxcom_SEND_FREQUENCY, 17, 1);
         s.Run(1000);
         s.laserSilent = false;
         ASSERT_TRUE(s.RunUntil([&] { return s.LaserOnline(); }, 3000));
         s.Run(2000);
     },
     kxcom_SEND_FREQUENCY, "m11", event_error_command_fail},
    // The line switch is admitted in every state; it is never kept for the line to return.
    {"LineSwitchWhileOffline",
     [](ShellLine& s) {
         Online(s);
         s.laserSilent = true;
         ASSERT_TRUE(s.RunUntil([&] { return !s.LaserOnline(); }, 2000));
         s.Put(kxcom_ONLINE, 0, 1);
         s.Run(1000);
         s.laserSilent = false;
         ASSERT_TRUE(s.RunUntil([&] { return s.LaserOnline(); }, 3000));
         s.Run(2000);
     },
     kxcom_ONLINE, "Y1", event_error_command_fail},
    // The laser falls silent while the command waits behind the request in flight.
    {"LineGoesOfflineWhileItWaits",
     [](ShellLine& s) {
         Online(s);
         s.laserSilent = true;
         const std::size_t n = s.sent.size();
         ASSERT_TRUE(s.RunUntil([&] { return s.sent.size() > n; }, 200));
         s.Put(kxcom_SEND_FREQUENCY, 17, 1);
         ASSERT_TRUE(s.RunUntil([&] { return !s.LaserOnline(); }, 2000));
         s.Run(1000);
         s.laserSilent = false;
         ASSERT_TRUE(s.RunUntil([&] { return s.LaserOnline(); }, 3000));
         s.Run(2000);
     },
     kxcom_SEND_FREQUENCY, "m11", event_error_command_fail},
    // The observed case: repetition asked for while transmitting is off, transmitting on
    // again 15 s later.
    {"TransmissionOffWhenTaken",
     [](ShellLine& s) {
         Online(s);
         s.laser.on = true;
         s.Run(500);
         s.Put(kxcom_tx_enable, 0, 90, 8);
         s.Put(kxcom_REPETITION, 0, 1);
         s.Run(15000);
         s.Put(kxcom_tx_enable, 1, 91, 8);
         s.Run(3000);
     },
     kxcom_REPETITION, "h", event_error_command_fail},
    {"TransmissionSwitchedOffWhileItWaits",
     [](ShellLine& s) {
         Online(s);
         LineBusy(s, 250);
         s.Put(kxcom_SET_HV, 70, 1);
         s.Put(kxcom_tx_enable, 0, 90, 8);
         s.Run(15000);
         s.Put(kxcom_tx_enable, 1, 91, 8);
         s.Run(3000);
     },
     kxcom_SET_HV, "n46", event_error_command_busy},
    {"LoggerReadOut",
     [](ShellLine& s) {
         Online(s);
         s.Put(ZrlCom_GetLoggerData, 0, 50, 8);
         s.Run(100);
         ASSERT_TRUE(TLasshellTestPeer::Las(s.shell).LoggerTransferActive());
         s.Put(kxcom_SEND_FREQUENCY, 17, 1);
         ASSERT_TRUE(s.RunUntil(
             [&] { return !TLasshellTestPeer::Las(s.shell).LoggerTransferActive(); }, 30000));
         s.Run(2000);
     },
     kxcom_SEND_FREQUENCY, "m11", event_error_command_fail},
    // Configuration bit 0x40: the dye module drives the laser and holds the line.
    {"DyeModuleHoldingTheLine",
     [](ShellLine& s) {
         s.shell.SetDyxEnabled(true);
         Online(s);
         // The module goes away and comes back with bit 0x40 set.
         s.dyeSilent = true;
         ASSERT_TRUE(s.RunUntil([&] { return s.Controller().DyxOffline(); }, 5000));
         s.dye.configuration = 0x51;
         s.dyeSilent = false;
         ASSERT_TRUE(s.RunUntil([&] { return !s.Controller().LaserEnabled(); }, 5000));
         s.Put(kxcom_SEND_FREQUENCY, 17, 1);
         s.Run(2000);
         // The module falls silent: the laser has the line again.
         s.dyeSilent = true;
         ASSERT_TRUE(s.RunUntil([&] { return s.Controller().LaserEnabled(); }, 5000));
         s.Run(3000);
     },
     kxcom_SEND_FREQUENCY, "m11", event_error_command_fail},
    // The module's tables load (long exchanges): a laser command waits behind them, within
    // the bound.
    {"BehindDyeModuleTraffic",
     [](ShellLine& s) {
         s.shell.SetDyxEnabled(true);
         Online(s);
         s.Run(400);
         s.Put(kxcom_SEND_FREQUENCY, 17, 1);
         s.Run(3000);
     },
     kxcom_SEND_FREQUENCY, "m11", event_RX_OK},
    {"RequesterLeftWhileItWaited",
     [](ShellLine& s) {
         Online(s);
         LineBusy(s, 250);
         s.Put(kxcom_SEND_FREQUENCY, 17, 1);
         s.left.push_back(kClient);
         s.Run(2000);
     },
     kxcom_SEND_FREQUENCY, "m11", event_error_command_busy},
    // Making the laser safe is carried out also for a requester that left.
    {"RequesterLeftLaserOffStillGoes",
     [](ShellLine& s) {
         Online(s);
         s.laser.on = true;
         LineBusy(s, 250);
         s.Put(kxcom_LASER_OFF, 0, 1);
         s.left.push_back(kClient);
         s.Run(2000);
     },
     kxcom_LASER_OFF, "X", event_RX_OK},
    // Replies 250 ms late: of six commands taken at once, the last ones pass the bound.
    {"BoundPassed",
     [](ShellLine& s) {
         Online(s);
         s.delay = 250;
         for (uint16_t nr = 1; nr <= 6; ++nr) s.Put(kxcom_SEND_FREQUENCY, 16u + nr, nr);
         s.Run(5000);
         s.delay = 0;
         s.Run(1000);
     },
     kxcom_SEND_FREQUENCY, "m11", event_RX_OK},
};

class KeptCommand : public ::testing::TestWithParam<KeptCase> {};

// Every command the client put gets exactly one final event; a refused one never reached
// the wire; one carried out reached it within the bound of being taken.
TEST_P(KeptCommand, AnsweredAndOnTheWireWithinTheBoundOrNever) {
    const KeptCase& c = GetParam();
    ShellLine s;
    c.scenario(s);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(s.taken.empty());
    EXPECT_EQ(s.Finals(1, c.code), std::vector<uint8_t>{c.final}) << "command 1";
    bool refusedAny = false;
    for (const Taken& k : s.taken) {
        SCOPED_TRACE(testing::Message() << "command " << k.nr);
        const std::vector<uint8_t> f = s.Finals(k.nr, k.code);
        ASSERT_EQ(f.size(), 1u) << "exactly one final event";
        // The frame of this command (the frequency commands carry their number).
        const std::string frame =
            k.code == kxcom_SEND_FREQUENCY ? "m" + lastest::hex2(16u + k.nr) : c.frame;
        const std::vector<uint32_t> at = s.SentAt(frame);
        if (kx_command_outcome(kx_find_command(k.code), f[0], 0) == kxo_refused) {
            refusedAny = true;
            EXPECT_TRUE(at.empty())
                << frame << " went out at " << at.front() << ", taken at " << k.t;
        } else {
            ASSERT_FALSE(at.empty()) << frame;
            EXPECT_LE(at.front() - k.t, TLASSHELL::kSendBoundMs) << frame;
        }
    }
    if (std::string(c.name) == "BoundPassed") {
        EXPECT_TRUE(refusedAny) << "the last ones passed the bound";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptCommand, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a command that would act twice is never repeated ----

struct RepeatCase {
    const char* name;
    uint16_t code;
    uint32_t param;
    std::string frame;
    bool lost;         // its reply is lost (else: garbled)
    std::size_t sent;  // times its frame goes out
    uint8_t final;
};

void PrintTo(const RepeatCase& c, std::ostream* os) {
    *os << c.name;
}

// Each command's reply is spoiled every time: a relative one goes out once and its outcome is
// unknown at once (128); an absolute one is repeated as before: up to three attempts after
// garbled replies, one repeat after a lost reply (then the line gives up).
const RepeatCase kRepeatCases[] = {
    {"IncreaseHvGarbled", kxcom_INC_HV, 0, "o1", false, 1, event_RX_Error},
    {"IncreaseHvLost", kxcom_INC_HV, 0, "o1", true, 1, event_RX_Error},
    {"DecreaseEnergyGarbled", kxcom_DEC_ENERGY, 0, "q0", false, 1, event_RX_Error},
    {"BurstLost", kxcom_BURST, 0, "j", true, 1, event_RX_Error},
    {"SetHvGarbled", kxcom_SET_HV, 52, "n34", false, 3, event_RX_Error},
    {"SetHvLost", kxcom_SET_HV, 52, "n34", true, 2, event_RX_Error},
};

class NoRepeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(NoRepeat, RelativeCommandsGoOutOnceAbsoluteOnesAsBefore) {
    const RepeatCase& c = GetParam();
    ShellLine s;
    Online(s);
    if (HasFatalFailure()) return;
    s.laser.on = c.code == kxcom_BURST;  // a burst needs the laser on
    s.Run(500);
    auto spoiled = [frame = c.frame](const std::string& f) { return Body(f) == frame; };
    (c.lost ? s.lose : s.garble) = spoiled;
    s.Put(c.code, c.param, 1);
    s.Run(3000);
    EXPECT_EQ(s.SentAt(c.frame).size(), c.sent);
    EXPECT_EQ(s.Finals(1, c.code), std::vector<uint8_t>{c.final});
    if (c.sent == 1 && c.lost) {
        // The line's second try after the lost reply is the status poll.
        const std::vector<uint32_t> at = s.SentAt(c.frame);
        const auto next = std::find_if(s.sent.begin(), s.sent.end(),
                                       [&](const Sent& f) { return f.t > at.front(); });
        ASSERT_NE(next, s.sent.end());
        EXPECT_EQ(Body(next->bytes).rfind("U", 0), 0u) << next->bytes;
        EXPECT_TRUE(s.LaserOnline()) << "the poll was answered";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoRepeat, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the status keeps coming while commands flood the line ----

// 25 commands a second for 10 s (more than the line carries): a status reply at least every
// 250 ms all the while; every command is answered, and carried out within the bound or
// refused without reaching the wire.
TEST(StatusShare, StatusRepliesKeepComingUnderAFloodOfCommands) {
    ShellLine s;
    Online(s);
    if (::testing::Test::HasFatalFailure()) return;
    const uint32_t start = s.loop.NowMs();
    uint16_t nr = 1;
    for (int i = 0; i < 250; ++i, ++nr) {
        s.Put(kxcom_SEND_QUANTITY, 1000u + nr, nr);
        s.Run(40);
    }
    const uint32_t end = s.loop.NowMs();
    s.Run(2000);
    uint32_t last = start, gap = 0;
    for (const Ev& e : s.events) {
        if (e.x != event_Get_Kestran_status || e.t < start || e.t > end) continue;
        gap = std::max(gap, e.t - last);
        last = e.t;
    }
    gap = std::max(gap, end - last);
    EXPECT_LE(gap, 250u) << "longest time without a status reply";
    int carried = 0;
    for (const Taken& k : s.taken) {
        const std::vector<uint8_t> f = s.Finals(k.nr, k.code);
        ASSERT_EQ(f.size(), 1u) << "command " << k.nr;
        const std::vector<uint32_t> at = s.SentAt("l" + lastest::hex4(1000u + k.nr));
        if (f[0] == event_RX_OK) {
            ++carried;
            ASSERT_EQ(at.size(), 1u) << "command " << k.nr;
            EXPECT_LE(at[0] - k.t, TLASSHELL::kSendBoundMs) << "command " << k.nr;
        } else {
            EXPECT_EQ(f[0], event_error_command_busy) << "command " << k.nr;
            EXPECT_TRUE(at.empty()) << "command " << k.nr;
        }
    }
    // The line carries about 20 exchanges a second; most of them are commands.
    EXPECT_GE(carried, 100);
}

// ---- the EEPROM word write: which field goes where ----

// B1 is the EEPROM address, B2 the client's access code, w2 the word: the frame carries the
// server's byte code, then the access code, the address and the word (written out by hand).
TEST(WriteEE, FieldsLandWhereTheFrameSaysByteExact) {
    ShellLine s;
    Online(s);
    if (::testing::Test::HasFatalFailure()) return;
    tparam p{};
    p.B1 = 0x12;    // address
    p.B2 = 0x34;    // access code
    p.w2 = 0xABCD;  // value
    uint32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    s.Put(kxcom_WriteEE, bits, 1);
    s.Run(500);
    EXPECT_EQ(s.Finals(1, kxcom_WriteEE), std::vector<uint8_t>{event_RX_OK});
    const auto it = std::find_if(s.sent.begin(), s.sent.end(),
                                 [](const Sent& f) { return f.bytes.rfind("#!@aW", 0) == 0; });
    ASSERT_NE(it, s.sent.end());
    EXPECT_EQ(it->bytes, "#!@aWA53412ABCD86\r");
}

}  // namespace
