// The pulse-energy window: the snapshot and CSV of a known shared block, the mapping of values
// onto the plots, nonsense counts and values from the block, the refresh timer, and a
// screenshot with sample data.
#include "panel/energywindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {
// Stands in as a time or energy that no plot or text can use.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A day number on dateTimeText's scale, where 0.0 is day zero and the fraction is the time of day.
constexpr double kDay = 46000.0;  // 2025-12-09
// One second as a fraction of a day, so kDay + 0.5 + 0.1 * kSecond is noon plus 100 ms.
constexpr double kSecond = 1.0 / 86400.0;

// A shared block (zeroed, as created) with three pulses and a histogram of three samples in
// bin 100 and three in bin 102, with the figures the server publishes for it.
std::unique_ptr<tdaten> knownBlock() {
    // make_unique value-initialises the block, so every array entry and figure not set below stays
    // zero.
    auto d = std::make_unique<tdaten>();
    TKestranStatus& k = d->status.kestran;
    k.ul_EnergyIndex = 3;
    // Six samples: 3 in bin 100 plus 3 in bin 102.
    k.EnHistCount = 6;
    k.EnHistMean = 20.2f;
    // The mean bin is 101 and the spread is one bin, and 1 / 101 as a percentage is 0.990099.
    k.EnHistDeviation = 0.990099f;
    k.EnHistInterval = 1000;
    k.EnHistActCount = 6;
    const float energy[3] = {20.4f, 20.6f, 19.8f};
    // Noon, noon plus 0.1 s and noon plus 1.25 s: the .000, .100 and 1.250 times in knownCsv.
    const double time[3] = {kDay + 0.5, kDay + 0.5 + 0.1 * kSecond, kDay + 0.5 + 1.25 * kSecond};
    for (int i = 0; i < 3; ++i) {
        d->EnergyArray[i] = energy[i];
        d->TimeLine[i] = time[i];
    }
    d->EnergyArray[3] = 99.0f;  // beyond the count: never shown
    d->EnHistArray[100] = 3;
    d->EnHistArray[102] = 3;
    return d;
}

QString knownCsv() {
    // A header, six statistic rows, one row per pulse with its absolute index and time, then one
    // row for each of the 256 bins, zero counts included.
    QString csv = QStringLiteral(
        "section,key,time,value\n"
        "statistic,samples,,6\n"
        "statistic,mean,,20.2\n"
        "statistic,deviation_percent,,0.990099\n"
        "statistic,interval,,1000\n"
        "statistic,interval_samples,,6\n"
        "statistic,series_count,,3\n"
        "pulse,0,2025-12-09 12:00:00.000,20.4\n"
        "pulse,1,2025-12-09 12:00:00.100,20.6\n"
        "pulse,2,2025-12-09 12:00:01.250,19.8\n");
    for (int b = 0; b < 256; ++b) {
        csv += QStringLiteral("bin,%1,,%2\n").arg(b).arg(b == 100 || b == 102 ? 3 : 0);
    }
    return csv;
}

// QRect's right and bottom are inclusive, hence the <= bounds; only exact colour matches count.
int pixelCount(const QImage& img, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += img.pixel(x, y) == colour ? 1 : 0;
    }
    return n;
}
}  // namespace

// Each slot ending in _data supplies the rows for the slot of the same name without it, which
// reads them with QFETCH.
class TestEnergyWindow : public QObject {
    Q_OBJECT
private slots:
    void csvOfKnownBlock();
    void exportWritesTheShownData();
    void exportToAnUnwritablePlaceFails();
    void onlyTheNewestPulsesAreShown();
    void statusCopySource();
    void dateTimeText_data();
    void dateTimeText();
    void axisMap_data();
    void axisMap();
    void seriesMapsValuesToPixels();
    void seriesWithoutUsableTimesUsesIndex();
    void histogramMapsBinsAndMean();
    void nonsenseFromTheBlock_data();
    void nonsenseFromTheBlock();
    void histogramWithoutMeanCountsBins();
    void repaintOnlyOnNewData();
    void refreshRunsOnlyWhileShown();
    void screenshot();
};

void TestEnergyWindow::csvOfKnownBlock() {
    const auto d = knownBlock();
    TEnergyWindow w;
    // setSource reads the block at once: the snapshot is complete without a refresh.
    w.setSource(d.get());
    QCOMPARE(w.snapshot().problem, QString());
    QCOMPARE(energyCsv(w.snapshot()), knownCsv());
    QVERIFY(w.summaryText().contains(QStringLiteral("Mean 20.20 µJ")));
    // The summary rounds to two decimals: 20.2 shows as 20.20 and 0.990099 as 0.99.
    QVERIFY(w.summaryText().contains(QStringLiteral("deviation 0.99 %")));
}

void TestEnergyWindow::exportWritesTheShownData() {
    const auto d = knownBlock();
    TEnergyWindow w;
    w.setSource(d.get());
    // The block changes after the last refresh: the export holds what is shown.
    d->EnergyArray[0] = 1.0f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("energy.csv"));
    QVERIFY(w.exportCsv(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), knownCsv());
}

void TestEnergyWindow::exportToAnUnwritablePlaceFails() {
    TEnergyWindow w;
    QTemporaryDir dir;
    QVERIFY(!w.exportCsv(dir.filePath(QStringLiteral("missing/energy.csv"))));
    // The missing folder is not created, and no file is left behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/energy.csv"))));
}

void TestEnergyWindow::onlyTheNewestPulsesAreShown() {
    auto d = std::make_unique<tdaten>();
    // Value equals index, so the front and back of the kept window show which pulses were kept.
    d->status.kestran.ul_EnergyIndex = 100000;  // the series is full
    for (int i = 0; i < 100000; ++i) d->EnergyArray[i] = static_cast<float>(i);
    // With a limit of 2000 only the newest are kept: 100000 - 2000 = 98000 is the first index.
    const TEnergySnapshot s = readEnergy(TEnergySource::fromBlock(d.get()), 2000);
    QCOMPARE(s.problem, QString());
    QCOMPARE(s.firstIndex, 98000u);
    QCOMPARE(s.energy.size(), std::size_t{2000});
    QCOMPARE(s.energy.front(), 98000.0f);
    QCOMPARE(s.energy.back(), 99999.0f);
    const QStringList lines = energyCsv(s).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + 6 + 2000 + 256);
    // Row 7 is the first pulse after the header and six statistics; its zeroed time prints as day
    // zero, and the index column stays absolute.
    QCOMPARE(lines[7], QStringLiteral("pulse,98000,1899-12-30 00:00:00.000,98000"));
}

void TestEnergyWindow::statusCopySource() {
    const auto d = knownBlock();
    tstatusrec copy{};
    // The copy holds the block's figures; its pointer array is then aimed at the block's arrays,
    // so it must give the same CSV as reading the block itself.
    std::memcpy(&copy, &d->status, sizeof copy);
    tPointerArray pa{};
    pa.paf_EnergyArray = d->EnergyArray;
    pa.paf_TimeLine = d->TimeLine;
    pa.paf_EnHistArray = d->EnHistArray;
    std::memcpy(copy.PointerArray, &pa, sizeof pa);
    const TEnergySnapshot s = readEnergy(TEnergySource::fromStatusCopy(&copy), 2000);
    QCOMPARE(energyCsv(s), knownCsv());

    // A copy whose pointer array is empty has figures but no arrays.
    std::memset(copy.PointerArray, 0, sizeof copy.PointerArray);
    const TEnergySnapshot empty = readEnergy(TEnergySource::fromStatusCopy(&copy), 2000);
    QVERIFY(empty.haveStatus);
    QVERIFY(empty.energy.empty());
    QVERIFY(!empty.haveHistogram);
    QCOMPARE(empty.problem, QStringLiteral("no series, no histogram"));
    QCOMPARE(readEnergy(TEnergySource::fromStatusCopy(nullptr), 10).problem,
             QStringLiteral("no status, no histogram"));

    // The window reads the pointer array again at every refresh: arrays that appear after
    // the window was given the copy are shown.
    TEnergyWindow w;
    w.setSource(&copy);
    QVERIFY(w.snapshot().energy.empty());
    std::memcpy(copy.PointerArray, &pa, sizeof pa);
    // The refresh picks up the pointers restored just above.
    w.refresh();
    QCOMPARE(energyCsv(w.snapshot()), knownCsv());
}

void TestEnergyWindow::dateTimeText_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("text");
    QTest::newRow("day zero") << 0.0 << "1899-12-30 00:00:00.000";
    QTest::newRow("noon next day") << 1.5 << "1899-12-31 12:00:00.000";
    // The integer part gives the day and the fraction's size gives the time: -1.25 is day -1 at a
    // quarter day, 06:00, and not 18:00 two days back.
    QTest::newRow("before day zero") << -1.25 << "1899-12-29 06:00:00.000";
    QTest::newRow("milliseconds") << kDay + 0.25 + 0.123 * kSecond << "2025-12-09 06:00:00.123";
    // Rounding to whole milliseconds carries 0.9999999999 into the next day's midnight.
    QTest::newRow("rounds to midnight") << kDay + 0.9999999999 << "2025-12-10 00:00:00.000";
    // Values with no date (NaN, infinite, beyond year 9999) give an empty text.
    QTest::newRow("NaN") << kNaN << "";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "";
    QTest::newRow("after 9999") << 3e6 << "";
    QTest::newRow("huge") << 1e300 << "";
}

void TestEnergyWindow::dateTimeText() {
    QFETCH(double, t);
    QFETCH(QString, text);
    QCOMPARE(::dateTimeText(t), text);
}

void TestEnergyWindow::axisMap_data() {
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("pixLo");
    QTest::addColumn<double>("pixHi");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("pixel");
    QTest::newRow("low end") << 10.0 << 30.0 << 50.0 << 250.0 << 10.0 << 50.0;
    QTest::newRow("high end") << 10.0 << 30.0 << 50.0 << 250.0 << 30.0 << 250.0;
    // Linear: 20 lies halfway from 10 to 30, so it maps halfway from 50 to 250, which is 150.
    QTest::newRow("middle") << 10.0 << 30.0 << 50.0 << 250.0 << 20.0 << 150.0;
    // A reversed pixel range turns the axis upward: 25 % of the way from 200 toward 0 is 150.
    QTest::newRow("upward y") << 0.0 << 100.0 << 200.0 << 0.0 << 25.0 << 150.0;
}

void TestEnergyWindow::axisMap() {
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, pixLo);
    QFETCH(double, pixHi);
    QFETCH(double, value);
    QFETCH(double, pixel);
    const TAxisMap map{lo, hi, pixLo, pixHi};
    QCOMPARE(map.toPixel(value), pixel);
}

void TestEnergyWindow::seriesMapsValuesToPixels() {
    auto d = std::make_unique<tdaten>();
    d->status.kestran.ul_EnergyIndex = 3;
    // One second apart, so the newest is at 0 s, the middle at -1 s and the oldest at -2 s.
    const float e[3] = {10.0f, 30.0f, 20.0f};
    for (int i = 0; i < 3; ++i) {
        d->EnergyArray[i] = e[i];
        d->TimeLine[i] = kDay + i * kSecond;
    }
    const TEnergySnapshot snap = readEnergy(TEnergySource::fromBlock(d.get()), 2000);
    TEnergyPlot standalone;
    TEnergyPlot* plot = &standalone;
    plot->setSnapshot(&snap);
    plot->resize(400, 200);
    QVERIFY(plot->usesTime());
    const QRect a = plot->plotArea();
    const QPointF p0 = plot->pointOf(0);
    const QPointF p1 = plot->pointOf(1);
    const QPointF p2 = plot->pointOf(2);
    // Time runs left to right, the newest pulse at the right edge, 0 s.
    QCOMPARE(p0.x(), static_cast<double>(a.left()));
    QCOMPARE(p2.x(), static_cast<double>(a.right()));
    // The middle pulse, at -1 s, must sit halfway across.
    QVERIFY(qAbs(p1.x() - (a.left() + a.right()) / 2.0) < 0.01);
    // Date-time values near 46000 days hold seconds to about a microsecond.
    QVERIFY(qAbs(plot->xAxis().lo + 2.0) < 1e-5);
    QCOMPARE(plot->xAxis().hi, 0.0);
    // Higher energy is higher up; every point lies inside the plot area.
    QVERIFY(p1.y() < p2.y());
    QVERIFY(p2.y() < p0.y());
    // 20 is the middle of the range 10 to 30, so its point sits at the vertical centre.
    QVERIFY(qAbs(p2.y() - (a.top() + a.bottom()) / 2.0) < 0.01);
    for (const QPointF& p : {p0, p1, p2}) QVERIFY(QRectF(a).contains(p));
    // The curve is painted through the points.
    const QImage img = plot->grab().toImage();
    int curve = 0;
    for (const QPointF& p : {p0, p1, p2}) {
        // A 5 x 5 box around each point, clipped to the image, must hold at least one pixel of the
        // curve colour.
        const QRect around(static_cast<int>(p.x()) - 2, static_cast<int>(p.y()) - 2, 5, 5);
        curve += pixelCount(img, around.intersected(img.rect()), qRgb(0, 0, 160)) > 0 ? 1 : 0;
    }
    QCOMPARE(curve, 3);
}

void TestEnergyWindow::seriesWithoutUsableTimesUsesIndex() {
    auto d = std::make_unique<tdaten>();
    d->status.kestran.ul_EnergyIndex = 4;
    for (int i = 0; i < 4; ++i) d->EnergyArray[i] = 5.0f;  // equal values: a flat line
    // One unusable time is enough to switch the whole x axis from time to pulse index: 0 to 3 for
    // four pulses.
    d->TimeLine[2] = kNaN;
    TEnergyWindow w;
    w.setSource(d.get());
    TEnergyPlot* plot = w.seriesPlot();
    plot->resize(400, 200);
    QVERIFY(!plot->usesTime());
    QCOMPARE(plot->xAxis().lo, 0.0);
    QCOMPARE(plot->xAxis().hi, 3.0);
    const TAxisMap y = plot->yAxis();
    // Equal values still get a y range that holds them strictly inside it.
    QVERIFY(y.lo < 5.0 && y.hi > 5.0);
    QCOMPARE(plot->pointOf(0).y(), plot->pointOf(3).y());
}

void TestEnergyWindow::histogramMapsBinsAndMean() {
    const auto d = knownBlock();
    // The mean bin is (3 * 100 + 6 * 102) / 9 = 912 / 9 = 304 / 3 ≈ 101.33.
    d->EnHistArray[102] = 6;  // 3 in bin 100, 6 in bin 102: mean bin 101.33
    const TEnergySnapshot snap = readEnergy(TEnergySource::fromBlock(d.get()), 2000);
    THistogramPlot standalone;
    THistogramPlot* h = &standalone;
    h->setSnapshot(&snap);
    h->resize(400, 220);
    QCOMPARE(h->firstBin(), 98);
    // Two empty bins of margin on each side of the filled bins 100 to 102.
    QCOMPARE(h->lastBin(), 104);
    QVERIFY(qAbs(h->meanBin() - 304.0 / 3.0) < 1e-9);
    const QRect a = h->plotArea();
    // The axis is in energy: one bin is the published mean over the mean bin.
    QVERIFY(qAbs(h->binWidth() - 20.2 / (304.0 / 3.0)) < 1e-6);
    QCOMPARE(h->binX(100.0), 100.0 * h->binWidth());
    const TAxisMap xe = h->xAxis();
    QVERIFY(qAbs(xe.lo - 97.5 * h->binWidth()) < 1e-9);
    // The axis reaches half a bin beyond the first and last bins: 97.5 to 104.5 bin widths.
    QVERIFY(qAbs(xe.hi - 104.5 * h->binWidth()) < 1e-9);
    // Pixels of bins, through the energy of each.
    const auto x = TAxisMap{97.5, 104.5, xe.pixLo, xe.pixHi};
    const TAxisMap y = h->yAxis();
    QCOMPARE(x.toPixel(97.5), static_cast<double>(a.left()));
    // The top ends map to the pixel past the area's inclusive right and bottom edges.
    QCOMPARE(x.toPixel(104.5), static_cast<double>(a.right() + 1));
    QCOMPARE(y.toPixel(0.0), static_cast<double>(a.bottom() + 1));
    QVERIFY(y.toPixel(6.0) > a.top());  // the highest bar stays inside

    const QImage img = h->grab().toImage();
    const QRgb bar = qRgb(70, 110, 170);
    const int x100 = static_cast<int>(x.toPixel(100.0));
    const int x102 = static_cast<int>(x.toPixel(102.0));
    const int x101 = static_cast<int>(x.toPixel(101.0));
    // Two pixels above the base, a height that every non-empty bar covers.
    const int low = a.bottom() - 2;  // just above the base line
    QCOMPARE(img.pixel(x100, low), bar);
    QCOMPARE(img.pixel(x102, low), bar);
    QVERIFY(img.pixel(x101, low) != bar);  // empty bin
    // The bar of bin 102 is twice as high as that of bin 100.
    const int top100 = static_cast<int>(std::ceil(y.toPixel(3.0)));
    const int top102 = static_cast<int>(std::ceil(y.toPixel(6.0)));
    QCOMPARE(img.pixel(x100, top100 + 1), bar);
    // The pixel just below the bar's top is bar colour, and two above it is not.
    QVERIFY(img.pixel(x100, top100 - 2) != bar);
    QCOMPARE(img.pixel(x102, top102 + 1), bar);
    // The mean line is red, inside the deviation band.
    const int mx = static_cast<int>(std::lround(x.toPixel(h->meanBin())));
    // A 3-pixel-wide column near the top at the mean's x must hold some of the red mean line.
    const QRect meanColumn(mx - 1, a.top() + 2, 3, 4);
    QVERIFY(pixelCount(img, meanColumn, qRgb(200, 0, 0)) > 0);
}

// Rows: what a garbage block holds; what must come out.
void TestEnergyWindow::nonsenseFromTheBlock_data() {
    QTest::addColumn<quint32>("count");
    QTest::addColumn<bool>("garbageValues");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("problem");
    QTest::newRow("count all ones")
        << 0xFFFFFFFFu << false << 0 << "series count 4294967295 out of range";
    QTest::newRow("count one too many")
        << 100001u << false << 0 << "series count 100001 out of range";
    // 100000 is still accepted, and only the newest 2000 pulses are shown.
    QTest::newRow("count at the limit") << 100000u << true << 2000 << "";
    QTest::newRow("nonsense values") << 50u << true << 50 << "";
    QTest::newRow("empty") << 0u << true << 0 << "";
}

void TestEnergyWindow::nonsenseFromTheBlock() {
    QFETCH(quint32, count);
    QFETCH(bool, garbageValues);
    QFETCH(int, shown);
    QFETCH(QString, problem);
    auto d = std::make_unique<tdaten>();
    TKestranStatus& k = d->status.kestran;
    k.ul_EnergyIndex = count;
    if (garbageValues) {
        k.EnHistMean = std::numeric_limits<float>::quiet_NaN();
        k.EnHistDeviation = -std::numeric_limits<float>::infinity();
        k.EnHistCount = INT_MIN;
        const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), -3e38f, 3e38f, 0.0f};
        const double times[] = {kNaN, -1e300, 1e300, kDay, kDay - 5.0};
        // Fills one entry past the limit, cycling five values, so pulse i gets values[i % 5] and
        // times[i % 5].
        for (int i = 0; i < 100001; ++i) {
            d->EnergyArray[i] = values[i % 5];
            d->TimeLine[i] = times[i % 5];
        }
        // The extreme counts a bin could hold, and a negative one.
        d->EnHistArray[0] = INT_MIN;
        d->EnHistArray[1] = INT_MAX;
        d->EnHistArray[255] = -1;
    }
    TEnergyWindow w;
    w.setSource(d.get());
    QCOMPARE(static_cast<int>(w.snapshot().energy.size()), shown);
    QCOMPARE(w.snapshot().problem, problem);
    // A refusal must also appear in the window's summary.
    if (!problem.isEmpty()) QVERIFY(w.summaryText().contains(problem));
    w.resize(640, 520);
    // Grabbing paints both plots from the garbage, which must still give an image.
    const QImage img = w.grab().toImage();  // paints both plots
    QVERIFY(!img.isNull());
    if (count == 50u) {  // kept for looking at how nonsense is shown
        const QString dir = qEnvironmentVariable("KX_SCREENSHOT_DIR", QDir::currentPath());
        QVERIFY(img.save(QDir(dir).filePath(QStringLiteral("energywindow-nonsense.png"))));
    }
    QTemporaryDir dir;
    QVERIFY(w.exportCsv(dir.filePath(QStringLiteral("g.csv"))));
    const QString csv = energyCsv(w.snapshot());
    // Each shown pulse gives exactly one pulse row.
    QCOMPARE(csv.count(QStringLiteral("\npulse,")), shown);
    if (garbageValues && shown > 0) {
        QVERIFY(csv.contains(QStringLiteral(",,nan\n")));   // mean
        QVERIFY(csv.contains(QStringLiteral(",,-inf\n")));  // deviation
        QVERIFY(csv.contains(QStringLiteral("bin,0,,-2147483648\n")));
        // NaN and infinite energies are left out of the curve; finite ones lie inside it.
        TEnergyPlot* plot = w.seriesPlot();
        // Pulse 0 (NaN energy) and pulse 1 (infinite energy) come back with a NaN coordinate;
        // pulses 2 to 4 hold -3e38, 3e38 and 0.
        QVERIFY(std::isnan(plot->pointOf(0).x()));
        QVERIFY(std::isnan(plot->pointOf(1).y()));
        // One pixel of slack on each side for rounding at the edges.
        const QRectF area = QRectF(plot->plotArea()).adjusted(-1, -1, 1, 1);
        for (std::size_t i = 2; i < 5; ++i) QVERIFY(area.contains(plot->pointOf(i)));
    }
}

// Without a published mean the axis counts bins.
void TestEnergyWindow::histogramWithoutMeanCountsBins() {
    const auto d = knownBlock();
    d->status.kestran.EnHistMean = 0.0f;
    const TEnergySnapshot snap = readEnergy(TEnergySource::fromBlock(d.get()), 2000);
    THistogramPlot h;
    h.setSnapshot(&snap);
    h.resize(400, 220);
    // With a zero mean there is no energy per bin, so the axis stays in bin units: 97.5 is the bin
    // margin itself.
    QCOMPARE(h.binWidth(), 0.0);
    QCOMPARE(h.xAxis().lo, 97.5);
}

// A read that finds the same data repaints nothing; new data repaints.
void TestEnergyWindow::repaintOnlyOnNewData() {
    const auto d = knownBlock();
    TEnergyWindow w;
    w.setSource(d.get());
    const int first = w.repaintCount();
    w.refresh();
    // Two reads of unchanged data must add no repaint.
    w.refresh();
    QCOMPARE(w.repaintCount(), first);
    d->EnergyArray[3] = 20.0f;
    d->TimeLine[3] = d->TimeLine[2] + 0.1 * kSecond;
    // A new fourth pulse, 0.1 s after the third, raises the count to 4.
    d->status.kestran.ul_EnergyIndex = 4;
    w.refresh();
    QCOMPARE(w.repaintCount(), first + 1);
    QCOMPARE(w.snapshot().energy.size(), std::size_t{4});
    d->EnHistArray[100] = 4;  // the histogram alone changed
    w.refresh();
    // A change to a histogram bin alone also counts as new data.
    QCOMPARE(w.repaintCount(), first + 2);
}

void TestEnergyWindow::refreshRunsOnlyWhileShown() {
    const auto d = knownBlock();
    TEnergyWindow w;
    w.setSource(d.get());
    // 250 ms gives at most four refreshes a second.
    QCOMPARE(w.refreshIntervalMs(), 250);  // at most four reads (and repaints) a second
    QVERIFY(!w.refreshing());
    w.show();
    QVERIFY(w.refreshing());
    // Showing reads the block at once.
    d->status.kestran.ul_EnergyIndex = 2;
    w.hide();
    // The count changed while the window was shown; hiding and showing again must read 2 pulses at
    // once, without waiting for the timer.
    w.show();
    QCOMPARE(w.snapshot().energy.size(), std::size_t{2});
    w.hide();
    QVERIFY(!w.refreshing());
}

void TestEnergyWindow::screenshot() {
    auto d = std::make_unique<tdaten>();
    TKestranStatus& k = d->status.kestran;
    // 1500 pulses at 10 Hz around 20.2 with a slow drift and a little noise.
    const int n = 1500;
    k.ul_EnergyIndex = n;
    std::uint32_t r = 12345;
    const auto noise = [&r] {
        r = r * 1664525u + 1013904223u;
        // Each step takes the top 24 bits as a fraction in [0, 1), centres it and scales it,
        // giving noise within ±0.3.
        return (static_cast<double>(r >> 8) / 16777216.0 - 0.5) * 0.6;
    };
    for (int i = 0; i < n; ++i) {
        const double e = 20.2 + 0.25 * std::sin(i / 200.0) + noise();
        d->EnergyArray[i] = static_cast<float>(e);
        // At 10 Hz the pulses are 0.1 s apart, starting 0.6 of a day into kDay.
        d->TimeLine[i] = kDay + 0.6 + i * 0.1 * kSecond;
        // 0.2-wide bins: energies near 20.2 fall around bin 101.
        d->EnHistArray[static_cast<int>(std::lround(e / 0.2))] += 1;
    }
    k.EnHistCount = n;
    k.EnHistMean = 20.21f;
    k.EnHistDeviation = 1.12f;
    k.EnHistInterval = 1000;
    k.EnHistActCount = 500;
    TEnergyWindow w;
    w.setSource(d.get());
    w.resize(640, 520);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage img = w.grab().toImage();
    // Pictures go to KX_SCREENSHOT_DIR, or to the current folder when it is unset.
    const QString dir = qEnvironmentVariable("KX_SCREENSHOT_DIR", QDir::currentPath());
    const QString path = QDir(dir).filePath(QStringLiteral("energywindow.png"));
    QVERIFY(img.save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

// Creates the application and runs every private slot in order; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEnergyWindow)
#include "test_energywindow.moc"
