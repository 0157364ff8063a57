// Every command of the protocol table, sent by kestranctl with a value inside its range to the
// real server and the emulated laser with its dye module: each ends with a final event of its
// declared set (its answer, a refusal, or the laser's "outcome unknown"), and kestranctl's exit
// code says which (0, 1, 6) - never a time-out. Then one refused case of each kind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/lasdef/kxprotocol.h"
#include "platform/testing/processsandbox.h"
#include "platform/unique_fd.h"

namespace {

constexpr int kLong = 60000;

using kx::platform::UniqueFd;
using kx::platform::testing::Slurp;
using kx::platform::testing::TProcessSandbox;
using kx::platform::testing::TSandboxOptions;
using kx::platform::testing::TSpawnOptions;
using kx::platform::testing::WaitFor;

// kestranctl's exit codes for the outcomes.
constexpr int kDone = 0, kRefused = 1, kTimedOut = 4, kUnknown = 6;

class EveryCommand : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<TProcessSandbox>(TSandboxOptions("every", KESTRAN_BIN_DIR));
        ASSERT_TRUE(box->Valid());
        for (const char* p : {"lasersim", "kestranctl", "kestran32"}) {
            if (::access((box->Bin() + "/" + p).c_str(), X_OK) != 0)
                GTEST_SKIP() << p << " is not part of this build";
        }
        std::ofstream(box->DataDir() + "kestran32.INI") << "[Main]\nAutoSave=0\nCom=5\n";
        // The emulator's control commands come through its standard input.
        TSpawnOptions o;
        o.stdinPipe = &control;
        box->Spawn({"lasersim", "--port", "5", "--baud", "0", "--warmup", "1", "--dye", "2004",
                    "--log", box->Root() + "/sim.log"},
                   "sim.out", o);
        ASSERT_TRUE(
            WaitFor([&] { return file("sim.out").find('\n') != std::string::npos; }, kLong));
        // A dye-module client holds the server; the laser comes online.
        box->Spawn({"kestranctl", "--dyx", "watch", "--json"}, "watch.out");
        ASSERT_EQ(box->RunToEnd({"kestranctl", "status", "--wait-online", "--timeout", "60"},
                                "online.out", kLong),
                  0)
            << file("online.out.err");
    }

    void TearDown() override {
        if (!box) return;
        for (const auto& r : box->SanitizerReports()) ADD_FAILURE() << r.file << ":\n" << r.text;
        box.reset();
    }

    std::string file(const std::string& name) { return Slurp(box->Root() + "/" + name); }

    // One command through kestranctl (as a dye-module client); its exit code.
    int send(const std::string& name, const std::string& value, const std::string& out) {
        std::vector<std::string> a = {"kestranctl", "--dyx", "--json", "--timeout", "20"};
        if (name.rfind("0x", 0) != 0 && kx_find_command(code(name))->layout == kxp_block)
            a.insert(a.end(), {"--block-file", block()});
        a.insert(a.end(), {"send", name});
        if (!value.empty()) a.push_back(value);
        return box->RunToEnd(a, out, kLong);
    }

    static uint16_t code(const std::string& name) {
        for (const auto& c : kx_commands)
            if (name == c.name) return c.code;
        return 0;
    }

    // An empty data block (a count of 0 in every block record).
    std::string block() {
        const std::string path = box->Root() + "/zero.block";
        std::ofstream(path, std::ios::binary) << std::string(140, '\0');
        return path;
    }

    // The last event of kestranctl's JSON answer, or -1.
    static int lastEvent(const std::string& json, int* datum) {
        const auto e = json.rfind("{\"event\":");
        if (e == std::string::npos) return -1;
        const auto d = json.find("\"datum\":", e);
        *datum = d == std::string::npos ? 0 : std::atoi(json.c_str() + d + 8);
        return std::atoi(json.c_str() + e + 9);
    }

    // One control command to the emulator; waits until it answered.
    void sim(const std::string& command) {
        const std::string line = command + "\n";
        const std::size_t before = file("sim.out").size();
        ASSERT_EQ(::write(control.get(), line.data(), line.size()),
                  static_cast<ssize_t>(line.size()));
        ASSERT_TRUE(WaitFor([&] { return file("sim.out").size() > before; }, kLong));
    }

    // How often a request frame went to the laser.
    int framesOf(const std::string& frame) {
        const std::string log = file("sim.log"), wanted = "REQ LAS " + frame;
        int n = 0;
        for (std::size_t at = log.find(wanted); at != std::string::npos;
             at = log.find(wanted, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<TProcessSandbox> box;
    UniqueFd control;
};

// A value inside the command's range for each field; where the low end would disturb the
// rest of the run, a harmless one.
std::string valueOf(const kx_command_row& c) {
    static const std::map<uint16_t, std::string> harmless = {
        {kxcom_Set_comport, "5"},       {kxcom_tx_enable, "1"},
        {kxcom_set_timer1, "400"},      {kxcom_set_timer2, "400"},
        {kxcom_SetSDInterval, "1000"},  {kxcom_SEND_FREQUENCY, "10"},
        {kxcom_SEND_QUANTITY, "10"},    {kxcom_SET_HV, "50"},
        {kxcom_SET_ENERGY, "10"},       {kxcom_SET_ENERGY_CORRFACT, "1"},
        {kxcom_SetEnergycorrfact, "1"}, {kxcom_AttenuatorSetRatio, "50"},
        {DyxCom_SetWaveLength, "500"},  {DyxCom_SetDyeIdx, "1"},
        {kxcom_GASMODE, "2,1"},         {kxcom_TESTGASMODE, "8,1000"},
        {DyxCom_GetSHGArray, "400,1"},  {DyxCom_GetData, "0,8"},
    };
    if (const auto it = harmless.find(c.code); it != harmless.end()) return it->second;
    std::string v;
    for (int i = 0; i < kx_layout_fields(c.layout); ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%.0f", i ? "," : "", c.lo[i]);
        v += b;
    }
    return v;
}

TEST_F(EveryCommand, EndsWithAFinalEventOfItsDeclaredSet) {
    std::map<int, int> byExit;
    std::string notDone;  // for the message below
    // In the table's order; the logger read-out, which holds the line and refuses the other
    // commands while it runs, and the end of the server come last.
    std::vector<const kx_command_row*> order;
    for (const auto& c : kx_commands)
        if (c.run != kxr_library && c.code != kxcom_close && c.code != ZrlCom_GetLoggerData)
            order.push_back(&c);
    order.push_back(kx_find_command(ZrlCom_GetLoggerData));
    for (const kx_command_row* row : order) {
        const kx_command_row& c = *row;
        const std::string out = std::string(c.name) + ".out";
        const int rc = send(c.name, valueOf(c), out);
        ++byExit[rc];
        if (rc != kDone) notDone += std::string(" ") + c.name + ":" + std::to_string(rc);
        const std::string json = file(out);
        int datum = 0;
        const int event = lastEvent(json, &datum);
        EXPECT_NE(rc, kTimedOut) << c.name << ": " << json << file(out + ".err");
        ASSERT_GE(event, 0) << c.name << " exit " << rc << ": " << json << file(out + ".err");
        const kx_outcome o = kx_command_outcome(&c, static_cast<uint8_t>(event), datum);
        const int want = o == kxo_ok        ? kDone
                         : o == kxo_refused ? kRefused
                         : o == kxo_unknown ? kUnknown
                                            : -1;
        EXPECT_EQ(rc, want) << c.name << " ended with event " << event << ": " << json;
        // The line switched off is switched on again for the rest, and the laser is waited for.
        if (c.code == kxcom_OFFLINE) {
            EXPECT_EQ(send("kxcom_ONLINE", "", "online2.out"), kDone);
            EXPECT_EQ(box->RunToEnd({"kestranctl", "status", "--wait-online", "--timeout", "30"},
                                    "online3.out", kLong),
                      0);
        }
    }
    // Most commands are carried out or answered by the laser, the dye module or the server.
    EXPECT_GT(byExit[kDone], 60) << byExit[kRefused] << " refused, " << byExit[kUnknown]
                                 << " unknown:" << notDone;
    EXPECT_EQ(send("kxcom_close", "", "close.out"), kDone) << file("close.out");
}

// One refused case of each kind of refusal: not admitted (130), unknown (131), busy - a value
// inside the table's range that the laser object cannot take (132) - and the dye module's
// refusal (185). (A full server queue, 133, is the flood test of the end-to-end tests.)
// The laser carries a command out but its answer is lost: the client hears "outcome unknown"
// (128; kestranctl's exit 6), never a refusal; an absolute setting may be repeated, a relative
// one goes out once (a repeat would change the laser twice).
TEST_F(EveryCommand, ALostAnswerIsAnUnknownOutcomeAndRelativeCommandsGoOnce) {
    struct Case {
        const char* name;
        const char* value;
        const char* mute;   // the emulator's command letter whose answer is lost
        const char* frame;  // the command's frame
        int mostFrames;     // how often it may reach the laser
    };
    const Case cases[] = {
        {"kxcom_SET_HV", "44", "n", "#!@n2C", 2},
        {"kxcom_INC_HV", "", "o", "#!@o1", 1},
        {"kxcom_DEC_HV", "", "o", "#!@o0", 1},
    };
    // The high voltage is released once the laser is on.
    int admitted = -1;
    for (int i = 0; i < 60 && admitted != kDone; ++i) {
        admitted = send("kxcom_LASER_ON", "", "on.out");
        if (admitted != kDone) ::usleep(500000);
    }
    ASSERT_EQ(admitted, kDone) << file("on.out");
    for (const Case& c : cases) {
        // The silence may have taken the line offline: each case starts with the laser online.
        ASSERT_EQ(box->RunToEnd({"kestranctl", "status", "--wait-online", "--timeout", "30"},
                                "online.out", kLong),
                  0);
        sim(std::string("mute ") + c.mute);
        const std::string out = std::string(c.name) + ".lost";
        EXPECT_EQ(send(c.name, c.value, out), kUnknown) << c.name << file(out);
        EXPECT_NE(file(out).find("\"result\":\"outcome unknown\""), std::string::npos) << file(out);
        sim("mute off");
        const int n = framesOf(c.frame);
        EXPECT_GE(n, 1) << c.name;
        EXPECT_LE(n, c.mostFrames) << c.name;
    }
    EXPECT_EQ(send("kxcom_LASER_OFF", "", "off.out"), kDone);
}

TEST_F(EveryCommand, EachKindOfRefusal) {
    struct Case {
        const char* name;
        const char* value;
        int event;
    };
    const Case cases[] = {
        {"kxcom_BURST", "", event_error_command_fail},  // the laser is not on
        {"0x7777", "", event_error_command_fail},       // no such command: not admitted
        {"kxcom_GASMODE", "2,7", event_error_command_busy},
        {"DyxCom_SetDyeIdx", "0", event_Dyx_Rx_Error},
    };
    for (const Case& c : cases) {
        const std::string out = std::string(c.name) + ".refused";
        EXPECT_EQ(send(c.name, c.value, out), kRefused)
            << c.name << file(out) << file(out + ".err");
        int datum = 0;
        EXPECT_EQ(lastEvent(file(out), &datum), c.event) << c.name << file(out);
    }
    // With the command check off an unknown code reaches the shell: 131.
    ASSERT_EQ(send("kxcom_commcheck", "1", "cc.out"), kDone);
    EXPECT_EQ(send("0x7777", "", "unknown.refused"), kRefused);
    int datum = 0;
    EXPECT_EQ(lastEvent(file("unknown.refused"), &datum), event_error_unknow_command);
    EXPECT_EQ(send("kxcom_commcheck", "0", "cc2.out"), kDone);
}

}  // namespace
