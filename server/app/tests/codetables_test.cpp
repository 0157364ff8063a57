// The command and event tables against the server's answers, written out by hand from the
// command and event lists: every code's system-command rule, admission class and logger rule,
// the answers 130/131/132/133 a client gets, and where every event code is published.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "server/app/codetables.h"
#include "server/app/kestranserver.h"
#include "server/app/lasshell.h"
#include "server/app/tests/lasshell_peer.h"
#include "server/laser/tests/laser_test_util.h"
#include "server/transport/virtualeventloop.h"

namespace {

// ---- the expected command classes, by name ----

struct Expected {
    // The run rule this code must have, one of the kxr_ values behind the short names in S;
    // compared by RunName, so a failure prints names, not numbers.
    uint8_t run;        // kx_run
    // The admission class this code must have, one of the kxa_ values behind the short names in A.
    uint8_t admission;  // kx_admission
    // True when the row must carry kxf_logger, i.e. the command still runs while a logger transfer
    // is active; add() leaves it false unless a group passes true.
    bool duringLoggerTransfer;
};

// The run rules and admission classes by short names.
struct S {
    // Short aliases for the kxr_ run rules so each add() call below reads as the rule it expects.
    static constexpr uint8_t always = kxr_system, queued = kxr_queued,
                             firmwareBelow185 = kxr_below185, firmwareAbove185 = kxr_above185;
};
// Short aliases for the kxa_ admission classes, used the same way as S.
struct A {
    static constexpr uint8_t always = kxa_always, dyeModule = kxa_dye_module, online = kxa_online,
                             laserReady = kxa_laser_ready, laserOnIdle = kxa_laser_on_idle,
                             energyReleased = kxa_energy_released, hvReleased = kxa_hv_released,
                             testMode = kxa_test_mode, testVersion = kxa_test_version;
};

// Builds the expected row of every listed command code, one add() call per group of the command
// list; the result is compared against the real table code by code.
std::map<uint16_t, Expected> expectedCommands() {
    std::map<uint16_t, Expected> m;
    auto add = [&](std::initializer_list<uint16_t> codes, uint8_t s, uint8_t a,
                   bool logger = false) {
        for (uint16_t c : codes) {
            // emplace keeps the first entry and returns false for a code already present, so a
            // code listed in two groups fails here with its hex value instead of silently taking
            // one group's classes.
            EXPECT_TRUE(m.emplace(c, Expected{s, a, logger}).second) << std::hex << c;
        }
    };
    // Settings of the server: at once, in every state, also during the logger transfer.
    add({kxcom_tx_enable, kxcom_Set_autosave, kxcom_set_timer1, kxcom_set_timer2,
         kxcom_Energy_Calwindow, kxcom_HideBootmodeWarning, kxcom_prot_open, kxcom_prot_close,
         kxcom_prot_clear, kxcom_prot_enable, kxcom_close, kxcom_set_testmode},
        S::always, A::always, true);
    // The one queued command that still runs during the logger transfer.
    add({kxcom_setdebug}, S::queued, A::always, true);
    // Runs at once only from firmware 186 on (see FirmwareDecidesWhetherTwoCommandsRunAtOnce);
    // below that it is not a system command.
    add({kxcom_OpenSparkGapAdjustment}, S::firmwareAbove185, A::online, true);
    // Dye-module settings: run at once, but only admitted with a dye-module client, and still
    // allowed during the logger transfer.
    add({DyxCom_SetGetPositions, DyxCom_SetGetService, DyxCom_SetServiceIdx}, S::always,
        A::dyeModule, true);
    // Further system commands.
    add({kxcom_Set_comport, kxcom_commcheck, kxcom_prot_sys, kxcom_sernocontrol,
         kxcom_set_service_mode, kxcom_ClearSD, kxcom_SetSDInterval, kxcom_GetSDElement,
         kxcom_ClearEnergyDeviation, kxcom_set_GetPemDataMode},
        S::always, A::always);
    // Runs at once only below firmware 185: versions 176 and 184 run it at once, 185 and above do
    // not.
    add({kxcom_SET_ENERGY_CORRFACT}, S::firmwareBelow185, A::online);
    // Queued, admitted in every state: the way back to a safe laser.
    add({kxcom_ONLINE, kxcom_OFFLINE, kxcom_LASER_OFF, kxcom_OFF, kxcom_GetRelease}, S::queued,
        A::always);
    // Admitted only when the laser is ready.
    add({kxcom_LASER_ON, kxcom_OpenShutter, kxcom_CloseShutter}, S::queued, A::laserReady);
    // Admitted only with the laser on and idle.
    add({kxcom_BURST, kxcom_REPETITION, kxcom_WatchMode, kxcom_EXTTRIG}, S::queued, A::laserOnIdle);
    add({kxcom_ENERGY_ON, kxcom_ENERGY_OFF, kxcom_RESET_PEM_ERROR, kxcom_INC_ENERGY,
         kxcom_DEC_ENERGY, kxcom_SET_ENERGY},
        S::queued, A::energyReleased);
    add({kxcom_INC_HV, kxcom_DEC_HV, kxcom_SET_HV}, S::queued, A::hvReleased);
    add({kxcom_BREAK1, kxcom_BREAK2, kxcom_BREAK3, kxcom_BREAK4}, S::queued, A::testMode);
    add({kxcom_test}, S::queued, A::testVersion);
    add({kxcom_SEND_FREQUENCY,
         kxcom_SEND_QUANTITY,
         kxcom_NEW_FILL,
         kxcom_send_counter,
         kxcom_GASMODE,
         kxcom_RESET_ENERGY_CORRFACT,
         kxcom_TESTGASMODE,
         kxcom_SET_HV_TM,
         kxcom_AttenuatorSetPos,
         kxcom_AttenuatorSetRatio,
         kxcom_AttenuatorSetEnergy,
         kxcom_AttenuatorInit,
         kxcom_ReadEE,
         kxcom_ReadEE2,
         kxcom_UpdateCounterEE,
         kxcom_ResetService,
         kxcom_ResetNewFillCount,
         kxcom_GetEEBlock,
         kxcom_GetEEBlock2,
         kxcom_SetGasSelect,
         kxcom_WriteEE,
         kxcom_SetEnergycorrfact,
         ZrlCom_GetLoggerData,
         ZrlCom_SetEE,
         ZrlCom_LoggerService},
        S::queued, A::online);
    add({DyxCom_SetWaveLength,
         DyxCom_SetShutter,
         DyxCom_GetPositions,
         DyxCom_SetEnergyKorrfactor,
         DyxCom_StoreShgPos,
         DyxCom_SetDyeIdx,
         DyxCom_SetKivGridConstant,
         DyxCom_SetKivCalibration,
         DyxCom_SetPosKIV,
         DyxCom_setPosSHG,
         DyxCom_SetMode,
         DyxCom_SetSHGScanMode,
         DyxCom_StartSHGAutoScan,
         DyxCom_SetServiceMode,
         DyxCom_SetSHGScanDir,
         DyxCom_ClearShgArray,
         DyxCom_SetKivGridKorFactor,
         DyxCom_ResetEnKorArray,
         DyxCom_SetKivCorrection,
         DyxCom_SetConfiguration,
         DyxCom_SetTrgFrequency,
         DyxCom_SetTrgQuantity,
         DyxCom_SetTrgRepetition,
         DyxCom_SetTrgBurst,
         DyxCom_SetTrgOff,
         DyxCom_SetServicePos,
         DyxCom_SetServiceRegP,
         DyxCom_SetServiceRegI,
         DyxCom_SetServiceRegD,
         DyxCom_SetServiceRegState,
         DyxCom_SetBootMode,
         DyxCom_ResetDyeList,
         DyxCom_SetUPrg,
         DyxCom_GetSHGArray,
         DyxCom_GetData,
         DyxCom_SHGArrayReload,
         DyxCom_SetSHGArray,
         DyxCom_SetDyeProperties,
         DyxCom_SetDyeNameArray,
         DyxCom_SetEnKorrArray,
         DyxCom_SetData,
         DyxCom_SetSerialNumber,
         DyxCom_SetVersionString},
        S::queued, A::dyeModule);
    return m;
}

// Checks the table's size first, so a row the list lacks is caught even if every lookup below
// agrees.
TEST(CommandTable, EveryCodeHasTheClassesOfTheCommandList) {
    const auto expected = expectedCommands();
    EXPECT_EQ(TLASSHELL::CommandTable().size(), expected.size());
    // Every 16-bit code: the listed ones with their classes, every other one unknown.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        // FindCommand must return null for every code not in the list; the listed ones must return
        // a row whose code matches.
        const TCommandRow* row = FindCommand(static_cast<uint16_t>(code));
        const auto it = expected.find(static_cast<uint16_t>(code));
        if (it == expected.end()) {
            EXPECT_EQ(row, nullptr) << std::hex << code;
            continue;
        }
        ASSERT_NE(row, nullptr) << std::hex << code;
        EXPECT_EQ(row->code, code);
        // The classes are read from the row's proto(), the same record the shell tests below
        // consult.
        const kx_command_row& proto = row->proto();
        EXPECT_STREQ(RunName(proto.run), RunName(it->second.run)) << std::hex << code;
        EXPECT_STREQ(AdmissionName(proto.admission), AdmissionName(it->second.admission))
            << std::hex << code;
        // flags is a bit set; only the kxf_logger bit is compared.
        EXPECT_EQ((proto.flags & kxf_logger) != 0, it->second.duringLoggerTransfer)
            << std::hex << code;
    }
}

// ---- the shell's answers ----

struct Ev {
    // The event code the shell reported.
    uint8_t x;
    // The word passed with the event.
    uint16_t w;
    // The owner of the event; its handle tells which client the answer belongs to.
    town own;
};

// Fixture with one shell on a virtual event loop; every event the shell raises is recorded in
// order in events, whoever it belongs to.
class TableShell : public ::testing::Test {
protected:
    TableShell() {
        shell.OnEvent = [this](TLASSHELL*, uint8_t x, uint16_t w, town own) {
            events.push_back({x, w, own});
        };
        shell.SetTxEnable(true);  // as the server runs; nothing polls
    }
    // Hands the shell a queue record holding exactly one command (queueout 0, queuein 1) from ApId
    // 7 with command number 1; param goes into l1, so answers() later picks out this requester's
    // events by handle 7.
    void put(uint16_t code, uint32_t param = 0) {
        tdllqueuerec q{};
        q.queueout = 0;
        q.queuein = 1;
        q.commandqueue[0].ApId = 7;
        q.commandqueue[0].commandnr = 1;
        q.commandqueue[0].command.commandID = code;
        q.commandqueue[0].command.param.l1 = static_cast<int32_t>(param);
        shell.commandqueueIn(q);
    }
    // The laser's firmware version, as its version reply reports it.
    void firmware(unsigned version) {
        char r[16];
        const unsigned sel = 0x7E;
        std::snprintf(r, sizeof r, "\x06%02X%02X%02X\r", sel, version & 0xFF,
                      (6 + sel + version) & 0xFF);
        shell.SetTxEnable(true);
        TLasshellTestPeer::Las(shell).EvaluateReply(r);
    }
    // True when any recorded event, of any owner, has code x.
    bool has(uint8_t x) const {
        return std::any_of(events.begin(), events.end(), [x](const Ev& e) { return e.x == x; });
    }
    // The events of the requester (handle 7).
    std::vector<uint8_t> answers() const {
        std::vector<uint8_t> v;
        for (const Ev& e : events)
            if (e.own.handle == 7) v.push_back(e.x);
        return v;
    }

    // Declared before shell, so the loop is constructed first and outlives the shell that holds
    // it.
    TVirtualEventLoop loop;
    TLASSHELL shell{loop};
    std::vector<Ev> events;
};

// With the laser offline and no dye-module client, a queued command is admitted only when
// its class admits it in every state; unknown codes and refused ones answer 130. A command
// that changes what the dye module does is refused at once: no dye module takes the line.
TEST_F(TableShell, OfflineLaserAdmitsOnlyTheAlwaysClass) {
    // Only queued rows: system commands never reach longetcommand.
    for (const TCommandRow& row : TLASSHELL::CommandTable()) {
        if (row.proto().run != kxr_queued) continue;
        events.clear();
        put(row.code);
        // Such a command fails at put time already, so nothing is queued and longetcommand must
        // not be called for it.
        if (row.proto().device == kxd_dye && row.proto().effect == kxe_changes) {
            ASSERT_EQ(answers(), std::vector<uint8_t>{event_error_command_fail})
                << std::hex << row.code;
            continue;
        }
        ASSERT_EQ(answers(), std::vector<uint8_t>{event_command_queued}) << std::hex << row.code;
        events.clear();
        // Takes the queued command; it must be refused with 130 exactly when its admission class
        // is not kxa_always, and never reported as unknown.
        shell.longetcommand(nullptr);
        const bool refused = has(event_error_command_fail);
        EXPECT_EQ(refused, row.proto().admission != kxa_always) << std::hex << row.code;
        EXPECT_FALSE(has(event_error_unknow_command)) << std::hex << row.code;
        // A command that took a slot of the idle laser is done; nothing is left queued.
        while (shell.queuefill() > 0) shell.longetcommand(nullptr);
    }
    events.clear();
    // 0x7777 has no row (the table test checks every code), so it is still queued with 102 but
    // then refused with 130, not 131.
    constexpr uint16_t kNoSuchCommand = 0x7777;
    put(kNoSuchCommand);
    shell.longetcommand(nullptr);
    EXPECT_EQ(answers(), (std::vector<uint8_t>{event_command_queued, event_error_command_fail}));
}

// System commands run at once: never queued, never answered 102.
TEST_F(TableShell, SystemCommandsAreNeverQueued) {
    // These two are skipped because running them would change the shell for every later row.
    const uint16_t skip[] = {kxcom_close, kxcom_set_testmode};  // change the shell for the rest
    for (const TCommandRow& row : TLASSHELL::CommandTable()) {
        if (row.proto().run != kxr_system) continue;
        if (std::find(std::begin(skip), std::end(skip), row.code) != std::end(skip)) continue;
        events.clear();
        // The two timer settings get 400 as their parameter; every other system command gets 0.
        put(row.code, row.code == kxcom_set_timer1 || row.code == kxcom_set_timer2 ? 400 : 0);
        EXPECT_FALSE(has(event_command_queued)) << std::hex << row.code;
        // A queue fill of zero shows the command did not wait in the queue, beyond the missing
        // 102.
        EXPECT_EQ(shell.queuefill(), 0) << std::hex << row.code;
    }
}

// The boundary is 185: the energy-correction command runs at once only below it, spark-gap
// adjustment only above it, and at exactly 185 neither does.
TEST_F(TableShell, FirmwareDecidesWhetherTwoCommandsRunAtOnce) {
    struct Case {
        unsigned version;
        bool corrfactAtOnce, sparkGapAtOnce;
    };
    for (const Case c : {Case{176, true, false}, Case{184, true, false}, Case{185, false, false},
                         Case{186, false, true}, Case{190, false, true}}) {
        firmware(c.version);
        // Confirms the hand-built reply was parsed, so the results below depend on this version.
        ASSERT_EQ(shell.pstatus()->Version, c.version);
        TCommandMsg m{};
        m.command.commandID = kxcom_SET_ENERGY_CORRFACT;
        // syscommand returns true when it handled the command at once rather than leaving it for
        // the queue.
        EXPECT_EQ(shell.syscommand(m), c.corrfactAtOnce) << c.version;
        m.command.commandID = kxcom_OpenSparkGapAdjustment;
        EXPECT_EQ(shell.syscommand(m), c.sparkGapAtOnce) << c.version;
    }
}

// Every dye command with a dye-module client registered: the settings answer at once, the
// others go to the line (answered there) or are answered by the shell; none is "unknown".
TEST_F(TableShell, DyeCommandsAnswerByTheirRow) {
    // Registers a dye-module client, so dye-module admission is met for the rest of the test.
    shell.SetDyxEnabled(true);
    // Run at once and acknowledged.
    for (uint16_t code : {DyxCom_SetGetPositions, DyxCom_SetGetService, DyxCom_SetServiceIdx}) {
        events.clear();
        put(code, 0);
        // Each of these settings is acknowledged at once and then the system status is published.
        EXPECT_EQ(answers(), (std::vector<uint8_t>{event_syscommand_OK, event_get_system_status}))
            << std::hex << code;
    }
    struct Case {
        uint16_t code;
        uint8_t answer;  // 0: no answer here (a request for the line)
    };
    // The codes with a known answer go first; every other queued dye-module code is appended below
    // with answer 0.
    std::vector<Case> cases = {
        {DyxCom_GetSHGArray, event_error_command_fail},     // no range given
        {DyxCom_SetEnKorrArray, event_error_command_fail},  // not taken
        {DyxCom_SHGArrayReload, event_Dyx_GetStatus},
    };
    for (const TCommandRow& row : TLASSHELL::CommandTable()) {
        if (row.proto().admission != kxa_dye_module || row.proto().run != kxr_queued) continue;
        if (std::none_of(cases.begin(), cases.end(),
                         [&](const Case& c) { return c.code == row.code; }))
            cases.push_back({row.code, 0});
    }
    // 43 is the size of the queued dye-module group in expectedCommands: the three listed first
    // plus 40 appended, none twice.
    EXPECT_EQ(cases.size(), 43u);
    Dyx::TDyx& dye = TLasshellTestPeer::Dye(shell);
    for (const Case& c : cases) {
        events.clear();
        put(c.code);
        // Drops the 102 from put, so only what longetcommand produces is checked.
        events.clear();
        shell.longetcommand(nullptr);
        if (c.answer == 0) {
            // Table events of a local change (clear, store, blocks) go to nobody.
            EXPECT_TRUE(answers().empty()) << std::hex << c.code;
            // The dye object must hold a request owned by handle 7, command number 1 and this
            // code, i.e. the request went to the line.
            EXPECT_TRUE(dye.Holds(town{7, 1, c.code})) << std::hex << c.code;
        } else {
            EXPECT_EQ(answers(), std::vector<uint8_t>{c.answer}) << std::hex << c.code;
        }
        // Whatever the answer, nothing may stay behind in the shell's queue.
        EXPECT_EQ(shell.queuefill(), 0) << std::hex << c.code;
    }
}

// During the logger transfer only the settings run; everything else is refused with 130 to
// its requester (never dropped unanswered).
TEST_F(TableShell, LoggerTransferRunsOnlyTheSettings) {
    shell.Setnocommandcheck(true);
    shell.SetDyxEnabled(true);
    // A controller with version 189 and release 2.59 starts a logger read-out.
    Laser::TLas& las = TLasshellTestPeer::Las(shell);
    las.EvaluateReply(lastest::shortreply(0x7E, 189));
    las.EvaluateReply(lastest::datareply('V', "BD4E0800V-2.590004TYPE"));
    // The read-out is started with owner handle 0 and must be taken by the line.
    ASSERT_EQ(las.StartGetLoggerData(town{0, 0, 0}), Wire::TSendResult::taken);
    // kxcom_close is skipped because running it would change the shell for the rest of the loop.
    const uint16_t skip[] = {kxcom_close};
    for (const TCommandRow& row : TLASSHELL::CommandTable()) {
        if (std::find(std::begin(skip), std::end(skip), row.code) != std::end(skip)) continue;
        // Checked before every code, because a command that ended the transfer would make the
        // checks for later codes meaningless.
        ASSERT_TRUE(las.LoggerTransferActive()) << std::hex << row.code;
        events.clear();
        TCommandMsg m{};
        m.ApId = 7;
        m.command.commandID = row.code;
        // 400 gives the timer settings a value, as in SystemCommandsAreNeverQueued.
        m.command.param.i1 = 400;
        const uint8_t block[wDllSendBufferSize]{};
        // docommand reports taken for every code, including refused ones; a refusal shows only as
        // event 130 to handle 7.
        EXPECT_EQ(shell.docommand(m, block), Wire::TSendResult::taken) << std::hex << row.code;
        // A logger-flagged row must raise some event, of whatever code or owner.
        if (row.proto().flags & kxf_logger)
            EXPECT_FALSE(events.empty()) << std::hex << row.code;
        else
            EXPECT_EQ(answers(), std::vector<uint8_t>{event_error_command_fail})
                << std::hex << row.code;
    }
}

// ---- events ----

std::map<uint8_t, TPublication> expectedEvents() {
    // Built like expectedCommands: a code listed in two groups fails the emplace check with its
    // decimal value.
    std::map<uint8_t, TPublication> m;
    auto add = [&](std::initializer_list<uint8_t> codes, TPublication p) {
        for (uint8_t c : codes) EXPECT_TRUE(m.emplace(c, p).second) << int(c);
    };
    using enum TPublication;
    add({event_blink1, event_getWUtime, event_getRelease, event_getVersion,
         event_Get_Kestran_status, event_get_system_status, event_getSerNo, event_getcrc16,
         event_set_comport, event_getSD},
        status);
    add({event_Dyx_GetStatus, event_Dyx_GetVersion, event_Dyx_SHGArrayLoaded,
         event_Dyx_DyeNameArrayLoaded, event_Dyx_DyePropertiesArrayLoaded,
         event_Dyx_EnergyKorrArrayLoaded},
        dyeStatus);
    add({event_blink2, event_TX_Flash_on, event_TX_Flash_off, event_RX_Flash_on, event_RX_Flash_off,
         event_RX_Timeout_on, event_RX_Timeout_off, event_RX_offline, event_RX_online, event_getEE2,
         event_SDCleared, event_EnDevCleared, event_getPemData, event_error_nosupport,
         event_error_getstatus},
        all);
    add({event_RX_OK, event_syscommand_OK, event_command_queued, event_getEE, event_getSDElement,
         event_RX_Error, event_error_command_fail, event_error_unknow_command,
         event_error_command_busy, event_error_command_queue, event_Dyx_GetData,
         event_Dyx_GetSHGArray},
        requester);
    add({event_Dyx_TX_Flash_on, event_Dyx_TX_Flash_off, event_Dyx_RX_Flash_on,
         event_Dyx_RX_Flash_off, event_Dyx_RX_Timeout_on, event_Dyx_RX_Timeout_off,
         event_Dyx_RX_offline, event_Dyx_RX_online, event_Dyx_RX_OK, event_Dyx_Rx_Error},
        dyeAll);
    return m;
}

// Every byte value is checked; a code missing from the map must have TPublication::none.
TEST(EventTable, EveryCodeIsPublishedAsTheEventListSays) {
    const auto expected = expectedEvents();
    EXPECT_EQ(EventTable().size(), expected.size());
    for (int x = 0; x < 256; ++x) {
        const auto it = expected.find(static_cast<uint8_t>(x));
        const TPublication want = it == expected.end() ? TPublication::none : it->second;
        EXPECT_STREQ(PublicationName(PublicationOf(static_cast<uint8_t>(x))), PublicationName(want))
            << x;
    }
}

// The server routes every code by its class through the library.
struct Lib {
    std::vector<Tkxmsg> calls;
    tinforec info{};
    tstatusrec statuscopy{};
};
// The entry points below are plain function pointers with no context argument, so they reach the
// fake through this global; the test sets it first and clears it at the end.
Lib* lib = nullptr;

// Records a copy of each message; only dllcom_getinfo writes into buf, and only dllcom_getappl
// reports failure.
int32_t libKxcommand(const Tkxmsg* m, void* buf) {
    lib->calls.push_back(*m);
    if (m->com == dllcom_getinfo) std::memcpy(buf, &lib->info, sizeof lib->info);
    if (m->com == dllcom_getappl) return -1;  // no table: every requester counts
    return 0;
}
int32_t libRegister(int32_t, uintptr_t) {
    return 0;
}
tstatusrec* libStatus() {
    return &lib->statuscopy;
}

// A server UI that ignores every call, so the server can run without a window.
class QuietUi : public TServerUi {
public:
    void Message(const std::string&, const char*) override {}
    void ShowCalibration() override {}
    void ShowScrubberWarning() override {}
    void Attention(TAttention, bool) override {}
    void LogEvent(tlogevents) override {}
    void CloseMainWindow() override {}
};

TEST(EventTable, ServerPublishesEveryCodeByItsClass) {
    Lib fake;
    lib = &fake;
    // The fake's getinfo answer carries the server's own library version and one application and
    // two dock counts.
    std::strcpy(fake.info.dllver, TKestranServer::kDllVersion);
    fake.info.anzapp = 1;
    fake.info.anzdock = 2;
    // mkdtemp replaces the XXXXXX in tmpl in place; the slash makes dir usable as a path prefix.
    char tmpl[] = "/tmp/kx-tables-XXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    TVirtualEventLoop loop;
    QuietUi ui;
    {
        TKestranServer server(loop, ui);
        TKestlibEntries e;
        e.kxcommand = libKxcommand;
        e.registerkestran = libRegister;
        e.getstatuspointer = libStatus;
        ASSERT_TRUE(server.FormCreate(dir, dir, e));
        server.init(0x1234);
        for (int x = 0; x < 256; ++x) {
            if (x == event_kestran_closed) continue;  // published by the shutdown only
            // Every code is published once without an owner handle (0) and once with handle 7:
            // requester events must reach the library only for a nonzero handle.
            for (int32_t handle : {0, 7}) {
                fake.calls.clear();
                // Any wparam and owner fields other than the handle are arbitrary; the owner's
                // handle must come back unchanged in the last call.
                server.LASSHELLEvent(static_cast<uint8_t>(x), 3, town{handle, 4, 5});
                std::vector<uint8_t> want;
                switch (PublicationOf(static_cast<uint8_t>(x))) {
                    case TPublication::none:
                        break;
                    case TPublication::status:
                        // Status events read the info first and then set the status, two calls in
                        // this order.
                        want = {dllcom_getinfo, dllcom_setstat};
                        break;
                    case TPublication::dyeStatus:
                        want = {dllcom_getinfo, dllcom_setDyxStat};
                        break;
                    case TPublication::all:
                        want = {dllcom_sendmsgall};
                        break;
                    case TPublication::requester:
                        if (handle != 0) want = {dllcom_sendmsgid};
                        break;
                    case TPublication::dyeAll:
                        want = {dllcom_sendmsgDyxAll};
                        break;
                }
                std::vector<uint8_t> got;
                for (const Tkxmsg& m : fake.calls) got.push_back(m.com);
                EXPECT_EQ(got, want) << x << " handle " << handle;
                if (!want.empty()) {
                    // The last call must carry the event code and the owner's handle it was
                    // published for.
                    EXPECT_EQ(fake.calls.back().msg, x);
                    EXPECT_EQ(fake.calls.back().own.handle, handle);
                }
            }
        }
        // No shutdown was announced, since event_kestran_closed was never sent through the loop.
        EXPECT_FALSE(server.closesended());
    }
    lib = nullptr;
    // Removes the temporary directory and everything the server created in it.
    std::filesystem::remove_all(dir);
}

}  // namespace
