// The server's logic with stand-in library entry points: intake from the ring copy,
// publication by event code, the shutdown rules with event 112, and the version check.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/app/tests/lasshell_peer.h"
#include "server/app/kestranserver.h"
#include "server/laser/tests/laser_test_util.h"
#include "server/transport/virtualeventloop.h"

namespace fs = std::filesystem;

namespace {

// The stand-in library: records every kxcommand call; its state is global because the
// entry points are plain functions.
struct FakeLib {
    // Each kxcommand message is copied here in call order; the tests compare its com, msg, dat and
    // own fields.
    std::vector<Tkxmsg> calls;
    tinforec info{};
    // Handed out once by dllcom_getqueue and then emptied, so ring() must fill it again before
    // each intake that should find commands.
    tdllqueuerec ring{};
    tstatusrec statuscopy{};
    uint32_t kxhand = 0;
    // Slot 0 holds handle 7, the ApId that ring() gives every queued command; a test clears it to
    // make that requester unregistered.
    tappl appl{7};  // the registered clients
};
// Set in SetUp and cleared in TearDown; the fake entry points dereference it, so they work only
// while a test runs.
FakeLib* lib = nullptr;

// Answers the three read operations from the fake's state; every other operation is only recorded
// and returns 0.
int32_t fakeKxcommand(const Tkxmsg* m, void* buf) {
    lib->calls.push_back(*m);
    switch (m->com) {
        case dllcom_getinfo:
            std::memcpy(buf, &lib->info, sizeof lib->info);
            return 0;
        case dllcom_getqueue:
            std::memcpy(buf, &lib->ring, sizeof lib->ring);
            // Emptying the copy after the read means a second takecommands without a new ring()
            // sees queuein == queueout == 0 and takes nothing.
            lib->ring = tdllqueuerec{};
            return 0;
        case dllcom_getappl:
            std::memcpy(buf, lib->appl, sizeof lib->appl);
            return 0;
        default:
            return 0;
    }
}
// Keeps the window handle the server passes in init, truncated to 32 bits, for AnnouncesItsWindow.
int32_t fakeRegister(int32_t, uintptr_t h) {
    lib->kxhand = static_cast<uint32_t>(h);
    return 0;
}
// The server writes its status through this pointer, so those writes land in the fake's
// statuscopy.
tstatusrec* fakeStatus() {
    return &lib->statuscopy;
}

// Records messages and log events and counts window closes and scrubber warnings, so tests can
// assert on what the user would see.
class FakeUi : public TServerUi {
public:
    void Message(const std::string& text, const char*) override { messages.push_back(text); }
    void ShowCalibration() override {}
    void ShowScrubberWarning() override { ++scrubber; }
    void Attention(TAttention, bool) override {}
    void LogEvent(tlogevents k) override { logs.push_back(k); }
    void CloseMainWindow() override { ++closes; }
    std::vector<std::string> messages;
    std::vector<tlogevents> logs;
    int closes = 0;
    int scrubber = 0;
};

class ServerTest : public ::testing::Test {
protected:
    // lib must point at the fake before FormCreate and init, which call the entry points; the
    // copied version string lets the library version check pass.
    void SetUp() override {
        lib = &fake;
        std::strcpy(fake.info.dllver, TKestranServer::kDllVersion);
        fake.info.anzapp = 1;
        fake.info.anzdock = 2;
        char tmpl[] = "/tmp/kx-server-XXXXXX";
        dir = std::string(::mkdtemp(tmpl)) + "/";
        TKestlibEntries e;
        e.kxcommand = fakeKxcommand;
        e.registerkestran = fakeRegister;
        e.getstatuspointer = fakeStatus;
        ASSERT_TRUE(server.FormCreate(dir, dir, e));
        // 0x1234 is the window handle that reaches fakeRegister.
        server.init(0x1234);
    }
    void TearDown() override {
        lib = nullptr;
        fs::remove_all(dir);
    }
    std::vector<uint8_t> ops() const {
        std::vector<uint8_t> v;
        for (auto& c : fake.calls) v.push_back(c.com);
        return v;
    }
    // Fills consecutive slots from start, wrapping modulo dllqueuesize, with queueout at start and
    // queuein one past the last. Example: start 18 with three codes fills slots 18, 19 and 0,
    // leaving queuein at 1.
    void ring(std::initializer_list<uint16_t> codes, int start = 0) {
        fake.ring.queueout = static_cast<int16_t>(start);
        int i = start;
        for (uint16_t c : codes) {
            fake.ring.commandqueue[i].ApId = 7;
            fake.ring.commandqueue[i].commandnr = static_cast<uint16_t>(i);
            fake.ring.commandqueue[i].command.commandID = c;
            i = (i + 1) % dllqueuesize;
        }
        fake.ring.queuein = static_cast<int16_t>(i);
    }

    // Members are built in declaration order, so loop and ui exist before server takes them, and
    // server is destroyed first.
    FakeLib fake;
    FakeUi ui;
    TVirtualEventLoop loop;
    TKestranServer server{loop, ui};
    std::string dir;
};

TEST_F(ServerTest, AnnouncesItsWindow) {
    EXPECT_EQ(fake.kxhand, 0x1234u);
}

// Each case sends event x with datum 3 and an owner handle. RX_OK with handle 0 goes to nobody,
// and getLoggerData goes to nobody even with an owner.
TEST_F(ServerTest, PublicationFollowsTheEventCode) {
    struct Case {
        uint8_t x;
        int32_t handle;
        std::vector<uint8_t> ops;
    };
    const std::vector<Case> cases = {
        {event_Get_Kestran_status, 0, {dllcom_getinfo, dllcom_setstat}},
        {event_Dyx_GetStatus, 0, {dllcom_getinfo, dllcom_setDyxStat}},
        {event_TX_Flash_on, 0, {dllcom_sendmsgall}},
        {event_RX_offline, 0, {dllcom_sendmsgall}},
        {event_RX_OK, 7, {dllcom_sendmsgid}},
        {event_RX_OK, 0, {}},
        {event_error_command_queue, 7, {dllcom_sendmsgid}},
        {event_Dyx_TX_Flash_off, 0, {dllcom_sendmsgDyxAll}},
        {event_getLoggerData, 7, {}},
    };
    for (const Case& c : cases) {
        // Clearing first leaves only the calls caused by this one event.
        fake.calls.clear();
        server.LASSHELLEvent(c.x, 3, town{c.handle, 4, 5});
        EXPECT_EQ(ops(), c.ops) << int(c.x);
        if (!c.ops.empty()) {
            // The published message carries the event, datum and owner unchanged.
            EXPECT_EQ(fake.calls.back().msg, c.x);
            EXPECT_EQ(fake.calls.back().dat, 3);
            EXPECT_EQ(fake.calls.back().own.handle, c.handle);
        }
    }
    // The server's status is taken from the info read; with anzdock 2 from SetUp it reports
    // anzapp32 as 2.
    EXPECT_EQ(server.Status().initstat, 1);
    EXPECT_EQ(server.Status().anzapp32, 2);
    EXPECT_EQ(ui.closes, 0);
}

// LASER_OFF lands in slot 18, commcheck with B1 = 1 in slot 19, and OFF in slot 0. commcheck is
// handled by the server itself, so only the other two enter the shell, and each requester hears
// event_command_queued.
TEST_F(ServerTest, RingIsDrainedIntoTheShell) {
    ring({kxcom_LASER_OFF, kxcom_commcheck, kxcom_OFF}, 18);  // wraps after slot 19
    fake.ring.commandqueue[19].command.param.B1 = 1;
    server.takecommands(kxcom_take_commands);
    EXPECT_EQ(server.Shell().queuefill(), 2);
    EXPECT_TRUE(server.Shell().nocommandcheck());
    int queued = 0;
    for (auto& c : fake.calls)
        if (c.com == dllcom_sendmsgid && c.msg == event_command_queued) ++queued;
    EXPECT_EQ(queued, 2);
}

TEST_F(ServerTest, BadRingIndicesEndTheIntake) {
    ring({kxcom_LASER_OFF});
    // A read index of 40 lies outside the ring, so the intake stops without queuing anything.
    fake.ring.queueout = 40;
    server.takecommands(kxcom_take_commands);
    EXPECT_EQ(server.Shell().queuefill(), 0);
}

TEST_F(ServerTest, NewClientAsksForTheReleaseAndNothingElse) {
    fake.calls.clear();
    // A new client makes the shell request the release (KGETREL) at the laser without any library
    // call.
    server.takecommands(kxcom_new_app);
    town own{};
    EXPECT_TRUE(TLasshellTestPeer::Las(server.Shell()).getsendbusy(Laser::KGETREL, own));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ServerTest, NoClientLeftAnnouncesEvent112Once) {
    for (auto [apps, docks] : {std::pair{0, 2}, std::pair{1, 1}}) {
        // SetUp runs FormCreate and init again for each pair, with a fresh folder, before the
        // counts are changed.
        SetUp();
        fake.info.anzapp = static_cast<uint8_t>(apps);
        fake.info.anzdock = static_cast<uint16_t>(docks);
        fake.calls.clear();
        // blink1 with datum 1 sends sendclosed with event_kestran_closed and closes the window
        // once; the later blink1 with datum 0 sends nothing, and only then does FormClose agree.
        server.LASSHELLEvent(event_blink1, 1, town{});
        ASSERT_FALSE(fake.calls.empty());
        EXPECT_EQ(fake.calls.back().com, dllcom_sendclosed);
        EXPECT_EQ(fake.calls.back().msg, event_kestran_closed);
        EXPECT_EQ(ui.closes, 1);
        fake.calls.clear();
        server.LASSHELLEvent(event_blink1, 0, town{});
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(server.FormClose());
        ui.closes = 0;
    }
}

TEST_F(ServerTest, ClosingTheWindowWaitsForTheAnnouncementAndSavesTheOptions) {
    // The first FormClose refuses and leaves the window open; the next event carries the closing
    // announcement, and only then does FormClose succeed and write the options.
    EXPECT_FALSE(server.FormClose());
    EXPECT_EQ(ui.closes, 0);
    server.LASSHELLEvent(event_TX_Flash_on, 0, town{});
    EXPECT_EQ(fake.calls.back().com, dllcom_sendclosed);
    EXPECT_EQ(ui.closes, 1);
    EXPECT_TRUE(server.FormClose());
    // No options file existed: it is written with the keys present.
    EXPECT_TRUE(fs::exists(dir + "kestran32.INI"));
}

TEST_F(ServerTest, ClientCloseCommandEndsTheServer) {
    // A client's kxcom_close taken from the ring marks the announcement as sent and closes the
    // window.
    ring({kxcom_close});
    server.takecommands(kxcom_take_commands);
    EXPECT_TRUE(server.closesended());
    EXPECT_EQ(ui.closes, 1);
}

TEST_F(ServerTest, WrongLibraryVersionStopsWithoutAnnouncement) {
    std::strcpy(fake.info.dllver, "KESTLIB32.DLL Version 3.3");
    TVirtualEventLoop l2;
    FakeUi ui2;
    TKestranServer s2(l2, ui2);
    // Aggregate order: kxcommand, registerkestran, getstatuspointer.
    TKestlibEntries e{fakeKxcommand, fakeRegister, fakeStatus};
    ASSERT_TRUE(s2.FormCreate(dir, dir, e));
    s2.init(1);
    fake.calls.clear();
    // With a foreign version string, the first status event reads the info and then stops the
    // system. No publication follows, one message is shown and the window closes.
    s2.LASSHELLEvent(event_Get_Kestran_status, 0, town{});
    EXPECT_EQ(ops(), std::vector<uint8_t>{dllcom_getinfo});
    ASSERT_EQ(ui2.messages.size(), 1u);
    EXPECT_EQ(ui2.messages[0], "Wrong Dll32 -Version :  Exit    ");
    EXPECT_TRUE(s2.systemstop());
    EXPECT_EQ(ui2.closes, 1);
    s2.LASSHELLEvent(event_Get_Kestran_status, 0, town{});
    // Not clearing the calls makes this check show that the second event caused no library call at
    // all.
    EXPECT_EQ(ops(), std::vector<uint8_t>{dllcom_getinfo});
}

TEST_F(ServerTest, MissingLibraryIsReported) {
    TVirtualEventLoop l2;
    FakeUi ui2;
    TKestranServer s2(l2, ui2);
    // Without entry points FormCreate binds the library itself; when that fails it returns false
    // and shows exactly one message.
    EXPECT_FALSE(s2.FormCreate(dir, dir));
    ASSERT_EQ(ui2.messages.size(), 1u);
    EXPECT_EQ(ui2.messages[0], "       Error on loading libKestlib32.so !");
}

TEST_F(ServerTest, ScrubberWarningOnlyAfterANewFillCommand) {
    Laser::TLas& las = TLasshellTestPeer::Las(server.Shell());
    // Feeds one laser reply, raises a status event, and runs the tasks the server posted to the
    // loop, where the warning would be shown.
    auto laserSays = [&](const std::string& reply) {
        ASSERT_FALSE(lastest::feed(las, reply));
        server.Shell().LaserEvent(nullptr, event_Get_Kestran_status, 0, town{});
        loop.RunPending();
    };
    // The laser reports firmware 188.
    laserSays(lastest::shortreply(0x7E, 188));
    // Status of firmware 188 with every bit of the fourth word set: the scrubber is due.
    laserSays(lastest::datareply('U', "UFFFF0000000000000000000000"));
    ASSERT_TRUE(las.State().ChangeScrubber);
    for (int i = 0; i < 3; ++i) laserSays(lastest::datareply('U', "UFFFF0000000000000000000000"));
    EXPECT_EQ(ui.scrubber, 0) << "status polling alone never shows it";
    // commcheck with B1 = 1 switches the command check off so NEW_FILL is taken; longetcommand
    // passes it to the laser, and that is when the reminder shows.
    ring({kxcom_commcheck, kxcom_NEW_FILL});
    fake.ring.commandqueue[0].command.param.B1 = 1;
    server.takecommands(kxcom_take_commands);
    server.Shell().longetcommand(nullptr);
    loop.RunPending();
    EXPECT_EQ(ui.scrubber, 1);
    // Firmware 185 has no scrubber reminder.
    laserSays(lastest::shortreply(0x7E, 185));
    // The ring copy was emptied by the last read, so slot 0 is reused; the command check is still
    // off from the earlier commcheck.
    ring({kxcom_NEW_FILL});
    server.takecommands(kxcom_take_commands);
    server.Shell().longetcommand(nullptr);
    loop.RunPending();
    EXPECT_EQ(ui.scrubber, 1);
}

// Set_autosave with B1 = 1 makes the server tell requester 7 twice: syscommand_OK by sendmsgid,
// then the system status by setstat, both tagged with the owner's handle and command.
TEST_F(ServerTest, SettingEventsAnswerTheRequesterTwice) {
    ring({kxcom_Set_autosave});
    fake.ring.commandqueue[0].command.param.B1 = 1;
    fake.calls.clear();
    server.takecommands(kxcom_take_commands);
    std::vector<std::pair<uint8_t, uint8_t>> got;  // (operation, event) with the owner's command
    for (const Tkxmsg& c : fake.calls) {
        if (c.com == dllcom_getinfo || c.com == dllcom_getqueue) continue;
        EXPECT_EQ(c.own.handle, 7) << int(c.msg);
        EXPECT_EQ(c.own.command, kxcom_Set_autosave) << int(c.msg);
        got.push_back({c.com, c.msg});
    }
    EXPECT_EQ(
        got, (std::vector<std::pair<uint8_t, uint8_t>>{{dllcom_sendmsgid, event_syscommand_OK},
                                                       {dllcom_setstat, event_get_system_status}}));
}

// A queued command whose requester is no longer in the library's registration table when
// its turn comes is dropped unsent and refused (132, which reaches nobody); one that makes
// the laser safe is still carried out.
TEST_F(ServerTest, CommandOfAClientThatLeftIsDroppedUnlessItMakesTheLaserSafe) {
    const struct {
        uint16_t code;
        bool registered;
        bool sent;
    } cases[] = {
        {kxcom_SEND_QUANTITY, false, false},
        {kxcom_LASER_OFF, false, true},
        {kxcom_LASER_OFF, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " registered " << c.registered);
        // 0 in slot 0 removes handle 7 from the registration table before the command's turn.
        fake.appl[0] = c.registered ? 7 : 0;
        Laser::TLas& las = TLasshellTestPeer::Las(server.Shell());
        // Clears any request left by the previous case so the slot check sees only this command.
        las.DropRequests();
        ring({c.code});
        server.takecommands(kxcom_take_commands);
        // Clearing after the intake drops the event_command_queued answer, so only what
        // longetcommand sends is examined.
        fake.calls.clear();
        server.Shell().longetcommand(nullptr);
        town own{};
        const bool waiting =
            las.getsendbusy(Laser::KSETLAS, own) || las.getsendbusy(Laser::KSENDQUA, own);
        EXPECT_EQ(waiting, c.sent) << "in its request slot";
        bool refused = false;
        for (const Tkxmsg& m : fake.calls) refused = refused || m.msg == event_error_command_busy;
        EXPECT_EQ(refused, !c.sent);
        // Releases whichever request slot the command took, so the next case starts empty.
        TLasshellTestPeer::Las(server.Shell()).NextRequest(false);  // the slot is free again
    }
}

TEST_F(ServerTest, CalibratedFactorBelow186IsAppliedAndSaved) {
    // Firmware 185, below 186, where the calibrated factor is applied directly.
    lastest::feed(TLasshellTestPeer::Las(server.Shell()), lastest::shortreply(0x7E, 185));
    TCalReadings r = ReadCalibration(server.Shell());
    r.energy = 10.0f;
    // A reading of 10 against a reference of 13 gives the factor 13 / 10 = 1.3; an empty answer
    // from Ok means it was accepted.
    EXPECT_TRUE(server.Calibration().Ok(r, 13.0).empty());
    EXPECT_DOUBLE_EQ(server.Shell().energycorrfactor(), 1.3);
    loop.RunPending();
    EXPECT_EQ(ui.logs, std::vector<tlogevents>{KLOGNEWCORRFACTOR});
    EXPECT_FALSE(server.FormClose());
    // The closing announcement must come first, or FormClose refuses and nothing is saved.
    server.LASSHELLEvent(event_blink1, 0, town{});
    ASSERT_TRUE(server.FormClose());
    std::ifstream in(dir + "kestran32.INI");
    std::stringstream text;
    text << in.rdbuf();
    // The factor is written with three decimals and reads back as 1.3 through TServerOptions.
    EXPECT_NE(text.str().find("EnergyCorrFactor=1.300"), std::string::npos) << text.str();
    TServerOptions again;
    again.Load(dir, dir);
    EXPECT_DOUBLE_EQ(again.EnergyCorrFactor, 1.3);
}

TEST_F(ServerTest, UncreatableDataFolderIsReportedAtStart) {
    // A plain file named blocker makes the data folder beneath it impossible to create.
    std::ofstream(dir + "blocker") << "a file where a folder should be";
    TVirtualEventLoop l2;
    FakeUi ui2;
    TKestranServer s2(l2, ui2);
    TKestlibEntries e{fakeKxcommand, fakeRegister, fakeStatus};
    const std::string bad = dir + "blocker/KORAMI-LASER/";
    // FormCreate still succeeds, shows one message, and the options file is placed in the second
    // folder.
    ASSERT_TRUE(s2.FormCreate(bad, dir, e));
    ASSERT_EQ(ui2.messages.size(), 1u);
    EXPECT_EQ(ui2.messages[0], "cannot create " + bad);
    EXPECT_EQ(s2.Options().IniFileName, dir + "kestran32.INI");
}

}  // namespace
