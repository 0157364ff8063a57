// Pulse-energy statistics: histogram, mean and deviation, time series (see energystats.h).
#include "server/laser/energystats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

// The offset is added before dividing by the seconds per day, so 0 seconds with an offset of 3600
// gives 25569 + 1/24, about 25569.0417.
TDateTime UnixToDateTime(double unixSeconds, int32_t utcOffsetSeconds) {
    return kUnixEpochDays + (unixSeconds + utcOffsetSeconds) / kSecondsPerDay;
}

TEnergyStatistics::TEnergyStatistics() {
    ClearSD();
}

void TEnergyStatistics::SetSharedArrays(std::span<float> EnergyArray, std::span<double> TimeLine,
                                        std::span<int32_t> EnHistArray) {
    FEnergyArray = EnergyArray;
    FTimeLine = TimeLine;
    FEnHistArray = EnHistArray;
    // The series capacity is the shorter series span, capped at kSeriesMax, so an empty energy or
    // time span gives a capacity of 0 and no series entries.
    const std::size_t shortest = std::min(EnergyArray.size(), TimeLine.size());
    FSeriesCapacity =
        static_cast<int32_t>(std::min(shortest, static_cast<std::size_t>(kSeriesMax)));
}

void TEnergyStatistics::CalcSD(TDateTime time, uint16_t eclass, float energy) {
    // Bins of 256 or more, kNoBin among them, go only to the overflow count and do not advance
    // SDCount, so they never trigger an evaluation.
    const bool counted = eclass < kHistBins;
    if (counted) {
        int32_t& bin = Fenhistarray[eclass];
        // The bin count saturates at the int32 maximum instead of wrapping.
        if (bin < std::numeric_limits<int32_t>::max()) ++bin;
        ++FSDCount;
    } else {
        ++FHistOverflowCount;
    }

    // Once the series is full, later samples still reach the histogram but no series entry, until
    // ClearEnergyDev resets the index.
    if (FEnergyIndex < FSeriesCapacity) {
        const auto i = static_cast<std::size_t>(FEnergyIndex);
        FEnergyArray[i] = energy;
        FTimeLine[i] = time;
        ++FEnergyIndex;
    }

    // With an interval of 0 or below, SDCount is at least 1 here, so every counted sample
    // evaluates.
    if (counted && FSDCount >= FEnHistInterval) Evaluate();
}

void TEnergyStatistics::Evaluate() {
    FSDCount = 0;
    // The copy is limited to the shorter of the target span and 256 bins, so an empty span copies
    // nothing.
    const std::size_t copied = std::min(FEnHistArray.size(), static_cast<std::size_t>(kHistBins));
    std::copy_n(Fenhistarray.begin(), copied, FEnHistArray.begin());

    // The count is 64-bit because 256 bins that may each hold up to the int32 maximum can exceed
    // int32.
    int64_t count = 0;
    double sum = 0.0;
    for (int i = 0; i < kHistBins; ++i) {
        const int32_t c = Fenhistarray[static_cast<std::size_t>(i)];
        if (c > 0) {
            count += c;
            sum += static_cast<double>(i) * c;
        }
    }
    FEnHistCount =
        static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
    FEnHistDeviation = 0.0f;
    FEnHistMean = 0.0f;
    // An empty histogram leaves mean and deviation at 0 and does not call OngetSD.
    if (count < 1) return;

    const double n = static_cast<double>(count);
    const double m = sum / n;
    double squares = 0.0;
    for (int i = 0; i < kHistBins; ++i) {
        const int32_t c = Fenhistarray[static_cast<std::size_t>(i)];
        if (c >= 1) squares += (i - m) * (i - m) * c;
    }
    const double variance = squares / n;
    // With bins 100 and 102 holding one sample each, m = 101 and the standard deviation is 1,
    // giving about 0.99 per cent; with EnScale 0.2 the mean is 20.2.
    if (m > 0.0) FEnHistDeviation = static_cast<float>(std::sqrt(variance) / m * 100.0);
    FEnHistMean = static_cast<float>(m * EnScale);
    if (OngetSD) OngetSD();
}

void TEnergyStatistics::ClearSD() {
    Fenhistarray.fill(0);
    FSDCount = 0;
    // Called from the constructor, where OnSDCleared is still unset.
    if (OnSDCleared) OnSDCleared();
}

void TEnergyStatistics::ClearEnergyDev() {
    // This fills the whole spans, not only the entries up to the capacity.
    std::fill(FEnergyArray.begin(), FEnergyArray.end(), 0.0f);
    std::fill(FTimeLine.begin(), FTimeLine.end(), 0.0);
    FEnergyIndex = 0;
    if (OnEnDevCleared) OnEnDevCleared();
}

void TEnergyStatistics::StatusFeed(int32_t Counter, uint16_t Energydirect, float Energydirectreal,
                                   bool pemDataFeeds) {
    if (!FHaveReference) {
        // The first reply only sets the reference, so that a counter of 0 at start (a laser
        // that has never fired) lets the first pulses that follow be recorded.
        FHaveReference = true;
        Foldcounterval = Counter;
        return;
    }
    // A counter that stays the same or goes back records nothing and keeps the old reference: with
    // reference 5, a counter of 3 is ignored and a later 6 records a sample.
    if (Counter <= Foldcounterval) return;
    Foldcounterval = Counter;
    // The reference moves on before this check, so leaving the energy-monitor data mode does not
    // record the pulses fired meanwhile.
    if (pemDataFeeds) return;
    const TDateTime now = OnGetNow ? OnGetNow() : 0.0;
    CalcSD(now, Energydirect, Energydirectreal);
}

void TEnergyStatistics::DataFeed(TDateTime time, float energy) {
    uint16_t bin = kNoBin;
    // Only energies that round into the histogram get a bin; NaN fails both comparisons.
    if (energy >= -0.5f && energy <= 255.5f) {
        // Ends of the range: -0.5 rounds to -0, which passes r >= 0.0 and gives bin 0, while 255.5
        // rounds to 256, which is rejected and keeps kNoBin.
        const double r = std::nearbyint(static_cast<double>(energy));
        if (r >= 0.0 && r <= 255.0) bin = static_cast<uint16_t>(r);
    }
    CalcSD(time, bin, energy);
}
