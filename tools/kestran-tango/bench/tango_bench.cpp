// Benchmark of kestran-tango (a program, not a test): lasersim without byte pacing (the server
// polls the laser as fast as it answers), kestran32, kestran-tango without a TANGO database on
// 127.0.0.1, and a TANGO client in this process.
//   - laser reply -> TANGO change event at the client: while the laser fires at 100 Hz, each
//     PulseCounter change event is timed from the status reply on the wire that carried that
//     counter (lasersim's frame log), p50 and p99; split at the server's publication as a plain
//     library client sees it (event 53 at `kestranctl watch`, read through a FIFO): the server's
//     share before it, the device server's (and TANGO's) after it;
//   - attribute read latency (read_attribute of one attribute), laser idle and firing;
//   - the device server's CPU and the change events per second while the laser fires.
// The log's times count from lasersim's start; that start is found on this process's clock by
// watching the log with inotify (the earliest sighting of each line bounds it).
//   tango_bench [--seconds N] [--reads N]
#include <tango.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

#include "platform/testing/processsandbox.h"
#include "platform/testing/procsample.h"
#include "platform/testing/simlog.h"

namespace {

using kx::platform::testing::NowUs;
using kx::platform::testing::ParseLog;
using kx::platform::testing::Percentile;
using kx::platform::testing::Rates;
using kx::platform::testing::Sample;
using kx::platform::testing::Slurp;
using kx::platform::testing::TLogClock;
using kx::platform::testing::TProcessSandbox;
using kx::platform::testing::TSandboxOptions;
using kx::platform::testing::WaitFor;

// The pulse counter of a UU status reply as lasersim logs it ("<@!UU" + status word, voltage,
// two temperatures, energy word, burst word, then the counter as 8 hex digits); -1 for others.
long long counterOf(const std::string& bytes) {
    const std::string head = "<@!UU";
    if (bytes.rfind(head, 0) != 0 || bytes.size() < head.size() + 26) return -1;
    return std::strtoll(bytes.substr(head.size() + 18, 8).c_str(), nullptr, 16);
}

// Change events of one attribute with their arrival times.
class TEvents : public Tango::CallBack {
public:
    void push_event(Tango::EventData* e) override {
        const int64_t now = NowUs();
        if (e->err || e->attr_value == nullptr) return;
        Tango::DevLong v = 0;
        *e->attr_value >> v;
        std::lock_guard lock(fm);
        fitems.emplace_back(now, v);
    }
    std::vector<std::pair<int64_t, long>> Items() {
        std::lock_guard lock(fm);
        return fitems;
    }

private:
    std::mutex fm;
    std::vector<std::pair<int64_t, long>> fitems;
};

// The arrival times of event 53 (the server published its status) at a plain library client:
// `kestranctl watch` writing into a FIFO that this thread reads.
class TStatusWatch {
public:
    explicit TStatusWatch(std::string fifo) : fpath(std::move(fifo)) {
        ::mkfifo(fpath.c_str(), 0600);
        fthread = std::thread([this] { run(); });
    }
    ~TStatusWatch() { fthread.join(); }  // after the writer has ended
    std::vector<int64_t> Times() {
        std::lock_guard lock(fm);
        return ftimes;
    }

private:
    void run() {
        kx::platform::UniqueFd fd(::open(fpath.c_str(), O_RDONLY | O_CLOEXEC));
        std::string line;
        char b[4096];
        for (;;) {
            const ssize_t n = ::read(fd.get(), b, sizeof b);
            if (n <= 0) return;
            const int64_t now = NowUs();
            for (ssize_t i = 0; i < n; ++i) {
                if (b[i] != '\n') {
                    line += b[i];
                    continue;
                }
                // "<time> <code> <name> ...": the code is the second field.
                std::istringstream in(line);
                double t = 0;
                int code = 0;
                if (in >> t >> code && code == 53) {
                    std::lock_guard lock(fm);
                    ftimes.push_back(now);
                }
                line.clear();
            }
        }
    }
    std::string fpath;
    std::mutex fm;
    std::vector<int64_t> ftimes;
    std::thread fthread;
};

std::vector<double> readLatencies(Tango::DeviceProxy& d, int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        const int64_t t0 = NowUs();
        Tango::DeviceAttribute a = d.read_attribute("HighVoltage");
        Tango::DevShort v = 0;
        a >> v;
        ms.push_back(static_cast<double>(NowUs() - t0) / 1000.0);
        usleep(2000);
    }
    return ms;
}

int freePort() {
    return kx::platform::testing::FreeLoopbackPort();
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20, reads = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--reads") == 0) reads = std::max(1, std::atoi(argv[i + 1]));
    }
    TSandboxOptions options("tango-bench", KESTRAN_BIN_DIR);
    options.prefixTag = "tgb";
    options.numbered = false;
    options.sanitizerOptions = false;
    TProcessSandbox box(options);
    if (!box.Valid()) return 1;
    const std::string& root = box.Root();
    std::ofstream(box.DataDir() + "kestran32.INI") << "[Main]\nAutoSave=1\nCom=5\n";
    box.Spawn({"lasersim", "--port", "5", "--baud", "0", "--warmup", "1", "--log",
               root + "/sim.log", "--no-stdin"},
              "sim.out");
    TLogClock clock(root + "/sim.log");
    WaitFor([&] { return !Slurp(root + "/sim.out").empty(); }, 30000);
    const int port = freePort();
    const pid_t server = box.Spawn({"kestran-tango", "bench", "-nodb", "-dlist", "bench/laser/1",
                                    "-ORBendPoint", "giop:tcp:127.0.0.1:" + std::to_string(port)},
                                   "device.out");

    TStatusWatch watch(root + "/watch.fifo");
    const pid_t watcher = box.Spawn({"kestranctl", "watch"}, "watch.fifo");
    int rc = 0;
    try {
        std::string name = "tango://127.0.0.1:" + std::to_string(port) + "/bench/laser/1#dbase=no";
        Tango::DeviceProxy d(name);
        d.set_timeout_millis(10000);
        const bool up = WaitFor(
            [&] {
                try {
                    return d.state() == Tango::ON;
                } catch (const Tango::DevFailed&) {
                    return false;
                }
            },
            60000);
        if (!up) {
            std::fprintf(stderr, "the device did not show ON:\n%s\n",
                         Slurp(root + "/device.out.err").c_str());
            return 1;
        }
        const std::vector<double> idleReads = readLatencies(d, reads);

        // Firing at 100 Hz, started by another client.
        for (const std::vector<std::string>& c :
             {std::vector<std::string>{"SEND_FREQUENCY", "100"}, {"LASER_ON"}, {"REPETITION"}})
            if (box.SendAdmitted(c, "ctl.out", 60000) != 0)
                std::fprintf(stderr, "%s was not admitted\n", c[0].c_str());
        WaitFor([&] { return d.state() == Tango::RUNNING; }, 30000);

        TEvents events;
        const int id = d.subscribe_event("PulseCounter", Tango::CHANGE_EVENT, &events);
        sleep(1);
        const std::size_t from = events.Items().size();
        const auto cpu0 = Sample(server);
        const int64_t t0 = NowUs();
        sleep(static_cast<unsigned>(seconds));
        const auto cpu1 = Sample(server);
        const int64_t t1 = NowUs();
        const std::vector<double> firingReads = readLatencies(d, reads);
        d.unsubscribe_event(id);

        const double span = static_cast<double>(t1 - t0) / 1e6;
        const double cpu = Rates(cpu0, cpu1).cpu_percent;
        // Each counter on the wire, first seen: its reply's time on this process's clock; and
        // the times of all the laser's replies.
        std::map<long long, double> wire;
        for (const auto& l : ParseLog(Slurp(root + "/sim.log"))) {
            if (l.kind != "REP" || l.device != "LAS") continue;
            const double at = static_cast<double>(clock.StartUs()) + l.t * 1e6;
            const long long c = counterOf(l.bytes);
            if (c >= 0 && !wire.count(c)) wire[c] = at;
        }
        std::vector<double> eventMs, serverMs, deviceMs;
        const std::vector<int64_t> published = watch.Times();
        const auto items = events.Items();
        std::size_t inWindow = 0;
        for (std::size_t i = from; i < items.size(); ++i) {
            const auto& [at, value] = items[i];
            inWindow += at >= t0 && at < t1;
            const auto w = wire.find(value);
            if (w == wire.end()) continue;
            eventMs.push_back((static_cast<double>(at) - w->second) / 1000.0);
            // The server's publication: the last event 53 before the TANGO event.
            const auto p = std::upper_bound(published.begin(), published.end(), at);
            if (p == published.begin() || static_cast<double>(*(p - 1)) < w->second) continue;
            serverMs.push_back((static_cast<double>(*(p - 1)) - w->second) / 1000.0);
            deviceMs.push_back(static_cast<double>(at - *(p - 1)) / 1000.0);
        }
        std::printf("| figure | value |\n|---|---|\n");
        std::printf(
            "| laser reply with the counter -> TANGO change event at the client, p50 / "
            "p99 ms | %.2f / %.2f |\n",
            Percentile(eventMs, 50), Percentile(eventMs, 99));
        std::printf(
            "| - of it: laser reply -> event 53 at a library client (the server), p50 / "
            "p99 ms | %.2f / %.2f |\n",
            Percentile(serverMs, 50), Percentile(serverMs, 99));
        std::printf(
            "| - of it: event 53 -> TANGO change event at the client (kestran-tango, "
            "TANGO), p50 / p99 ms | %.2f / %.2f |\n",
            Percentile(deviceMs, 50), Percentile(deviceMs, 99));
        std::printf("| change events timed | %zu of %zu |\n", eventMs.size(), items.size() - from);
        std::printf("| attribute read, laser idle, p50 / p99 ms | %.3f / %.3f |\n",
                    Percentile(idleReads, 50), Percentile(idleReads, 99));
        std::printf("| attribute read, laser firing at 100 Hz, p50 / p99 ms | %.3f / %.3f |\n",
                    Percentile(firingReads, 50), Percentile(firingReads, 99));
        std::printf("| PulseCounter change events/s while firing | %.1f |\n",
                    static_cast<double>(inWindow) / span);
        std::printf("| device server CPU while firing at 100 Hz, %% of one core | %.2f |\n", cpu);
        std::fflush(stdout);
    } catch (const Tango::DevFailed& e) {
        Tango::Except::print_exception(e);
        rc = 1;
    }
    box.Stop(server, SIGTERM, 10000);
    box.Stop(watcher, SIGINT, 10000);
    // TANGO's client threads end before the process does.
    Tango::ApiUtil::cleanup();
    return rc;
}
