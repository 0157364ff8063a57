// test file of kx_laser: energystats
// Energy statistics against shared arrays of the real sizes (so the address sanitizer sees any
// write past them): evaluation cadence, mean and deviation, clearing, the series limit, the
// status and data feeds, and the bounds of the histogram.
#include "server/laser/energystats.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The arrays are pre-filled with -1, so an element the code never wrote stays distinguishable from
// one it set or cleared to 0. The callbacks count events, and OnGetNow hands StatusFeed the
// fixture's `now` as its time stamp.
class EnergyStats : public ::testing::Test {
protected:
    void SetUp() override {
        stats.SetSharedArrays(energyArray, timeLine, enHistArray);
        stats.OngetSD = [this] { ++getSDEvents; };
        stats.OnSDCleared = [this] { ++sdClearedEvents; };
        stats.OnEnDevCleared = [this] { ++enDevClearedEvents; };
        stats.OnGetNow = [this] { return now; };
    }

    // Feeds n samples with the same time, bin and energy. Only the bin counts toward the histogram
    // figures.
    void Samples(int n, uint16_t bin, float energy = 1.0f) {
        for (int i = 0; i < n; ++i) stats.CalcSD(now, bin, energy);
    }

    // The vector reaches past kSeriesMax: the full-series test reads element 100000 to check that
    // it is never written.
    std::vector<float> energyArray = std::vector<float>(TEnergyStatistics::kSeriesElements, -1.0f);
    std::vector<double> timeLine = std::vector<double>(TEnergyStatistics::kSeriesElements, -1.0);
    std::vector<int32_t> enHistArray = std::vector<int32_t>(TEnergyStatistics::kHistBins, -1);
    TEnergyStatistics stats;
    double now = 46000.5;
    int getSDEvents = 0;
    int sdClearedEvents = 0;
    int enDevClearedEvents = 0;
};

// A fresh object evaluates every 1000 samples, and its internal histogram is all zero before any
// sample.
TEST_F(EnergyStats, StartsWithTheDefaultIntervalAndEmptyFigures) {
    EXPECT_EQ(stats.EnHistInterval(), 1000);
    EXPECT_EQ(stats.SDCount(), 0);
    EXPECT_EQ(stats.EnHistCount(), 0);
    EXPECT_EQ(stats.EnergyIndex(), 0);
    for (int32_t c : stats.enhistarray()) EXPECT_EQ(c, 0);
}

// The 1000th sample evaluates. It fires OngetSD, publishes EnHistCount = 1000, resets SDCount and
// copies every bin to the shared array. The mean is bin 100 * EnScale 0.1 = 10. The histogram
// itself is not cleared by the evaluation, so the second round adds to it, giving 2000.
TEST_F(EnergyStats, EvaluatesEveryIntervalWhileTheHistogramAccumulates) {
    stats.EnScale = 0.1f;
    Samples(999, 100);
    EXPECT_EQ(getSDEvents, 0);
    EXPECT_EQ(stats.SDCount(), 999);
    EXPECT_EQ(enHistArray[100], -1);  // no copy before the first evaluation

    Samples(1, 100);
    EXPECT_EQ(getSDEvents, 1);
    EXPECT_EQ(stats.EnHistCount(), 1000);
    EXPECT_EQ(stats.SDCount(), 0);
    EXPECT_FLOAT_EQ(stats.EnHistMean(), 10.0f);
    EXPECT_EQ(enHistArray[100], 1000);
    EXPECT_EQ(enHistArray[99], 0);  // every bin is copied

    Samples(1000, 102);
    EXPECT_EQ(getSDEvents, 2);
    EXPECT_EQ(stats.EnHistCount(), 2000);
    EXPECT_EQ(enHistArray[102], 1000);
    EXPECT_EQ(stats.enhistarray()[100], 1000);
}

// The mean is the count-weighted bin times EnScale. The deviation is the population standard
// deviation as a percentage of the mean. For bins 100 and 102 at 0.2, the values are 20 and 20.4,
// the mean is 20.2 and the deviation 0.2, giving 0.2 / 20.2 * 100 = 0.990099. A mean of 0 yields a
// deviation of 0.
TEST_F(EnergyStats, MeanAndPopulationDeviationOfTheHistogram) {
    struct Row {
        const char* name;
        std::vector<std::pair<uint16_t, int>> bins;
        float scale;
        float mean;
        float deviation;
    };
    const Row cases[] = {
        {"equal counts in 100 and 102", {{100, 5}, {102, 5}}, 0.2f, 20.2f, 0.990099f},
        {"one sample each, not n-1", {{100, 1}, {102, 1}}, 0.2f, 20.2f, 0.990099f},
        {"only bin 0", {{0, 4}}, 0.2f, 0.0f, 0.0f},
        {"one bin", {{50, 3}}, 0.1f, 5.0f, 0.0f},
        {"0 and 10", {{0, 2}, {10, 2}}, 2.0f, 10.0f, 100.0f},
        {"top bin", {{255, 1}, {253, 1}}, 1.0f, 254.0f, 100.0f / 254.0f},
        {"weighted", {{10, 3}, {20, 1}}, 1.0f, 12.5f, std::sqrt(18.75f) / 12.5f * 100.0f},
        // the lowest count and the lowest bins: one sample evaluates, a mean of 0 has no
        // deviation, a mean just above it has one
        {"one sample", {{7, 1}}, 1.0f, 7.0f, 0.0f},
        {"only bin 1", {{1, 3}}, 0.2f, 0.2f, 0.0f},
        {"bins 0 and 1", {{0, 1}, {1, 1}}, 2.0f, 1.0f, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ClearSD empties the histogram between rows. The interval is then set to the row's total,
        // so its last sample gives exactly one evaluation.
        stats.ClearSD();
        stats.EnScale = c.scale;
        int total = 0;
        for (const auto& [bin, count] : c.bins) total += count;
        stats.SetEnHistInterval(total);
        const int eventsBefore = getSDEvents;
        for (const auto& [bin, count] : c.bins) Samples(count, bin);
        EXPECT_EQ(getSDEvents, eventsBefore + 1);  // also with a mean of 0
        EXPECT_EQ(stats.EnHistCount(), total);
        EXPECT_FLOAT_EQ(stats.EnHistMean(), c.mean);
        EXPECT_NEAR(stats.EnHistDeviation(), c.deviation, 1e-5);
    }
}

// A new interval is checked only when a sample arrives. Lowering it to 7 with 10 samples pending
// evaluates on the 11th sample and publishes 11, not 7.
TEST_F(EnergyStats, IntervalChangesTakeEffectWithTheNextSample) {
    Samples(10, 5);
    stats.SetEnHistInterval(7);  // at or below SDCount: the next sample evaluates
    EXPECT_EQ(getSDEvents, 0);
    Samples(1, 5);
    EXPECT_EQ(getSDEvents, 1);
    EXPECT_EQ(stats.EnHistCount(), 11);

    for (int interval : {0, -5}) {  // 0 or below: every sample evaluates
        SCOPED_TRACE(interval);
        stats.SetEnHistInterval(interval);
        const int before = getSDEvents;
        Samples(3, 5);
        EXPECT_EQ(getSDEvents, before + 3);
        EXPECT_EQ(stats.SDCount(), 0);
    }
}

// ClearSD drops the pending samples (the three in bin 50) and zeroes the internal histogram. The
// published count, mean, deviation and shared copy keep their values until the next evaluation
// replaces them. The next evaluation sees bin 10 at 0.2 only, giving a mean of 2.0.
TEST_F(EnergyStats, ClearSDKeepsThePublishedFiguresUntilTheNextEvaluation) {
    stats.EnScale = 0.2f;
    stats.SetEnHistInterval(4);
    Samples(2, 100);
    Samples(2, 102);
    ASSERT_EQ(getSDEvents, 1);
    Samples(3, 50);  // SDCount 3, not yet evaluated

    stats.ClearSD();
    EXPECT_EQ(sdClearedEvents, 1);
    EXPECT_EQ(stats.SDCount(), 0);
    for (int32_t c : stats.enhistarray()) EXPECT_EQ(c, 0);
    EXPECT_EQ(stats.EnHistCount(), 4);
    EXPECT_FLOAT_EQ(stats.EnHistMean(), 20.2f);
    EXPECT_NEAR(stats.EnHistDeviation(), 0.990099f, 1e-5);
    EXPECT_EQ(enHistArray[100], 2);

    Samples(4, 10);  // a full interval after the clearing: only these samples count
    EXPECT_EQ(getSDEvents, 2);
    EXPECT_EQ(stats.EnHistCount(), 4);
    EXPECT_FLOAT_EQ(stats.EnHistMean(), 2.0f);
    EXPECT_EQ(enHistArray[100], 0);
    EXPECT_EQ(enHistArray[50], 0);
}

// Each CalcSD writes its energy and the time it is given at EnergyIndex, then moves the index on.
TEST_F(EnergyStats, SeriesRecordsEnergyAndTimeOfEverySample) {
    stats.CalcSD(45000.25, 30, 6.1f);
    stats.CalcSD(45000.5, 31, 6.2f);
    EXPECT_EQ(stats.EnergyIndex(), 2);
    EXPECT_FLOAT_EQ(energyArray[0], 6.1f);
    EXPECT_FLOAT_EQ(energyArray[1], 6.2f);
    EXPECT_DOUBLE_EQ(timeLine[0], 45000.25);
    EXPECT_DOUBLE_EQ(timeLine[1], 45000.5);
    EXPECT_FLOAT_EQ(energyArray[2], -1.0f);
}

// The largest int interval keeps evaluation from firing, so SDCount reaches 100005. Past
// kSeriesMax the index and arrays stop, while the histogram keeps counting. ClearEnergyDev zeroes
// both arrays over their full length, resets the index and fires OnEnDevCleared, but leaves the
// histogram alone.
TEST_F(EnergyStats, FullSeriesStopsGrowingButTheHistogramGoesOn) {
    stats.SetEnHistInterval(0x7FFFFFFF);
    for (int i = 0; i < TEnergyStatistics::kSeriesMax + 5; ++i) {
        stats.CalcSD(i, 7, static_cast<float>(i));
    }
    EXPECT_EQ(stats.EnergyIndex(), 100000);
    EXPECT_FLOAT_EQ(energyArray[99999], 99999.0f);
    EXPECT_FLOAT_EQ(energyArray[100000], -1.0f);  // the last element is only ever cleared
    EXPECT_DOUBLE_EQ(timeLine[100000], -1.0);
    EXPECT_EQ(stats.enhistarray()[7], 100005);
    EXPECT_EQ(stats.SDCount(), 100005);

    stats.ClearEnergyDev();
    EXPECT_EQ(enDevClearedEvents, 1);
    EXPECT_EQ(stats.EnergyIndex(), 0);
    for (std::size_t i = 0; i < energyArray.size(); ++i) {
        ASSERT_EQ(energyArray[i], 0.0f) << i;
        ASSERT_EQ(timeLine[i], 0.0) << i;
    }
    EXPECT_EQ(stats.enhistarray()[7], 100005);  // the histogram is a separate matter
    stats.CalcSD(1.0, 7, 3.0f);
    EXPECT_EQ(stats.EnergyIndex(), 1);
}

// Without shared arrays the series is not recorded (the index stays 0), but the histogram still
// evaluates. The figures come from the bins times EnScale, not from the energy argument.
TEST(EnergyStatsWithoutSharedBlock, KeepsTheHistogramAndFiguresOnly) {
    TEnergyStatistics stats;
    int getSD = 0;
    int cleared = 0;
    stats.OngetSD = [&] { ++getSD; };
    stats.OnEnDevCleared = [&] { ++cleared; };
    stats.EnScale = 0.2f;
    stats.SetEnHistInterval(2);
    stats.CalcSD(1.0, 100, 20.0f);
    stats.CalcSD(1.0, 102, 20.4f);
    EXPECT_EQ(getSD, 1);
    EXPECT_EQ(stats.EnergyIndex(), 0);
    EXPECT_NEAR(stats.EnHistDeviation(), 0.990099f, 1e-5);
    EXPECT_FLOAT_EQ(stats.EnHistMean(), 20.2f);
    stats.ClearEnergyDev();
    EXPECT_EQ(cleared, 1);
}

// The series stops at the shorter array (3 energies, though time has 5 elements). The histogram
// copy fills only the 10 target entries. ClearEnergyDev zeroes the whole time array, up to element
// 4. Empty spans detach the arrays, so later samples are no longer recorded.
TEST(EnergyStatsWithShortArrays, NeverWritesPastThem) {
    // Shorter targets than the shared block's (exact-size vectors: the sanitizer sees overruns).
    std::vector<float> energy(3, -1.0f);
    std::vector<double> time(5, -1.0);
    std::vector<int32_t> hist(10, -1);
    TEnergyStatistics stats;
    stats.SetSharedArrays(energy, time, hist);
    stats.SetEnHistInterval(1);
    for (int i = 0; i < 6; ++i) stats.CalcSD(i, 200, 1.0f);
    EXPECT_EQ(stats.EnergyIndex(), 3);
    EXPECT_EQ(time[3], -1.0);
    EXPECT_EQ(hist[9], 0);  // copied as far as the target reaches
    EXPECT_EQ(stats.EnHistCount(), 6);
    stats.ClearEnergyDev();
    EXPECT_EQ(time[4], 0.0);

    stats.SetSharedArrays({}, {}, {});  // detached: nothing is written any more
    stats.CalcSD(9.0, 200, 1.0f);
    EXPECT_EQ(stats.EnergyIndex(), 0);
    EXPECT_EQ(time[0], 0.0);
}

// Bins of 256 or more and kNoBin raise HistOverflowCount, but do not count toward SDCount or
// evaluation, even with an interval of 1. The series still records their energy.
TEST_F(EnergyStats, BinsOutsideTheHistogramAreLeftOutButRecordedInTheSeries) {
    stats.SetEnHistInterval(1);
    for (uint16_t bin : {uint16_t{256}, uint16_t{1000}, TEnergyStatistics::kNoBin}) {
        SCOPED_TRACE(bin);
        const int index = stats.EnergyIndex();
        stats.CalcSD(now, bin, 300.0f);
        EXPECT_EQ(stats.EnergyIndex(), index + 1);
        EXPECT_FLOAT_EQ(energyArray[static_cast<std::size_t>(index)], 300.0f);
    }
    EXPECT_EQ(stats.HistOverflowCount(), 3u);
    EXPECT_EQ(getSDEvents, 0);
    EXPECT_EQ(stats.SDCount(), 0);
    for (int32_t c : stats.enhistarray()) EXPECT_EQ(c, 0);
}

// DataFeed takes the bin from the energy rounded ties-to-even. So -0.5 goes to bin 0, anything
// just below it rounds to -1 and is left out, and 255.5 rounds to 256 and is left out. NaN and
// infinity are also left out. The time stamp is the one passed in.
TEST_F(EnergyStats, DataFeedBinsTheEnergyRoundedToEven) {
    struct Row {
        float energy;
        int bin;  // -1: left out of the histogram
    };
    const Row cases[] = {
        {20.4f, 20},
        {20.5f, 20},
        {21.5f, 22},
        {0.0f, 0},
        {-0.4f, 0},
        {-0.5f, 0},  // the lower edge of bin 0 (ties to even) and the energy just below it
        {std::nextafter(-0.5f, -1.0f), -1},
        {std::nextafter(255.5f, 0.0f), 255},
        {254.5f, 254},
        {255.4f, 255},
        {255.5f, -1},
        {300.0f, -1},
        {-1.0f, -1},
        {std::numeric_limits<float>::quiet_NaN(), -1},
        {std::numeric_limits<float>::infinity(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.energy));
        // The histogram is cleared on each row, so a bin count of 1 and SDCount of 1 concern this
        // row alone.
        stats.ClearSD();
        const uint32_t overflowBefore = stats.HistOverflowCount();
        const int index = stats.EnergyIndex();
        stats.DataFeed(45000.75, c.energy);
        EXPECT_EQ(stats.EnergyIndex(), index + 1);
        EXPECT_DOUBLE_EQ(timeLine[static_cast<std::size_t>(index)], 45000.75);
        if (c.bin < 0) {
            EXPECT_EQ(stats.HistOverflowCount(), overflowBefore + 1);
            EXPECT_EQ(stats.SDCount(), 0);
        } else {
            EXPECT_EQ(stats.enhistarray()[static_cast<std::size_t>(c.bin)], 1);
            EXPECT_EQ(stats.SDCount(), 1);
        }
    }
}

// The first reply only sets the reference. A sample is recorded only when the counter exceeds the
// reference, compared as signed values. The reference is then raised to that counter. Lower or
// equal counters change nothing. While PEM data feeds are on, the reference follows the counter
// but nothing is recorded. Every step uses a new bin, so each recorded bin holds exactly 1.
TEST_F(EnergyStats, StatusFeedRecordsOnlyWhenThePulseCounterAdvances) {
    struct Step {
        int32_t counter;
        bool pemDataFeeds;
        bool recorded;
        int32_t reference;
    };
    const Step steps[] = {
        {0, false, false, 0},  // first reply: reference only
        {0, false, false, 0},  // unchanged
        {3, false, true, 3},   // above the reference of 0
        {3, false, false, 3},  // unchanged
        {5, true, false, 5},   // data feed on: reference follows, no sample
        {6, false, true, 6},
        {2, false, false, 6},  // counter set lower
        {6, false, false, 6},
        {7, false, true, 7},
        {-5, false, false, 7},  // signed comparison
        {0x7FFFFFFF, false, true, 0x7FFFFFFF},
    };
    int recorded = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        now = 46000.0 + static_cast<double>(i);
        const uint16_t bin = static_cast<uint16_t>(10 + i);
        stats.StatusFeed(s.counter, bin, 1.5f * static_cast<float>(i), s.pemDataFeeds);
        // `oldcounterval` exposes the reference, including the steps where no sample is recorded.
        EXPECT_EQ(stats.oldcounterval(), s.reference);
        if (s.recorded) {
            ++recorded;
            const auto last = static_cast<std::size_t>(stats.EnergyIndex() - 1);
            EXPECT_DOUBLE_EQ(timeLine[last], now);  // stamped by the clock
            EXPECT_FLOAT_EQ(energyArray[last], 1.5f * static_cast<float>(i));
            EXPECT_EQ(stats.enhistarray()[bin], 1);
        }
        EXPECT_EQ(stats.EnergyIndex(), recorded);
    }
}

// A nonzero first counter is still only a reference. 101 then records one sample. With no OnGetNow
// set, the sample is still counted.
TEST(EnergyStatsStatusFeed, FirstNonzeroCounterIsOnlyAReference) {
    TEnergyStatistics stats;
    stats.StatusFeed(100, 5, 1.0f, false);
    EXPECT_EQ(stats.SDCount(), 0);
    EXPECT_EQ(stats.oldcounterval(), 100);
    stats.StatusFeed(101, 5, 1.0f, false);
    EXPECT_EQ(stats.SDCount(), 1);  // no clock set: stamped 0, still counted
}

// The result is Unix seconds plus the local offset, divided by 86400, plus 25569. So 1.5 days plus
// 3600 seconds gives 25570.5 + 1/24.
TEST(DateTime, FromUnixSecondsAndLocalOffset) {
    EXPECT_DOUBLE_EQ(UnixToDateTime(0.0, 0), 25569.0);
    EXPECT_DOUBLE_EQ(UnixToDateTime(1.5 * 86400.0, 3600), 25570.5 + 1.0 / 24.0);
    EXPECT_DOUBLE_EQ(UnixToDateTime(-86400.0, -7200), 25568.0 - 2.0 / 24.0);
}

}  // namespace
