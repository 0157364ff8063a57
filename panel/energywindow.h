// The pulse-energy window: the energy of the recent pulses over time and the energy histogram
// (in energy units) with its mean and deviation, read from the shared block at most ten times
// a second and repainted only when something new came, and the shown data exported as CSV.
// Where the firmware has it, the energy monitor's data mode puts every pulse into the series.
// Every count and index read from the block is checked first; a block with nonsense in it
// shows what is sound and says what is not.
#pragma once

#include "clientlib/lasdef/lasdef.h"

#include <QCheckBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

class QLabel;

// Where the window reads the statistics: the status record with the counts and figures and
// the three arrays. A null pointer means that part is not available.
struct TEnergySource {
    static constexpr std::uint32_t kSeriesEntries = 100001;  // EnergyArray, TimeLine
    static constexpr int kHistogramBins = 256;               // EnHistArray

    const TKestranStatus* status = nullptr;
    const float* energy = nullptr;            // kSeriesEntries entries
    const double* time = nullptr;             // kSeriesEntries entries, date-time values
    const std::int32_t* histogram = nullptr;  // kHistogramBins entries

    // The block itself (the status in it is read in place).
    static TEnergySource fromBlock(const tdaten* block);
    // The status copy that getstatuspointer returns, with the arrays its pointer array names.
    static TEnergySource fromStatusCopy(const tstatusrec* copy);
};

// What the window shows, read in one go.
struct TEnergySnapshot {
    // Statistics as published (not range-checked: they are only shown and exported).
    bool haveStatus = false;
    std::uint32_t seriesCount = 0;  // entries in the series as published
    float mean = 0.0f;              // energy
    float deviation = 0.0f;         // per cent
    std::int32_t histogramCount = 0;
    std::int32_t interval = 0;
    std::int32_t intervalCount = 0;

    // The last pulses of the series, oldest first; pulse i has index firstIndex + i.
    std::uint32_t firstIndex = 0;
    std::vector<float> energy;
    std::vector<double> time;

    bool haveHistogram = false;
    std::array<std::int32_t, TEnergySource::kHistogramBins> histogram{};

    // What could not be shown, for the operator; empty when all is well.
    QString problem;
};

// Reads at most `maxPulses` of the newest pulses and the histogram from `src`.
TEnergySnapshot readEnergy(const TEnergySource& src, int maxPulses);

// A date-time value (days since 30 December 1899, time of day as fraction) as
// "yyyy-MM-dd HH:mm:ss.zzz"; empty when it is not a date between the years 100 and 9999.
QString dateTimeText(double t);

// The CSV text of a snapshot: a header line "section,key,time,value", then the statistics
// (section "statistic"), the pulses (section "pulse", key = series index) and all histogram
// bins (section "bin", key = bin). Numbers use '.' and the shortest exact form.
QString energyCsv(const TEnergySnapshot& s);

// Linear mapping of a value range onto a pixel range (either direction).
struct TAxisMap {
    double lo = 0.0;
    double hi = 1.0;
    double pixLo = 0.0;
    double pixHi = 1.0;
    double toPixel(double v) const { return pixLo + (v - lo) / (hi - lo) * (pixHi - pixLo); }
};

// Plot of the pulse energies over time (seconds before the newest pulse; pulse index when
// the time stamps are not usable).
class TEnergyPlot : public QWidget {
    Q_OBJECT
public:
    explicit TEnergyPlot(QWidget* parent = nullptr);
    void setSnapshot(const TEnergySnapshot* s);

    // The rectangle the curve is drawn in, and the mappings of the present data onto it.
    QRect plotArea() const;
    bool usesTime() const;
    TAxisMap xAxis() const;
    TAxisMap yAxis() const;
    // Where pulse `i` of the snapshot is drawn (NaN coordinates when it is not drawn).
    QPointF pointOf(std::size_t i) const;

    QSize sizeHint() const override { return {560, 200}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    double xOf(std::size_t i, bool time) const;
    QPointF pointAt(std::size_t i, bool time, const TAxisMap& x, const TAxisMap& y) const;
    bool range(double& lo, double& hi) const;
    const TEnergySnapshot* fsnap = nullptr;
};

// Histogram of the energy bins with the mean and the deviation band.
class THistogramPlot : public QWidget {
    Q_OBJECT
public:
    explicit THistogramPlot(QWidget* parent = nullptr);
    void setSnapshot(const TEnergySnapshot* s);

    QRect plotArea() const;
    // First and last bin shown (the occupied bins and two on either side).
    int firstBin() const;
    int lastBin() const;
    TAxisMap xAxis() const;
    TAxisMap yAxis() const;
    // Mean bin of the shown histogram (NaN when it is empty).
    double meanBin() const;
    // Energy of one bin: the published mean over the mean bin (0 when it cannot be told; the
    // axis then counts bins).
    double binWidth() const;
    // Where bin `b` (or a fraction of one) lies on the energy axis (in bins without a width).
    double binX(double b) const;

    QSize sizeHint() const override { return {560, 200}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const TEnergySnapshot* fsnap = nullptr;
};

class TEnergyWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownPulses = 2000;
    static constexpr std::chrono::milliseconds kRefreshInterval{250};

    // A window of its own, also when it has a parent.
    explicit TEnergyWindow(QWidget* parent = nullptr);

    void setSource(const TEnergySource& src);
    void setSource(const tdaten* block) { setSource(TEnergySource::fromBlock(block)); }
    // The status copy of getstatuspointer; its pointer array is read again at every refresh.
    void setSource(const tstatusrec* copy);
    // Reads the source now (the timer does it every kRefreshInterval while shown); the plots
    // are repainted only when the data differ from the last read.
    void refresh();
    // How often a read brought new data (and something was repainted).
    int repaintCount() const { return frepaints; }

    // The energy monitor's data mode: offered when `available` (firmware and energy monitor),
    // shown checked while `active` (the status says so). Toggling it asks for the other mode.
    void setDataMode(bool available, bool active);
    QCheckBox* dataModeBox() const { return fdatamode; }
    // Zoom of the window's fonts and margins (1.5 for 150 %).
    void setZoom(double z);

signals:
    // The operator asks for the data mode on or off.
    void OnDataModeRequest(bool on);

public:
    const TEnergySnapshot& snapshot() const { return fsnap; }
    // Writes the shown data as CSV (energyCsv) to `path`; false when it cannot be written.
    bool exportCsv(const QString& path) const;

    TEnergyPlot* seriesPlot() const { return fseries; }
    THistogramPlot* histogramPlot() const { return fhist; }
    QString summaryText() const;
    bool refreshing() const { return ftimer.isActive(); }
    int refreshIntervalMs() const { return ftimer.interval(); }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void handleExport();

    static bool sameData(const TEnergySnapshot& a, const TEnergySnapshot& b);
    static bool sameSeries(const TEnergySnapshot& a, const TEnergySnapshot& b);
    static bool sameHistogram(const TEnergySnapshot& a, const TEnergySnapshot& b);

    TEnergySource fsource;
    const tstatusrec* fcopy = nullptr;  // when set, fsource is taken from it at each refresh
    TEnergySnapshot fsnap;
    bool fhavesnap = false;
    int frepaints = 0;
    QCheckBox* fdatamode = nullptr;
    bool fsettingmode = false;
    QTimer ftimer;
    QWidget* fsummaryholder = nullptr;
    QLabel* fsummary = nullptr;
    TEnergyPlot* fseries = nullptr;
    THistogramPlot* fhist = nullptr;
    QPushButton* fexport = nullptr;
};
