// TMLCD and TMPLCD: layout, text, glyph cells, colours and painting.
#include "components/mlcd.h"
#include "components/mplcd.h"
#include "pixels.h"

#include <QtTest>
#include <cmath>
#include <limits>

namespace {
// Returns the strip cell index of each copy, in the plan's copy order.
QList<int> cellsOf(const TGlyphPlan& plan) {
    QList<int> cells;
    for (const TGlyphCopy& c : plan.copies) cells.append(c.cell);
    return cells;
}
}  // namespace

class TestLcd : public QObject {
    Q_OBJECT
private slots:
    void mlcdLayout_data();
    void mlcdLayout();
    void mlcdText_data();
    void mlcdText();
    void mlcdCells();
    void mlcdColourRules();
    void mlcdPaintsLitUnlitAndBackground();
    void blankingNeedsNoColourPass();
    void mplcdLayout_data();
    void mplcdLayout();
    void mplcdPlan_data();
    void mplcdPlan();
    void mplcdDigitsAndDecimals();
    void mplcdPaintsThePoint();
};

void TestLcd::mlcdLayout_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("digitsStored");
    // At height 23, each digit takes 13 columns, so 4 × 13 = 52. Doubling the height doubles the
    // width. The digit count is held to 1 to 10.
    QTest::newRow("default") << 23 << 4 << 52 << 4;
    QTest::newRow("double height") << 46 << 4 << 104 << 4;
    QTest::newRow("small") << 10 << 3 << 15 << 3;
    QTest::newRow("0 digits gives 1") << 23 << 0 << 13 << 1;
    QTest::newRow("11 digits gives 10") << 23 << 11 << 130 << 10;
}

void TestLcd::mlcdLayout() {
    QFETCH(int, height);
    QFETCH(int, digits);
    QFETCH(int, width);
    QFETCH(int, digitsStored);
    TMLCD lcd;
    lcd.show();
    lcd.setNumOfDigits(digits);
    // The height is set and the width read back, so the width is derived from height and digit
    // count. At height 10, three digits take 15 columns, 5 each.
    lcd.resize(lcd.width(), height);
    QCOMPARE(lcd.NumOfDigits(), digitsStored);
    QCOMPARE(lcd.width(), width);
    QCOMPARE(lcd.height(), height);
    const TGlyphPlan plan = lcd.plan();
    QCOMPARE(int(plan.copies.size()), digitsStored);
    // The last copy's right edge plus one must equal the width, so the cells end exactly at the
    // widget's right side.
    QCOMPARE(plan.copies.back().dest.right() + 1, width);  // cells tile the width
}

void TestLcd::mlcdText_data() {
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // Too large a decimal value shows all 9s, and a negative one keeps its '-' before the 9s. For
    // example, -1234 in 3 digits is "-99", and -5 in a single digit is "0".
    QTest::newRow("1234 in 3 digits") << 3 << false << 1234 << "999";
    QTest::newRow("-1234 in 3 digits") << 3 << false << -1234 << "-99";
    QTest::newRow("-5 in 1 digit") << 1 << false << -5 << "0";
    QTest::newRow("0 decimal") << 4 << false << 0 << "   0";
    QTest::newRow("int max") << 10 << false << std::numeric_limits<int>::max() << "2147483647";
    // int min shows a minus and nine 9s, while int max fits the 10 digits exactly.
    QTest::newRow("int min") << 10 << false << std::numeric_limits<int>::min() << "-999999999";
    QTest::newRow("hex 255") << 4 << true << 255 << "  FF";
    QTest::newRow("hex 0") << 4 << true << 0 << "   0";
    // 70000 needs five hex digits, so in 4 it shows FFFF. -1 is shown as its 32-bit pattern
    // FFFFFFFF, right-aligned with spaces, or cut to FF in 2 digits.
    QTest::newRow("hex 70000 in 4") << 4 << true << 70000 << "FFFF";
    QTest::newRow("hex -1 in 2") << 2 << true << -1 << "FF";
    QTest::newRow("hex -1 in 10") << 10 << true << -1 << "  FFFFFFFF";
    QTest::newRow("hex max in 8") << 8 << true << std::numeric_limits<int>::max() << "7FFFFFFF";
    QTest::newRow("hex 0 in 1") << 1 << true << 0 << "0";
}

void TestLcd::mlcdText() {
    QFETCH(int, digits);
    QFETCH(bool, hex);
    QFETCH(int, value);
    QFETCH(QString, text);
    TMLCD lcd;
    lcd.setNumOfDigits(digits);
    lcd.setFormat(hex ? TLcdFormat::HEX : TLcdFormat::DEZ);
    lcd.setValue(value);
    QCOMPARE(lcd.text(), text);
    (void)render(lcd);
    QCOMPARE(lcd.ValueString(), text);
}

void TestLcd::mlcdCells() {
    TMLCD lcd;
    lcd.setValue(-42);
    // -42 in 4 digits gives blank (16), minus (17), 4, 2. Hex 0xABC gives blank then cells 10, 11,
    // 12.
    QCOMPARE(cellsOf(lcd.plan()), (QList<int>{16, 17, 4, 2}));
    lcd.setFormat(TLcdFormat::HEX);
    lcd.setValue(0xABC);
    QCOMPARE(cellsOf(lcd.plan()), (QList<int>{16, 10, 11, 12}));
    const TGlyphCopy c = lcd.plan().copies[1];
    // The second copy takes cell 10 at x = 10 × 13 = 130 in the strip and puts it at x = 1 × 13 =
    // 13.
    QCOMPARE(c.source, QRect(130, 0, 13, 23));
    QCOMPARE(c.dest, QRect(13, 0, 13, 23));
}

void TestLcd::mlcdColourRules() {
    TMLCD lcd;
    QCOMPARE(lcd.LCDOnColor(), TLCDColors::Gelb);
    QCOMPARE(lcd.LCDOffColor(), TLCDColors::dGelb);
    lcd.setOnColorNew(QColor(0xFF, 0x00, 0x00));
    lcd.setLCDOnColor(TLCDColors::Rot);  // colour already in use: nothing happens
    QCOMPARE(lcd.LCDOnColor(), TLCDColors::Gelb);
    lcd.setLCDOnColor(TLCDColors::Blau);
    QCOMPARE(lcd.LCDOnColor(), TLCDColors::Blau);
    // Choosing Blau by enum also updates OnColorNew to the matching colour.
    QCOMPARE(lcd.OnColorNew(), QColor(0x00, 0x00, 0xFF));
}

// One digit "1": segments b and c lit, a unlit; the digit box starts at column 1.
void TestLcd::mlcdPaintsLitUnlitAndBackground() {
    TMLCD lcd;
    lcd.setNumOfDigits(1);
    lcd.setValue(1);
    QImage img = render(lcd);
    QCOMPARE(img.size(), QSize(13, 23));
    QCOMPARE(img.pixel(1 + 10, 6), 0xFFFFFF00u);   // b lit: yellow
    QCOMPARE(img.pixel(1 + 10, 17), 0xFFFFFF00u);  // c lit
    QCOMPARE(img.pixel(1 + 2, 1), 0xFF808000u);    // a unlit: dark yellow dot
    QCOMPARE(img.pixel(0, 0), 0xFF000000u);        // background
    QCOMPARE(img.pixel(1 + 5, 6), 0xFF000000u);

    lcd.setLCDOnColor(TLCDColors::Gruen);
    lcd.setLCDOffColor(TLCDColors::dBlau);
    lcd.setLCDframeColor(QColor(0x20, 0x30, 0x40));
    img = render(lcd);
    QCOMPARE(img.pixel(1 + 10, 6), 0xFF00FF00u);
    QCOMPARE(img.pixel(1 + 2, 1), 0xFF000080u);
    QCOMPARE(img.pixel(0, 0), 0xFF203040u);

    // Twice the height: each strip pixel becomes two rows.
    lcd.show();
    lcd.resize(lcd.width(), 46);
    img = render(lcd);
    QCOMPARE(img.size(), QSize(26, 46));
    // Strip pixel (11, 6) becomes widget pixels (22, 12) and (23, 13), both lit.
    QCOMPARE(img.pixel(2 * (1 + 10), 2 * 6), 0xFF00FF00u);
    QCOMPARE(img.pixel(2 * (1 + 10) + 1, 2 * 6 + 1), 0xFF00FF00u);
}

// Disabling or switching off blanks every position without a colour pass; on again shows
// the value.
void TestLcd::blankingNeedsNoColourPass() {
    TMLCD lcd;
    lcd.setNumOfDigits(2);
    lcd.setValue(88);
    (void)render(lcd);
    // The pass count after the first paint is the baseline. Disabling, switching off and switching
    // back on must not raise it.
    const int passes = lcd.colourPassCount();
    lcd.setEnabled(false);
    QImage img = render(lcd);
    // Blanked, ValueString is ten spaces, although only two digits are shown.
    QCOMPARE(lcd.ValueString(), QString(10, u' '));
    // A blanked 8 still shows its unlit outline: a dot at row 6, background at row 5. When lit,
    // row 5 reads lit.
    QCOMPARE(img.pixel(1 + 10, 5), 0xFF000000u);  // b of the 8 unlit: between two dots
    QCOMPARE(img.pixel(1 + 10, 6), 0xFF808000u);  // a dot of its outline
    lcd.setEnabled(true);
    lcd.setLCDOn(false);
    (void)render(lcd);
    QCOMPARE(lcd.ValueString(), QString(10, u' '));
    lcd.setLCDOn(true);
    img = render(lcd);
    QCOMPARE(lcd.ValueString(), QStringLiteral("88"));
    QCOMPARE(img.pixel(1 + 10, 5), 0xFFFFFF00u);
    QCOMPARE(lcd.colourPassCount(), passes);
}

void TestLcd::mplcdLayout_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("autoDist");
    QTest::addColumn<int>("width");
    // With AutoDist, the width grows by 13 per digit (4 digits 56, 10 digits 134). Without
    // AutoDist it is 16 per digit (4 digits 66). Doubling the height doubles both.
    QTest::newRow("default") << 23 << 4 << true << 56;
    QTest::newRow("AutoDist off") << 23 << 4 << false << 66;
    QTest::newRow("double height") << 46 << 4 << true << 112;
    QTest::newRow("double height, off") << 46 << 4 << false << 132;
    QTest::newRow("10 digits") << 23 << 10 << true << 134;
    QTest::newRow("tiny") << 10 << 4 << true << 24;
}

void TestLcd::mplcdLayout() {
    QFETCH(int, height);
    QFETCH(int, digits);
    QFETCH(bool, autoDist);
    QFETCH(int, width);
    TMPLCD lcd;
    lcd.show();
    lcd.setNumOfDigits(digits);
    lcd.setAutoDist(autoDist);
    lcd.resize(lcd.width(), height);
    QCOMPARE(lcd.width(), width);
}

void TestLcd::mplcdPlan_data() {
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("autoDist");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<int>>("cells");
    QTest::addColumn<QList<int>>("lefts");  // destination left of each cell
    // TMPLCD cells: 0 to 9 are digits, 10 is blank, 11 is minus, and 12 + d is digit d with a
    // point before it. In 123.4, the 4 is therefore cell 16, and its full 16-column copy starts at
    // 39 after three narrow 13-column copies from 0.
    QTest::newRow("123.4") << 4 << 1 << true << 123.4 << QList<int>{1, 2, 3, 16}
                           << QList<int>{0, 13, 26, 39};
    // 1234.5 needs all four positions for the integer part, so the decimal is dropped. Without a
    // point cell, the copies start at 1.
    QTest::newRow("1234.5 cut") << 4 << 1 << true << 1234.5 << QList<int>{1, 2, 3, 4}
                                << QList<int>{1, 14, 27, 40};
    // 0.123 with three decimals drops the leading 0 and puts the point before the 1 (cell 13).
    // That full cell is followed by narrow ones at 16 and 29.
    QTest::newRow("0.123 all decimals")
        << 3 << 3 << true << 0.123 << QList<int>{13, 2, 3} << QList<int>{0, 16, 29};
    QTest::newRow("-42") << 4 << 0 << true << -42.0 << QList<int>{10, 11, 4, 2}
                         << QList<int>{1, 14, 27, 40};
    QTest::newRow("-5.5") << 4 << 1 << true << -5.5 << QList<int>{10, 11, 5, 17}
                          << QList<int>{0, 13, 26, 39};
    // 123 does not fit in two digits and shows 99. The negative case shows minus and one 9.
    QTest::newRow("123 in 2 digits")
        << 2 << 0 << true << 123.0 << QList<int>{9, 9} << QList<int>{1, 14};
    QTest::newRow("-123 in 2 digits")
        << 2 << 0 << true << -123.0 << QList<int>{11, 9} << QList<int>{1, 14};
    // With AutoDist off, every copy is a full 16 columns wide, so the lefts step by 16.
    QTest::newRow("12.5 AutoDist off")
        << 4 << 1 << false << 12.5 << QList<int>{10, 1, 2, 17} << QList<int>{0, 16, 32, 48};
    // NaN shows blank in every position.
    QTest::newRow("NaN is blank") << 3 << 0 << true << std::nan("") << QList<int>{10, 10, 10}
                                  << QList<int>{1, 14, 27};
}

void TestLcd::mplcdPlan() {
    QFETCH(int, digits);
    QFETCH(int, decimals);
    QFETCH(bool, autoDist);
    QFETCH(double, value);
    QFETCH(QList<int>, cells);
    QFETCH(QList<int>, lefts);
    TMPLCD lcd;
    lcd.setNumOfDigits(digits);
    lcd.setNumOfDecimals(decimals);
    lcd.setAutoDist(autoDist);
    lcd.setValue(value);
    const TGlyphPlan plan = lcd.plan();
    QCOMPARE(cellsOf(plan), cells);
    QList<int> got;
    for (const TGlyphCopy& c : plan.copies) {
        got.append(c.dest.left());
        // Narrow copies take columns 3..15 of a cell, full ones (point or AutoDist off) all 16.
        const bool full = !autoDist || c.cell >= 12;
        // Narrow copies start at column 3 of the cell and are 13 wide. Full copies take the whole
        // 16-column cell.
        QCOMPARE(c.source,
                 full ? QRect(16 * c.cell, 0, 16, 23) : QRect(16 * c.cell + 3, 0, 13, 23));
        QCOMPARE(c.dest.width(), full ? 16 : 13);
    }
    QCOMPARE(got, lefts);
    // Cells and fills cover the width without gaps or overlaps.
    int covered = 0;
    // Copies plus fill rectangles must add up to exactly the widget width, so no column is left
    // unpainted or painted twice.
    for (const TGlyphCopy& c : plan.copies) covered += c.dest.width();
    for (const QRect& r : plan.fills) covered += r.width();
    QCOMPARE(covered, lcd.width());
}

void TestLcd::mplcdDigitsAndDecimals() {
    TMPLCD lcd;
    lcd.setNumOfDigits(5);
    lcd.setNumOfDecimals(9);
    // Decimals are limited to the digit count: 9 becomes 5, and shrinking to 3 digits pulls the
    // decimals down to 3.
    QCOMPARE(lcd.NumOfDecimals(), 5);
    lcd.setNumOfDigits(3);
    QCOMPARE(lcd.NumOfDecimals(), 3);
    lcd.setNumOfDigits(0);
    QCOMPARE(lcd.NumOfDigits(), 1);
    lcd.setNumOfDigits(11);
    QCOMPARE(lcd.NumOfDigits(), 10);
    // Clamping 0 digits to 1 took the decimals down to 1. Growing back to 10 digits does not
    // restore them.
    QCOMPARE(lcd.NumOfDecimals(), 1);
}

// 1.5 in two digits: the point is drawn in columns 1..3 of the 5's cell.
void TestLcd::mplcdPaintsThePoint() {
    TMPLCD lcd;
    lcd.setNumOfDigits(2);
    lcd.setNumOfDecimals(1);
    lcd.setValue(1.5);
    const QImage img = render(lcd);
    const int cell = 13;  // the 5 follows one narrow cell
    QCOMPARE(img.pixel(cell + 2, 21), 0xFFFFFF00u);
    // Column 0 of the point cell stays background, and the first narrow cell has no point.
    QCOMPARE(img.pixel(cell + 0, 21), 0xFF000000u);
    QCOMPARE(img.pixel(2, 21), 0xFF000000u);  // no point before the 1
    lcd.setValue(15);
    // The plan's text keeps the value formatted with one decimal, "15.0", although only two
    // positions exist.
    QCOMPARE(lcd.plan().text, QStringLiteral("15.0"));
}

QTEST_MAIN(TestLcd)
#include "test_lcd.moc"
