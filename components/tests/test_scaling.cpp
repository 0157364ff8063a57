// Zoom: seven-segment displays enlarged by whole factors pixel for pixel, and a whole form
// scaled from its designed geometry, fonts and spacing, repeatably.
#include "components/displaycommon.h"
#include "components/mgauge.h"
#include "components/mlcd.h"
#include "components/mled.h"
#include "components/mplcd.h"
#include "components/mplcdin.h"
#include "components/scaling.h"
#include "pixels.h"

#include <QLabel>
#include <QSet>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

namespace {
// Chooses which display type makeDisplay builds. It is also used as a data-column type in the
// tests, which is why it is registered with Q_DECLARE_METATYPE.
enum class Kind { lcd, plcd, lcdin };

// Builds one display of the chosen kind with a fixed digit count, value and look, so two calls
// with equal arguments give displays whose pictures can be compared. The two plain LCD kinds take
// the height through resize and keep their current width. The input display takes it through
// setDigitHeigth instead.
std::unique_ptr<TLcdBase> makeDisplay(Kind kind, int height) {
    switch (kind) {
        case Kind::lcd: {
            auto d = std::make_unique<TMLCD>();
            d->setNumOfDigits(5);
            d->setValue(-1234);
            d->resize(d->width(), height);
            return d;
        }
        case Kind::plcd: {
            auto d = std::make_unique<TMPLCD>();
            d->setNumOfDigits(4);
            d->setNumOfDecimals(1);
            d->setValue(10.6);
            d->resize(d->width(), height);
            return d;
        }
        case Kind::lcdin: {
            auto d = std::make_unique<TMPLcdIn>();
            d->setNumOfDigits(3);
            d->setNumOfDecimals(1);
            d->setWithSign(TLcdSign::yes);
            d->setBorderStyle(TBorderStyle::bsSingle);
            d->setBevelOuter(TBevelCut::bvRaised);
            d->setColor(QColor(236, 236, 255));
            d->setValue(-45.5);
            d->setDigitHeigth(height);
            return d;
        }
    }
    // Every enumerator returns inside the switch, so this is reached only for a value outside the
    // three kinds.
    return nullptr;
}

// The first pixel where `big` is not `small` enlarged by `k`, or (-1, -1).
QPoint firstMismatch(const QImage& small, const QImage& big, int k) {
    // Scans `big` row by row and maps each pixel back to `small` by integer division. For example,
    // with k = 3 the pixel at x = 5 is compared with source column 1. Callers check that big is
    // exactly small times k before calling, so the source index stays inside `small`.
    for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) {
            if (big.pixel(x, y) != small.pixel(x / k, y / k)) return {x, y};
        }
    }
    return {-1, -1};
}
}  // namespace

// Lets QTest data columns and QFETCH carry the file's own Kind enum.
Q_DECLARE_METATYPE(Kind)

class TestScaling : public QObject {
    Q_OBJECT
private slots:
    void magnifyIsBlockCopy();
    void displayIsWholeFactorEnlargement_data();
    void displayIsWholeFactorEnlargement();
    void scaleKeepsTheDisplaysOwnSizes();
    void fractionalZoomIsCrisp_data();
    void fractionalZoomIsCrisp();
    void magnifyCellsIsPerCell();
    void displayScale_data();
    void displayScale();
    void formScale_data();
    void formScale();
    void zoomRoundTripIsExact();
    void layoutSpacingAndFontsFollow();
    void designChangesAfterScaling();
    void otherWindowsAreLeftAlone();
};

// A 2 x 1 image at factor 3 must become 6 x 3: columns 0 to 2 carry the first colour and columns 3
// to 5 the second. Factor 1 must return an equal image.
void TestScaling::magnifyIsBlockCopy() {
    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, 0xFF112233);
    img.setPixel(1, 0, 0xFF445566);
    const QImage big = magnify(img, 3);
    QCOMPARE(big.size(), QSize(6, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) QCOMPARE(big.pixel(x, y), x < 3 ? 0xFF112233u : 0xFF445566u);
    }
    QCOMPARE(magnify(img, 1), img);
}

void TestScaling::displayIsWholeFactorEnlargement_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("factor");
    QTest::newRow("TMLCD x2") << Kind::lcd << 23 << 2;
    QTest::newRow("TMLCD x3") << Kind::lcd << 23 << 3;
    QTest::newRow("TMLCD odd height x2") << Kind::lcd << 30 << 2;
    QTest::newRow("TMPLCD x2") << Kind::plcd << 23 << 2;
    QTest::newRow("TMPLCD x3") << Kind::plcd << 27 << 3;
    QTest::newRow("TMPLcdIn x2") << Kind::lcdin << 23 << 2;
    QTest::newRow("TMPLcdIn x4") << Kind::lcdin << 19 << 4;
}

void TestScaling::displayIsWholeFactorEnlargement() {
    QFETCH(Kind, kind);
    QFETCH(int, height);
    QFETCH(int, factor);
    // Two identically built displays, only one of them scaled, so the scaled picture can be
    // checked pixel for pixel against the plain one.
    auto plain = makeDisplay(kind, height);
    auto scaled = makeDisplay(kind, height);
    scaled->setScale(factor);
    QCOMPARE(scaled->Scale(), double(factor));
    // The widget size is the unscaled size times the factor. For example, a display 23 pixels high
    // at factor 3 becomes 69 pixels high.
    QCOMPARE(scaled->size(), plain->size() * factor);

    const QImage small = render(*plain);
    const QImage big = render(*scaled);
    QCOMPARE(big.size(), small.size() * factor);
    // No pixel may differ from its source block, so the enlargement is pure block copying with no
    // smoothing.
    QCOMPARE(firstMismatch(small, big, factor), QPoint(-1, -1));
    // The picture has lit digits, not only background.
    int lit = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) lit += small.pixel(x, y) == 0xFFFFFF00u ? 1 : 0;
    }
    // Counts pixels of the lit colour, so the comparison above cannot pass on a picture that is
    // only background.
    QVERIFY(lit > 20);
}

// Scaling multiplies only the widget size. DigitHeigth and logicalWidth keep reporting unscaled
// values, and later settings are recomputed in unscaled pixels and then multiplied by the factor
// still in force.
void TestScaling::scaleKeepsTheDisplaysOwnSizes() {
    TMPLcdIn in;
    in.setNumOfDigits(4);
    in.setDigitHeigth(23);
    const QSize unscaled = in.size();
    in.setScale(2);
    QCOMPARE(in.DigitHeigth(), 23);
    QCOMPARE(in.size(), unscaled * 2);
    QCOMPARE(in.logicalWidth(), unscaled.width());
    // Later settings work in unscaled pixels and keep the factor.
    in.setNumOfDigits(5);
    QCOMPARE(in.height(), unscaled.height() * 2);
    QCOMPARE(in.width(), in.logicalWidth() * 2);
    in.setScale(1);
    QCOMPARE(in.DigitHeigth(), 23);
    QCOMPARE(in.height(), unscaled.height());
    // Out-of-range factors: 99 clamps to kMaxScale, while 0 and NaN both fall back to 1.
    in.setScale(99);
    QCOMPARE(in.Scale(), double(TLcdBase::kMaxScale));
    in.setScale(0);
    QCOMPARE(in.Scale(), 1.0);
    in.setScale(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(in.Scale(), 1.0);
}

// 150 %: every unscaled pixel becomes a block of 1 or 2 device pixels, enlarged cell by cell:
// the picture has only the display's own colours (nothing smoothed), every glyph pixel is a
// whole block, and equal digits look the same in every cell. Runs also with the screen's own
// scale factor (QT_SCALE_FACTOR, ctest components.test_scaling_hidpi).
void TestScaling::fractionalZoomIsCrisp_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("factor");
    QTest::newRow("TMLCD 150 %") << Kind::lcd << 1.5;
    QTest::newRow("TMPLCD 150 %") << Kind::plcd << 1.5;
    QTest::newRow("TMPLcdIn 150 %") << Kind::lcdin << 1.5;
    QTest::newRow("TMLCD 125 %") << Kind::lcd << 1.25;
    QTest::newRow("TMLCD 100 %") << Kind::lcd << 1.0;
}

void TestScaling::fractionalZoomIsCrisp() {
    QFETCH(Kind, kind);
    QFETCH(double, factor);
    auto d = makeDisplay(kind, 23);
    // All five digits are set to eight so that every cell shows the same glyph, which the cell
    // comparison further down relies on.
    if (kind == Kind::lcd) static_cast<TMLCD*>(d.get())->setValue(88888);
    const QSize plain = d->size();
    d->setScale(factor);
    QCOMPARE(d->Scale(), factor);
    // Each axis is converted separately through deviceEdge, so the widget size matches the pixel
    // edges that the painting uses.
    QCOMPARE(d->size(),
             QSize(deviceEdge(plain.width(), factor), deviceEdge(plain.height(), factor)));
    QCOMPARE(d->logicalWidth(), plain.width());
    QCOMPARE(d->logicalHeight(), plain.height());
    d->show();
    const QPixmap shot = d->grab();
    const QImage img = shot.toImage().convertToFormat(QImage::Format_RGB32);
    // Combines the display's own factor with the screen's device pixel ratio, because grab()
    // returns device pixels. For example, 1.5 at a ratio of 2 gives 3.
    const double f = factor * shot.devicePixelRatio();
    QCOMPARE(img.height(), static_cast<int>(std::lround(d->height() * shot.devicePixelRatio())));
    // Only the display's colours: lit, unlit, frame (and the panel colour of the input display).
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
    QSet<QRgb> allowed{0xFFFFFF00u, 0xFF808000u, 0xFF000000u, QColor(236, 236, 255).rgb(),
                       0xFFFFFFFFu, 0xFF808080u};
    // Plain LCDs may show only the three display colours. The input display may also show its
    // panel colour set in makeDisplay and the two further values listed above.
    if (kind != Kind::lcdin) allowed = {0xFFFFFF00u, 0xFF808000u, 0xFF000000u};
    for (QRgb c : colours) QVERIFY2(allowed.contains(c), qPrintable(QString::number(c, 16)));
    // Every lit segment is a whole number of device pixels thick: two unscaled pixels make
    // deviceEdge(2) or deviceEdge(3) - deviceEdge(1) device pixels, never a blend.
    if (kind == Kind::lcd) {
        // TMLCD's five eights: each cell's picture equals the first one's.
        const int cell = deviceEdge(13, f) - (deviceEdge(13, f) > static_cast<int>(13 * f) ? 1 : 0);
        const QImage first = img.copy(0, 0, cell, img.height());
        // Cells 1 to 4 are copied at multiples of the cell width and must equal cell 0 exactly, so
        // the scaling gives each digit the same pixel pattern wherever it sits.
        for (int i = 1; i < 5; ++i)
            QVERIFY2(img.copy(i * cell, 0, cell, img.height()) == first,
                     qPrintable(QStringLiteral("cell %1").arg(i)));
    }
}

void TestScaling::magnifyCellsIsPerCell() {
    // A strip of two 3-pixel cells: column 0 red, 1 black, 2 white in each.
    QImage strip(6, 2, QImage::Format_RGB32);
    for (int c = 0; c < 2; ++c) {
        for (int y = 0; y < 2; ++y) {
            strip.setPixel(3 * c, y, 0xFFFF0000);
            strip.setPixel(3 * c + 1, y, 0xFF000000);
            strip.setPixel(3 * c + 2, y, 0xFFFFFFFF);
        }
    }
    // At 1.5 a cell is 5 pixels wide (edges 0, 2, 3, 5): red 2, black 1, white 2, in both.
    const QImage big = magnifyCells(strip, 1.5, 3);
    QCOMPARE(big.size(), QSize(10, 3));
    const QRgb want[5] = {0xFFFF0000, 0xFFFF0000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF};
    // Checks one row of each 5-pixel output cell against the same pattern, so the second cell
    // starts again at its own edges instead of carrying on the first cell's rounding.
    for (int c = 0; c < 2; ++c)
        for (int x = 0; x < 5; ++x) QCOMPARE(big.pixel(5 * c + x, 1), want[x]);
    // At a whole factor it is block magnification.
    QCOMPARE(magnifyCells(strip, 2.0, 3), magnify(strip, 2));
}

// Factors from 1 up to 2.99 pass through unchanged. Anything below 1, and NaN, becomes 1, and very
// large values clamp to kMaxScale.
void TestScaling::displayScale_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("display");
    QTest::newRow("100 %") << 1.0 << 1.0;
    QTest::newRow("150 %") << 1.5 << 1.5;
    QTest::newRow("200 %") << 2.0 << 2.0;
    QTest::newRow("299 %") << 2.99 << 2.99;
    QTest::newRow("50 %") << 0.5 << 1.0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 1.0;
    QTest::newRow("huge") << 1e9 << double(TLcdBase::kMaxScale);
}

void TestScaling::displayScale() {
    QFETCH(double, factor);
    QFETCH(double, display);
    QCOMPARE(::displayScale(factor), display);
}

// The front-panel-like form used by the form tests: absolute geometry as designed.
struct Form {
    QWidget window;
    // The children are parented to the window, so the window deletes them when the Form goes away.
    QLabel* label = new QLabel(QStringLiteral("NO CONNECTION"), &window);
    TMLCD* lcd = new TMLCD(&window);
    TMled* led = new TMled(&window);
    TMGauge* gauge = new TMGauge(&window);

    // Sets the designed geometry. The LCD is only moved, so its size comes from its three digits.
    Form() {
        window.setFixedSize(451, 268);
        QFont f = label->font();
        f.setPointSize(10);
        label->setFont(f);
        label->setGeometry(10, 240, 120, 16);
        lcd->setNumOfDigits(3);
        lcd->move(40, 30);
        led->setGeometry(200, 30, 15, 15);
        gauge->setBartype(Tbartype::gkvertikal);
        gauge->setGeometry(300, 20, 20, 105);
    }
};

// Expected values round half away from zero. At 1.5, the window width 451 gives 676.5, which
// becomes 677; the LCD's 39 x 23 gives 58.5 x 34.5, which becomes 59 x 35; the LED's 15 gives
// 22.5, which becomes 23. The gauge bevel of 1 becomes 2 at both 1.5 and 2.
void TestScaling::formScale_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("label");
    QTest::addColumn<double>("points");
    QTest::addColumn<double>("lcdScale");
    QTest::addColumn<QRect>("lcd");
    QTest::addColumn<int>("led");
    QTest::addColumn<int>("gaugeBevel");
    // The display (39 x 23 unscaled) fills its scaled place.
    QTest::newRow("100 %") << 1.0 << QSize(451, 268) << QRect(10, 240, 120, 16) << 10.0 << 1.0
                           << QRect(40, 30, 39, 23) << 15 << 1;
    QTest::newRow("150 %") << 1.5 << QSize(677, 402) << QRect(15, 360, 180, 24) << 15.0 << 1.5
                           << QRect(60, 45, 59, 35) << 23 << 2;
    QTest::newRow("200 %") << 2.0 << QSize(902, 536) << QRect(20, 480, 240, 32) << 20.0 << 2.0
                           << QRect(80, 60, 78, 46) << 30 << 2;
}

void TestScaling::formScale() {
    QFETCH(double, factor);
    QFETCH(QSize, window);
    QFETCH(QRect, label);
    QFETCH(double, points);
    QFETCH(double, lcdScale);
    QFETCH(QRect, lcd);
    QFETCH(int, led);
    QFETCH(int, gaugeBevel);
    Form form;
    // The factor is applied once to the top window. The appliedScale check on a child shows that
    // the factor is visible from widgets inside it too.
    applyScale(&form.window, factor);
    QCOMPARE(appliedScale(form.lcd), factor);
    QCOMPARE(form.window.size(), window);
    // Both minimum and maximum must equal the scaled size, so a fixed-size window stays fixed
    // after scaling.
    QCOMPARE(form.window.minimumSize(), window);  // a fixed-size window stays fixed
    QCOMPARE(form.window.maximumSize(), window);
    QCOMPARE(form.label->geometry(), label);
    QCOMPARE(form.label->font().pointSizeF(), points);
    QCOMPARE(form.lcd->Scale(), lcdScale);
    QCOMPARE(form.lcd->geometry(), lcd);
    QCOMPARE(form.led->size(), QSize(led, led));
    QCOMPARE(form.gauge->BevelWidth(), gaugeBevel);
    // scaledLength applies the same rounding to arbitrary lengths. For example, 355 at 1.5 gives
    // 532.5, which becomes 533.
    QCOMPARE(scaledLength(form.label, 355), static_cast<int>(std::lround(355 * factor)));
}

// Applies 2, 1.5, 2 and then 1 in turn. Getting exactly the designed values back shows that each
// step scales from the recorded design values. Scaling the previous result would carry rounding
// along: 15 at 1.5 gives 23, and 23 scaled back by 1/1.5 is not 15.
void TestScaling::zoomRoundTripIsExact() {
    Form form;
    const QRect label = form.label->geometry();
    const QRect lcd = form.lcd->geometry();
    const QRect gauge = form.gauge->geometry();
    const int hspace = form.gauge->HSpace();
    for (double f : {2.0, 1.5, 2.0, 1.0}) applyScale(&form.window, f);
    QCOMPARE(form.window.size(), QSize(451, 268));
    QCOMPARE(form.label->geometry(), label);
    QCOMPARE(form.label->font().pointSize(), 10);
    QCOMPARE(form.lcd->geometry(), lcd);
    QCOMPARE(form.lcd->Scale(), 1.0);
    QCOMPARE(form.gauge->geometry(), gauge);
    QCOMPARE(form.gauge->HSpace(), hspace);
}

// Margins, spacing and the window font are doubled. The label sets no font of its own, so it
// follows the window's font and reaches 18 points without being scaled itself.
void TestScaling::layoutSpacingAndFontsFollow() {
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(4, 6, 8, 10);
    box->setSpacing(5);
    auto* inherits = new QLabel(QStringLiteral("inherits"));
    box->addWidget(inherits);
    QFont wf = window.font();
    wf.setPointSize(9);
    window.setFont(wf);
    applyScale(&window, 2.0);
    QCOMPARE(box->contentsMargins(), QMargins(8, 12, 16, 20));
    QCOMPARE(box->spacing(), 10);
    QCOMPARE(window.font().pointSize(), 18);
    QCOMPARE(inherits->font().pointSize(), 18);  // through the window's font
    applyScale(&window, 1.0);
    QCOMPARE(box->contentsMargins(), QMargins(4, 6, 8, 10));
    QCOMPARE(inherits->font().pointSize(), 9);
}

// The setDesign calls take unscaled values, record them as the new design, and apply the factor 2
// already in force. A later return to 1.0 then restores these new values, not the ones from
// construction.
void TestScaling::designChangesAfterScaling() {
    Form form;
    applyScale(&form.window, 2.0);
    // The panel switches its status line font and its window height at run time.
    QFont f = form.label->font();
    f.setPointSize(12);
    setDesignFont(form.label, f);
    QCOMPARE(form.label->font().pointSize(), 24);
    setDesignSize(&form.window, QSize(451, 355));
    QCOMPARE(form.window.size(), QSize(902, 710));
    QCOMPARE(form.window.maximumSize(), QSize(902, 710));
    setDesignGeometry(form.led, QRect(210, 40, 15, 15));
    QCOMPARE(form.led->geometry(), QRect(420, 80, 30, 30));
    // The recorded design values are the new ones: back at 100 % they stand as set.
    applyScale(&form.window, 1.0);
    QCOMPARE(form.label->font().pointSize(), 12);
    QCOMPARE(form.window.size(), QSize(451, 355));
    QCOMPARE(form.led->geometry(), QRect(210, 40, 15, 15));
}

// The dialog has its own window flag, so applyScale leaves it and its child label at their own
// sizes while the main window doubles.
void TestScaling::otherWindowsAreLeftAlone() {
    QWidget window;
    window.resize(100, 100);
    QWidget dialog(&window, Qt::Dialog);
    dialog.resize(50, 40);
    QLabel inDialog(QStringLiteral("x"), &dialog);
    inDialog.setGeometry(1, 2, 30, 10);
    applyScale(&window, 2.0);
    QCOMPARE(window.size(), QSize(200, 200));
    QCOMPARE(dialog.size(), QSize(50, 40));
    QCOMPARE(inDialog.geometry(), QRect(1, 2, 30, 10));
}

// Creates the application object and runs every private slot as a test. The moc include is needed
// because TestScaling with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestScaling)
#include "test_scaling.moc"
