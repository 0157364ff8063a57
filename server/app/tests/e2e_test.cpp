// End to end with real processes: the emulator lasersim on a pseudo-terminal, kestran32
// started by the client library on the first registration (headless), and clients driving it
// (kestranctl and a small flooding or dying client). Every test has its own configuration,
// runtime folder and shared-memory names, waits for real events with generous deadlines and
// kills whatever is left at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/lasdef/lasdef.h"
#include "platform/testing/processsandbox.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPort = 5;
constexpr int kLong = 60000;  // ms: generous for a loaded machine under the sanitizers

using kx::platform::UniqueFd;
using kx::platform::testing::Slurp;
using kx::platform::testing::TProcessSandbox;
using kx::platform::testing::TSandboxOptions;
using kx::platform::testing::TSpawnOptions;
using kx::platform::testing::WaitFor;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<TProcessSandbox>(TSandboxOptions("e2e", KESTRAN_BIN_DIR));
        ASSERT_TRUE(box->Valid());
        root = box->Root();
        data = box->DataDir();
        run = box->RuntimeDir();
        for (const char* p : {"lasersim", "kestranctl", "kestran32", "e2e_client"}) {
            if (::access((box->Bin() + "/" + p).c_str(), X_OK) != 0)
                GTEST_SKIP() << p << " is not part of this build";
        }
    }

    void TearDown() override {
        // Every program's standard error (a server started by a client writes into its log
        // file in the data folder): a sanitizer report anywhere fails the test. The sandbox then
        // ends every process of the test and removes its folder and shared-memory names.
        for (const auto& r : box->SanitizerReports()) ADD_FAILURE() << r.file << ":\n" << r.text;
        box.reset();
    }

    // Starts a program of the build; its stdout and stderr go to files; stdinPipe (when
    // given) receives the write end of a pipe to its standard input.
    pid_t spawn(const std::vector<std::string>& args, const std::string& out,
                UniqueFd* stdinPipe = nullptr) {
        TSpawnOptions o;
        o.stdinPipe = stdinPipe;
        return box->Spawn(args, out, o);
    }

    // Runs a program to its end (killed after the deadline); its exit code, or -1.
    int runToEnd(const std::vector<std::string>& args, const std::string& out, int ms = kLong) {
        return box->RunToEnd(args, out, ms);
    }

    // Ends a process with a signal and waits for it.
    void stop(pid_t p, int sig = SIGINT) { box->Stop(p, sig); }

    std::string file(const std::string& name) { return Slurp(root + "/" + name); }

    void writeOptions(const std::string& text) {
        std::ofstream(data + "kestran32.INI", std::ios::binary) << text;
    }

    // The emulator on COM5 of this test's data path; returns once the port link exists.
    pid_t startSim(std::vector<std::string> extra, UniqueFd* control = nullptr) {
        std::vector<std::string> a = {"lasersim", "--port", std::to_string(kPort),
                                      "--baud",   "0",      "--warmup",
                                      "1",        "--log",  root + "/sim.log"};
        if (!control) a.push_back("--no-stdin");
        a.insert(a.end(), extra.begin(), extra.end());
        const pid_t p = spawn(a, "sim.out", control);
        EXPECT_TRUE(
            WaitFor([&] { return file("sim.out").find('\n') != std::string::npos; }, kLong));
        return p;
    }

    bool serverRunning() {
        const int fd = ::open((run + "/KestranWinInstance.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    pid_t serverPid() {
        return static_cast<pid_t>(std::atoi(file("run/KestranWinInstance.lock").c_str()));
    }

    // A client that holds the server and records every event as JSON lines.
    pid_t startWatch(const std::string& out) {
        const pid_t p = spawn({"kestranctl", "watch", "--json"}, out);
        EXPECT_TRUE(
            WaitFor([&] { return file(out).find("\"event\"") != std::string::npos; }, kLong))
            << file(out + ".err");
        return p;
    }

    bool seen(const std::string& out, int event) {
        return file(out).find("\"event\":" + std::to_string(event) + ",") != std::string::npos;
    }

    int sendAdmitted(const std::vector<std::string>& cmd, const std::string& out) {
        return box->SendAdmitted(cmd, out, kLong);
    }

    std::unique_ptr<TProcessSandbox> box;
    std::string root, data, run;
};

TEST_F(EndToEnd, StartUpOnTheWireAndCommandAnswers) {
    writeOptions("[Main]\nAutoSave=1\nCom=5\n");
    startSim({});
    startWatch("watch.out");
    ASSERT_EQ(runToEnd({"kestranctl", "status", "--json", "--wait-online", "--timeout", "60"},
                       "status.out"),
              0)
        << file("status.out.err");
    EXPECT_NE(file("status.out").find("\"online\":true"), std::string::npos);
    EXPECT_NE(file("status.out").find("\"version\":190"), std::string::npos);
    // Version first, then the release and the status cycle of firmware 190.
    const std::string log = file("sim.log");
    const auto ver = log.find("REQ LAS #!@V");
    const auto rel = log.find("REQ LAS #!@US");
    ASSERT_NE(ver, std::string::npos) << log;
    ASSERT_NE(rel, std::string::npos) << log;
    EXPECT_LT(ver, rel);
    for (const char* s : {"REQ LAS #!@UT", "REQ LAS #!@UU", "REQ LAS #!@UV"}) {
        EXPECT_TRUE(
            WaitFor([&] { return file("sim.log").find(s, rel) != std::string::npos; }, kLong))
            << s;
    }

    ASSERT_EQ(sendAdmitted({"LASER_ON"}, "on.out"), 0) << file("on.out");
    const std::string on = file("on.out");
    const auto q = on.find("\"event\":102");
    const auto ok = on.find("\"event\":96");
    ASSERT_NE(q, std::string::npos) << on;
    ASSERT_NE(ok, std::string::npos) << on;
    EXPECT_LT(q, ok);

    // A parameter out of range is refused before anything is sent, with its range; an
    // unknown code is refused by the server; the server serves on.
    EXPECT_EQ(runToEnd({"kestranctl", "--json", "send", "SET_HV", "101"}, "hv.out"), 2);
    EXPECT_NE(file("hv.out.err").find("outside the range B1 0..100"), std::string::npos)
        << file("hv.out.err");
    EXPECT_EQ(runToEnd({"kestranctl", "--json", "send", "0x7777", "5"}, "unknown.out"), 1);
    EXPECT_NE(file("unknown.out").find("\"event\":130"), std::string::npos);
    EXPECT_EQ(runToEnd({"kestranctl", "--json", "send", "commcheck", "1"}, "cc.out"), 0);
    EXPECT_EQ(runToEnd({"kestranctl", "--json", "send", "0x7777"}, "unknown2.out"), 1);
    EXPECT_NE(file("unknown2.out").find("\"event\":131"), std::string::npos)
        << file("unknown2.out");
    EXPECT_EQ(runToEnd({"kestranctl", "send", "LASER_OFF"}, "off.out"), 0) << file("off.out");
}

TEST_F(EndToEnd, BurstPublishesEnergyStatistics) {
    writeOptions("[Main]\nAutoSave=1\nCom=5\n");
    startSim({});
    startWatch("watch.out");
    ASSERT_EQ(runToEnd({"kestranctl", "send", "SetSDInterval", "5"}, "sd.out"), 0);
    ASSERT_EQ(sendAdmitted({"LASER_ON"}, "on.out"), 0) << file("on.out");
    ASSERT_EQ(sendAdmitted({"SEND_QUANTITY", "40"}, "q.out"), 0);
    ASSERT_EQ(sendAdmitted({"BURST"}, "burst.out"), 0) << file("burst.out");
    ASSERT_TRUE(WaitFor([&] { return seen("watch.out", 122); }, kLong));
    ASSERT_EQ(runToEnd({"kestranctl", "status", "--json"}, "status.out"), 0);
    const std::string s = file("status.out");
    EXPECT_EQ(s.find("\"energy_samples\":0,"), std::string::npos) << s;
}

TEST_F(EndToEnd, LinkGoesOfflineAndOnlineWithTheEmulator) {
    writeOptions("[Main]\nAutoSave=1\nCom=5\n");
    UniqueFd control;
    startSim({}, &control);
    ASSERT_EQ(runToEnd({"kestranctl", "status", "--wait-online", "--timeout", "60"}, "st.out"), 0);
    startWatch("watch.out");
    ASSERT_GT(::write(control.get(), "silent 0\n", 9), 0);
    EXPECT_TRUE(WaitFor([&] { return seen("watch.out", 80); }, kLong));
    ASSERT_GT(::write(control.get(), "silent off\n", 11), 0);
    EXPECT_TRUE(WaitFor([&] { return seen("watch.out", 81); }, kLong));
    control.reset();
}

TEST_F(EndToEnd, FullQueueIsAnswered133AndOtherClientsAreServed) {
    writeOptions("[Main]\nAutoSave=1\nCom=0\n");  // no line: nothing leaves the queue quickly
    startWatch("watch.out");
    // Blink signal 1 publishes the queue fill; slowed down, the fill seen by the library
    // stays low while the flood fills the server's queue.
    ASSERT_EQ(runToEnd({"kestranctl", "send", "set_timer1", "30000"}, "t.out"), 0);
    ASSERT_EQ(runToEnd({"e2e_client", "flood", "0x1013", "150"}, "flood.out"), 0)
        << file("flood.out.err");
    const std::string f = file("flood.out");
    EXPECT_NE(f.find("last133 98"), std::string::npos) << f;
    EXPECT_NE(f.find(" 133:"), std::string::npos) << f;
    EXPECT_EQ(runToEnd({"kestranctl", "send", "commcheck", "0"}, "cc.out"), 0) << file("cc.out");
}

TEST_F(EndToEnd, DeadClientAndCorruptOptionsLeaveTheServerServing) {
    std::string junk = "[Main\nCom=\xff\xfe\n=\n[SYSTEM]\nEnergyCorrFactor=0\n";
    for (int i = 0; i < 3000; ++i) junk += static_cast<char>(i * 7);
    writeOptions(junk);
    const pid_t holder = startWatch("watch.out");
    EXPECT_EQ(runToEnd({"e2e_client", "die"}, "die.out"), 0);
    EXPECT_EQ(runToEnd({"kestranctl", "send", "commcheck", "1"}, "cc.out"), 0) << file("cc.out");
    EXPECT_EQ(runToEnd({"kestranctl", "status"}, "status.out"), 0);
    EXPECT_TRUE(serverRunning());
    stop(holder);
}

TEST_F(EndToEnd, LastClientLeavingEndsTheServerWithEvent112) {
    writeOptions("[Main]\nCom=0\n");              // without AutoSave: rewritten at exit
    const pid_t first = startWatch("first.out");  // starts the server
    const pid_t second = startWatch("second.out");
    stop(first);
    usleep(500000);
    EXPECT_TRUE(serverRunning());
    stop(second);
    EXPECT_TRUE(WaitFor([&] { return !serverRunning(); }, kLong));
    // The server's log is its own file, not the standard error of the client that started it.
    EXPECT_NE(Slurp(box->ServerLog()).find("event 112 announced"), std::string::npos)
        << Slurp(box->ServerLog());
    EXPECT_EQ(file("first.out.err").find("kestran32:"), std::string::npos) << file("first.out.err");
    // The options were written at exit with the keys present.
    const std::string ini = Slurp(data + "kestran32.INI");
    EXPECT_NE(ini.find("AutoSave=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SDInterval=1000"), std::string::npos) << ini;
}

TEST_F(EndToEnd, CloseCommandReachesEveryClientAsEvent112) {
    writeOptions("[Main]\nAutoSave=1\nCom=0\n");
    startWatch("watch.out");
    EXPECT_EQ(runToEnd({"kestranctl", "send", "close"}, "close.out"), 0) << file("close.out");
    EXPECT_TRUE(WaitFor([&] { return seen("watch.out", 112); }, kLong));
    EXPECT_TRUE(WaitFor([&] { return !serverRunning(); }, kLong));
}

TEST_F(EndToEnd, BlockCommandCarriesItsBlock) {
    writeOptions("[Main]\nAutoSave=1\nCom=5\n");
    startSim({"--dye", "2004"});
    // A dye-module client: dye commands are admitted while one is registered, and they reach
    // the module while it answers.
    const pid_t w = spawn({"kestranctl", "--dyx", "watch", "--json"}, "watch.out");
    ASSERT_TRUE(WaitFor([&] { return seen("watch.out", event_Dyx_GetStatus); }, kLong));
    auto block = [&](uint16_t count) {
        std::string b(140, '\0');
        b[2] = static_cast<char>(count & 0xFF);  // TDyxDataArray.Count
        b[3] = static_cast<char>(count >> 8);
        std::ofstream(root + "/block.bin", std::ios::binary) << b;
    };
    // The count is checked on the server's side: it travelled with the block.
    block(200);
    EXPECT_EQ(runToEnd({"kestranctl", "--dyx", "--json", "send", "DyxCom_SetData", "--block-file",
                        root + "/block.bin"},
                       "big.out"),
              1);
    EXPECT_NE(file("big.out").find("\"event\":130"), std::string::npos) << file("big.out");
    block(2);
    runToEnd({"kestranctl", "--dyx", "--json", "send", "DyxCom_SetData", "--block-file",
              root + "/block.bin"},
             "small.out");
    EXPECT_EQ(file("small.out").find("\"event\":130"), std::string::npos) << file("small.out");
    stop(w);
}

// The dye module of lasersim (firmware 2004) with a dye-module client and a laser-only
// client: the four tables load after start-up, 0xB001 copies a range and answers 232, 0xB080
// answers 224 with the block in the receive buffer, a wavelength set point goes on the wire
// and its new position reaches the status; the table and data events reach only the dye
// client.
TEST_F(EndToEnd, DyeModuleTablesCommandsAndEventsOnlyForDyeClients) {
    writeOptions("[Main]\nAutoSave=1\nCom=5\n");
    startSim({"--dye", "2004"});
    const pid_t laserOnly = spawn({"e2e_client", "events", "300"}, "laser.out");
    ASSERT_EQ(runToEnd({"e2e_client", "dye"}, "dye.out", 3 * kLong), 0)
        << file("dye.out") << file("dye.out.err");
    const std::string dye = file("dye.out");
    EXPECT_NE(dye.find("tables F00\n"), std::string::npos) << dye;
    // The module's SHG table holds 1000 + 37 k for 400 + k nm.
    EXPECT_NE(dye.find("shg 232 400 3 1000 1037 1074\n"), std::string::npos) << dye;
    EXPECT_NE(dye.find("data 224 32 8\n"), std::string::npos) << dye;
    const auto wave = dye.find("wave 184 500.0 ");
    ASSERT_NE(wave, std::string::npos) << dye;
    long pos = 0, want = 1;
    std::sscanf(dye.c_str() + wave, "wave 184 500.0 %ld %ld", &pos, &want);
    EXPECT_EQ(pos, want) << dye;
    EXPECT_NE(file("sim.log").find("REQ DYE #%@W43FA00008D"), std::string::npos);
    for (const char* ev : {" 224", " 232", " 233", " 234", " 235", " 236"})
        EXPECT_NE(dye.find(ev, dye.find("events")), std::string::npos) << ev << dye;
    stop(laserOnly, SIGTERM);  // prints what it heard and ends
    const std::string laser = file("laser.out");
    EXPECT_NE(laser.find(" 48"), std::string::npos)
        << "the laser-only client hears events: " << laser;
    for (const char* ev : {" 161", " 184", " 224", " 232", " 233", " 234", " 235", " 236"}) {
        EXPECT_EQ(laser.find(std::string(ev) + " "), std::string::npos) << ev << laser;
        EXPECT_EQ(laser.find(std::string(ev) + "\n"), std::string::npos) << ev << laser;
    }
}

TEST_F(EndToEnd, KilledServerIsNoticedAndTheNextServesWithoutReRegistering) {
    writeOptions("[Main]\nAutoSave=1\nCom=0\n");
    const pid_t client = spawn({"e2e_client", "survive"}, "survive.out");
    ASSERT_TRUE(
        WaitFor([&] { return file("survive.out").find("ready") != std::string::npos; }, kLong))
        << file("survive.out.err");
    const pid_t first = serverPid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    // The client's own library tells it at once; it re-registers nothing.
    EXPECT_TRUE(
        WaitFor([&] { return file("survive.out").find("closed") != std::string::npos; }, 1500))
        << file("survive.out");
    EXPECT_TRUE(WaitFor([&] { return serverRunning() && serverPid() != first; }, kLong));
    EXPECT_TRUE(
        WaitFor([&] { return file("survive.out").find("answered") != std::string::npos; }, kLong))
        << file("survive.out") << file("survive.out.err");
    EXPECT_NE(file("survive.out").find("back\nanswered 101"), std::string::npos)
        << file("survive.out");
    stop(client, SIGKILL);
}

TEST_F(EndToEnd, InstanceLockThatIsASymlinkIsRefusedAndItsTargetKept) {
    writeOptions("[Main]\nAutoSave=1\nCom=0\n");
    const std::string target = root + "/precious.txt";
    std::ofstream(target) << "keep me\n";
    ASSERT_EQ(::symlink(target.c_str(), (run + "/KestranWinInstance.lock").c_str()), 0);
    EXPECT_EQ(runToEnd({"kestran32", "--headless"}, "linked.out"), 1);
    EXPECT_NE(file("linked.out.err").find("cannot open the instance lock"), std::string::npos)
        << file("linked.out.err");
    EXPECT_EQ(file("precious.txt"), "keep me\n");
    EXPECT_FALSE(serverRunning());
}

TEST_F(EndToEnd, SecondStartLeavesOneInstance) {
    writeOptions("[Main]\nAutoSave=1\nCom=0\n");
    startWatch("watch.out");
    ASSERT_TRUE(serverRunning());
    const pid_t first = serverPid();
    EXPECT_EQ(runToEnd({"kestran32", "--headless"}, "second.out"), 0);
    EXPECT_TRUE(file("second.out.err").empty()) << file("second.out.err");
    EXPECT_EQ(serverPid(), first);
    EXPECT_EQ(runToEnd({"kestranctl", "send", "commcheck", "0"}, "cc.out"), 0);
}

TEST_F(EndToEnd, SettingsAnswerTheRequesterWithEvent54) {
    writeOptions("[Main]\nAutoSave=1\nCom=0\n");
    startWatch("watch.out");
    // A shell-level setting, the energy-monitor data mode (answered locally) and the port.
    struct Case {
        uint16_t code;
        const char* b1;
        uint8_t first;
    };
    for (const Case& c : {Case{kxcom_commcheck, "0", event_syscommand_OK},
                          Case{kxcom_set_GetPemDataMode, "1", event_syscommand_OK},
                          Case{kxcom_Set_comport, "0", event_set_comport}}) {
        const std::string code = std::to_string(c.code);
        const std::string out = "owner-" + code + ".out";
        EXPECT_EQ(runToEnd({"e2e_client", "owner", code, c.b1}, out), 0) << file(out);
        EXPECT_EQ(file(out), "owner " + std::to_string(c.first) + " " +
                                 std::to_string(event_get_system_status) + "\n")
            << code;
    }
}

TEST_F(EndToEnd, UncreatableDataFolderIsReportedAndTheOptionsStayBesideTheProgram) {
    // The server's own copy in a folder of this test, so that its options file lands there.
    const std::string prog = root + "/prog";
    fs::create_directories(prog);
    for (const char* f : {"kestran32", "libKestlib32.so." KESTLIB_SOVERSION})
        fs::copy_file(box->Bin() + "/" + f, prog + "/" + f);
    std::ofstream(root + "/blocker") << "a file where the configuration folder should be";
    box->SetEnv("XDG_CONFIG_HOME", root + "/blocker");
    box->SetBin(prog);
    // Without a client the server ends by itself at its first status event.
    EXPECT_EQ(runToEnd({"kestran32", "--headless"}, "server.out"), 0) << file("server.out.err");
    EXPECT_NE(file("server.out.err").find("cannot create " + root + "/blocker/KORAMI-LASER/"),
              std::string::npos)
        << file("server.out.err");
    const std::string ini = Slurp(prog + "/kestran32.INI");
    EXPECT_NE(ini.find("Com=0"), std::string::npos) << ini;
}

// An options file over the size bound: the server says so at the start and at the exit, and
// leaves the file as it was (it used to write 42 bytes over it, losing port, codes and notes).
TEST_F(EndToEnd, OversizedOptionsFileIsToldAndKept) {
    std::string text = "; site notes\n[Main]\nAutoSave=1\nCom=5\n[SYSTEM]\nPWEE1=0x1234\n; ";
    text.resize(1500000, 'x');
    writeOptions(text);
    // Without a client the server ends by itself at its first status event.
    EXPECT_EQ(runToEnd({"kestran32", "--headless"}, "server.out"), 0) << file("server.out.err");
    const std::string err = file("server.out.err");
    const std::string ini = data + "kestran32.INI";
    EXPECT_NE(err.find("Error: " + ini + " is larger than 1 MiB (1500000 bytes): it is not read"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("kestran32: " + ini + " is not saved: it could not be read in full"),
              std::string::npos)
        << err;
    EXPECT_EQ(Slurp(ini), text);
}

TEST_F(EndToEnd, HeadlessServerWritesTheTrafficLogToAFile) {
    writeOptions("[Main]\nAutoSave=1\nCom=5\n");
    startSim({});
    startWatch("watch.out");
    ASSERT_EQ(runToEnd({"kestranctl", "status", "--wait-online", "--timeout", "60"}, "st.out"), 0);
    const std::string log = data + "kestran32-traffic.log";
    EXPECT_FALSE(fs::exists(log)) << "nothing while the log is disabled";
    ASSERT_EQ(runToEnd({"kestranctl", "send", "prot_open"}, "open.out"), 0) << file("open.out");
    ASSERT_EQ(runToEnd({"kestranctl", "send", "prot_enable", "1"}, "en.out"), 0) << file("en.out");
    ASSERT_TRUE(WaitFor([&] { return Slurp(log).find("#!@U") != std::string::npos; }, kLong));
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = Slurp(log);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "carriage returns are shown as m";
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("m :==: "), std::string::npos) << text.substr(0, 400);
    ASSERT_EQ(runToEnd({"kestranctl", "send", "prot_enable", "0"}, "dis.out"), 0);
}

// With the HV charging fault the laser (firmware 188) reports it in every status reply: the
// headless server writes its attention once, not once per reply (it wrote about 12 a second).
TEST_F(EndToEnd, HeadlessServerWritesARepeatedAttentionOnce) {
    writeOptions("[Main]\nAutoSave=1\nCom=5\n");
    startSim({"--profile", "188", "--fault", "charging"});
    startWatch("watch.out");
    ASSERT_EQ(runToEnd({"kestranctl", "status", "--wait-online", "--timeout", "60"}, "st.out"), 0);
    const std::string text = "A HV CHARGING ERROR";
    // The server's log: the standard error it got from the client that started it (and its
    // log file beside the options, where a server started detached writes it).
    auto serverlog = [&] { return file("watch.out.err") + Slurp(data + "kestran32.log"); };
    ASSERT_TRUE(WaitFor([&] { return serverlog().find(text) != std::string::npos; }, kLong))
        << serverlog();
    // Forty more status cycles (about 10 s of status replies, each with the fault).
    auto cycles = [&] {
        const std::string log = file("sim.log");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("REQ LAS #!@UT", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    const std::size_t before = cycles();
    ASSERT_TRUE(WaitFor([&] { return cycles() >= before + 40; }, kLong));
    const std::string err = serverlog();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = err.find(text, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u) << err;
}

}  // namespace
