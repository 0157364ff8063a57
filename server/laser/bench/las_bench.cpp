// Cost of the two calls the link controller makes per request/reply cycle: evaluating a status
// reply of sub-type T with EvaluateReply, and choosing the next request with NextRequest.
#include <string>

#include <benchmark/benchmark.h>

#include "server/laser/las.h"
#include "server/laser/tests/laser_test_util.h"

namespace {

using namespace Laser;
using namespace lastest;

// A controller with Version 190 and release 2.59, shared areas attached.
struct TBenchLaser {
    TBenchLaser() {
        las.SetSharedAreas({&status2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        las.SetDateTimeSource([] { return 46000.0; });
        startup(las, 190, "V-2.5900");
        drain(las);
    }
    TLas las;
    TLaserStatus2 status2{};
};

void BM_EvaluateReply_StatusT(benchmark::State& state) {
    TBenchLaser b;
    const std::string reply = datareply('U',
                                        "T1D11E30001"
                                        "0A50"
                                        "1000"
                                        "1234");
    const auto len = static_cast<std::uint16_t>(reply.size());
    for (auto _ : state) {
        const bool faulty = b.las.EvaluateReply(reply);
        benchmark::DoNotOptimize(faulty);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_EvaluateReply_StatusT);

void BM_NextRequest(benchmark::State& state) {
    TBenchLaser b;
    for (auto _ : state) {
        const Wire::TRequest req = b.las.NextRequest(false);
        benchmark::DoNotOptimize(req.frame.data());
    }
}
BENCHMARK(BM_NextRequest);

// A status reply followed by the choice of the next request: one full poll cycle.
void BM_StatusCycle(benchmark::State& state) {
    TBenchLaser b;
    const std::string reply = datareply('U',
                                        "T1D11E30001"
                                        "0A50"
                                        "1000"
                                        "1234");
    for (auto _ : state) {
        b.las.EvaluateReply(reply);
        const Wire::TRequest req = b.las.NextRequest(false);
        benchmark::DoNotOptimize(req.frame.data());
    }
}
BENCHMARK(BM_StatusCycle);

}  // namespace
