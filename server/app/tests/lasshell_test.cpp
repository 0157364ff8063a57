// The laser shell on virtual time without a serial line: intake and the queue's capacity,
// admission, the retries of a busy command, unknown codes and bad parameters, the shell's
// own commands and their events, and the SHG table copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/app/lasshell.h"
#include "server/app/tests/dye_test_util.h"
#include "server/app/tests/lasshell_peer.h"
#include "server/laser/tests/laser_test_util.h"
#include "server/transport/virtualeventloop.h"

namespace {

struct Ev {
    uint8_t x;
    uint16_t w;
    town own;
};

class ShellTest : public ::testing::Test {
protected:
    ShellTest() : shell(loop) {
        shell.OnEvent = [this](TLASSHELL*, uint8_t x, uint16_t w, town own) {
            events.push_back({x, w, own});
        };
        // Transmitting on, as the server runs (with it off every command that changes what
        // the laser does is refused at once); no polling, so nothing goes out by itself.
        shell.SetTxEnable(true);
    }

    // Hands one command to the shell as the main window does from a ring copy.
    void put(uint16_t code, uint32_t param = 0, int32_t apid = 7, uint16_t nr = 1,
             const void* block = nullptr) {
        tdllqueuerec q{};
        q.queueout = 3;
        q.queuein = 4;
        q.commandqueue[3].ApId = apid;
        q.commandqueue[3].commandnr = nr;
        q.commandqueue[3].command.commandID = code;
        q.commandqueue[3].command.param.l1 = static_cast<int32_t>(param);
        if (block) std::memcpy(q.RecBuf[3], block, sizeof q.RecBuf[3]);
        shell.commandqueueIn(q);
    }
    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> v;
        for (auto& e : events) v.push_back(e.x);
        return v;
    }

    TVirtualEventLoop loop;
    TLASSHELL shell;
    std::vector<Ev> events;
};

TEST_F(ShellTest, QueuedCommandsAreAnsweredWithTheirFillAndTheNinetyNinthIsRefused) {
    for (int i = 1; i <= 98; ++i) {
        put(kxcom_LASER_OFF, 0, 7, static_cast<uint16_t>(i));
        ASSERT_EQ(events.back().x, event_command_queued);
        EXPECT_EQ(events.back().w, i);
        EXPECT_EQ(events.back().own.msgnr, i);
        EXPECT_EQ(events.back().own.command, kxcom_LASER_OFF);
    }
    put(kxcom_LASER_OFF, 0, 7, 99);
    EXPECT_EQ(events.back().x, event_error_command_queue);
    EXPECT_EQ(events.back().w, 98);
    EXPECT_EQ(events.back().own.handle, 7);
    EXPECT_EQ(shell.queuefill(), 98);
}

TEST_F(ShellTest, SystemCommandRunsAtOnceAndIsNeverQueued) {
    put(kxcom_commcheck, 1);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{event_syscommand_OK, event_get_system_status}));
    // Both to the requester, so that it can tie the new status to its command.
    for (const Ev& e : events) {
        EXPECT_EQ(e.own.handle, 7);
        EXPECT_EQ(e.own.command, kxcom_commcheck);
    }
    EXPECT_TRUE(shell.nocommandcheck());
    EXPECT_EQ(shell.queuefill(), 0);
    EXPECT_NE(shell.pstatus()->FLAG8 & mask_fnocomcheck, 0);
}

// The energy-monitor data mode sends nothing to the laser: the shell answers it itself, so
// that the requester hears one final event (found by fuzzing the intake).
TEST_F(ShellTest, BadRingIndexIsIgnored) {
    tdllqueuerec q{};
    q.queueout = 20;
    q.commandqueue[0].command.commandID = kxcom_LASER_OFF;
    shell.commandqueueIn(q);
    q.queueout = -1;
    shell.commandqueueIn(q);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(shell.queuefill(), 0);
}

TEST_F(ShellTest, LaserCommandWhileOfflineIsRefusedWith130) {
    put(kxcom_LASER_ON);
    events.clear();
    shell.longetcommand(nullptr);
    ASSERT_EQ(codes(), std::vector<uint8_t>{event_error_command_fail});
    EXPECT_EQ(events[0].own.command, kxcom_LASER_ON);
    EXPECT_EQ(shell.queuefill(), 0);
}

TEST_F(ShellTest, AlwaysAdmittedCommandsRunWhileOffline) {
    for (uint16_t c : {kxcom_ONLINE, kxcom_OFFLINE, kxcom_LASER_OFF, kxcom_OFF}) {
        TCommandMsg m{};
        m.command.commandID = c;
        EXPECT_TRUE(shell.checkcommand(m)) << std::hex << c;
    }
    TCommandMsg dye{};
    dye.command.commandID = DyxCom_SetWaveLength;
    EXPECT_FALSE(shell.checkcommand(dye));
    shell.SetDyxEnabled(true);
    EXPECT_TRUE(shell.checkcommand(dye));
    shell.SetDyxEnabled(false);
    shell.Setnocommandcheck(true);
    EXPECT_TRUE(shell.checkcommand(dye));
}

// The first command takes a request slot that nothing sends (no line); the second finds it
// busy. The block reads share one slot: the second read must not pass for done.
TEST_F(ShellTest, BusySlotIsTriedElevenTimesThenAnswered132) {
    shell.Setnocommandcheck(true);  // the block reads need no online laser then
    const std::pair<uint16_t, uint16_t> cases[] = {{kxcom_LASER_OFF, kxcom_LASER_OFF},
                                                   {kxcom_GetEEBlock, kxcom_GetEEBlock2}};
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << second);
        put(first, 0, 7, 1);
        put(second, 0, 7, 2);
        shell.longetcommand(nullptr);
        events.clear();
        for (int i = 1; i <= 10; ++i) {
            shell.longetcommand(nullptr);
            EXPECT_TRUE(events.empty()) << "attempt " << i;
        }
        shell.longetcommand(nullptr);
        ASSERT_EQ(codes(), std::vector<uint8_t>{event_error_command_busy});
        EXPECT_EQ(events[0].own.msgnr, 2);
        EXPECT_EQ(shell.queuefill(), 0);
    }
}

// A value the laser never takes (gas mode 2 with 7, inside the table's range) is answered 132
// at its first try, not after ten more: no later try could be taken. The next command in the
// queue has the same turn.
TEST_F(ShellTest, RefusedValueIsAnswered132AtOnceAndTheNextCommandHasTheTurn) {
    shell.Setnocommandcheck(true);
    put(kxcom_GASMODE, 2 | (7 << 8), 7, 1);
    put(kxcom_SET_HV, 50, 7, 2);
    events.clear();
    shell.longetcommand(nullptr);
    std::vector<std::pair<uint8_t, uint16_t>> answers;
    for (const Ev& e : events)
        if (e.x == event_error_command_busy || e.x == event_error_command_fail ||
            e.x == event_error_unknow_command)
            answers.push_back({e.x, e.own.msgnr});
    EXPECT_EQ(answers, (std::vector<std::pair<uint8_t, uint16_t>>{{event_error_command_busy, 1}}));
    EXPECT_EQ(shell.queuefill(), 0) << "the HV command was taken in the same turn";
    town own{};
    EXPECT_TRUE(TLasshellTestPeer::Las(shell).getsendbusy(Laser::KSETHV, own));
    EXPECT_EQ(own.msgnr, 2);
}

TEST_F(ShellTest, UnknownCodeAndOutOfRangeParameters) {
    shell.Setnocommandcheck(true);
    struct Case {
        uint16_t code;
        uint32_t param;
        uint8_t answer;
    };
    float nan = __builtin_nanf("");
    uint32_t nanbits;
    std::memcpy(&nanbits, &nan, 4);
    auto bitsOf = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    // 0: taken for the line (no answer yet). Each range at its edge and one past it.
    const Case cases[] = {
        {0x7777, 0, event_error_unknow_command},
        {kxcom_SET_HV, 100, 0},
        {kxcom_SET_HV, 101, event_error_command_fail},
        {kxcom_SET_HV, 0xFFFFFF00u + 70, 0},  // only B1 is the value
        {kxcom_SEND_FREQUENCY, 200, 0},
        {kxcom_SEND_FREQUENCY, 201, event_error_command_fail},
        {kxcom_send_counter, 0xFFFFFF, 0},
        {kxcom_send_counter, 0x1000000, event_error_command_fail},
        {kxcom_GASMODE, 2 | (5 << 8), 0},
        {kxcom_GASMODE, 1 | (6 << 8), event_error_command_fail},
        {kxcom_TESTGASMODE, 11u << 8, 0},
        {kxcom_TESTGASMODE, 12u << 8, event_error_command_fail},
        {kxcom_AttenuatorSetRatio, bitsOf(100.0f), 0},
        {kxcom_AttenuatorSetRatio, bitsOf(150.0f), event_error_command_fail},
        {kxcom_SET_ENERGY, bitsOf(1e30f), event_error_command_fail},
        {kxcom_SET_ENERGY, bitsOf(-0.5f), event_error_command_fail},
        {kxcom_SET_ENERGY, nanbits, event_error_command_fail},
        {DyxCom_GetSHGArray, 400u | (65u << 16), event_error_command_fail},
        {DyxCom_GetSHGArray, 399u | (1u << 16), event_error_command_fail},
        {DyxCom_GetSHGArray, 400u | (64u << 16), event_error_command_busy},  // table not loaded
        {DyxCom_GetData, 129u << 16, event_error_command_fail},
        {DyxCom_SetEnKorrArray, 0, event_error_command_fail},
    };
    for (const Case& c : cases) {
        events.clear();
        put(c.code, c.param);
        shell.longetcommand(nullptr);
        // The requester's answer from the shell, if any (102 and the statistics events of
        // an accepted request are no answer).
        uint8_t answer = 0;
        for (const auto& e : events)
            if (e.x == event_error_unknow_command || e.x == event_error_command_fail ||
                e.x == event_error_command_busy)
                answer = e.x;
        EXPECT_EQ(answer, c.answer) << std::hex << c.code << " " << c.param;
        EXPECT_EQ(shell.queuefill(), 0);
        TLasshellTestPeer::Las(shell).DropRequests();  // the next case finds its slot free
    }
}

TEST_F(ShellTest, BlockCountsAreCheckedBeforeUse) {
    shell.Setnocommandcheck(true);
    TDyxDataArray data{};
    data.Count = 200;
    uint8_t dblock[140]{};
    std::memcpy(dblock, &data, sizeof data);
    events.clear();
    put(DyxCom_SetData, 0, 7, 1, dblock);
    shell.longetcommand(nullptr);
    EXPECT_EQ(events.back().x, event_error_command_fail);
    tZRL_EE_SendData ee{};
    ee.count = 200;
    uint8_t block[140]{};
    std::memcpy(block, &ee, sizeof ee);
    put(ZrlCom_SetEE, 0, 7, 2, block);
    shell.longetcommand(nullptr);
    EXPECT_EQ(events.back().x, event_error_command_fail);
}

// A logger read-out holds the line. Commands that cannot run then are refused with 130, never
// dropped unanswered: at intake, on dispatch from the queue, and system commands that do not
// run during the read-out.
TEST_F(ShellTest, LoggerTransferRefusesCommandsWith130) {
    // A controller with version 189 and release 2.59 starts a logger read-out.
    Laser::TLas& las = TLasshellTestPeer::Las(shell);
    las.EvaluateReply(lastest::shortreply(0x7E, 189));
    las.EvaluateReply(lastest::datareply('V', "BD4E0800V-2.590004TYPE"));
    ASSERT_EQ(las.Version(), 189);
    put(kxcom_LASER_OFF, 0, 7, 1);  // queued before the read-out starts
    ASSERT_EQ(shell.queuefill(), 1);
    ASSERT_EQ(las.StartGetLoggerData(town{0, 0, 0}), Wire::TSendResult::taken);
    ASSERT_TRUE(las.LoggerTransferActive());
    const struct {
        const char* what;
        uint16_t code;
        uint16_t nr;
        bool fromqueue;
    } cases[] = {
        {"queued before, dispatched now", kxcom_LASER_OFF, 1, true},
        {"new command at intake", kxcom_LASER_OFF, 2, false},
        {"system command not run during the read-out", kxcom_commcheck, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        if (c.fromqueue)
            shell.longetcommand(nullptr);
        else
            put(c.code, 1, 7, c.nr);
        ASSERT_EQ(codes(), std::vector<uint8_t>{event_error_command_fail});
        EXPECT_EQ(events[0].own.handle, 7);
        EXPECT_EQ(events[0].own.msgnr, c.nr);
        EXPECT_EQ(events[0].own.command, c.code);
        EXPECT_EQ(shell.queuefill(), 0);
    }
    EXPECT_FALSE(shell.nocommandcheck()) << "the refused system command did not run";
    events.clear();
    put(kxcom_tx_enable, 0);  // a setting still runs
    EXPECT_EQ(codes(), (std::vector<uint8_t>{event_syscommand_OK, event_get_system_status}));
    EXPECT_FALSE(shell.TxEnable());
}

TEST_F(ShellTest, HistogramEntryTravelsInTheOwner) {
    for (int i = 0; i < 70000; ++i) TLasshellTestPeer::Las(shell).CalcSD(1.0, 5, 5.0f);
    events.clear();  // the evaluations on the way
    put(kxcom_GetSDElement, 5, 9, 44);
    ASSERT_EQ(codes(), (std::vector<uint8_t>{event_syscommand_OK, event_getSDElement}));
    EXPECT_EQ(events[1].w, 5);
    EXPECT_EQ(events[1].own.handle, 9);
    const uint32_t v = events[1].own.msgnr | (static_cast<uint32_t>(events[1].own.command) << 16);
    EXPECT_EQ(v, 70000u);
}

TEST_F(ShellTest, StatisticsIntervalOnlyWithinItsRangeButAlwaysAcknowledged) {
    int changed = 0;
    shell.OnOptionsChanged = [&](TLASSHELL*) { ++changed; };
    auto& st = TLasshellTestPeer::Las(shell).EnergyStats();
    const int32_t before = st.EnHistInterval();
    for (uint32_t bad : {0u, 100001u}) {
        events.clear();
        put(kxcom_SetSDInterval, bad);
        EXPECT_EQ(codes(), std::vector<uint8_t>{event_syscommand_OK});
        EXPECT_EQ(st.EnHistInterval(), before);
    }
    put(kxcom_SetSDInterval, 250);
    EXPECT_EQ(st.EnHistInterval(), 250);
    EXPECT_EQ(changed, 1);
}

// The second status record in the shared block is the shell's: written when it is handed over
// and at each event, from the laser's state (the laser object never writes it), with the
// line's offline bit and the boot-mode warning of the shell.
TEST_F(ShellTest, SecondStatusRecordIsPublishedByTheShellFromTheLasersState) {
    TLaserStatus2 ls2;
    std::memset(&ls2, 0xA5, sizeof ls2);
    Laser::TLasSharedAreas areas;
    areas.LaserStatus2 = &ls2;
    shell.SetSharedAreas(areas);
    EXPECT_EQ(std::memcmp(&ls2, shell.pstatus2(), sizeof ls2), 0) << "published at once";

    Laser::TLas& las = TLasshellTestPeer::Las(shell);
    las.EvaluateReply(lastest::shortreply(0x7E, 190));
    las.EvaluateReply(lastest::releaseV(190, "V-2.5900"));
    const TLaserStatus2 before = ls2;
    // status U of 190: temperature, energy word, burst 0506, pulse counter 0708090A
    const std::string u = std::string("UFFFF") + "41" + "08" + "42" + "4344" + "0506" + "0708090A";
    ASSERT_FALSE(las.EvaluateReply(lastest::datareply('U', u)));
    EXPECT_NE(+Laser::Status2Of(las.State()).ul_PulseCounter, +before.ul_PulseCounter);

    put(kxcom_commcheck, 1);  // any event publishes
    EXPECT_EQ(+ls2.ul_PulseCounter, 0x708090A);
    EXPECT_EQ(std::memcmp(&ls2, shell.pstatus2(), sizeof ls2), 0);
    TLaserStatus2 expected = Laser::Status2Of(las.State());
    const bool offline = TLasshellTestPeer::Controller(shell).Kestanoffline();
    EXPECT_EQ((static_cast<uint32_t>(ls2.ul_StatusFlags1) & maskN_Kestanoffline) != 0, offline);
    expected.ul_StatusFlags1 = ls2.ul_StatusFlags1;
    expected.ul_StatusFlags2 = ls2.ul_StatusFlags2;
    EXPECT_EQ(std::memcmp(&ls2, &expected, sizeof ls2), 0) << "the rest is the laser's state";
}

TEST_F(ShellTest, SettingsCommandsAndTheirAnswers) {
    int closes = 0, cals = 0;
    shell.OnCloseCom = [&](TLASSHELL*) { ++closes; };
    shell.OnShowCalibration = [&](TLASSHELL*) { ++cals; };
    TLaserStatus2 ls2{};
    Laser::TLasSharedAreas areas;
    areas.LaserStatus2 = &ls2;
    shell.SetSharedAreas(areas);

    // Both service switches answer their requester (each command gets its final event).
    put(kxcom_set_testmode);
    ASSERT_EQ(codes(), (std::vector<uint8_t>{event_syscommand_OK, event_get_system_status}));
    EXPECT_NE(events[0].own.handle, 0);
    EXPECT_EQ(events[0].own.msgnr, events[1].own.msgnr);
    EXPECT_TRUE(shell.testversion());

    events.clear();
    put(kxcom_set_service_mode, 0);
    ASSERT_EQ(codes(), std::vector<uint8_t>{event_syscommand_OK});
    EXPECT_NE(events[0].own.handle, 0);
    EXPECT_FALSE(shell.testversion());

    put(kxcom_HideBootmodeWarning, 1);
    EXPECT_TRUE(TLasshellTestPeer::Controller(shell).bHideBootmodeWarning);
    EXPECT_NE(static_cast<uint32_t>(ls2.ul_StatusFlags2) & maskNS2_HideBootModeWarning, 0u);
    put(kxcom_close);
    put(kxcom_Energy_Calwindow);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(cals, 1);
    put(kxcom_prot_open);
    put(kxcom_prot_enable, 1);
    EXPECT_EQ(shell.pstatus()->FLAG8 & (mask_protwindow | mask_protwin_en),
              mask_protwindow | mask_protwin_en);
    put(kxcom_prot_close);
    EXPECT_EQ(shell.pstatus()->FLAG8 & mask_protwindow, 0);

    events.clear();
    put(kxcom_set_timer1, 5);  // too short a period
    EXPECT_EQ(codes(), std::vector<uint8_t>{event_error_command_fail});
    EXPECT_EQ(TLasshellTestPeer::Controller(shell).BlinkTime1(), 400);

    events.clear();
    put(kxcom_Set_comport, 60);  // no such port: nothing opened
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].x, event_set_comport);
    EXPECT_EQ(events[0].w, 0);
    EXPECT_EQ(events[1].x, event_get_system_status);
    EXPECT_EQ(events[1].own.handle, 7);
    EXPECT_EQ(events[1].own.command, kxcom_Set_comport);
}

TEST_F(ShellTest, EnergyMonitorDataModeIsAnsweredLocally) {
    // No request goes to the laser: the requester gets 101 and 54 at once, nothing else.
    for (uint32_t mode : {1u, 0u}) {
        events.clear();
        put(kxcom_set_GetPemDataMode, mode, 9, 33);
        ASSERT_EQ(codes(), (std::vector<uint8_t>{event_syscommand_OK, event_get_system_status}));
        for (const Ev& e : events) {
            EXPECT_EQ(e.own.handle, 9);
            EXPECT_EQ(e.own.msgnr, 33);
            EXPECT_EQ(e.own.command, kxcom_set_GetPemDataMode);
        }
        EXPECT_EQ(shell.queuefill(), 0);
    }
    town own{};
    EXPECT_FALSE(TLasshellTestPeer::Las(shell).getsendbusy(Laser::KGETPEMDATA, own));
}

TEST_F(ShellTest, ScrubberCheckAfterEveryNewFillCommand) {
    int checks = 0;
    shell.OnScrubberCheck = [&](TLASSHELL*) { ++checks; };
    shell.Setnocommandcheck(true);
    put(kxcom_NEW_FILL, 0, 7, 1);
    shell.longetcommand(nullptr);
    EXPECT_EQ(checks, 1);
    put(kxcom_NEW_FILL, 0, 7, 2);  // the slot is still taken: checked again, and per retry
    shell.longetcommand(nullptr);
    EXPECT_EQ(checks, 2);
    // Status polling alone never asks.
    for (int i = 0; i < 5; ++i) shell.LaserEvent(nullptr, event_Get_Kestran_status, 0, town{});
    EXPECT_EQ(checks, 2);
}

TEST_F(ShellTest, LaserStatusEventRefreshesTheCalibrationWindow) {
    int refreshes = 0;
    shell.OnRefreshCalWindow = [&](TLASSHELL*) { ++refreshes; };
    shell.LaserEvent(nullptr, event_Get_Kestran_status, 0, town{});
    shell.LaserEvent(nullptr, event_get_system_status, 0, town{});
    shell.LaserEvent(nullptr, event_getVersion, 0, town{});
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ShellTest, EnergyCorrectionFactorKeptByTheShellOnlyWithinItsBounds) {
    for (float f : {0.0f, 1.6f}) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        events.clear();
        put(kxcom_SET_ENERGY_CORRFACT, bits);  // firmware unknown (below 185): system command
        EXPECT_EQ(codes(), std::vector<uint8_t>{event_error_command_fail});
    }
    float f = 1.2f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    events.clear();
    put(kxcom_SET_ENERGY_CORRFACT, bits);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{event_syscommand_OK, event_get_system_status}));
    EXPECT_FLOAT_EQ(static_cast<float>(shell.energycorrfactor()), 1.2f);
    EXPECT_FLOAT_EQ(shell.pstatus()->Energycorrfact, 1.2f);
}

TEST_F(ShellTest, ShgCopyStopsAtTheEndOfTheTable) {
    TDyxStatus& d = shell.DyxStatusRecord();
    shell.Setnocommandcheck(true);
    // The published bit alone does not count: the dye object's table decides.
    d.ul_DyxWinStatus |= mask_DyxWin_SHGArrayLoaded;
    put(DyxCom_GetSHGArray, 400u | (64u << 16));
    shell.longetcommand(nullptr);
    EXPECT_EQ(events.back().x, event_error_command_busy);
    DyeTest::FillShgTable(TLasshellTestPeer::Dye(shell),
                          [](int wave) { return static_cast<unsigned>(1000 + wave - 400); });
    auto word = [&](int i) {
        uint16_t v;
        std::memcpy(&v, d.auc_ReceiveBuffer + 2 * i, 2);
        return v;
    };
    put(DyxCom_GetSHGArray, 400u | (64u << 16));
    shell.longetcommand(nullptr);
    EXPECT_EQ(events.back().x, event_Dyx_GetSHGArray);
    EXPECT_EQ(word(0), 400);
    EXPECT_EQ(word(1), 64);
    EXPECT_EQ(word(2), 1000);
    EXPECT_EQ(word(65), 1063);
    put(DyxCom_GetSHGArray, 800u | (20u << 16));
    shell.longetcommand(nullptr);
    EXPECT_EQ(word(0), 800);
    EXPECT_EQ(word(1), 11);  // 800..810
    EXPECT_EQ(word(12), 1410);
}

}  // namespace

namespace {

// A short reply of the controller: ACK, selector, data, check = 6 + selector + data.
std::string shortreply(unsigned sel, unsigned data) {
    char b[16];
    std::snprintf(b, sizeof b, "\x06%02X%02X%02X\r", sel & 0xFF, data & 0xFF,
                  (6 + sel + data) & 0xFF);
    return b;
}

TEST_F(ShellTest, UnsupportedFirmwareStopsPollingWithOneMessage) {
    std::vector<std::string> messages;
    shell.OnMessage = [&](TLASSHELL*, const std::string& text, const char* caption) {
        messages.push_back(std::string(caption) + ":" + text);
    };
    struct Case {
        unsigned version;
        bool supported;
    };
    for (const Case c :
         {Case{190, true}, Case{176, true}, Case{240, true}, Case{175, false}, Case{241, false}}) {
        messages.clear();
        events.clear();
        shell.SetTxEnable(true);
        const std::string r = shortreply(0x7E, c.version);
        TLasshellTestPeer::Las(shell).EvaluateReply(r);
        EXPECT_EQ(shell.pstatus()->Version, c.version);
        EXPECT_EQ(shell.TxEnable(), c.supported) << c.version;
        if (c.supported) {
            EXPECT_TRUE(messages.empty()) << c.version;
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << c.version;
        EXPECT_EQ(messages[0], "Error:This Lasertype is not supported");
        std::vector<uint8_t> got = codes();
        EXPECT_NE(std::find(got.begin(), got.end(), event_error_nosupport), got.end());
    }
}

}  // namespace

namespace {

// Without a dye client (command check off) dye commands wait in the dye module's queue for
// the line; when that queue is full a command is busy and answered 132 after its retries,
// never dropped without an answer.
TEST_F(ShellTest, DyeCommandsWaitInTheDyeQueueAndAFullQueueAnswersBusy) {
    shell.Setnocommandcheck(true);
    const Dyx::TDyx& dye = TLasshellTestPeer::Dye(shell);
    for (uint16_t nr = 1; nr <= 99; ++nr) {
        put(DyxCom_GetPositions, 0, 7, nr);
        shell.longetcommand(nullptr);
        ASSERT_TRUE(dye.Holds(town{7, nr, DyxCom_GetPositions})) << nr;
    }
    events.clear();
    put(DyxCom_GetPositions, 0, 7, 100);
    for (int i = 0; i < 10; ++i) shell.longetcommand(nullptr);
    EXPECT_EQ(codes(), std::vector<uint8_t>{event_command_queued});
    shell.longetcommand(nullptr);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{event_command_queued, event_error_command_busy}));
    EXPECT_EQ(shell.queuefill(), 0);
}

}  // namespace
