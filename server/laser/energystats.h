// Pulse-energy statistics of the laser protocol object: a histogram of 256 energy bins from which
// the mean energy and the relative standard deviation are renewed every EnHistInterval samples,
// and the time series of the samples (energy and date-time, up to 100,000 entries).
//
// The series and the histogram copy live in the shared block; they are reached through spans set
// with SetSharedArrays. Empty spans mean "no shared block": the histogram and its figures are
// kept as usual, but no series entry and no histogram copy is written. Every index into the
// shared arrays is checked against the span it goes through.
//
// The object has no clock of its own: the status feed takes its date-time from OnGetNow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Date-time: whole days since 30 December 1899 plus the time of day as a fraction (local time).
using TDateTime = double;

// The date-time of a moment given as seconds since 1970-01-01 00:00 UTC and the offset of local
// time from UTC in seconds.
TDateTime UnixToDateTime(double unixSeconds, int32_t utcOffsetSeconds);

class TEnergyStatistics {
public:
    static constexpr int kHistBins = 256;
    // Entries the series holds at most; the shared arrays have one element more.
    static constexpr int32_t kSeriesMax = 100000;
    static constexpr std::size_t kSeriesElements = 100001;
    // Samples per evaluation at creation.
    static constexpr int32_t wHistIntervalStart = 1000;
    // Bin of a sample that has no place in the histogram (see CalcSD).
    static constexpr uint16_t kNoBin = 0xFFFF;

    using TNotifyEvent = std::function<void()>;

    TEnergyStatistics();

    // After an evaluation with at least one sample.
    TNotifyEvent OngetSD;
    // After the histogram was cleared.
    TNotifyEvent OnSDCleared;
    // After the series was cleared.
    TNotifyEvent OnEnDevCleared;
    // Current local date-time for the samples of the status feed; unset gives 0.
    std::function<TDateTime()> OnGetNow;

    // Energy of one bin step; written by enerkonvshort (0.2, 0.1, 1.0 or 2.0 by energy class).
    float EnScale = 0.0f;

    // Publication targets: EnergyArray and TimeLine (100,001 elements each in the shared block)
    // and EnHistArray (256). The series is kept only when both series spans are non-empty; it
    // holds at most min(100000, shortest series span) entries. Empty spans detach.
    void SetSharedArrays(std::span<float> EnergyArray, std::span<double> TimeLine,
                         std::span<int32_t> EnHistArray);

    // Records one sample with histogram bin eclass. A bin above 255 is not counted in the
    // histogram (nor in SDCount) but in HistOverflowCount; its series entry is recorded.
    void CalcSD(TDateTime time, uint16_t eclass, float energy);
    // Clears the histogram and SDCount; the last figures stay until the next evaluation.
    void ClearSD();
    // Clears the series (the whole shared arrays) and EnergyIndex.
    void ClearEnergyDev();

    // Status feed: the decoded pulse Counter and the direct energy (byte code Energydirect from
    // enerkonvshort, energy Energydirectreal). The first reply only takes the reference counter
    // (also a counter of 0); afterwards at most one sample is recorded per reply, when the
    // counter has advanced past the last reference; pemDataFeeds (energy-monitor data mode on and
    // release 2.58 or above) suppresses the sample while the reference still follows the counter.
    void StatusFeed(int32_t Counter, uint16_t Energydirect, float Energydirectreal,
                    bool pemDataFeeds);
    // Data feed: one energy value of an energy-monitor data reply with its date-time; the bin is
    // the energy rounded to an integer (ties to even).
    void DataFeed(TDateTime time, float energy);

    int32_t EnHistInterval() const { return FEnHistInterval; }
    // Takes effect with the next sample; 0 or below evaluates at every sample.
    void SetEnHistInterval(int32_t value) { FEnHistInterval = value; }
    // Samples since the last evaluation or histogram clearing.
    int32_t SDCount() const { return FSDCount; }
    // Samples in the histogram at the last evaluation.
    int32_t EnHistCount() const { return FEnHistCount; }
    // Entries in the series, 0 to 100000.
    int32_t EnergyIndex() const { return FEnergyIndex; }
    // Relative standard deviation in per cent at the last evaluation.
    float EnHistDeviation() const { return FEnHistDeviation; }
    // Mean energy at the last evaluation.
    float EnHistMean() const { return FEnHistMean; }
    // The histogram: samples per bin since the last clearing.
    const std::array<int32_t, kHistBins>& enhistarray() const { return Fenhistarray; }
    // Pulse counter at which the status feed last took its reference (0 before the first reply).
    int32_t oldcounterval() const { return Foldcounterval; }
    // Samples left out of the histogram because their bin was above 255 (since creation).
    uint32_t HistOverflowCount() const { return FHistOverflowCount; }

private:
    void Evaluate();

    std::span<float> FEnergyArray;
    std::span<double> FTimeLine;
    std::span<int32_t> FEnHistArray;
    int32_t FSeriesCapacity = 0;

    std::array<int32_t, kHistBins> Fenhistarray{};
    int32_t FEnHistInterval = wHistIntervalStart;
    int32_t FSDCount = 0;
    int32_t FEnHistCount = 0;
    int32_t FEnergyIndex = 0;
    float FEnHistDeviation = 0.0f;
    float FEnHistMean = 0.0f;
    int32_t Foldcounterval = 0;
    bool FHaveReference = false;
    uint32_t FHistOverflowCount = 0;
};
