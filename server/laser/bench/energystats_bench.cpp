// Cost of adding one pulse-energy sample to the energy statistics: into the histogram and the
// series in shared-block-sized arrays, with an evaluation every EnHistInterval samples.
#include "server/laser/energystats.h"

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

struct SharedArrays {
    std::vector<float> energy = std::vector<float>(TEnergyStatistics::kSeriesElements);
    std::vector<double> time = std::vector<double>(TEnergyStatistics::kSeriesElements);
    std::vector<int32_t> hist = std::vector<int32_t>(TEnergyStatistics::kHistBins);
};

// One sample through CalcSD; range(0) is EnHistInterval (1 = an evaluation at every sample).
void BM_CalcSD(benchmark::State& state) {
    SharedArrays shared;
    TEnergyStatistics stats;
    stats.SetSharedArrays(shared.energy, shared.time, shared.hist);
    stats.SetEnHistInterval(static_cast<int32_t>(state.range(0)));
    stats.EnScale = 0.2f;
    uint32_t n = 0;
    for (auto _ : state) {
        if (stats.EnergyIndex() == TEnergyStatistics::kSeriesMax) {
            state.PauseTiming();  // keep measuring the series write, not the full-series path
            stats.ClearEnergyDev();
            state.ResumeTiming();
        }
        const auto bin = static_cast<uint16_t>(95 + (n % 11));
        stats.CalcSD(46000.0 + n * 1e-8, bin, static_cast<float>(bin) * 0.2f);
        ++n;
    }
    benchmark::DoNotOptimize(stats.EnHistDeviation());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcSD)->Arg(1)->Arg(1000);

// One status reply through the status feed, the pulse counter advancing each time.
void BM_StatusFeed(benchmark::State& state) {
    SharedArrays shared;
    TEnergyStatistics stats;
    stats.SetSharedArrays(shared.energy, shared.time, shared.hist);
    double now = 46000.0;
    stats.OnGetNow = [&now] { return now; };
    int32_t counter = 1;
    for (auto _ : state) {
        if (stats.EnergyIndex() == TEnergyStatistics::kSeriesMax) {
            state.PauseTiming();
            stats.ClearEnergyDev();
            state.ResumeTiming();
        }
        ++counter;
        now += 1e-8;
        stats.StatusFeed(counter, static_cast<uint16_t>(100 + (counter & 3)), 20.0f, false);
    }
    benchmark::DoNotOptimize(stats.EnHistMean());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusFeed);

}  // namespace

BENCHMARK_MAIN();
