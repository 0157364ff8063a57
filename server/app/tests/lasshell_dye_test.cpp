// The shell with the dye module on virtual time over the in-memory line: a scripted module
// of firmware 2004 answers every dye frame, the laser stays silent. The tables load after
// start-up and reach the dye status record; commands put their frames on the line and their
// requester gets the module's answer; table events go to nobody; bit 0x40 of the module's
// configuration keeps laser frames off the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/app/lasshell.h"
#include "server/app/tests/dye_test_util.h"
#include "server/app/tests/lasshell_peer.h"
#include "server/transport/memoryport.h"
#include "server/transport/virtualeventloop.h"

namespace {

using DyeTest::TScriptedDye;

// One event the shell reported: its code, its word and its owner, whose handle and message number
// tell which client and command it belongs to.
struct Ev {
    uint8_t x;
    uint16_t w;
    town own;
};

// Dye frames start with "#%@"; every other frame written is taken for a laser frame and gets no
// reply, so the laser never comes online in these tests.
bool IsDye(const std::string& f) {
    return f.rfind("#%@", 0) == 0;
}

// Each test gets its own virtual loop, in-memory port and shell with the dye module enabled; Run
// plays the module against whatever the shell writes, and the helpers below read back the recorded
// events and frames.
class ShellDyeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every event is kept in order; the transmit events are also counted, because Run only
        // takes written bytes from the port in a step that raised one.
        shell.OnEvent = [this](TLASSHELL*, uint8_t x, uint16_t w, town own) {
            events.push_back({x, w, own});
            if (x == event_TX_Flash_on || x == event_Dyx_TX_Flash_on) ++txcount;
        };
        shell.SetPort(Com6);
        shell.SetDyxEnabled(true);
        shell.SetPolling(true);
        shell.SetTxEnable(true);
    }

    // Advances virtual time in 5 ms steps; a dye frame is answered by the scripted module,
    // a laser frame by silence.
    void Run(uint32_t ms) {
        // In each 5 ms step, a step without a transmit event takes nothing from the port.
        // Otherwise the bytes written are taken as one frame and recorded. A dye frame is answered
        // at once, and RunPending lets the shell handle the reply within the same step.
        for (uint32_t t = 0; t < ms; t += 5) {
            const int before = txcount;
            loop.AdvanceBy(5);
            if (txcount == before) continue;
            const std::string f = port.TakeWritten();
            frames.push_back(f);
            if (!IsDye(f)) continue;
            port.Feed(dye.Answer(f));
            loop.RunPending();
        }
    }
    // A client command as the main window hands it over (data block optional).
    void put(uint16_t code, uint32_t param, int32_t apid, uint16_t nr, const void* block = nullptr,
             std::size_t size = 0) {
        // The single command sits in slot 1 of the queue record, between queueout 1 and queuein 2,
        // and its data block goes into the matching receive buffer slot.
        tdllqueuerec q{};
        q.queueout = 1;
        q.queuein = 2;
        TCommandMsg& c = q.commandqueue[1];
        c.ApId = apid;
        c.commandnr = nr;
        c.command.commandID = code;
        c.command.param.l1 = static_cast<int32_t>(param);
        // The block is copied only when one is given; the caller must keep size within the buffer
        // slot.
        if (block) std::memcpy(q.RecBuf[1], block, size);
        shell.commandqueueIn(q);
    }
    // Runs until the command nr of client 9 has its final event (at most a minute).
    void RunUntilAnswered(uint16_t nr) {
        // Only a fail, a dye RX OK or a dye RX error counts as the final answer for client 9;
        // queued and status events do not.
        auto answered = [&] {
            return std::any_of(events.begin(), events.end(), [&](const Ev& e) {
                return e.own.handle == 9 && e.own.msgnr == nr &&
                       (e.x == event_error_command_fail || e.x == event_Dyx_RX_OK ||
                        e.x == event_Dyx_Rx_Error);
            });
        };
        // Up to 600 steps of 100 ms, one virtual minute; if no answer comes it simply returns and
        // the test's own checks then fail.
        for (int i = 0; i < 600 && !answered(); ++i) Run(100);
    }
    // The event codes of one handle, in the order they were raised.
    std::vector<uint8_t> of(int32_t handle) const {
        std::vector<uint8_t> v;
        for (const Ev& e : events)
            if (e.own.handle == handle) v.push_back(e.x);
        return v;
    }
    std::vector<Ev> named(uint8_t x) const {
        std::vector<Ev> v;
        for (const Ev& e : events)
            if (e.x == x) v.push_back(e);
        return v;
    }
    // Looks in the frames the scripted module received, so only dye frames count, and the match
    // must be byte-exact, checksum and carriage return included.
    bool sent(const std::string& frame) const {
        return std::find(dye.frames.begin(), dye.frames.end(), frame) != dye.frames.end();
    }
    const TDyxStatus& status() const { return *shell.pDyxstatus(); }

    TVirtualEventLoop loop;
    TMemoryPort port{loop};
    TLASSHELL shell{loop, &port};
    TScriptedDye dye;
    std::vector<Ev> events;
    std::vector<std::string> frames;
    int txcount = 0;
};

// No table bit within the first three seconds; after thirty more, all four are set, each loaded
// event is raised once, and its owner handle is 0, which is nobody.
TEST_F(ShellDyeTest, TablesLoadAfterStartUpAndReachTheStatusRecord) {
    Run(3000);
    // Unary plus promotes the field to int, so the comparison and its failure output work on a
    // number.
    EXPECT_EQ(+status().ul_DyxWinStatus & 0xF00, 0) << "no table before the third second";
    Run(30000);
    EXPECT_EQ(+status().ul_DyxWinStatus & 0xF00,
              mask_DyxWin_SHGArrayLoaded | mask_DyxWin_DyeNameArrayLoaded |
                  mask_DyxWin_DyePropertiesArrayLoaded | mask_DyxWin_EnergyKorrArrayLoaded);
    for (uint8_t x : {event_Dyx_SHGArrayLoaded, event_Dyx_DyeNameArrayLoaded,
                      event_Dyx_DyePropertiesArrayLoaded, event_Dyx_EnergyKorrArrayLoaded}) {
        const std::vector<Ev> e = named(x);
        ASSERT_EQ(e.size(), 1u) << int(x);
        EXPECT_EQ(e[0].own.handle, 0) << int(x);
    }
    EXPECT_EQ(+status().DYX_SHG_DataArray[0], 1400);
    EXPECT_EQ(+status().DYX_SHG_DataArray[410], 1810);
    EXPECT_STREQ(status().ax_DyeArray[0].Designator, "Dye01");
    EXPECT_STREQ(status().ax_DyeArray[49].Designator, "Dye32");
    EXPECT_EQ(+status().ax_DyeArray[49].Data.uc_Used, 1);
    EXPECT_EQ(+status().ax_DyeArray[49].Data.ui_StartWave, 450);
    EXPECT_EQ(+status().ax_DyeArray[49].Data.ui_EndWave, 550);
    EXPECT_FLOAT_EQ(+status().ax_EnKorrArray[52], 5.3f);
    EXPECT_STREQ(status().auc_SerialNoString, "SN");
    EXPECT_TRUE(sent("#%@a0310001B80\r")) << "the last SHG block, 784 with 27 entries";
}

// The wavelength travels as the bit pattern of the float in param l1; 500.0f as an IEEE 754 single
// is 0x43FA0000, the digits seen in the frame.
TEST_F(ShellDyeTest, WavelengthSetPointOnTheWireAndTheNewPositionInTheStatus) {
    Run(2000);
    put(DyxCom_SetGetPositions, 1, 9, 1);
    const float w = 500.0f;
    uint32_t bits;
    std::memcpy(&bits, &w, 4);
    put(DyxCom_SetWaveLength, bits, 9, 2);
    Run(30000);
    EXPECT_TRUE(sent("#%@W43FA00008D\r"));
    std::vector<uint8_t> want = {event_syscommand_OK, event_get_system_status, event_command_queued,
                                 event_Dyx_RX_OK};
    std::vector<uint8_t> got = of(9);
    // Status events are dropped before comparing, so only the fixed sequence of the two commands
    // is checked.
    got.erase(std::remove(got.begin(), got.end(), event_Dyx_GetStatus), got.end());
    EXPECT_EQ(got, want);
    EXPECT_FLOAT_EQ(+status().f_SetWaveLength, 500.0f);
    EXPECT_EQ(+status().ul_KIV_PosSet, 5000);
    EXPECT_EQ(+status().ui_KIV_PosSet, 5000);
}

TEST_F(ShellDyeTest, DataReadGoesToTheReceiveBufferWithEvent224ToTheRequester) {
    Run(1000);
    // The address 0x10 goes in the low 16 bits of the parameter and the count 4 in the high 16
    // bits.
    put(DyxCom_GetData, 0x10u | (4u << 16), 9, 1);
    Run(2000);
    EXPECT_TRUE(sent("#%@g0010000474\r"));
    const std::vector<Ev> e = named(event_Dyx_GetData);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].own.handle, 9);
    // The buffer starts with the address and the count as little-endian words, followed by the
    // four data bytes the scripted module returned.
    const uint8_t want[8] = {0x10, 0, 4, 0, 0, 3, 6, 9};
    EXPECT_EQ(std::memcmp(status().auc_ReceiveBuffer, want, 8), 0);
}

TEST_F(ShellDyeTest, ShgCopyAndReload) {
    // Asked for before the tables are loaded, the copy is refused as busy.
    put(DyxCom_GetSHGArray, 400u | (2u << 16), 9, 1);
    Run(2500);
    EXPECT_EQ(of(9).back(), event_error_command_busy) << "table not loaded yet";
    Run(30000);
    // Five entries are asked for from 809, but the reply reports a count of 2, with the values
    // 1809 and 1810.
    put(DyxCom_GetSHGArray, 809u | (5u << 16), 9, 2);
    Run(1500);
    EXPECT_EQ(of(9).back(), event_Dyx_GetSHGArray);
    uint16_t words[4];
    std::memcpy(words, status().auc_ReceiveBuffer, sizeof words);
    EXPECT_EQ(words[0], 809);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 1809);
    EXPECT_EQ(words[3], 1810);
    // Reload: 161 to the requester, the table is read again a second later.
    dye.frames.clear();
    put(DyxCom_SHGArrayReload, 0, 9, 3);
    // Steps of 5 ms, at most 1.5 s, until client 9's latest event is the status event.
    for (int i = 0; i < 300 && of(9).back() != event_Dyx_GetStatus; ++i) Run(5);
    EXPECT_EQ(of(9).back(), event_Dyx_GetStatus);
    EXPECT_EQ(+status().ul_DyxWinStatus & mask_DyxWin_SHGArrayLoaded, 0);
    Run(15000);
    EXPECT_TRUE(sent("#%@a0190004077\r"));
    EXPECT_EQ(named(event_Dyx_SHGArrayLoaded).size(), 2u);
    EXPECT_NE(+status().ul_DyxWinStatus & mask_DyxWin_SHGArrayLoaded, 0);
}

// Client 8 clears and rewrites the SHG table while client 9's command is still in flight; every
// loaded event still goes to nobody, and each client gets only its own OKs.
TEST_F(ShellDyeTest, LocalTableChangesAnnounceToNobody) {
    Run(30000);
    events.clear();
    // Client 9's command is in flight when client 8's clear runs.
    put(DyxCom_GetPositions, 0, 9, 1);
    put(DyxCom_ClearShgArray, 0, 8, 1);
    TSHGArray a{};
    a.StartWave = 500;
    a.Count = 1;
    a.Data[0] = 42;
    put(DyxCom_SetSHGArray, 0, 8, 2, &a, sizeof a);
    Run(10000);
    EXPECT_TRUE(sent("#%@c0000AB\r"));
    EXPECT_TRUE(sent("#%@b01F40001002A59\r"));
    for (const Ev& e : named(event_Dyx_SHGArrayLoaded)) EXPECT_EQ(e.own.handle, 0);
    EXPECT_GE(named(event_Dyx_SHGArrayLoaded).size(), 2u);
    const std::vector<uint8_t> a8 = of(8), a9 = of(9);
    EXPECT_EQ(std::count(a8.begin(), a8.end(), event_Dyx_RX_OK), 2);
    EXPECT_EQ(std::count(a9.begin(), a9.end(), event_Dyx_RX_OK), 1);
}

TEST_F(ShellDyeTest, NameBlocksAreCheckedBeforeTheyReachTheLine) {
    Run(30000);  // tables loaded: the line is free for client commands
    // Only the first name block is taken; the one with a carriage return, the one with 32
    // characters and the one with a count of 2 must each fail without reaching the line.
    struct Case {
        const char* data;
        uint8_t count;
        bool taken;
    } cases[] = {
        {"04Rh6G", 1, true},
        {"04Rh6\r", 1, false},
        {"20AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 1, false},
        {"04Rh6G03", 2, false},
    };
    uint16_t nr = 1;
    for (const Case& c : cases) {
        TDyxDyeNameArray b{};
        b.StartIdx = 1;
        b.Count = c.count;
        // The name is copied without a terminator; b is zero-initialised, so the rest of the block
        // stays zero.
        std::memcpy(b.Data, c.data, std::strlen(c.data));
        events.clear();
        put(DyxCom_SetDyeNameArray, 0, 9, nr, &b, sizeof b);
        // Each case uses its own command number, so its answer cannot be confused with an earlier
        // one.
        RunUntilAnswered(nr++);
        const std::vector<uint8_t> got = of(9);
        EXPECT_EQ(std::count(got.begin(), got.end(), event_error_command_fail), c.taken ? 0 : 1)
            << c.data;
        EXPECT_EQ(std::count(got.begin(), got.end(), event_Dyx_RX_OK), c.taken ? 1 : 0) << c.data;
    }
    EXPECT_TRUE(sent("#%@v010104Rh6G5B\r"));
    // find returns the first carriage return, so this holds only if every received frame has
    // exactly one, at its end.
    for (const std::string& f : dye.frames) EXPECT_EQ(f.find('\r'), f.size() - 1) << f;
}

// Each case builds its own loop, port, shell and module, so nothing carries over from the previous
// configuration.
TEST_F(ShellDyeTest, ConfigurationBit40KeepsLaserFramesOffTheLine) {
    struct Case {
        unsigned configuration;
        bool laserframes;
    } cases[] = {{0x11, true}, {0x51, false}};
    for (const Case& c : cases) {
        TVirtualEventLoop l;
        TMemoryPort p{l};
        TLASSHELL sh{l, &p};
        TScriptedDye d;
        d.configuration = c.configuration;
        int tx = 0;
        sh.OnEvent = [&](TLASSHELL*, uint8_t x, uint16_t, town) {
            if (x == event_TX_Flash_on || x == event_Dyx_TX_Flash_on) ++tx;
        };
        sh.SetPort(Com6);
        sh.SetDyxEnabled(true);
        sh.SetPolling(true);
        sh.SetTxEnable(true);
        int laser = 0;
        for (uint32_t t = 0; t < 8000; t += 5) {
            const int before = tx;
            l.AdvanceBy(5);
            if (tx == before) continue;
            const std::string f = p.TakeWritten();
            if (!IsDye(f)) {
                if (t > 2000) ++laser;  // after the version reply
                continue;
            }
            p.Feed(d.Answer(f));
            l.RunPending();
        }
        // With 0x11, laser frames still go out after the second second; with 0x51, which has bit
        // 0x40 set, none do.
        EXPECT_EQ(laser > 0, c.laserframes) << std::hex << c.configuration;
        // The shell's status record holds the configuration exactly as the module reported it.
        EXPECT_EQ(+sh.pDyxstatus()->ul_Configuration, static_cast<int32_t>(c.configuration));
    }
}

}  // namespace
