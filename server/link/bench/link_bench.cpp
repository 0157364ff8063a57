// Status polling over a pseudo-terminal against a device that answers every request as fast
// as a 9600-baud line allows (the byte time of request and reply is waited out before the
// reply is written). Reports replies per second against the ideal rate that the byte time,
// the request spacing and the 25 ms tick allow, and the CPU time of the server side (its one
// thread; the device runs in a child process).
//
// The device answers with the short acknowledgement, but waits the byte time of a full
// 56-character status reply. KX_BENCH_SECONDS sets the run length (default 10 s).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "server/link/lascontrol.h"
#include "server/link/devicewiring.h"
#include "server/transport/polleventloop.h"
#include "server/transport/tests/ptypeer.h"

namespace {

constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;  // start, 8 data, stop bit
constexpr int kReplyBytes = 56;
constexpr int kRequestBytes = 7;  // "#!@U", two checksum digits, CR

// The device: answers each frame once its bytes and the reply's bytes have gone over the line.
[[noreturn]] void RunDevice(TPtyPeer& pty) {
    for (;;) {
        const std::string f = pty.ReadFrame(1000);
        if (f.empty()) continue;
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::microseconds(static_cast<long>(
                             (static_cast<double>(f.size()) + kReplyBytes) * kByteMs * 1000.0));
        std::this_thread::sleep_until(due);
        pty.Write(
            "\x06"
            "0D0013\r");
    }
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_StatusPolling(benchmark::State& state) {
    const char* env = std::getenv("KX_BENCH_SECONDS");
    const uint32_t seconds = env ? static_cast<uint32_t>(std::atoi(env)) : 10;
    TPortFolder folder;
    TPtyPeer pty;
    if (!pty.Ok()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    folder.Link(12, pty.SlaveName());
    const pid_t child = fork();
    if (child == 0) RunDevice(pty);
    pty.CloseMaster();  // the child holds the device side

    TPollEventLoop loop;
    Laser::TLas las;
    Dyx::TDyx dye;
    TLascontrol lc(loop, las, dye);
    WireLinkDevices(lc, las, dye);
    lc.SetFlashTime(40);
    lc.SetTxTime(40);
    lc.SetBlinkTime1(400);
    lc.SetBlinkTimeoutTime(800);
    lc.SetRxTimeout(300);
    uint64_t ok = 0, faults = 0;
    lc.OnEvent = [&](TLascontrol*, uint8_t x, uint16_t, town) {
        if (x == event_RX_OK) ++ok;
        if (x == event_error_getstatus || x == event_RX_offline) ++faults;
    };
    lc.SetPort(Com12);
    lc.SetEnabled(true);
    lc.SetTxEnable(true);
    loop.RunFor(1000);  // settle (version request, first polls)

    double cpu = 0;
    uint64_t replies = 0;
    for (auto _ : state) {
        const uint64_t ok0 = ok;
        const double cpu0 = CpuSeconds();
        loop.RunFor(seconds * 1000);
        cpu = CpuSeconds() - cpu0;
        replies = ok - ok0;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    // A request goes out on a 25 ms tick once TxTime has passed and the reply is in.
    const double line = (kRequestBytes + kReplyBytes) * kByteMs;
    const double cycle = 25.0 * std::ceil(std::max(40.0, line) / 25.0);
    const double rate = static_cast<double>(replies) / seconds;
    state.counters["replies_per_s"] = rate;
    state.counters["ideal_per_s"] = 1000.0 / cycle;
    state.counters["line_limit_per_s"] = 1000.0 / line;
    state.counters["percent_of_ideal"] = 100.0 * rate * cycle / 1000.0;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / seconds;
    state.counters["faults"] = static_cast<double>(faults);
}

BENCHMARK(BM_StatusPolling)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
