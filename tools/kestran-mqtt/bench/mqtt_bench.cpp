// Benchmark of kestran-mqtt (a program, not a test): a private mosquitto, lasersim without
// byte pacing (the server polls the laser as fast as it answers), kestran32 and the bridge with
// its status rate at 20/s, and a subscriber in this process.
//   - laser reply -> MQTT delivery: SET_HV commands sent through the bridge; from the laser's
//     reply to the command on the wire (lasersim's frame log) to the reply message arriving at
//     the subscriber, p50 and p99;
//   - the same reply -> the first status message with the new HV (poll cycle and rate limit);
//   - messages per second delivered (status, event) and the bridge's CPU while it follows the
//     laser without commands.
// The log's times count from lasersim's start; that start is found on this process's clock
// by watching the log with inotify (the earliest sighting of each line bounds it).
//   mqtt_bench [--seconds N] [--commands N]
#include <mosquitto.h>

#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/processsandbox.h"
#include "platform/testing/procsample.h"
#include "platform/testing/simlog.h"
#include "tools/kestran-mqtt/testing/mqttprobe.h"

namespace {

const std::string kPrefix = "kestran/bench/";

using kx::platform::testing::NowUs;
using kx::platform::testing::ParseLog;
using kx::platform::testing::Percentile;
using kx::platform::testing::Rates;
using kx::platform::testing::Sample;
using kx::platform::testing::TLogClock;
using kx::platform::testing::WaitFor;

using kx::platform::testing::Slurp;

using kx::mqtt::testing::TProbe;

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10, commands = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--commands") == 0) commands = std::max(1, std::atoi(argv[i + 1]));
    }
    // A private world; its end stops every program of the run, also the server the library
    // started, and removes its folder and shared-memory names.
    kx::platform::testing::TSandboxOptions options("mqtt-bench", KESTRAN_BIN_DIR);
    options.prefixTag = "mqb";
    options.numbered = false;
    options.sanitizerOptions = false;
    kx::platform::testing::TProcessSandbox box(options);
    if (!box.Valid()) return 1;
    const std::string& root = box.Root();
    std::ofstream(box.DataDir() + "kestran32.INI") << "[Main]\nAutoSave=1\nCom=5\n";

    const int port = kx::platform::testing::FreeLoopbackPort();
    const passwd* pw = ::getpwuid(::geteuid());
    std::ofstream(root + "/mosquitto.conf")
        << "per_listener_settings false\npersistence false\nallow_anonymous true\n"
        << "user " << (pw ? pw->pw_name : "root") << "\nlistener " << port << " 127.0.0.1\n";
    box.Spawn({KX_MOSQUITTO, "-c", root + "/mosquitto.conf"}, "broker.out");
    box.Spawn({"lasersim", "--port", "5", "--baud", "0", "--warmup", "1", "--log",
               root + "/sim.log", "--no-stdin"},
              "sim.out");
    TLogClock clock(root + "/sim.log");
    // The broker takes connections.
    WaitFor(
        [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            return ok;
        },
        30000);
    WaitFor([&] { return !Slurp(root + "/sim.out").empty(); }, 30000);
    const pid_t bridge = box.Spawn({"kestran-mqtt", "-h", "127.0.0.1", "-p", std::to_string(port),
                                    "--prefix", kPrefix, "--rate", "20", "--allow", "SET_HV",
                                    // Latency, not the command limit, is measured here.
                                    "--max-command-rate", "50"},
                                   "bridge.out");

    mosquitto_lib_init();
    int rc = 0;
    {
        TProbe sub(port, {kPrefix + "#"}, {.qos = 0});
        auto has = [&](const std::string& topic, const std::string& text, std::size_t from) {
            for (const auto& m : sub.messages(from))
                if (m.topic == topic && m.payload.find(text) != std::string::npos) return true;
            return false;
        };
        if (!WaitFor([&] { return has(kPrefix + "status", "\"online\":true", 0); }, 60000)) {
            std::fprintf(stderr, "the laser did not come online (%zu messages):\n%s\n%s\n%s\n",
                         sub.count(), Slurp(root + "/bridge.out.err").c_str(),
                         Slurp(root + "/sim.out").c_str(), Slurp(root + "/sim.out.err").c_str());
            rc = 1;
        }
        // Admitted once (warm-up) before measuring.
        for (int i = 0; rc == 0 && i < 60; ++i) {
            const std::size_t from = sub.count();
            sub.publish(kPrefix + "command",
                        R"({"command":"SET_HV","value":50,"id":"w)" + std::to_string(i) + "\"}");
            WaitFor([&] { return has(kPrefix + "reply/w" + std::to_string(i), "result", from); },
                    10000);
            if (has(kPrefix + "reply/w" + std::to_string(i), "\"ok\"", from)) break;
            usleep(500000);
        }

        // Firing at 50 Hz, so that the status changes all the time (energy, counter).
        if (rc == 0) {
            for (const std::vector<std::string>& c :
                 {std::vector<std::string>{"SEND_FREQUENCY", "50"}, {"LASER_ON"}, {"REPETITION"}}) {
                std::vector<std::string> a = {"kestranctl", "--timeout", "30", "send"};
                a.insert(a.end(), c.begin(), c.end());
                bool ok = false;
                for (int i = 0; i < 60 && !ok; ++i) {
                    ok = box.Wait(box.Spawn(a, "ctl.out")) == 0;
                    if (!ok) usleep(500000);
                }
                if (!ok) std::fprintf(stderr, "%s was not admitted\n", c[0].c_str());
            }
        }

        // Steady state: the bridge follows the firing laser.
        const std::size_t from = sub.count();
        const auto cpu0 = Sample(bridge);
        const int64_t t0 = NowUs();
        sleep(static_cast<unsigned>(seconds));
        const auto cpu1 = Sample(bridge);
        const int64_t t1 = NowUs();
        std::size_t status = 0, events = 0;
        for (const auto& m : sub.messages(from)) {
            status += m.topic == kPrefix + "status";
            events += m.topic == kPrefix + "event";
        }
        const double span = static_cast<double>(t1 - t0) / 1e6;
        const double cpu = Rates(cpu0, cpu1).cpu_percent;

        // Commands: laser reply on the wire -> reply message; -> status with the new HV.
        std::vector<double> replyMs, statusMs;
        std::size_t scanned = ParseLog(Slurp(root + "/sim.log")).size();
        for (int i = 0; rc == 0 && i < commands; ++i) {
            usleep(static_cast<useconds_t>(20000 + (i * 7919 % 50) * 1000));
            const int hv = 51 + i % 2;
            const std::string id = "b" + std::to_string(i);
            const std::size_t mark = sub.count();
            sub.publish(kPrefix + "command", R"({"command":"SET_HV","value":)" +
                                                 std::to_string(hv) + R"(,"id":")" + id + "\"}");
            const std::string hvText = "\"hv_percent\":" + std::to_string(hv) + ",";
            WaitFor([&] { return has(kPrefix + "reply/" + id, "result", mark); }, 10000);
            WaitFor([&] { return has(kPrefix + "status", hvText, mark); }, 10000);
            int64_t replyAt = 0, statusAt = 0;
            for (const auto& m : sub.messages(mark)) {
                if (!replyAt && m.topic == kPrefix + "reply/" + id &&
                    m.payload.find("\"ok\"") != std::string::npos)
                    replyAt = m.us;
                if (!statusAt && m.topic == kPrefix + "status" &&
                    m.payload.find(hvText) != std::string::npos)
                    statusAt = m.us;
            }
            const auto log = ParseLog(Slurp(root + "/sim.log"));
            double wire = -1;
            for (std::size_t k = scanned; k < log.size(); ++k) {
                if (log[k].kind != "REQ" || log[k].bytes.rfind("#!@n", 0) != 0) continue;
                for (std::size_t j = k + 1; j < log.size(); ++j)
                    if (log[j].kind == "REP" && log[j].device == "LAS") {
                        wire = static_cast<double>(clock.StartUs()) + log[j].t * 1e6;
                        break;
                    }
                break;
            }
            scanned = log.size();
            if (wire < 0 || !replyAt) continue;
            replyMs.push_back((static_cast<double>(replyAt) - wire) / 1000.0);
            if (statusAt) statusMs.push_back((static_cast<double>(statusAt) - wire) / 1000.0);
        }
        if (rc == 0) {
            std::printf("| figure | value |\n|---|---|\n");
            std::printf("| laser reply -> MQTT reply message, p50 / p99 ms | %.2f / %.2f |\n",
                        Percentile(replyMs, 50), Percentile(replyMs, 99));
            std::printf("| laser reply -> status with the new HV, p50 / p99 ms | %.1f / %.1f |\n",
                        Percentile(statusMs, 50), Percentile(statusMs, 99));
            std::printf("| commands measured | %zu of %d |\n", replyMs.size(), commands);
            std::printf("| status messages/s (rate 20) | %.1f |\n",
                        static_cast<double>(status) / span);
            std::printf("| event messages/s (default filter) | %.1f |\n",
                        static_cast<double>(events) / span);
            std::printf("| bridge CPU, %% of one core | %.2f |\n", cpu);
        }
    }
    mosquitto_lib_cleanup();

    box.Stop(bridge, SIGINT, 10000);
    return rc;
}
