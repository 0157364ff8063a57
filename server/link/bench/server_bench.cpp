// The whole server against the emulator, with the real programs of the build side by side:
// lasersim (9600 baud with per-byte pacing unless told otherwise), kestran32 started by the
// registration of a watching client (kestranctl watch), status polling at the full rate. Also
// one status publication fanned out to 10 client ports, each waited on by its own thread.
// The sandbox lies on a memory file system where there is one, as a runtime folder does in
// service. Prints one "key value" line per figure; scripts/bench turns them into the table.
//
//   kx_server_bench [--seconds N] [--baud B] [--headless]
//                                              the server figures (default 20 s, 9600 baud,
//                                              the server with its window on Qt's offscreen
//                                              platform; --headless: without a display)
//   kx_server_bench fanout [--count N]         publication -> 10 clients woken (default 2000)
//   --bin DIR                                  the programs of another build
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/lasdef/lasdef.h"
#include "platform/testing/processsandbox.h"
#include "platform/testing/procsample.h"
#include "platform/testing/simlog.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPort = 5;
constexpr int kWaitMs = 60000;

using kx::platform::testing::FrameBytes;
using kx::platform::testing::NowUs;
using kx::platform::testing::ParseLog;
using kx::platform::testing::Percentile;
using kx::platform::testing::Sample;
using kx::platform::testing::StatusKb;
using kx::platform::testing::TLogClock;
using kx::platform::testing::TProcSample;
using kx::platform::testing::WaitFor;

std::string gBinDir;
bool gHeadless = false;  // the server without a display (no Qt loop)

std::string BinDir() {
    return gBinDir.empty() ? kx::platform::testing::OwnProgramDir() : gBinDir;
}

// The client library, loaded at run time after the environment has been set.
struct TApi {
    uint16_t (*registerapplication)(uintptr_t) = nullptr;
    uint16_t (*releasedll)(uintptr_t) = nullptr;
    int32_t (*kxcommand)(const Tkxmsg*, void*) = nullptr;
    int32_t (*registerkestran)(int32_t, uintptr_t) = nullptr;
    uint16_t (*putcommand)(const TCommandMsg*) = nullptr;
    uint32_t (*getmessagenumber)() = nullptr;
    int (*openmessageport)(uint32_t*) = nullptr;
    int (*readmessage)(int, uint32_t*, uint32_t*, uint32_t*) = nullptr;

    bool Load(const std::string& path) {
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "%s\n", dlerror());
            return false;
        }
        auto bind = [&](const char* name, auto& f) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            if (!f) std::fprintf(stderr, "missing export %s\n", name);
            return f != nullptr;
        };
        return bind("registerapplication", registerapplication) && bind("releasedll", releasedll) &&
               bind("kxcommand", kxcommand) && bind("registerkestran", registerkestran) &&
               bind("putcommand", putcommand) && bind("getmessagenumber", getmessagenumber) &&
               bind("openmessageport", openmessageport) && bind("readmessage", readmessage);
    }
};

// A private world: configuration, runtime folder and shared-memory names of this run only, set
// in this process too for the client library it loads. Its programs are asked to end with
// SIGINT first (a watching client releases the server).
struct TWorld {
    kx::platform::testing::TProcessSandbox box;
    const std::string& root;
    const std::string& bin;

    TWorld() : box(Options()), root(box.Root()), bin(box.Bin()) { box.ExportToThisProcess(); }
    ~TWorld() { box.StopAll(SIGINT); }
    static kx::platform::testing::TSandboxOptions Options() {
        kx::platform::testing::TSandboxOptions o("bench", BinDir());
        o.numbered = false;
        o.sanitizerOptions = false;
        if (!gHeadless) o.extraEnv.push_back("QT_QPA_PLATFORM=offscreen");
        struct statfs fs {};
        if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC) o.parent = "/dev/shm";
        return o;
    }
    pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
        return box.Spawn(args, out);
    }
    std::string File(const std::string& name) const { return box.File(name); }
};

bool IsStatusRequest(const std::string& frame) {
    return frame.rfind("#!@U", 0) == 0;
}

int RunServer(int seconds, int baud) {
    TWorld w;
    std::ofstream(w.root + "/cfg/KORAMI-LASER/kestran32.INI") << "[Main]\nAutoSave=1\nCom=5\n";
    const std::string log = w.root + "/sim.log";
    std::ofstream(log).close();
    TLogClock clock(log);
    if (w.Spawn({"lasersim", "--port", std::to_string(kPort), "--baud", std::to_string(baud),
                 "--warmup", "1", "--log", log, "--no-stdin"},
                "sim.out") < 0 ||
        !WaitFor([&] { return w.File("sim.out").find('\n') != std::string::npos; }, kWaitMs)) {
        std::fprintf(stderr, "lasersim did not start\n");
        return 1;
    }
    // The watching client registers first and so starts the server.
    w.Spawn({"kestranctl", "watch", "--json"}, "watch.out");
    if (!WaitFor([&] { return w.File("watch.out").find("\"event\"") != std::string::npos; },
                 kWaitMs)) {
        std::fprintf(stderr, "no server: %s%s\n", w.File("watch.out.err").c_str(),
                     w.File("cfg/KORAMI-LASER/kestran32.log").c_str());
        return 1;
    }
    const pid_t server =
        static_cast<pid_t>(std::atoi(w.File("run/KestranWinInstance.lock").c_str()));
    if (server <= 0) return 1;
    // Online and polling at the full rate before anything is measured.
    if (!WaitFor([&] { return w.File("sim.log").find("REQ LAS #!@UT") != std::string::npos; },
                 kWaitMs)) {
        std::fprintf(stderr, "no status polling\n");
        return 1;
    }
    sleep(3);

    const TProcSample a = Sample(server);
    const double t0 = static_cast<double>(a.t - clock.StartUs()) / 1e6;
    sleep(static_cast<unsigned>(seconds));
    const TProcSample b = Sample(server);
    const double t1 = static_cast<double>(b.t - clock.StartUs()) / 1e6;
    const double span = static_cast<double>(b.t - a.t) / 1e6;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("wakeups_per_s %.1f\n", static_cast<double>(b.switches - a.switches) / span);
    // The waits alone (voluntary switches): what the server's own scheduling costs, without
    // the preemptions that other load on the machine adds.
    std::printf("voluntary_wakeups_per_s %.1f\n",
                static_cast<double>(b.voluntary - a.voluntary) / span);
    for (const auto& [thread, n] : b.pervoluntary) {
        const auto it = a.pervoluntary.find(thread);
        const long long before = it == a.pervoluntary.end() ? 0 : it->second;
        const bool main = std::atoi(thread.c_str()) == server;
        if (n - before > 0)
            std::printf("%s %.1f\n", main ? "main_voluntary_per_s" : "other_voluntary_per_s",
                        static_cast<double>(n - before) / span);
    }
    for (const auto& [thread, n] : b.perthread) {
        const auto it = a.perthread.find(thread);
        const long long before = it == a.perthread.end() ? 0 : it->second;
        // The main thread's id is the process id.
        const bool main = std::atoi(thread.c_str()) == server;
        if (n - before > 0)
            std::printf("%s %.1f\n", main ? "main_wakeups_per_s" : "other_wakeups_per_s",
                        static_cast<double>(n - before) / span);
    }
    std::printf("cpu_percent %.2f\n",
                100.0 * static_cast<double>(b.cputicks - a.cputicks) / tick / span);
    // The scheduler's exact run time beside the tick-based figure, which charges a whole tick
    // to a process that happens to run when the tick comes.
    std::printf("run_cpu_percent %.2f\n", kx::platform::testing::Rates(a, b).run_percent);

    // Replies in the window, and the rate the line allows for exactly these exchanges: each
    // request waits for the tick after the larger of the request spacing (40 ms) and the end
    // of its reply (request bytes, turnaround, reply bytes at the line's byte time).
    const auto lines = ParseLog(w.File("sim.log"));
    const double byte = baud > 0 ? 10.0 / baud : 0;
    const double turnaround = baud > 0 ? 0.002 : 0;
    int replies = 0;
    double ideal = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto& q = lines[i];
        if (q.kind != "REQ" || q.device != "LAS" || q.t < t0 || q.t > t1) continue;
        const auto& r = lines[i + 1];
        if (r.kind != "REP") continue;
        if (IsStatusRequest(q.bytes)) ++replies;
        const double busy = static_cast<double>(FrameBytes(q.bytes)) * byte + turnaround +
                            static_cast<double>(FrameBytes(r.bytes)) * byte;
        ideal += std::max(0.025 * std::ceil(std::max(0.040, busy) / 0.025 - 1e-9), 0.050);
    }
    int exchanges = 0;
    for (const auto& l : lines)
        if (l.kind == "REQ" && l.device == "LAS" && l.t >= t0 && l.t <= t1) ++exchanges;
    std::printf("status_replies_per_s %.2f\n", replies / span);
    std::printf("exchanges_per_s %.2f\n", exchanges / span);
    if (ideal > 0) std::printf("pacing_limit_per_s %.2f\n", exchanges / ideal);

    // Command to frame on the wire, laser idle: SET_HV alternating between two values.
    TApi api;
    if (!api.Load(w.bin + "/libKestlib64.so")) return 1;
    uint32_t handle = 0;
    const int fd = api.openmessageport(&handle);
    if (fd < 0 || api.registerapplication(handle) != 0) {
        std::fprintf(stderr, "could not register\n");
        return 1;
    }
    const uint32_t msgnr = api.getmessagenumber();
    std::vector<double> lat;
    std::size_t scanned = ParseLog(w.File("sim.log")).size();
    for (int i = 0; i < 60; ++i) {
        usleep(100000 + (i * 7919 % 50) * 1000);  // spread over the polling phase
        TCommandMsg c{};
        c.ApId = static_cast<int32_t>(handle);
        c.commandnr = static_cast<uint16_t>(i + 1);
        c.command.commandID = kxcom_SET_HV;
        c.command.param.B1 = static_cast<uint8_t>(50 + i % 2);
        const int64_t put = NowUs();
        if (api.putcommand(&c) != 0) continue;
        // Its answer (RX_OK or a refusal) ends the wait.
        bool answered = false;
        const int64_t end = NowUs() + 5'000'000;
        while (!answered && NowUs() < end) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            uint32_t m, wp, lp;
            while (api.readmessage(fd, &m, &wp, &lp) == 1)
                if (m == msgnr && (wp & 0xFFFF) == c.commandnr &&
                    ((lp & 0xFF) == event_RX_OK || (lp & 0xFF) >= 128))
                    answered = true;
        }
        const auto now = ParseLog(w.File("sim.log"));
        for (std::size_t k = scanned; k < now.size(); ++k) {
            if (now[k].kind != "REQ" || now[k].bytes.rfind("#!@n", 0) != 0) continue;
            const double wire = static_cast<double>(clock.StartUs()) + now[k].t * 1e6;
            lat.push_back((wire - static_cast<double>(put)) / 1000.0);
            break;
        }
        scanned = now.size();
    }
    api.releasedll(handle);
    std::printf("command_to_wire_ms_p50 %.1f\n", Percentile(lat, 50));
    std::printf("command_to_wire_ms_p99 %.1f\n", Percentile(lat, 99));
    std::printf("command_samples %zu\n", lat.size());
    std::printf("rss_mb %.1f\n", static_cast<double>(StatusKb(server, "VmRSS:")) / 1024.0);
    std::printf("rss_peak_mb %.1f\n", static_cast<double>(StatusKb(server, "VmHWM:")) / 1024.0);
    return 0;
}

// One publication (the server's kxcommand operation) and the moment the last of 10 client
// threads, each blocked in poll() on its own port, is awake.
int RunFanout(int count) {
    TWorld w;
    // No server is started on this private block: a stub stands in for it.
    const std::string stub = w.root + "/server/kestran32";
    fs::create_directories(w.root + "/server");
    std::ofstream(stub) << "#!/bin/sh\nexit 0\n";
    chmod(stub.c_str(), 0700);
    setenv("KESTRAN_SERVER_DIR", (w.root + "/server").c_str(), 1);
    TApi api;
    if (!api.Load(w.bin + "/libKestlib64.so")) return 1;
    uint32_t serverport = 0;
    api.openmessageport(&serverport);
    api.registerkestran(0, serverport);
    constexpr int kClients = 10;
    int fds[kClients];
    for (int& fd : fds) {
        uint32_t h = 0;
        fd = api.openmessageport(&h);
        api.registerapplication(h);
    }
    alignas(8) static tstatusrec published{};
    published.size = sizeof(tstatusrec);
    published.initstat = 1;
    Tkxmsg m{};
    m.com = dllcom_setstat;
    m.msg = event_Get_Kestran_status;
    api.kxcommand(&m, &published);
    auto drain = [&](int fd) {
        uint32_t a, b, c;
        while (api.readmessage(fd, &a, &b, &c) == 1) {
        }
    };
    for (int fd : fds) drain(fd);

    std::atomic<int> round{0};
    std::atomic<int> awake{0};
    std::atomic<int64_t> last{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, fd = fds[i]] {
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 200) <= 0) continue;
                const int64_t t = NowUs();
                drain(fd);
                int64_t prev = last.load();
                while (t > prev && !last.compare_exchange_weak(prev, t)) {
                }
                awake.fetch_add(1);
                awake.notify_one();
            }
        });
    }
    std::vector<double> lat;
    for (int i = 0; i < count; ++i) {
        usleep(2000);
        awake.store(0);
        last.store(0);
        const int64_t t0 = NowUs();
        api.kxcommand(&m, &published);
        for (int got = awake.load(); got < kClients; got = awake.load()) awake.wait(got);
        lat.push_back(static_cast<double>(last.load() - t0) / 1000.0);
        round.fetch_add(1);
    }
    stop = true;
    for (auto& t : threads) t.join();
    std::printf("fanout_ms_p50 %.3f\n", Percentile(lat, 50));
    std::printf("fanout_ms_p99 %.3f\n", Percentile(lat, 99));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int seconds = 20, baud = 9600, count = 2000;
    bool fanout = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "fanout") {
            fanout = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (a == "--baud" && i + 1 < argc) {
            baud = std::atoi(argv[++i]);
        } else if (a == "--headless") {
            gHeadless = true;
        } else if (a == "--bin" && i + 1 < argc) {
            gBinDir = argv[++i];
        } else if (a == "--count" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds N] [--baud B] [--headless] | fanout [--count N]\n",
                         argv[0]);
            return 2;
        }
    }
    return fanout ? RunFanout(count) : RunServer(seconds, baud);
}
