// The bridge end to end: a real mosquitto on 127.0.0.1 (a free port, a configuration of the
// test's own), lasersim on a pseudo-terminal, kestran32 started by the library, kestran-mqtt,
// and a small libmosquitto client of the test that reads what the broker delivers. Every test
// has its own configuration, runtime folder and shared-memory names; waits are bounded and
// generous, none is an assertion by itself.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/processsandbox.h"
#include "platform/unique_fd.h"
#include "tools/kestran-mqtt/testing/mqttprobe.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPort = 5;
constexpr int kLong = 60000;  // ms: generous for a loaded machine under the sanitizers
const std::string kPrefix = "kestran/testlaser/";

using kx::platform::UniqueFd;
using kx::platform::testing::Slurp;
using kx::platform::testing::TProcessSandbox;
using kx::platform::testing::TSandboxOptions;
using kx::platform::testing::TSpawnOptions;
using kx::platform::testing::WaitFor;

using kx::mqtt::testing::TProbe;
using TMessage = kx::mqtt::testing::TProbeMessage;

class MqttBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mosquitto_lib_init(); }
    static void TearDownTestSuite() { mosquitto_lib_cleanup(); }

    void SetUp() override {
        TSandboxOptions options("mqtt", KESTRAN_BIN_DIR);
        options.prefixTag = "mq";
        box = std::make_unique<TProcessSandbox>(options);
        ASSERT_TRUE(box->Valid());
        root = box->Root();
        for (const char* p : {"lasersim", "kestranctl", "kestran32", "kestran-mqtt"}) {
            if (::access((box->Bin() + "/" + p).c_str(), X_OK) != 0)
                GTEST_SKIP() << p << " is not part of this build";
        }
        if (::access(KX_MOSQUITTO, X_OK) != 0 || ::access(KX_MOSQUITTO_PASSWD, X_OK) != 0)
            GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps)";
        std::ofstream(box->DataDir() + "kestran32.INI", std::ios::binary)
            << "[Main]\nAutoSave=1\nCom=5\n";
        brokerPort = kx::platform::testing::FreeLoopbackPort();
        ASSERT_GT(brokerPort, 0);
    }

    void TearDown() override {
        for (const auto& r : box->SanitizerReports()) ADD_FAILURE() << r.file << ":\n" << r.text;
        box.reset();
    }

    // Starts a program (a name of the build, or an absolute path); stdout and stderr are
    // appended to files.
    pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
        TSpawnOptions o;
        o.append = true;
        return box->Spawn(args, out, o);
    }

    int runToEnd(const std::vector<std::string>& args, const std::string& out, int ms = kLong) {
        return box->RunToEnd(args, out, ms);
    }

    // Ends a process with a signal; its exit code (-1 when killed or not ended in time).
    int stop(pid_t p, int sig) { return box->Stop(p, sig, kLong); }

    std::string file(const std::string& name) { return Slurp(root + "/" + name); }

    // The broker with the test's configuration; returns once it takes connections. A
    // persistent one keeps its retained messages in the test's folder across a restart.
    pid_t startBroker(const std::string& extra = "allow_anonymous true\n",
                      bool persistent = false) {
        // Run as root, mosquitto changes to its own user unless told to stay, and could not
        // read the test's private folder.
        const passwd* pw = ::getpwuid(::geteuid());
        std::ofstream(root + "/mosquitto.conf")
            << "per_listener_settings false\n"
            << (persistent ? "persistence true\npersistence_location " + root + "/\n"
                           : std::string("persistence false\n"))
            << "user " << (pw ? pw->pw_name : "root") << "\n"
            << "listener " << brokerPort << " 127.0.0.1\n"
            << extra;
        const pid_t p = spawn({KX_MOSQUITTO, "-c", root + "/mosquitto.conf"}, "broker.out");
        EXPECT_TRUE(WaitFor(
            [&] {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<uint16_t>(brokerPort));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
                ::close(fd);
                return ok;
            },
            kLong))
            << file("broker.out.err");
        return p;
    }

    pid_t startSim() {
        const pid_t p = spawn({"lasersim", "--port", std::to_string(kPort), "--baud", "0",
                               "--warmup", "1", "--log", root + "/sim.log", "--no-stdin"},
                              "sim.out");
        EXPECT_TRUE(
            WaitFor([&] { return file("sim.out").find('\n') != std::string::npos; }, kLong));
        return p;
    }

    pid_t startBridge(std::vector<std::string> extra) {
        std::vector<std::string> a = {
            "kestran-mqtt", "-h",   "127.0.0.1", "-p", std::to_string(brokerPort),
            "--prefix",     kPrefix};
        a.insert(a.end(), extra.begin(), extra.end());
        return spawn(a, "bridge.out");
    }

    int sendAdmitted(const std::vector<std::string>& cmd, const std::string& out) {
        return box->SendAdmitted(cmd, out, kLong);
    }

    // Sends SET_HV through the bridge until the server admits it (the laser may still be
    // warming up); the id of the admitted one, or "" when none was within the deadline.
    // `extra` gives more fields for each try (a fresh time stamp).
    std::string setHvAdmitted(TProbe& probe, int value, const std::string& idPrefix,
                              const std::function<std::string()>& extra = {}) {
        for (int i = 0; i < 60; ++i) {
            const std::string id = idPrefix + std::to_string(i);
            probe.publish(kPrefix + "command", R"({"command":"SET_HV","value":)" +
                                                   std::to_string(value) + R"(,"id":")" + id +
                                                   "\"" + (extra ? extra() : std::string()) + "}");
            const auto r = probe.waitMessage(kPrefix + "reply/" + id, "\"result\":");
            if (!r) return "";
            if (r->payload.find("\"result\":\"ok\"") != std::string::npos) return id;
            usleep(500000);
        }
        return "";
    }

    // A password file of mosquitto for the users of the example ACL, with fresh passwords.
    void makePasswords() {
        std::random_device rd;
        for (const char* user : {"kestran-bridge", "operator", "monitor"}) {
            char pw[17];
            for (int i = 0; i < 16; ++i) pw[i] = "abcdefghijkmnpqrstuvwxyz23456789"[rd() % 32];
            pw[16] = 0;
            passwords[user] = pw;
            std::vector<std::string> a = {KX_MOSQUITTO_PASSWD, "-b", root + "/passwd", user, pw};
            if (passwords.size() == 1) a.insert(a.begin() + 1, "-c");
            ASSERT_EQ(runToEnd(a, "passwd.out"), 0) << file("passwd.out.err");
        }
        std::ofstream(root + "/bridge.pw") << passwords["kestran-bridge"] << "\n";
        ::chmod((root + "/bridge.pw").c_str(), 0600);
    }

    // The messages on reply/<id> whose payload holds `text`.
    static int replies(TProbe& probe, const std::string& id, const std::string& text,
                       std::size_t from = 0) {
        const auto all = probe.messages(from);
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const TMessage& m) {
            return m.topic == kPrefix + "reply/" + id && m.payload.find(text) != std::string::npos;
        }));
    }

    // How often `text` is in a file of the test's folder.
    int occurrences(const std::string& name, const std::string& text) {
        const std::string t = file(name);
        int n = 0;
        for (auto p = t.find(text); p != std::string::npos; p = t.find(text, p + 1)) ++n;
        return n;
    }

    std::unique_ptr<TProcessSandbox> box;
    std::string root;
    int brokerPort = 0;
    std::map<std::string, std::string> passwords;
};

// The wall clock, seconds since 1970, as a command's "time" is written.
std::string timeStamp(double offsetS = 0) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    char b[32];
    std::snprintf(b, sizeof b, "%.3f",
                  static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 + offsetS);
    return b;
}

std::string setHv(int value, const std::string& id, const std::string& more = "") {
    return R"({"command":"SET_HV","value":)" + std::to_string(value) + R"(,"id":")" + id + R"(")" +
           more + "}";
}

TEST_F(MqttBridge, StatusFollowsTheLaserAndOnlyAllowedCommandsReachIt) {
    startBroker();
    startSim();
    const pid_t bridge = startBridge({"--allow", "SET_HV,LASER_OFF"});
    ASSERT_GT(bridge, 0);
    TProbe probe(brokerPort, {kPrefix + "#"});
    ASSERT_TRUE(probe.waitConnected());
    ASSERT_TRUE(probe.waitMessage(kPrefix + "online", "true")) << file("bridge.out.err");
    ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":true"));

    // Another client sets the HV; the retained status follows.
    ASSERT_EQ(sendAdmitted({"SET_HV", "55"}, "hv.out"), 0) << file("hv.out");
    ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"hv_percent\":55,"));
    {
        TProbe late(brokerPort, {kPrefix + "status", kPrefix + "bridge"});
        const auto m = late.waitMessage(kPrefix + "status", "\"hv_percent\":55,");
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->retained);
        for (const char* field : {"\"mode\":", "\"energy\":", "\"faults\":[", "\"firmware\":{",
                                  "\"server\":{\"version\":"})
            EXPECT_NE(m->payload.find(field), std::string::npos) << field;
        EXPECT_TRUE(late.waitMessage(kPrefix + "bridge", "online"));
    }

    // Refused without reaching the server: a name off the list, a value that does not fit,
    // bad JSON (its reply has no id to go to).
    const std::size_t mark = probe.count();
    probe.publish(kPrefix + "command", R"({"command":"LASER_ON","id":"r1"})");
    probe.publish(kPrefix + "command", R"({"command":"SET_HV","value":300,"id":"r2"})");
    probe.publish(kPrefix + "command", R"({"command":"SET_HV","value":6)");
    // An allowed one after them: its frame goes on the wire, its reply comes back.
    const std::string c = setHvAdmitted(probe, 61, "c");
    ASSERT_NE(c, "") << file("bridge.out.err");
    const auto cr = probe.find(kPrefix + "reply/" + c, "\"result\":\"ok\"");
    ASSERT_TRUE(cr);
    EXPECT_NE(cr->payload.find("\"event\":96,\"name\":\"event_RX_OK\""), std::string::npos)
        << cr->payload;
    const auto r1 = probe.waitMessage(kPrefix + "reply/r1", "\"result\":\"error\"");
    ASSERT_TRUE(r1);
    EXPECT_NE(r1->payload.find("not allowed"), std::string::npos) << r1->payload;
    EXPECT_TRUE(
        probe.waitMessage(kPrefix + "reply/r2",
                          "\"error\":\"kxcom_SET_HV: value 300 is outside the range B1 0..100"));
    EXPECT_TRUE(probe.waitMessage(kPrefix + "reply", "\"error\":\"bad JSON"));
    EXPECT_NE(file("sim.log").find("REQ LAS #!@n3D"), std::string::npos);  // HV 61
    EXPECT_TRUE(probe.waitMessage(kPrefix + "status", "\"hv_percent\":61,", kLong, mark));
    // The events of the bridge's own commands are those of SET_HV alone: LASER_ON never
    // reached the server.
    for (const auto& m : probe.messages()) {
        if (m.topic != kPrefix + "event" || m.payload.find("\"msgnr\"") == std::string::npos)
            continue;
        EXPECT_NE(m.payload.find("\"command\":4149,"), std::string::npos) << m.payload;
    }
    // One answer each, from the bridge: nothing came back from the server for them (SET_HV
    // 300 would have been answered by the server too).
    for (const char* id : {"r1", "r2"}) {
        const auto all = probe.messages();
        EXPECT_EQ(
            std::count_if(all.begin(), all.end(),
                          [&](const TMessage& m) { return m.topic == kPrefix + "reply/" + id; }),
            1)
            << id;
    }
    // The blinks stay off the event topic by default; the status events are on it.
    EXPECT_TRUE(probe.find(kPrefix + "event", "\"event\":53,"));
    EXPECT_FALSE(probe.find(kPrefix + "event", "\"event\":48,"));

    // Ctrl-C: bridge offline, the registration released (one client fewer).
    ASSERT_EQ(runToEnd({"kestranctl", "status", "--json"}, "before.out"), 0);
    const std::size_t off = probe.count();
    EXPECT_EQ(stop(bridge, SIGINT), 0) << file("bridge.out.err");
    EXPECT_TRUE(probe.waitMessage(kPrefix + "bridge", "offline", kLong, off));
    ASSERT_EQ(runToEnd({"kestranctl", "status", "--json"}, "after.out"), 0);
    auto clients = [&](const std::string& f) {
        const std::string t = file(f);
        const auto p = t.find("\"clients\":");
        return p == std::string::npos ? -1 : std::atoi(t.c_str() + p + 10);
    };
    EXPECT_EQ(clients("after.out"), clients("before.out") - 1)
        << file("before.out") << file("after.out");
}

TEST_F(MqttBridge, ExampleAclKeepsMonitoringUsersFromCommanding) {
    makePasswords();
    startBroker("allow_anonymous false\npassword_file " + root + "/passwd\nacl_file " +
                KX_EXAMPLES_DIR + "/kestran.acl\n");
    startSim();
    ASSERT_GT(startBridge({"--allow", "SET_HV", "-u", "kestran-bridge", "--password-file",
                           root + "/bridge.pw"}),
              0);
    TProbe monitor(brokerPort, {kPrefix + "#"},
                   {.user = "monitor", .password = passwords["monitor"]});
    TProbe operatorUser(brokerPort, {kPrefix + "#"},
                        {.user = "operator", .password = passwords["operator"]});
    ASSERT_TRUE(monitor.waitConnected());
    ASSERT_TRUE(operatorUser.waitConnected());
    // The monitor reads the status and the line; the bridge's password never shows.
    ASSERT_TRUE(monitor.waitMessage(kPrefix + "status", "\"online\":true"))
        << file("bridge.out.err");
    EXPECT_TRUE(monitor.waitMessage(kPrefix + "online", "true"));
    monitor.publish(kPrefix + "command", R"({"command":"SET_HV","value":58,"id":"m1"})");
    const std::string o = setHvAdmitted(operatorUser, 59, "o");
    ASSERT_NE(o, "") << file("bridge.out.err");
    EXPECT_TRUE(monitor.waitMessage(kPrefix + "status", "\"hv_percent\":59,"));
    // The operator (who reads the command topic) saw its own command but not the monitor's;
    // nothing answered m1 and HV 58 never went on the wire.
    EXPECT_TRUE(operatorUser.find(kPrefix + "command", "\"" + o + "\""));
    EXPECT_FALSE(operatorUser.find(kPrefix + "command", "\"m1\""));
    EXPECT_FALSE(operatorUser.find(kPrefix + "reply/m1", ""));
    EXPECT_EQ(file("sim.log").find("REQ LAS #!@n3A"), std::string::npos);
    // The monitor does not read replies.
    EXPECT_FALSE(monitor.find(kPrefix + "reply/" + o, ""));
    const std::string log = file("bridge.out.err") + file("bridge.out");
    EXPECT_EQ(log.find(passwords["kestran-bridge"]), std::string::npos);
}

TEST_F(MqttBridge, BrokerRestartAndLastWill) {
    pid_t broker = startBroker();
    startSim();
    const pid_t bridge = startBridge({"--rate", "20"});
    {
        TProbe probe(brokerPort, {kPrefix + "#"});
        ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":true"))
            << file("bridge.out.err");
        ASSERT_TRUE(probe.waitMessage(kPrefix + "bridge", "online"));
    }
    // Without persistence the new broker knows no retained message: what a new subscriber
    // gets is what the bridge published again after its reconnect.
    ASSERT_EQ(stop(broker, SIGTERM), 0);
    broker = startBroker();
    {
        TProbe probe(brokerPort, {kPrefix + "#"});
        ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":true"))
            << file("bridge.out.err");
        EXPECT_TRUE(probe.waitMessage(kPrefix + "online", "true"));
        EXPECT_TRUE(probe.waitMessage(kPrefix + "bridge", "online"));
        {
            TProbe late(brokerPort, {kPrefix + "status"});
            const auto s = late.waitMessage(kPrefix + "status", "\"online\":true");
            ASSERT_TRUE(s);
            EXPECT_TRUE(s->retained);
        }
        EXPECT_NE(file("bridge.out.err").find("connected to"), std::string::npos);

        // A bridge that dies without a word: the broker publishes its last will.
        const std::size_t mark = probe.count();
        ::kill(bridge, SIGKILL);
        const auto will = probe.waitMessage(kPrefix + "bridge", "offline", kLong, mark);
        ASSERT_TRUE(will);
        EXPECT_EQ(will->payload, "offline");
    }
    TProbe late(brokerPort, {kPrefix + "bridge"});
    const auto m = late.waitMessage(kPrefix + "bridge", "offline");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->retained);
}

TEST_F(MqttBridge, FollowsARestartOfTheServer) {
    startBroker();
    startSim();
    ASSERT_GT(startBridge({"--allow", "SET_HV"}), 0);
    TProbe probe(brokerPort, {kPrefix + "#"});
    ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":true")) << file("bridge.out.err");
    const pid_t server = static_cast<pid_t>(std::atoi(file("run/KestranWinInstance.lock").c_str()));
    ASSERT_GT(server, 0);
    // A server that dies without its farewell: the library tells the bridge (event 112) and
    // starts the next server, which serves the bridge's registration.
    const std::size_t mark = probe.count();
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    EXPECT_TRUE(probe.waitMessage(kPrefix + "event", "\"event\":112,", kLong, mark))
        << file("bridge.out.err");
    EXPECT_TRUE(probe.waitMessage(kPrefix + "online", "false", kLong, mark));
    const auto again = probe.waitMessage(kPrefix + "online", "true", kLong, mark);
    ASSERT_TRUE(again) << file("bridge.out.err");
    // Commands reach the new server.
    EXPECT_NE(setHvAdmitted(probe, 57, "after"), "");
    EXPECT_TRUE(probe.waitMessage(kPrefix + "status", "\"hv_percent\":57,", kLong, mark));
}

TEST_F(MqttBridge, TlsWithTheBrokersCertificateAuthorityOnly) {
    if (::access(KX_OPENSSL, X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
    // Two authorities: one signs the broker's certificate, the other is a stranger.
    const std::string d = root + "/tls/";
    fs::create_directories(d);
    auto openssl = [&](std::vector<std::string> a) {
        a.insert(a.begin(), KX_OPENSSL);
        return runToEnd(a, "openssl.out");
    };
    for (const char* ca : {"ca", "stranger"})
        ASSERT_EQ(
            openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + ca + ".key",
                     "-out", d + ca + ".crt", "-days", "2", "-subj", std::string("/CN=") + ca}),
            0)
            << file("openssl.out.err");
    ASSERT_EQ(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "broker.key", "-out",
                       d + "broker.csr", "-subj", "/CN=127.0.0.1"}),
              0);
    std::ofstream(d + "ext") << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_EQ(openssl({"x509", "-req", "-in", d + "broker.csr", "-CA", d + "ca.crt", "-CAkey",
                       d + "ca.key", "-CAcreateserial", "-out", d + "broker.crt", "-days", "2",
                       "-extfile", d + "ext"}),
              0)
        << file("openssl.out.err");
    startBroker("allow_anonymous true\ncafile " + d + "ca.crt\ncertfile " + d +
                "broker.crt\nkeyfile " + d + "broker.key\n");
    // Signed by another authority: the bridge does not talk to this broker.
    const pid_t wrong = spawn({"kestran-mqtt", "-h", "127.0.0.1", "-p", std::to_string(brokerPort),
                               "--prefix", "kestran/wrong/", "--cafile", d + "stranger.crt"},
                              "wrong.out");
    ASSERT_GT(wrong, 0);
    ASSERT_GT(startBridge({"--cafile", d + "ca.crt"}), 0);
    TProbe probe(brokerPort, {"kestran/#"}, {.cafile = d + "ca.crt"});
    ASSERT_TRUE(probe.waitConnected());
    EXPECT_TRUE(probe.waitMessage(kPrefix + "bridge", "online")) << file("bridge.out.err");
    EXPECT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":"));
    EXPECT_TRUE(WaitFor(
        [&] { return file("wrong.out.err").find("trying again") != std::string::npos; }, kLong))
        << file("wrong.out.err");
    EXPECT_EQ(file("wrong.out.err").find("connected to"), std::string::npos);
    EXPECT_FALSE(probe.find("kestran/wrong/bridge", ""));
}

// A retained command (the operator's REPETITION that fired the laser after a broker restart)
// is never carried out: published before the bridge subscribes, again after a restart of the
// broker (which kept it), and on MQTT 5 also when published retained while the bridge listens.
// MQTT 5 does not even send it to the bridge (no reply); 3.1.1 sends it with the retain flag
// and the bridge answers with an error. HV 47 (frame 2F) and 46 (2E) must never reach the wire.
class MqttBridgeRetained : public MqttBridge, public ::testing::WithParamInterface<bool> {};

TEST_P(MqttBridgeRetained, RetainedCommandsAreNeverCarriedOut) {
    const bool mqtt5 = GetParam();
    pid_t broker = startBroker("allow_anonymous true\n", true);
    startSim();
    TProbe probe(brokerPort, {kPrefix + "#"});
    ASSERT_TRUE(probe.waitConnected());
    ASSERT_TRUE(probe.publish(kPrefix + "command", setHv(47, "ret1"), {.retain = true}));
    // Back at the sender: the broker has it (and stored it).
    ASSERT_TRUE(probe.waitMessage(kPrefix + "command", "\"ret1\""));
    {
        TProbe stored(brokerPort, {kPrefix + "command"});
        const auto m = stored.waitMessage(kPrefix + "command", "\"ret1\"");
        ASSERT_TRUE(m && m->retained);
    }
    std::vector<std::string> args = {"--allow", "SET_HV"};
    if (!mqtt5) args.insert(args.end(), {"-V", "mqttv311"});
    ASSERT_GT(startBridge(args), 0);
    ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":true")) << file("bridge.out.err");
    // A command sent after the subscription is carried out, so every message the broker sent
    // at the subscription has been handled by then.
    ASSERT_NE(setHvAdmitted(probe, 62, "fresh"), "") << file("bridge.out.err");
    // The bridge's log says so once for every refusal (other lines come between them here).
    const auto refusals = [&] {
        return occurrences("bridge.out.err", "refused a command message: retained");
    };
    if (mqtt5) {
        EXPECT_EQ(replies(probe, "ret1", ""), 0);
        EXPECT_EQ(refusals(), 0);
    } else {
        EXPECT_TRUE(probe.waitMessage(kPrefix + "reply/ret1", "\"error\":\"retained message"));
        EXPECT_EQ(replies(probe, "ret1", "\"result\":\"error\",\"error\":\"retained message"), 1);
        EXPECT_EQ(replies(probe, "ret1", ""), 1);
        EXPECT_EQ(refusals(), 1);
    }
    EXPECT_EQ(file("sim.log").find("REQ LAS #!@n2F"), std::string::npos);

    // The broker restarts with the command in its store; the bridge subscribes again.
    ASSERT_EQ(stop(broker, SIGTERM), 0);
    broker = startBroker("allow_anonymous true\n", true);
    ASSERT_TRUE(WaitFor([&] { return occurrences("bridge.out.err", "connected to") >= 2; }, kLong))
        << file("bridge.out.err");
    TProbe again(brokerPort, {kPrefix + "#"});
    ASSERT_TRUE(again.waitConnected());
    ASSERT_NE(setHvAdmitted(again, 63, "after"), "") << file("bridge.out.err");
    EXPECT_TRUE(again.find(kPrefix + "command", "\"ret1\""));  // still stored at the broker
    // (The reply to the bridge's second refusal on 3.1.1 may come before this client
    // subscribed: the log tells.)
    if (mqtt5) {
        EXPECT_EQ(replies(again, "ret1", ""), 0);
        EXPECT_EQ(refusals(), 0) << file("bridge.out.err");
        // Published retained while the bridge listens: MQTT 5 keeps the flag as published.
        ASSERT_TRUE(again.publish(kPrefix + "command", setHv(46, "ret2"), {.retain = true}));
        EXPECT_TRUE(again.waitMessage(kPrefix + "reply/ret2", "\"error\":\"retained message"));
        EXPECT_EQ(refusals(), 1) << file("bridge.out.err");
    } else {
        EXPECT_EQ(refusals(), 2) << file("bridge.out.err");
    }
    const std::string log = file("sim.log");
    EXPECT_EQ(log.find("REQ LAS #!@n2F"), std::string::npos);
    EXPECT_EQ(log.find("REQ LAS #!@n2E"), std::string::npos);
    EXPECT_NE(log.find("REQ LAS #!@n3F"), std::string::npos);  // HV 63 went out
}

INSTANTIATE_TEST_SUITE_P(Protocol, MqttBridgeRetained, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "Mqtt5" : "Mqtt311");
                         });

// A command older than --max-command-age (default 5 s) by its "time", or ahead of the clock,
// or with an MQTT 5 message expiry longer than the bound, is refused; fresh ones go through.
// With --require-time a command without either is refused.
TEST_F(MqttBridge, StaleCommandsAreRefused) {
    startBroker();
    startSim();
    pid_t bridge = startBridge({"--allow", "SET_HV"});
    TProbe probe(brokerPort, {kPrefix + "#"}, {.mqtt5 = true});
    ASSERT_TRUE(probe.waitConnected());
    ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":true")) << file("bridge.out.err");
    ASSERT_NE(setHvAdmitted(probe, 60, "w"), "") << file("bridge.out.err");

    probe.publish(kPrefix + "command", setHv(42, "old", ",\"time\":" + timeStamp(-60)));
    probe.publish(kPrefix + "command", setHv(41, "ahead", ",\"time\":" + timeStamp(30)));
    probe.publish(kPrefix + "command", setHv(44, "exp60"), {.expiryS = 60});
    probe.publish(kPrefix + "command", setHv(45, "now", ",\"time\":" + timeStamp()));
    const auto now = probe.waitMessage(kPrefix + "reply/now", "\"result\":");
    ASSERT_TRUE(now);
    EXPECT_NE(now->payload.find("\"result\":\"ok\""), std::string::npos) << now->payload;
    probe.publish(kPrefix + "command", setHv(43, "exp3"), {.expiryS = 3});
    const auto exp3 = probe.waitMessage(kPrefix + "reply/exp3", "\"result\":");
    ASSERT_TRUE(exp3);
    EXPECT_NE(exp3->payload.find("\"result\":\"ok\""), std::string::npos) << exp3->payload;
    struct Refused {
        const char* id;
        const char* error;
        const char* frame;  // HV on the wire, never
    };
    for (const Refused& r : {Refused{"old", "\"error\":\"stale: the command is 60.", "2A"},
                             Refused{"ahead", "ahead of this machine's clock", "29"},
                             Refused{"exp60", "\"error\":\"message expiry 60 s is longer", "2C"}}) {
        EXPECT_EQ(replies(probe, r.id, "\"result\":\"error\""), 1) << r.id;
        EXPECT_EQ(replies(probe, r.id, r.error), 1) << r.id;
        EXPECT_EQ(file("sim.log").find(std::string("REQ LAS #!@n") + r.frame), std::string::npos)
            << r.id;
    }
    EXPECT_NE(file("sim.log").find("REQ LAS #!@n2D"), std::string::npos);  // HV 45
    EXPECT_NE(file("sim.log").find("REQ LAS #!@n2B"), std::string::npos);  // HV 43

    // Only commands whose age the bridge can tell.
    ASSERT_EQ(stop(bridge, SIGINT), 0);
    bridge = startBridge({"--allow", "SET_HV", "--require-time"});
    ASSERT_TRUE(WaitFor([&] { return occurrences("bridge.out.err", "connected to") >= 2; }, kLong));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string id = "plain" + std::to_string(probe.count());
            probe.publish(kPrefix + "command", setHv(40, id));
            return probe
                .waitMessage(kPrefix + "reply/" + id, "no \\\"time\\\" and no message expiry", 2000)
                .has_value();
        },
        kLong));
    // The server ended with the first bridge and comes back with this one: a command that
    // changes the laser is refused until its line is online, so it is sent until admitted.
    EXPECT_NE(setHvAdmitted(probe, 39, "stamped",
                            [&] { return std::string(",\"time\":") + timeStamp(); }),
              "");
    EXPECT_EQ(file("sim.log").find("REQ LAS #!@n28"), std::string::npos);  // HV 40
}

// A burst of 50 commands: the bridge takes 5 at once and 5 a second (the defaults) and answers
// the rest "rate limit" without sending them; what it took is what went over the wire.
TEST_F(MqttBridge, CommandRateIsLimited) {
    startBroker();
    startSim();
    ASSERT_GT(startBridge({"--allow", "SET_HV"}), 0);
    TProbe probe(brokerPort, {kPrefix + "#"});
    ASSERT_TRUE(probe.waitConnected());
    ASSERT_TRUE(probe.waitMessage(kPrefix + "status", "\"online\":true")) << file("bridge.out.err");
    ASSERT_NE(setHvAdmitted(probe, 60, "w"), "") << file("bridge.out.err");

    const std::size_t mark = probe.count();
    constexpr int kBurst = 50;
    const long long t0 = kx::platform::testing::NowMs();
    for (int i = 0; i < kBurst; ++i)
        ASSERT_TRUE(probe.publish(kPrefix + "command", setHv(30 + i % 2, "r" + std::to_string(i))));
    ASSERT_TRUE(WaitFor(
        [&] {
            int n = 0;
            for (int i = 0; i < kBurst; ++i) n += replies(probe, "r" + std::to_string(i), "", mark);
            return n == kBurst;
        },
        kLong))
        << file("bridge.out.err");
    const double seconds = static_cast<double>(kx::platform::testing::NowMs() - t0) / 1000.0;
    int limited = 0, ok = 0, other = 0;
    for (int i = 0; i < kBurst; ++i) {
        const std::string id = "r" + std::to_string(i);
        EXPECT_EQ(replies(probe, id, "", mark), 1) << id;
        if (replies(probe, id, "\"error\":\"rate limit", mark))
            ++limited;
        else if (replies(probe, id, "\"result\":\"ok\"", mark))
            ++ok;
        else
            ++other;  // taken, but refused by the server
    }
    const int taken = ok + other;
    // At most the burst and what the time allowed (the warm-up's commands may have left the
    // bucket short of full, never fuller); the rest refused for the rate.
    std::printf("%d commands in %.2f s: %d taken (%d ok), %d refused for the rate\n", kBurst,
                seconds, taken, ok, limited);
    EXPECT_LE(taken, 5 + static_cast<int>(5 * seconds) + 1);
    EXPECT_GE(taken, 1);
    EXPECT_EQ(limited + taken, kBurst);
    EXPECT_GE(limited, kBurst - 6 - static_cast<int>(5 * seconds));
    // What was taken and carried out went over the wire, once each; nothing else did.
    EXPECT_EQ(occurrences("sim.log", "REQ LAS #!@n1E") + occurrences("sim.log", "REQ LAS #!@n1F"),
              ok)
        << file("sim.log").size();
    // The refusals are one line in the log, not fifty.
    EXPECT_LE(occurrences("bridge.out.err", "refused a command message: rate limit"), 3)
        << file("bridge.out.err");
}

// While the broker cannot be reached, the bridge says so once, counts the repeats, and gives
// the count when the message changes (here: connected).
TEST_F(MqttBridge, RepeatedBrokerFailuresAreLoggedOnce) {
    // A listener that takes each connection, reads the bridge's CONNECT and hangs up.
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener.valid());
    const int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(brokerPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    ASSERT_GT(startBridge({}), 0);
    int hangups = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            pollfd p{listener.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) return false;
            const int c = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return false;
            char b[256];
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 5000) > 0) [[maybe_unused]]
                const ssize_t n = ::read(c, b, sizeof b);
            ::close(c);
            return ++hangups >= 3;
        },
        kLong));
    listener.reset();
    startBroker();
    ASSERT_TRUE(WaitFor([&] { return occurrences("bridge.out.err", "connected to") >= 1; }, kLong))
        << file("bridge.out.err");
    const std::string log = file("bridge.out.err");
    EXPECT_EQ(occurrences("bridge.out.err", "broker 127.0.0.1:"), 1) << log;
    // Three hang-ups at least: one line and the count of the other (two or more).
    const auto repeated = log.find("(the last message repeated ");
    ASSERT_NE(repeated, std::string::npos) << log;
    EXPECT_GE(std::atoi(log.c_str() + repeated + 27), 2) << log;
    EXPECT_LT(repeated, log.find("connected to")) << log;
}

// The password file is taken only when nobody else can read or replace it; otherwise the bridge
// ends at once (exit 4) and says why. A FIFO does not block it.
TEST_F(MqttBridge, LoosePasswordFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        const char* message;
    };
    const std::string d = root + "/pw";
    ::mkdir(d.c_str(), 0700);
    auto fileWith = [&](const std::string& name, const std::string& text, mode_t mode) {
        std::ofstream(d + "/" + name) << text;
        ::chmod((d + "/" + name).c_str(), mode);
        return d + "/" + name;
    };
    const std::vector<Case> cases = {
        {"0644", [&] { return fileWith("a", "pw\n", 0644); }, "mode 0644 is too open"},
        {"0666", [&] { return fileWith("b", "pw\n", 0666); }, "chmod 600 "},
        {"empty", [&] { return fileWith("c", "", 0600); }, "is empty"},
        {"FIFO",
         [&] {
             ::mkfifo((d + "/fifo").c_str(), 0600);
             return d + "/fifo";
         },
         "is a FIFO"},
        {"0600 in a 0777 folder",
         [&] {
             ::mkdir((d + "/open").c_str(), 0700);
             std::ofstream(d + "/open/pw") << "pw\n";
             ::chmod((d + "/open/pw").c_str(), 0600);
             ::chmod((d + "/open").c_str(), 0777);
             return d + "/open/pw";
         },
         "other users may replace the file"},
        {"another user's",
         [&] {
             const std::string f = fileWith("e", "pw\n", 0600);
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
             }
             return f;
         },
         "belongs to uid 65534"},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (std::string(c.what) == "another user's" && ::geteuid() != 0) continue;
        const std::string out = "pw" + std::to_string(++n) + ".out";
        const std::string path = c.make();
        EXPECT_EQ(runToEnd({"kestran-mqtt", "-h", "127.0.0.1", "-p", std::to_string(brokerPort),
                            "-u", "kestran-bridge", "--password-file", path},
                           out, 20000),
                  4)
            << c.what;
        const std::string err = file(out + ".err");
        EXPECT_NE(err.find("password file " + path + ": "), std::string::npos) << c.what << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
}

}  // namespace
