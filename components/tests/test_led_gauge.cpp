// TMled and TMGauge: properties, sizes, snapping, lit spots, stepping and painting; the plain
// panel they derive from paints its bevels.
#include "components/mgauge.h"
#include "components/mled.h"
#include "components/mpanel.h"
#include "pixels.h"

#include <QtTest>

// Tests TMled, TMGauge and the TMPanel they derive from, by setting properties and then checking
// accessors, widget sizes, computed bar rectangles, and pixels of rendered images. The LED tests
// compare its picture with a cell of the ":/AlLED" strip, check colours for the on, off and
// disabled states, and check that colour changes do not rebuild the shape. The gauge tests cover
// size snapping to whole spots, how many spots a value lights, spot and bar geometry, range
// clamping and stepping. Registering TBevelCut as a metatype lets it be a data column.
Q_DECLARE_METATYPE(TBevelCut)

class TestLedGauge : public QObject {
    Q_OBJECT
private slots:
    void ledTypSelectsCell_data();
    void ledTypSelectsCell();
    void ledStaysSquare();
    void ledStatusAndAltern();
    void ledPaintsColours_data();
    void ledPaintsColours();
    void ledDisabledIsGreyWithoutRebuild();
    void ledScalesItsPicture();
    void ledFollowsItsOwnEnabledOnly();
    void gaugeSnap_data();
    void gaugeSnap();
    void gaugeLitSpots_data();
    void gaugeLitSpots();
    void gaugeSpotGeometry();
    void gaugeContinuousBar_data();
    void gaugeContinuousBar();
    void gaugeRange();
    void gaugeSteps_data();
    void gaugeSteps();
    void gaugePaintsLitSpots_data();
    void gaugePaintsLitSpots();
    void panelPaintsBevels_data();
    void panelPaintsBevels();
};

// A plain TMPanel (the front panel's panels, the about box) paints its bevels and colour.
void TestLedGauge::panelPaintsBevels_data() {
    QTest::addColumn<TBevelCut>("outer");
    QTest::addColumn<QRgb>("topLeft");
    QTest::addColumn<QRgb>("bottomRight");
    // A raised bevel has a white highlight at the top left and a grey shadow at the bottom right.
    // Lowered swaps them. With bvNone, the corners show the face colour.
    QTest::newRow("raised") << TBevelCut::bvRaised << 0xFFFFFFFFu << 0xFF808080u;
    QTest::newRow("lowered") << TBevelCut::bvLowered << 0xFF808080u << 0xFFFFFFFFu;
    QTest::newRow("none") << TBevelCut::bvNone << 0xFFECECFFu << 0xFFECECFFu;
}

void TestLedGauge::panelPaintsBevels() {
    QFETCH(TBevelCut, outer);
    QFETCH(QRgb, topLeft);
    QFETCH(QRgb, bottomRight);
    TMPanel panel;
    panel.resize(40, 30);
    panel.setColor(QColor(236, 236, 255));
    panel.setBevelOuter(outer);
    const QImage img = render(panel);
    QCOMPARE(img.pixel(0, 0), topLeft);
    QCOMPARE(img.pixel(39, 29), bottomRight);
    QCOMPARE(img.pixel(20, 15), 0xFFECECFFu);  // the face in the panel's colour
}

void TestLedGauge::ledTypSelectsCell_data() {
    QTest::addColumn<int>("typ");
    QTest::addColumn<int>("cell");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("7") << 7 << 7;
    // LedTyp is clamped to the eight cells 0..7: 12 selects 7 and -1 selects 0.
    QTest::newRow("12 selects the last") << 12 << 7;
    QTest::newRow("-1") << -1 << 0;
}

void TestLedGauge::ledTypSelectsCell() {
    QFETCH(int, typ);
    QFETCH(int, cell);
    TMled led;
    led.setLedTyp(typ);
    QCOMPARE(led.LedTyp(), cell);
    // The picture is the strip's cell with the frame colour in place of olive.
    (void)render(led);
    QImage expected = QImage(QStringLiteral(":/AlLED"))
                          .convertToFormat(QImage::Format_RGB32)
                          .copy(15 * cell, 0, 15, 15);
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            // 0xFFC0C0C0 is the frame colour that ledDisabledIsGreyWithoutRebuild also finds in
            // the corner of a default LED.
            if (expected.pixel(x, y) == TMled::kBackground) expected.setPixel(x, y, 0xFFC0C0C0);
        }
    }
    QCOMPARE(led.shapePicture(), expected);
}

void TestLedGauge::ledStaysSquare() {
    TMled led;
    QCOMPARE(led.size(), QSize(15, 15));
    led.show();
    // The widget stays square with the side set by the requested height: 30x20 becomes 20x20, and
    // 10x40 becomes 40x40. It must be shown for the resize to be checked.
    led.resize(30, 20);
    QCOMPARE(led.size(), QSize(20, 20));
    led.resize(10, 40);
    QCOMPARE(led.size(), QSize(40, 40));
}

void TestLedGauge::ledStatusAndAltern() {
    TMled led;
    QCOMPARE(led.LedStatus(), TLedStatus::lOff);
    QVERIFY(!led.LedOn());
    led.setLedOn(true);
    QCOMPARE(led.LedStatus(), TLedStatus::lOn);
    // ledaltern() toggles the state, and LedOn and LedStatus always agree.
    led.ledaltern();
    QVERIFY(!led.LedOn());
    QCOMPARE(led.LedStatus(), TLedStatus::lOff);
    led.ledaltern();
    QVERIFY(led.LedOn());
    QCOMPARE(led.LedStatus(), TLedStatus::lOn);
    led.setLedStatus(TLedStatus::lOff);
    QVERIFY(!led.LedOn());
}

void TestLedGauge::ledPaintsColours_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("onColor");
    QTest::addColumn<int>("offColor");
    QTest::addColumn<uint>("body");
    QTest::newRow("on red") << true << int(TLedOnColors::Rot) << int(TLedOffColors::dGrau)
                            << 0xFFFF0000u;
    QTest::newRow("on green") << true << int(TLedOnColors::Gruen) << int(TLedOffColors::dGrau)
                              << 0xFF00FF00u;
    QTest::newRow("on white") << true << int(TLedOnColors::Weiss) << int(TLedOffColors::dGrau)
                              << 0xFFFFFFFFu;
    QTest::newRow("off dark grey")
        << false << int(TLedOnColors::Rot) << int(TLedOffColors::dGrau) << 0xFF808080u;
    QTest::newRow("off dark red") << false << int(TLedOnColors::Rot) << int(TLedOffColors::drot)
                                  << 0xFF800000u;
    QTest::newRow("off black") << false << int(TLedOnColors::Rot) << int(TLedOffColors::Schwarz)
                               << 0xFF000000u;
}

// Plain disc (cell 2): body at the centre, frame colour in the corner.
void TestLedGauge::ledPaintsColours() {
    QFETCH(bool, on);
    QFETCH(int, onColor);
    QFETCH(int, offColor);
    QFETCH(uint, body);
    TMled led;
    led.setLedTyp(2);
    led.setLedOnColor(TLedOnColors(onColor));
    led.setLedOffColor(TLedOffColors(offColor));
    led.setLedframeColor(QColor(0x12, 0x34, 0x56));
    led.setLedOn(on);
    const QImage img = render(led);
    // The centre pixel takes the on or off colour from the enums. The corner takes the frame
    // colour set here, 0x123456.
    QCOMPARE(img.pixel(7, 7), body);
    QCOMPARE(img.pixel(0, 0), 0xFF123456u);
}

void TestLedGauge::ledDisabledIsGreyWithoutRebuild() {
    TMled led;
    led.setLedTyp(3);
    led.setLedOnColor(TLedOnColors::Gruen);
    led.setLedOn(true);
    QCOMPARE(render(led).pixel(7, 7), 0xFF00FF00u);
    // shapeBuildCount is recorded after the first render. Disabling, switching on or off, and
    // enabling again must leave it unchanged, so only the colouring is redone.
    const int builds = led.shapeBuildCount();
    led.setEnabled(false);
    // Disabled, the body is grey whether the LED is on or off. The black outline of the shape is
    // still drawn.
    QCOMPARE(render(led).pixel(7, 7), 0xFF808080u);
    led.setLedOn(false);
    QImage img = render(led);
    QCOMPARE(img.pixel(7, 7), 0xFF808080u);
    QCOMPARE(img.pixel(2, 2), 0xFF000000u);  // the shape's outline stays
    led.setEnabled(true);
    led.setLedOn(true);
    img = render(led);
    QCOMPARE(img.pixel(7, 7), 0xFF00FF00u);
    QCOMPARE(img.pixel(0, 0), 0xFFC0C0C0u);
    QCOMPARE(led.shapeBuildCount(), builds);  // only the colour was redone
}

void TestLedGauge::ledScalesItsPicture() {
    TMled led;
    led.setLedTyp(2);
    led.setLedOn(true);
    led.show();
    // 45 is three times the 15-pixel cell. The picture is scaled to fill the widget, so its centre
    // is red and its corner keeps the frame colour.
    led.resize(45, 45);
    const QImage img = render(led);
    QCOMPARE(img.size(), QSize(45, 45));
    QCOMPARE(img.pixel(22, 22), 0xFFFF0000u);
    QCOMPARE(img.pixel(1, 1), 0xFFC0C0C0u);
}

// A disabled parent stops input but does not grey the LED: only its own Enabled does.
void TestLedGauge::ledFollowsItsOwnEnabledOnly() {
    QWidget parent;
    TMled led(&parent);
    led.setLedTyp(2);
    led.setLedOn(true);
    parent.setEnabled(false);
    // The parent is disabled but the LED is still red. Only the LED's own setEnabled(false) turns
    // it grey.
    QCOMPARE(render(led).pixel(7, 7), 0xFFFF0000u);
    led.setEnabled(false);
    QCOMPARE(render(led).pixel(7, 7), 0xFF808080u);
}

void TestLedGauge::gaugeSnap_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("spots");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("space");
    QTest::addColumn<QSize>("request");
    QTest::addColumn<QSize>("result");
    // With spots on, the size snaps down to the largest size at or below the request that spots
    // fill evenly. 200 becomes 194 for ten spots with space 1, 199 for five spots, and 196 with
    // space 3. A request that already fits is kept. Vertical bars snap their height instead.
    QTest::newRow("default") << false << true << 10 << 1 << QSize(200, 20) << QSize(194, 20);
    QTest::newRow("exact") << false << true << 10 << 1 << QSize(194, 20) << QSize(194, 20);
    QTest::newRow("5 spots") << false << true << 5 << 1 << QSize(200, 20) << QSize(199, 20);
    QTest::newRow("space 3") << false << true << 10 << 3 << QSize(200, 20) << QSize(196, 20);
    QTest::newRow("vertical") << true << true << 10 << 1 << QSize(20, 105) << QSize(20, 104);
    QTest::newRow("vertical, no spots")
        << true << false << 10 << 2 << QSize(20, 105) << QSize(20, 105);
    QTest::newRow("no spots") << false << false << 10 << 1 << QSize(200, 20) << QSize(200, 20);
}

void TestLedGauge::gaugeSnap() {
    QFETCH(bool, vertical);
    QFETCH(bool, spots);
    QFETCH(int, count);
    QFETCH(int, space);
    QFETCH(QSize, request);
    QFETCH(QSize, result);
    TMGauge g;
    // The widget is shown so that resize runs the same snapping path as a user resize.
    g.show();
    g.setSpotEnabled(spots);
    g.setBartype(vertical ? Tbartype::gkvertikal : Tbartype::gkhorizontal);
    g.setSpots(count);
    if (vertical) {
        g.setVSpace(space);
    } else {
        g.setHSpace(space);
    }
    g.resize(request);
    QCOMPARE(g.size(), result);
}

void TestLedGauge::gaugeLitSpots_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("lit");
    QTest::newRow("100") << 0 << 100 << 100 << 10;
    // Lit spots round down: 95 of 100 lights 9 and 9 lights 0. For -50 in -100..100 the fraction
    // is 0.25, which lights 2.5 spots, rounded down to 2. Values above the maximum light all 10.
    QTest::newRow("95") << 0 << 100 << 95 << 9;
    QTest::newRow("10") << 0 << 100 << 10 << 1;
    QTest::newRow("9") << 0 << 100 << 9 << 0;
    QTest::newRow("0") << 0 << 100 << 0 << 0;
    QTest::newRow("-50 in -100..100") << -100 << 100 << -50 << 2;
    QTest::newRow("0.3 of 30") << 0 << 30 << 9 << 3;
    QTest::newRow("above max clamps") << 0 << 100 << 500 << 10;
}

void TestLedGauge::gaugeLitSpots() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(int, lit);
    TMGauge g;
    // The maximum is set before the minimum so the range moves from 0..100 without passing through
    // a pair that gaugeRange shows is ignored.
    g.setMaxValue(max);
    g.setMinValue(min);
    g.setValue(value);
    QCOMPARE(g.litSpots(), lit);
    // barRects() gives one rectangle per lit spot, so its size must equal litSpots().
    QCOMPARE(int(g.barRects().size()), lit);
}

// Default gauge: 194 wide, inset 1, spots 18 pixels wide every 19 pixels.
void TestLedGauge::gaugeSpotGeometry() {
    TMGauge g;
    QCOMPARE(g.inset(), 1);
    const std::vector<QRect> r = g.barRects();
    QCOMPARE(r.size(), std::size_t{10});
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Horizontal spots start at x = 2 and repeat every 19 pixels. Each is 18 wide, which
        // leaves a gap of 1 matching the default HSpace.
        QCOMPARE(r[i], QRect(2 + 19 * int(i), 2, 18, 16));
    }
    g.setBartype(Tbartype::gkvertikal);
    g.resize(20, 104);
    const std::vector<QRect> v = g.barRects();
    // Vertical spots fill from the bottom up. In a 20x104 gauge the first spot sits at y = 93 and
    // the last at y = 3, ten pixels apart.
    QCOMPARE(v.front(), QRect(2, 93, 15, 9));  // bottom spot
    QCOMPARE(v.back(), QRect(2, 3, 15, 9));    // top spot
}

void TestLedGauge::gaugeContinuousBar_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("value");
    QTest::addColumn<QRect>("bar");
    // Without spots, one bar grows from the bottom edge, with y + height = 102 in both vertical
    // rows. Half of the full 99-pixel height is 49. A zero value gives no rectangle at all.
    QTest::newRow("vertical half") << true << 50 << QRect(2, 53, 15, 49);
    QTest::newRow("vertical full") << true << 100 << QRect(2, 3, 15, 99);
    QTest::newRow("horizontal half") << false << 50 << QRect(2, 2, 97, 16);
    QTest::newRow("horizontal empty") << false << 0 << QRect();
}

// Without spots: height 105 (or width 200), inset 1, spaces 2 (vertical) or 1.
void TestLedGauge::gaugeContinuousBar() {
    QFETCH(bool, vertical);
    QFETCH(int, value);
    QFETCH(QRect, bar);
    TMGauge g;
    g.setSpotEnabled(false);
    if (vertical) {
        g.setBartype(Tbartype::gkvertikal);
        g.setVSpace(2);
        g.setHSpace(1);
        g.resize(20, 105);
    } else {
        g.resize(200, 20);
    }
    g.setValue(value);
    const std::vector<QRect> r = g.barRects();
    if (bar.isNull()) {
        QVERIFY(r.empty());
    } else {
        QCOMPARE(r.size(), std::size_t{1});
        QCOMPARE(r[0], bar);
    }
    // Without spots nothing is snapped, so the requested height remains.
    QCOMPARE(g.height(), vertical ? 105 : 20);
}

void TestLedGauge::gaugeRange() {
    TMGauge g;
    QCOMPARE(g.value(), 100);
    g.setValue(80);
    // A bound equal to the other bound is ignored. A bound that moves past the value clamps it:
    // lowering the maximum to 50 pulls 80 down to 50, and raising the minimum to 40 pushes 20 up
    // to 40.
    g.setMaxValue(0);  // equal to the minimum: ignored
    QCOMPARE(g.MaxValue(), 100);
    g.setMaxValue(50);
    QCOMPARE(g.value(), 50);
    g.setMinValue(50);  // equal to the maximum: ignored
    QCOMPARE(g.MinValue(), 0);
    g.setMinValue(20);
    g.setValue(5);
    QCOMPARE(g.value(), 20);
    g.setMinValue(40);
    QCOMPARE(g.value(), 40);
}

void TestLedGauge::gaugeSteps_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QList<int>>("values");
    // The step is the range divided by the number of steps and rounded. 100 / 3 gives 33, and 100
    // / 8 = 12.5 gives 13. Results stay inside the range, so after 99 the next step stops at 100,
    // and going down stops at 0.
    QTest::newRow("3 steps up") << 3 << 0 << true << QList<int>{33, 66, 99, 100, 100};
    QTest::newRow("3 steps down") << 3 << 100 << false << QList<int>{67, 34, 1, 0, 0};
    QTest::newRow("100 steps up") << 100 << 98 << true << QList<int>{99, 100, 100};
    QTest::newRow("8 steps rounds") << 8 << 0 << true << QList<int>{13, 26};
}

void TestLedGauge::gaugeSteps() {
    QFETCH(int, steps);
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(QList<int>, values);
    TMGauge g;
    g.setSteps(steps);
    g.setValue(start);
    for (int expected : values) {
        if (up) {
            g.Increment();
        } else {
            g.Decrement();
        }
        QCOMPARE(g.value(), expected);
    }
}

void TestLedGauge::gaugePaintsLitSpots_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("lit");
    QTest::newRow("100") << 100 << true << 10;
    QTest::newRow("95") << 95 << true << 9;
    QTest::newRow("9") << 9 << true << 0;
    QTest::newRow("disabled 50") << 50 << false << 5;
}

// Counts the spots painted in the bar colour (grey when disabled) along the middle row.
void TestLedGauge::gaugePaintsLitSpots() {
    QFETCH(int, value);
    QFETCH(bool, enabled);
    QFETCH(int, lit);
    TMGauge g;
    g.setColor(QColor(0xF0, 0xF0, 0xF0));
    g.setValue(value);
    g.setEnabled(enabled);
    const QImage img = render(g);
    // Disabled, the spots are drawn in grey 0x808080 instead of the bar colour. So the disabled
    // row counts grey runs.
    const QRgb bar = enabled ? 0xFF000080u : 0xFF808080u;
    int spots = 0;
    bool inSpot = false;
    for (int x = 1; x < img.width() - 1; ++x) {  // inside the bevel
        const bool isBar = img.pixel(x, 10) == bar;
        // A spot is counted at each switch from a non-bar pixel to a bar pixel along row 10. The
        // gaps between spots split the runs.
        if (isBar && !inSpot) ++spots;
        inSpot = isBar;
    }
    QCOMPARE(spots, lit);
    // Four pixels from the right edge lies inside the last spot. It shows the bar colour only when
    // all ten spots are lit, and otherwise the face colour set above.
    QCOMPARE(img.pixel(img.width() - 4, 10), lit == 10 ? bar : 0xFFF0F0F0u);
    QCOMPARE(img.pixel(0, 0), 0xFF808080u);  // lowered bevel: shadow top left
}

QTEST_MAIN(TestLedGauge)
#include "test_led_gauge.moc"
