// The operator panel's own cost on a real X server: Xvfb, lasersim (9600 baud, paced),
// kestran32 held by a watching client, and the real VelmoraCtrl64 as one more client. Samples
// the panel process (every thread) over a window: wake-ups (context switches) and CPU, with
// the laser online and idle, and firing at 100 Hz with the pulse-energy window open (once with
// the energy monitor's data mode off, once on). Prints one "key value" line per figure;
// scripts/bench turns them into its table.
//
//   kx_panel_bench [--seconds N] [--bin DIR]
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/processsandbox.h"
#include "platform/testing/procsample.h"

namespace fs = std::filesystem;

namespace {

using kx::platform::testing::Rates;
using kx::platform::testing::Sample;
using kx::platform::testing::StatusKb;
using kx::platform::testing::TProcessSandbox;
using kx::platform::testing::TSandboxOptions;
using kx::platform::testing::WaitFor;

constexpr int kPort = 5;
constexpr int kWaitMs = 60000;
constexpr int kSettleSeconds = 5;

std::string gBinDir;

std::string BinDir() {
    return gBinDir.empty() ? kx::platform::testing::OwnProgramDir() : gBinDir;
}

std::string Which(const char* program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= p.size()) {
        const std::size_t end = p.find(':', at);
        const std::string dir =
            p.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty() && dir[0] == '/' && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

// Samples `pid` over `seconds` and prints the figures under `name`.
void Measure(pid_t pid, const char* name, int seconds) {
    const auto a = Sample(pid);
    sleep(static_cast<unsigned>(seconds));
    const auto b = Sample(pid);
    const auto r = Rates(a, b);
    std::printf("%s_wakeups_per_s %.1f\n", name, r.wakeups_per_s);
    std::printf("%s_voluntary_per_s %.1f\n", name, r.voluntary_per_s);
    std::printf("%s_cpu_percent %.2f\n", name, r.run_percent);
    std::printf("%s_tick_cpu_percent %.2f\n", name, r.cpu_percent);
    std::printf("%s_sys_percent %.2f\n", name, r.sys_percent);
    for (const auto& [thread, n] : b.perthread) {
        const auto it = a.perthread.find(thread);
        const long long before = it == a.perthread.end() ? 0 : it->second;
        if (n - before > 0)
            std::printf("%s_thread %s %.1f\n", name, thread.c_str(),
                        static_cast<double>(n - before) / (static_cast<double>(b.t - a.t) / 1e6));
    }
    std::fflush(stdout);
}

int Run(int seconds) {
    TSandboxOptions o("panelbench", BinDir());
    o.numbered = false;
    o.sanitizerOptions = false;
    TProcessSandbox box(o);
    if (!box.Valid()) return 1;
    box.ExportToThisProcess();
    std::ofstream(box.DataDir() + "kestran32.INI") << "[Main]\nAutoSave=0\nCom=" << kPort << "\n";

    // A private X server on a display number nobody uses.
    const std::string xvfb = Which("Xvfb");
    if (xvfb.empty()) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 1;
    }
    int display = 100 + static_cast<int>(getpid() % 800);
    while (::access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) == 0 ||
           ::access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0)
        ++display;
    const std::string dpy = ":" + std::to_string(display);
    if (box.Spawn({xvfb, dpy, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, "xvfb.out") <
            0 ||
        !WaitFor(
            [&] {
                return ::access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) == 0;
            },
            kWaitMs)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    box.SetEnv("DISPLAY", dpy);
    box.SetEnv("QT_QPA_PLATFORM", "xcb");

    if (box.Spawn({"lasersim", "--port", std::to_string(kPort), "--warmup", "1", "--no-stdin",
                   "--log", box.Root() + "/sim.log"},
                  "sim.out") < 0 ||
        !WaitFor([&] { return box.File("sim.out").find('\n') != std::string::npos; }, kWaitMs)) {
        std::fprintf(stderr, "lasersim did not start\n");
        return 1;
    }
    // A watching client holds the server, so that it stays while the panel is changed.
    box.Spawn({"kestranctl", "watch"}, "watch.out");
    if (box.RunToEnd({"kestranctl", "status", "--wait-online", "--timeout", "60"}, "online.out",
                     kWaitMs + 5000) != 0) {
        std::fprintf(stderr, "the laser did not come online: %s\n",
                     box.File("online.out.err").c_str());
        return 1;
    }

    // Idle: the laser online, nothing sent.
    pid_t panel = box.Spawn({"VelmoraCtrl64"}, "panel-idle.out");
    sleep(kSettleSeconds);
    if (!box.Running(panel)) {
        std::fprintf(stderr, "the panel ended: %s\n", box.File("panel-idle.out.err").c_str());
        return 1;
    }
    Measure(panel, "idle", seconds);
    std::printf("idle_rss_mb %.1f\n", static_cast<double>(StatusKb(panel, "VmRSS:")) / 1024.0);
    box.Stop(panel, SIGKILL, 5000);

    // Firing at 100 Hz with the energy window open.
    const int ms = kWaitMs;
    if (box.SendAdmitted({"LASER_ON"}, "cmd.out", ms) != 0 ||
        box.SendAdmitted({"SEND_FREQUENCY", "100"}, "cmd.out", ms) != 0 ||
        box.SendAdmitted({"REPETITION"}, "cmd.out", ms) != 0) {
        std::fprintf(stderr, "the laser does not fire: %s\n", box.File("cmd.out").c_str());
        return 1;
    }
    panel = box.Spawn({"VelmoraCtrl64", "--energy"}, "panel-firing.out");
    sleep(kSettleSeconds);
    Measure(panel, "firing", seconds);
    // The same with the energy monitor's data mode: every pulse reaches the series.
    if (box.SendAdmitted({"set_GetPemDataMode", "1"}, "cmd.out", ms) == 0) {
        sleep(2);
        Measure(panel, "datamode", seconds);
        box.SendAdmitted({"set_GetPemDataMode", "0"}, "cmd.out", ms);
    }
    std::printf("firing_rss_mb %.1f\n", static_cast<double>(StatusKb(panel, "VmRSS:")) / 1024.0);
    box.SendAdmitted({"LASER_OFF"}, "cmd.out", ms);
    box.Stop(panel, SIGKILL, 5000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int seconds = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (a == "--bin" && i + 1 < argc) {
            gBinDir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--bin DIR]\n", argv[0]);
            return 2;
        }
    }
    return Run(seconds);
}
