// The pulse-energy window: checked snapshot of the shared statistics, two painted plots and
// the CSV export.
#include "panel/energywindow.h"

#include <QDate>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
// NaN marks a missing value: dateTimeText turns it into an empty time field and pointAt returns it
// for a pulse that cannot be drawn. Callers test it with isnan, because NaN never compares equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Milliseconds per day. dateTimeText uses it to turn the fraction of a date-time value into the
// time of day.
constexpr double kMsPerDay = 86400000.0;
// Date-time values of the years 100 to 9999.
constexpr double kFirstDate = -657434.0;
// validDate treats both bounds as exclusive, so a value exactly at either end counts as invalid.
constexpr double kLastDate = 2958466.0;

// Plot margins: room for the tick labels on the left and below, a title above.
constexpr int kLeft = 62;
constexpr int kRight = 14;
constexpr int kTop = 24;
// These margins are design-size pixels. plotRect multiplies them by the zoom and truncates, so at
// zoom 1.5 they become 93, 21, 36 and 57.
constexpr int kBottom = 38;

// The colours are for the curve and its point marks, the histogram bars, the histogram's mean line
// and the grid lines drawn under the tick labels.
const QColor kCurve(0, 0, 160);
const QColor kBars(70, 110, 170);
const QColor kMean(200, 0, 0);
const QColor kGrid(225, 225, 225);

// std::to_chars writes the shortest text that reads back to the same value and ignores the locale,
// so the CSV always uses a point as decimal separator. A 64-byte buffer holds any float, double or
// integer it is given here.
template <typename T>
QString number(T v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

// A time counts as valid only inside the open interval. NaN and infinities fail isfinite, so they
// never reach QDate or the time axis.
bool validDate(double t) {
    return std::isfinite(t) && t > kFirstDate && t < kLastDate;
}

// A tick step of 1, 2 or 5 times a power of ten giving at most about `ticks` ticks.
double niceStep(double span, int ticks) {
    // A zero, negative, NaN or infinite span falls back to step 1, so the tick loops in drawAxes
    // always advance. Example: span 37 with 8 ticks gives raw 4.625 and magnitude 1, so the step
    // is 5. Span 0.37 gives raw 0.04625 and magnitude 0.01, so the step is 0.05.
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    const double raw = span / ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * mag >= raw) return m * mag;
    }
    // This is reached when raw is above 5 times its magnitude, e.g. raw 7.3 gives step 10.
    return 10.0 * mag;
}

// The decimals follow the step: step 0.05 gives ceil(1.30) = 2 decimals, and any step of 1 or more
// gives none.
QString tickText(double v, double step) {
    if (std::abs(v) >= 1e6) return QString::number(v, 'g', 3);  // keeps the label short
    const int decimals =
        step >= 1.0 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
    // Values within a billionth of a step of zero print as 0. Otherwise drift from repeated
    // additions, such as 1e-17, would show as "-0.00".
    return QString::number(std::abs(v) < step * 1e-9 ? 0.0 : v, 'f', decimals);
}

// The margins grow with the window's zoom, so that the tick labels keep their room.
QRect plotRect(const QWidget* w) {
    // The zoom comes from the kxZoom dynamic property that TEnergyWindow::setZoom sets on each
    // plot. Without it the design margins apply.
    const QVariant zv = w->property("kxZoom");
    const double z = zv.isValid() ? zv.toDouble() : 1.0;
    const int left = static_cast<int>(kLeft * z);
    const int right = static_cast<int>(kRight * z);
    const int top = static_cast<int>(kTop * z);
    const int bottom = static_cast<int>(kBottom * z);
    // Width and height never drop below 1, so the axis maps keep a non-empty pixel range even on a
    // tiny widget.
    return QRect(left, top, std::max(1, w->width() - left - right),
                 std::max(1, w->height() - top - bottom));
}

// Grid, tick labels, axis titles and the plot title; `xWhole` keeps x ticks on whole numbers.
void drawAxes(QPainter& p, const QRect& area, const TAxisMap& x, const TAxisMap& y,
              const QString& title, const QString& xTitle, const QString& yTitle, bool xWhole) {
    const QFontMetrics fm = p.fontMetrics();
    // In whole-number mode the step is at least 1. For example, three pulses spanning 2 would get
    // step 0.25, which is raised to 1 so pulse numbers never get fractional ticks.
    const double xs = xWhole ? std::max(1.0, niceStep(x.hi - x.lo, 8)) : niceStep(x.hi - x.lo, 8);
    const double ys = niceStep(y.hi - y.lo, 6);
    // Ticks start at the first multiple of the step at or above lo, e.g. lo -12.3 with step 2
    // starts at -12. The tolerance of a billionth of a step keeps the tick at hi when the repeated
    // addition overshoots slightly.
    for (double v = std::ceil(x.lo / xs) * xs; v <= x.hi + xs * 1e-9; v += xs) {
        const int px = static_cast<int>(std::lround(x.toPixel(v)));
        p.setPen(kGrid);
        p.drawLine(px, area.top(), px, area.bottom());
        p.setPen(Qt::black);
        const QString t = tickText(v, xs);
        // Each x label is centred under its grid line, 4 pixels below the area plus the font
        // ascent.
        p.drawText(px - fm.horizontalAdvance(t) / 2, area.bottom() + fm.ascent() + 4, t);
    }
    for (double v = std::ceil(y.lo / ys) * ys; v <= y.hi + ys * 1e-9; v += ys) {
        const int py = static_cast<int>(std::lround(y.toPixel(v)));
        p.setPen(kGrid);
        p.drawLine(area.left(), py, area.right(), py);
        p.setPen(Qt::black);
        const QString t = tickText(v, ys);
        // Each y label is right-aligned 6 pixels left of the area and roughly centred on its grid
        // line.
        p.drawText(area.left() - 6 - fm.horizontalAdvance(t), py + fm.ascent() / 2 - 1, t);
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the frame's right and bottom edges inside the area.
    p.drawRect(area.adjusted(0, 0, -1, -1));
    p.drawText(area.left(), area.top() - 8, title);
    p.drawText(area.center().x() - fm.horizontalAdvance(xTitle) / 2,
               area.bottom() + 2 * fm.height() + 4, xTitle);
    p.save();
    // The y title is placed 12 pixels from the left edge, centred on the area's height and rotated
    // to read upward. save and restore drop that transform for later drawing.
    p.translate(12, area.center().y() + fm.horizontalAdvance(yTitle) / 2);
    p.rotate(-90);
    p.drawText(0, 0, yTitle);
    p.restore();
}

// Both plots use this centred grey text when there is nothing to draw. It is painted over the axes
// already drawn.
void drawMessage(QPainter& p, const QRect& area, const QString& text) {
    p.setPen(Qt::darkGray);
    p.drawText(area, Qt::AlignCenter, text);
}
}  // namespace

// ----------------------------------------------------------------------------------------
// Source and snapshot

TEnergySource TEnergySource::fromBlock(const tdaten* block) {
    // A null block returns the default-constructed source unchanged. The pointers set here point
    // straight into the block, so the block must outlive the source.
    TEnergySource s;
    if (block == nullptr) return s;
    s.status = &block->status.kestran;
    s.energy = block->EnergyArray;
    s.time = block->TimeLine;
    s.histogram = block->EnHistArray;
    return s;
}

// The copy holds the pointer table as raw bytes. The static_assert checks at compile time that the
// byte field can hold a tPointerArray. Copying with memcpy avoids reading the bytes through a
// pointer of another type or alignment. The status pointer refers into the copy, so the copy must
// stay alive while the source is used.
TEnergySource TEnergySource::fromStatusCopy(const tstatusrec* copy) {
    TEnergySource s;
    if (copy == nullptr) return s;
    static_assert(sizeof(tPointerArray) <= sizeof(copy->PointerArray));
    tPointerArray pa;
    std::memcpy(&pa, copy->PointerArray, sizeof pa);
    s.status = &copy->kestran;
    s.energy = pa.paf_EnergyArray;
    s.time = pa.paf_TimeLine;
    s.histogram = pa.paf_EnHistArray;
    return s;
}

// The series is copied only when the count is in range and both arrays exist. The histogram is
// copied independently, even without a status. Each failed part adds a problem text, and the texts
// are joined with ", " so the summary can name them all.
TEnergySnapshot readEnergy(const TEnergySource& src, int maxPulses) {
    TEnergySnapshot s;
    QStringList problems;
    if (src.status == nullptr) {
        problems << QStringLiteral("no status");
    } else {
        const TKestranStatus& k = *src.status;
        s.haveStatus = true;
        s.seriesCount = k.ul_EnergyIndex;  // read once: the server may change it meanwhile
        s.mean = k.EnHistMean;
        s.deviation = k.EnHistDeviation;
        s.histogramCount = k.EnHistCount;
        s.interval = k.EnHistInterval;
        s.intervalCount = k.EnHistActCount;
        const std::uint32_t count = s.seriesCount;
        // The count must leave one entry of the series array unused. A larger count drops the
        // series but keeps the status figures.
        if (count > TEnergySource::kSeriesEntries - 1) {
            problems << QStringLiteral("series count %1 out of range").arg(count);
        } else if (src.energy == nullptr || src.time == nullptr) {
            problems << QStringLiteral("no series");
        } else {
            // Only the newest entries are kept, and a negative maxPulses counts as 0. Example:
            // count 1200 and maxPulses 500 give firstIndex 700 and copy entries 700 to 1199.
            const auto n =
                std::min<std::uint32_t>(count, static_cast<std::uint32_t>(std::max(maxPulses, 0)));
            s.firstIndex = count - n;
            s.energy.assign(src.energy + s.firstIndex, src.energy + count);
            s.time.assign(src.time + s.firstIndex, src.time + count);
        }
    }
    if (src.histogram == nullptr) {
        problems << QStringLiteral("no histogram");
    } else {
        std::copy_n(src.histogram, TEnergySource::kHistogramBins, s.histogram.begin());
        s.haveHistogram = true;
    }
    s.problem = problems.join(QStringLiteral(", "));
    return s;
}

// Invalid or missing times return an empty string, which leaves the CSV time field blank and hides
// "newest" in the summary.
QString dateTimeText(double t) {
    if (!validDate(t)) return {};
    // Whole days count from 30 December 1899; the fraction is the time of day, also for
    // dates before it.
    const double days = std::trunc(t);
    // Example: t = -1.25 gives days -1 and a fraction of 0.25, so the result is 1899-12-29
    // 06:00:00.000.
    auto ms = std::llround(std::abs(t - days) * kMsPerDay);
    auto d = static_cast<qint64>(days);
    // Example: 2.9999999999 rounds to 86400000 ms, which becomes 0 ms on day 3, so QTime never
    // gets a full day.
    if (ms >= static_cast<long long>(kMsPerDay)) {  // rounded up to the next midnight
        ms -= static_cast<long long>(kMsPerDay);
        d += t < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(d);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
           time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Each statistic and each histogram bin leaves the time column empty. Pulse rows carry the
// absolute pulse number, so with firstIndex 700 the first pulse row reads
// "pulse,700,<time>,<energy>".
QString energyCsv(const TEnergySnapshot& s) {
    QString out = QStringLiteral("section,key,time,value\n");
    const auto stat = [&out](const char* key, const QString& value) {
        out += QStringLiteral("statistic,") + QLatin1String(key) + QStringLiteral(",,") + value +
               u'\n';
    };
    if (s.haveStatus) {
        stat("samples", number(s.histogramCount));
        stat("mean", number(s.mean));
        stat("deviation_percent", number(s.deviation));
        stat("interval", number(s.interval));
        stat("interval_samples", number(s.intervalCount));
        stat("series_count", number(s.seriesCount));
    }
    // A pulse without a matching time gets NaN here, which prints as an empty time field.
    for (std::size_t i = 0; i < s.energy.size(); ++i) {
        out += QStringLiteral("pulse,") + number(s.firstIndex + static_cast<std::uint32_t>(i)) +
               u',' + dateTimeText(i < s.time.size() ? s.time[i] : kNaN) + u',' +
               number(s.energy[i]) + u'\n';
    }
    if (s.haveHistogram) {
        for (int b = 0; b < TEnergySource::kHistogramBins; ++b) {
            out += QStringLiteral("bin,") + number(b) + QStringLiteral(",,") +
                   number(s.histogram[static_cast<std::size_t>(b)]) + u'\n';
        }
    }
    return out;
}

// ----------------------------------------------------------------------------------------
// Series plot

TEnergyPlot::TEnergyPlot(QWidget* parent) : QWidget(parent) {
    // Same minimum size as the histogram, so the layout gives both plots equal stretch from the
    // same floor.
    setMinimumSize(300, 140);
    // paintEvent fills the whole widget itself, so Qt does not need to erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The snapshot is borrowed, not copied: it must outlive the plot, or be replaced here before it
// goes away.
void TEnergyPlot::setSnapshot(const TEnergySnapshot* s) {
    fsnap = s;
    update();
}

QRect TEnergyPlot::plotArea() const {
    return plotRect(this);
}

bool TEnergyPlot::usesTime() const {
    // The time axis is used only with at least two times, exactly one per energy, all valid and
    // the newest later than the oldest. Otherwise the x axis shows pulse numbers.
    if (fsnap == nullptr || fsnap->time.size() < 2 || fsnap->time.size() != fsnap->energy.size()) {
        return false;
    }
    for (double t : fsnap->time) {
        if (!validDate(t)) return false;
    }
    return fsnap->time.back() > fsnap->time.front();
}

double TEnergyPlot::xOf(std::size_t i, bool time) const {
    // Time mode gives seconds relative to the newest pulse, so the newest sits at 0. A pulse half
    // a day earlier sits at -43200.
    if (time) return (fsnap->time[i] - fsnap->time.back()) * 86400.0;
    return static_cast<double>(fsnap->firstIndex) + static_cast<double>(i);
}

TAxisMap TEnergyPlot::xAxis() const {
    const QRect a = plotArea();
    // The pixel ends of the x map are the area's left and right edges. The 0 to 1 value range is
    // kept only when there are no pulses.
    TAxisMap m{0.0, 1.0, static_cast<double>(a.left()), static_cast<double>(a.right())};
    if (fsnap == nullptr || fsnap->energy.empty()) return m;
    const bool t = usesTime();
    // In time mode hi stays at 0, the newest pulse, and lo is the smallest offset. In pulse mode
    // the axis runs from the first to the last absolute pulse number.
    double lo = t ? std::numeric_limits<double>::infinity() : xOf(0, t);
    double hi = t ? 0.0 : xOf(fsnap->energy.size() - 1, t);
    if (t) {
        for (std::size_t i = 0; i < fsnap->time.size(); ++i) lo = std::min(lo, xOf(i, t));
    }
    // A single pulse, such as number 700, widens the axis to 699..701 so the map never divides by
    // zero.
    if (!(hi > lo)) {
        lo -= 1.0;
        hi += 1.0;
    }
    m.lo = lo;
    m.hi = hi;
    return m;
}

bool TEnergyPlot::range(double& lo, double& hi) const {
    // Only finite energies count. With none, lo stays above hi and the result is false.
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    if (fsnap == nullptr) return false;
    for (float e : fsnap->energy) {
        if (std::isfinite(e)) {
            lo = std::min(lo, static_cast<double>(e));
            hi = std::max(hi, static_cast<double>(e));
        }
    }
    return lo <= hi;
}

TAxisMap TEnergyPlot::yAxis() const {
    const QRect a = plotArea();
    // The value range maps from the bottom edge to the top edge, so larger energies are drawn
    // higher.
    TAxisMap m{0.0, 1.0, static_cast<double>(a.bottom()), static_cast<double>(a.top())};
    double lo = 0.0;
    double hi = 0.0;
    if (!range(lo, hi)) return m;
    // The padding is 8% of the spread. A flat series at 3.0 gets max(1, 0.15) = 1, so its axis
    // runs from 2 to 4.
    const double pad = hi > lo ? (hi - lo) * 0.08 : std::max(1.0, std::abs(hi) * 0.05);
    m.lo = lo - pad;
    m.hi = hi + pad;
    if (!(m.hi > m.lo) || !std::isfinite(m.hi - m.lo)) {  // values too large to span
        m.lo = -1.0;
        m.hi = 1.0;
    }
    return m;
}

// Recomputes both axes on each call. paintEvent instead computes them once and calls pointAt for
// every pulse.
QPointF TEnergyPlot::pointOf(std::size_t i) const {
    return pointAt(i, usesTime(), xAxis(), yAxis());
}

QPointF TEnergyPlot::pointAt(std::size_t i, bool time, const TAxisMap& x, const TAxisMap& y) const {
    // A NaN point marks an index out of range or a non-finite energy. paintEvent turns it into a
    // gap in the curve.
    if (fsnap == nullptr || i >= fsnap->energy.size() || !std::isfinite(fsnap->energy[i])) {
        return {kNaN, kNaN};
    }
    return {x.toPixel(xOf(i, time)), y.toPixel(fsnap->energy[i])};
}

void TEnergyPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The widget is opaque, so the margins must be filled here too.
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRect a = plotArea();
    p.fillRect(a, Qt::white);
    const bool t = usesTime();
    const TAxisMap x = xAxis();
    const TAxisMap y = yAxis();
    // The last argument asks for whole-number ticks on the pulse-number axis only.
    drawAxes(p, a, x, y, QStringLiteral("Energy of the recent pulses"),
             t ? QStringLiteral("seconds before the newest pulse") : QStringLiteral("pulse"),
             QStringLiteral("energy / µJ"), !t);
    double lo = 0.0;
    double hi = 0.0;
    // The axes are drawn before this check, so an empty plot still shows its frame and the
    // message.
    if (!range(lo, hi)) {
        drawMessage(p, a, QStringLiteral("no pulses"));
        return;
    }
    // The clip keeps the curve and the edges of the point marks inside the frame.
    p.setClipRect(a);
    // Smoothing costs more than it shows once the curve is denser than the pixels.
    p.setRenderHint(QPainter::Antialiasing, fsnap->energy.size() <= 500);
    QPen pen(kCurve, 0);  // a cosmetic one-pixel line: stroked quickly through thousands of points
    p.setPen(pen);
    // One polyline per run of drawable pulses: a NaN or infinite energy leaves a gap. Where
    // the curve is denser than the pixels, whole-pixel points take the fast line path.
    const bool dense = fsnap->energy.size() > 500;
    QList<QPointF> run;
    run.reserve(static_cast<qsizetype>(fsnap->energy.size()));
    QList<QPoint> whole;
    // A run of one point draws no line, so an isolated pulse shows only as a mark, and only when
    // there are at most 200 pulses.
    const auto flush = [&p, &run, &whole, dense] {
        if (run.size() > 1) {
            if (dense) {
                whole.clear();
                for (const QPointF& q : run) whole.append(q.toPoint());
                p.drawPolyline(whole.constData(), static_cast<int>(whole.size()));
            } else {
                p.drawPolyline(run.constData(), static_cast<int>(run.size()));
            }
        }
        run.clear();
    };
    for (std::size_t i = 0; i < fsnap->energy.size(); ++i) {
        const QPointF pt = pointAt(i, t, x, y);
        if (std::isnan(pt.x()) || std::isnan(pt.y())) {
            flush();
        } else {
            run.append(pt);
        }
    }
    flush();
    if (fsnap->energy.size() <= 200) {  // few pulses: mark each one
        // The brush fills the marks, and the cosmetic curve pen outlines them.
        p.setBrush(kCurve);
        for (std::size_t i = 0; i < fsnap->energy.size(); ++i) {
            const QPointF pt = pointAt(i, t, x, y);
            if (!std::isnan(pt.x()) && !std::isnan(pt.y())) p.drawEllipse(pt, 2.0, 2.0);
        }
    }
}

// ----------------------------------------------------------------------------------------
// Histogram plot

THistogramPlot::THistogramPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 140);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void THistogramPlot::setSnapshot(const TEnergySnapshot* s) {
    fsnap = s;
    update();
}

QRect THistogramPlot::plotArea() const {
    return plotRect(this);
}

// Shows two empty bins of margin before the first filled bin, clamped at 0. Example: counts
// starting at bin 40 give 38. With no histogram, or only zero and negative counts, it returns 0.
int THistogramPlot::firstBin() const {
    if (fsnap == nullptr || !fsnap->haveHistogram) return 0;
    for (int b = 0; b < TEnergySource::kHistogramBins; ++b) {
        if (fsnap->histogram[static_cast<std::size_t>(b)] > 0) return std::max(0, b - 2);
    }
    return 0;
}

// Mirrors firstBin: two bins after the last filled bin, clamped to the last bin.
int THistogramPlot::lastBin() const {
    constexpr int kLast = TEnergySource::kHistogramBins - 1;
    if (fsnap == nullptr || !fsnap->haveHistogram) return kLast;
    for (int b = kLast; b >= 0; --b) {
        if (fsnap->histogram[static_cast<std::size_t>(b)] > 0) return std::min(kLast, b + 2);
    }
    return kLast;
}

TAxisMap THistogramPlot::xAxis() const {
    const QRect a = plotArea();
    // The half-bin extension keeps the outer bars whole. The ends are passed through binX, so the
    // axis is in energy once a bin width is known.
    return {binX(firstBin() - 0.5), binX(lastBin() + 0.5), static_cast<double>(a.left()),
            static_cast<double>(a.right() + 1)};
}

TAxisMap THistogramPlot::yAxis() const {
    const QRect a = plotArea();
    // The maximum starts at 1, so an empty histogram still has a span. The 8% headroom keeps the
    // tallest bar below the frame.
    double top = 1.0;
    if (fsnap != nullptr && fsnap->haveHistogram) {
        for (std::int32_t c : fsnap->histogram) top = std::max(top, static_cast<double>(c));
    }
    return {0.0, top * 1.08, static_cast<double>(a.bottom() + 1), static_cast<double>(a.top())};
}

double THistogramPlot::binWidth() const {
    const double m = meanBin();
    if (fsnap == nullptr || !fsnap->haveStatus || !std::isfinite(m) || m <= 0.0) return 0.0;
    // Estimates the energy per bin as the published mean divided by the mean bin index. Example:
    // 120 µJ at mean bin 60 gives 2 µJ per bin. A result of 0 means unknown, and the axis then
    // stays in bin numbers.
    const double w = static_cast<double>(fsnap->mean) / m;
    return std::isfinite(w) && w > 0.0 ? w : 0.0;
}

double THistogramPlot::binX(double b) const {
    const double w = binWidth();
    return w > 0.0 ? b * w : b;
}

// Count-weighted mean of the bin indices, with negative counts taken as 0. Example: 10 pulses in
// bin 2 and 30 in bin 4 give (20 + 120) / 40 = 3.5.
double THistogramPlot::meanBin() const {
    if (fsnap == nullptr || !fsnap->haveHistogram) return kNaN;
    double n = 0.0;
    double sum = 0.0;
    for (int b = 0; b < TEnergySource::kHistogramBins; ++b) {
        const double c = std::max(0, fsnap->histogram[static_cast<std::size_t>(b)]);
        n += c;
        sum += b * c;
    }
    return n > 0.0 ? sum / n : kNaN;
}

void THistogramPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRect a = plotArea();
    p.fillRect(a, Qt::white);
    const TAxisMap x = xAxis();
    const TAxisMap y = yAxis();
    QString title = QStringLiteral("Histogram");
    if (fsnap != nullptr && fsnap->haveStatus) {
        title += QStringLiteral(":  mean %1 µJ (red line),  deviation %2 % (band)")
                     .arg(static_cast<double>(fsnap->mean), 0, 'f', 2)
                     .arg(static_cast<double>(fsnap->deviation), 0, 'f', 2);
    }
    // Only with a known bin width does the x axis read in µJ. Otherwise it shows bin numbers with
    // whole ticks.
    const bool energy = binWidth() > 0.0;
    drawAxes(p, a, x, y, title,
             energy ? QStringLiteral("energy / µJ") : QStringLiteral("energy bin"),
             QStringLiteral("pulses"), !energy);
    const double mean = meanBin();
    // NaN means either no histogram or no positive count, and the message tells the two apart.
    if (std::isnan(mean)) {
        drawMessage(p, a,
                    fsnap != nullptr && fsnap->haveHistogram ? QStringLiteral("empty")
                                                             : QStringLiteral("no histogram"));
        return;
    }
    p.setClipRect(a);
    // Deviation band: mean +- the published relative deviation.
    const double dev = fsnap->deviation;
    if (std::isfinite(dev) && dev > 0.0) {
        // The half-width is in bin units. Mean bin 60 with 5% deviation gives half 3, a band over
        // bins 57 to 63. The clamp keeps very wide bands just outside the area.
        const double half = mean * dev / 100.0;
        const double l = std::clamp(x.toPixel(binX(mean - half)), -1.0, a.right() + 2.0);
        const double r = std::clamp(x.toPixel(binX(mean + half)), -1.0, a.right() + 2.0);
        p.fillRect(QRectF(l, a.top(), std::max(1.0, r - l), a.height()), QColor(255, 200, 200));
    }
    // Bars are 0.9 of a bin wide, leaving gaps between neighbours, and are at least one pixel
    // wide.
    for (int b = firstBin(); b <= lastBin(); ++b) {
        const double c = std::max(0, fsnap->histogram[static_cast<std::size_t>(b)]);
        if (c <= 0.0) continue;
        const double l = x.toPixel(binX(b - 0.45));
        const double r = x.toPixel(binX(b + 0.45));
        const double top = y.toPixel(c);
        p.fillRect(QRectF(l, top, std::max(1.0, r - l), y.toPixel(0.0) - top), kBars);
    }
    // The line marks the histogram's own mean bin, converted to energy when the bin width is
    // known.
    p.setPen(QPen(kMean, 2));
    const double mx = x.toPixel(binX(mean));
    p.drawLine(QPointF(mx, a.top()), QPointF(mx, a.bottom()));
}

// ----------------------------------------------------------------------------------------
// Window

TEnergyWindow::TEnergyWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Pulse energy"));
    // The summary changes with every read: it sits in a holder of three lines outside the
    // layout, so that a new text repaints the label alone and never recomputes the layout.
    fsummaryholder = new QWidget(this);
    // The holder has no layout of its own, so eventFilter resizes the label whenever the holder is
    // resized.
    fsummaryholder->installEventFilter(this);
    // Plain text, not selectable: a selectable label keeps a text document that it lays out
    // again at every change (the figures are in the CSV export).
    fsummary = new QLabel(fsummaryholder);
    fsummary->setTextFormat(Qt::PlainText);
    fsummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // summaryText yields at most three lines: the statistics, the series and the problems.
    fsummaryholder->setFixedHeight(fsummary->fontMetrics().lineSpacing() * 3 + 4);
    fseries = new TEnergyPlot(this);
    fhist = new THistogramPlot(this);
    fexport = new QPushButton(QStringLiteral("Export CSV…"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    fdatamode = new QCheckBox(QStringLiteral("Every pulse (energy-monitor data mode)"), this);
    // The box stays disabled until setDataMode reports the mode as available.
    fdatamode->setEnabled(false);
    fdatamode->setToolTip(
        QStringLiteral("The energy of every pulse from the energy monitor "
                       "(firmware release 2.58 and later)"));
    // setDataMode raises fsettingmode while it sets the box, so only the operator's clicks emit
    // the request.
    connect(fdatamode, &QCheckBox::toggled, this, [this](bool on) {
        if (!fsettingmode) emit OnDataModeRequest(on);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fdatamode);
    buttons->addStretch(1);
    buttons->addWidget(fexport);
    buttons->addWidget(close);
    auto* all = new QVBoxLayout(this);
    all->addWidget(fsummaryholder);
    all->addWidget(fseries, 1);
    all->addWidget(fhist, 1);
    all->addLayout(buttons);
    // Both plots borrow the window's own snapshot, which lives as long as the window.
    fseries->setSnapshot(&fsnap);
    fhist->setSnapshot(&fsnap);
    resize(640, 520);

    // The timer runs only while the window is shown: showEvent starts it and hideEvent stops it.
    ftimer.setInterval(kRefreshInterval);
    connect(&ftimer, &QTimer::timeout, this, &TEnergyWindow::refresh);
    connect(fexport, &QPushButton::clicked, this, &TEnergyWindow::handleExport);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // This first read also runs before any source is set, and the summary then lists what is
    // missing.
    refresh();
}

void TEnergyWindow::setSource(const TEnergySource& src) {
    // Clearing the copy keeps refresh from replacing the source given here.
    fcopy = nullptr;
    fsource = src;
    refresh();
}

void TEnergyWindow::setSource(const tstatusrec* copy) {
    // The source is rebuilt from the copy at every refresh, so changes to the copied pointer table
    // are followed. The copy must stay valid meanwhile.
    fcopy = copy;
    refresh();
}

void TEnergyWindow::refresh() {
    if (fcopy != nullptr) fsource = TEnergySource::fromStatusCopy(fcopy);
    TEnergySnapshot next = readEnergy(fsource, kShownPulses);
    // An unchanged read repaints nothing and leaves frepaints as it was.
    if (fhavesnap && sameData(next, fsnap)) return;
    // Only what changed is repainted: the histogram changes when the server evaluates it,
    // the series with every pulse.
    const bool series = !fhavesnap || !sameSeries(next, fsnap);
    const bool histogram = !fhavesnap || !sameHistogram(next, fsnap);
    fsnap = std::move(next);
    fhavesnap = true;
    // Counts only the reads that changed something.
    ++frepaints;
    const QString summary = summaryText();
    // Setting an equal text would still make the label repaint, so it is skipped.
    if (summary != fsummary->text()) fsummary->setText(summary);
    if (series) fseries->update();
    if (histogram) fhist->update();
}

namespace {
bool sameFloat(float x, float y) {
    // NaN counts as equal to NaN here, so a lasting NaN does not register as a change at every
    // refresh.
    return x == y || (std::isnan(x) && std::isnan(y));
}
}  // namespace

bool TEnergyWindow::sameSeries(const TEnergySnapshot& a, const TEnergySnapshot& b) {
    // firstIndex is compared too, so a shifted window of identical energies still repaints with
    // its new pulse numbers.
    return a.firstIndex == b.firstIndex && a.energy.size() == b.energy.size() &&
           std::equal(a.energy.begin(), a.energy.end(), b.energy.begin(), sameFloat) &&
           a.time.size() == b.time.size() &&
           std::equal(a.time.begin(), a.time.end(), b.time.begin(), [](double x, double y) {
               return x == y || (std::isnan(x) && std::isnan(y));
           });
}

bool TEnergyWindow::sameHistogram(const TEnergySnapshot& a, const TEnergySnapshot& b) {
    // The mean and deviation are part of the comparison because they drive the title, the band and
    // the bin width.
    return a.haveStatus == b.haveStatus && sameFloat(a.mean, b.mean) &&
           sameFloat(a.deviation, b.deviation) && a.haveHistogram == b.haveHistogram &&
           a.histogram == b.histogram;
}

// Whether two reads show the same: the same figures, pulses and histogram.
bool TEnergyWindow::sameData(const TEnergySnapshot& a, const TEnergySnapshot& b) {
    // Adds the figures that appear only in the summary, so a change to them updates the text too.
    return a.seriesCount == b.seriesCount && a.histogramCount == b.histogramCount &&
           a.interval == b.interval && a.intervalCount == b.intervalCount &&
           a.problem == b.problem && sameSeries(a, b) && sameHistogram(a, b);
}

bool TEnergyWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == fsummaryholder && e->type() == QEvent::Resize)
        fsummary->setGeometry(fsummaryholder->rect());
    // The event is passed on, so the holder still handles its resize normally.
    return QWidget::eventFilter(watched, e);
}

void TEnergyWindow::setDataMode(bool available, bool active) {
    // Setting the box emits toggled. The flag keeps that emission from sending a request back.
    fsettingmode = true;
    fdatamode->setEnabled(available);
    fdatamode->setChecked(available && active);
    fsettingmode = false;
}

void TEnergyWindow::setZoom(double z) {
    QFont f = font();
    // The design font is stored once, at the first call. Later zooms scale from it instead of
    // compounding: a 9 pt design font at zoom 1.5 and then 2 ends at 18 pt, not 27.
    if (!property("kxDesignFont").isValid()) setProperty("kxDesignFont", f);
    f = property("kxDesignFont").value<QFont>();
    f.setPointSizeF(f.pointSizeF() * z);
    setFont(f);
    fsummaryholder->setFixedHeight(QFontMetrics(f).lineSpacing() * 3 + 4);
    // plotRect reads this property to scale the margins.
    fseries->setProperty("kxZoom", z);
    fhist->setProperty("kxZoom", z);
    fseries->setMinimumSize(static_cast<int>(300 * z), static_cast<int>(140 * z));
    fhist->setMinimumSize(static_cast<int>(300 * z), static_cast<int>(140 * z));
}

QString TEnergyWindow::summaryText() const {
    QString t;
    // The statistics and series lines appear only with a status. The problem line is added after
    // them, or stands alone.
    if (fsnap.haveStatus) {
        t = QStringLiteral("Mean %1 µJ    deviation %2 %    %3 pulses in the histogram")
                .arg(static_cast<double>(fsnap.mean), 0, 'f', 2)
                .arg(static_cast<double>(fsnap.deviation), 0, 'f', 2)
                .arg(fsnap.histogramCount);
        t += QStringLiteral("\nSeries: %1 pulses, %2 shown")
                 .arg(fsnap.seriesCount)
                 .arg(fsnap.energy.size());
        if (!fsnap.time.empty()) {
            const QString newest = dateTimeText(fsnap.time.back());
            if (!newest.isEmpty()) t += QStringLiteral(", newest ") + newest;
        }
    }
    if (!fsnap.problem.isEmpty()) {
        if (!t.isEmpty()) t += u'\n';
        t += QStringLiteral("Not shown: ") + fsnap.problem;
    }
    return t;
}

bool TEnergyWindow::exportCsv(const QString& path) const {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any existing file untouched. Text mode writes the platform's line endings.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    const QByteArray data = energyCsv(fsnap).toUtf8();
    // A short write cancels the save instead of committing a truncated file.
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

void TEnergyWindow::showEvent(QShowEvent* e) {
    // The base handler runs first; the window then reads fresh data before the timer starts.
    QWidget::showEvent(e);
    // Refreshing here means the window shows current data at once, not after the first timer
    // interval.
    refresh();
    ftimer.start();
}

void TEnergyWindow::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    ftimer.stop();
}

void TEnergyWindow::handleExport() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export CSV…"), QStringLiteral("pulse-energy.csv"),
        QStringLiteral("CSV files (*.csv);;All files (*)"));
    // An empty path means the operator cancelled the dialog.
    if (path.isEmpty()) return;
    if (!exportCsv(path)) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Cannot write %1").arg(path));
    }
}
