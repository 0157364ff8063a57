// The glyph strips as compiled in: size, colour coding and the order of their cells.
#include "components/displaycommon.h"
#include "components/mled.h"

#include <QImage>
#include <QSet>
#include <QtTest>

namespace {
// Sample points of segments a..g inside the 11 x 23 digit box.
constexpr int kSegX[7] = {5, 10, 10, 5, 0, 0, 5};
// Sample points for segments a to g, in that order, as (kSegX[s], kSegY[s]) relative to the digit
// box. For example, segment b is read at (10, 6) and segment g at (5, 11).
constexpr int kSegY[7] = {1, 6, 17, 22, 17, 6, 11};

// Loads the strip from the root of the Qt resource system by name. It converts the image to RGB32
// so that pixel() returns 0xAARRGGBB values that compare directly with the palettes and glyph
// constants. A missing resource gives a null image, which only stripsHaveSizeAndOnlyTheirColours
// checks for.
QImage strip(const char* name) {
    return QImage(QStringLiteral(":/") + QLatin1String(name)).convertToFormat(QImage::Format_RGB32);
}
}  // namespace

// Each data-driven slot runs once per row that its _data function adds. The cell indices in the
// rows fix the order of cells in each strip.
class TestGlyphs : public QObject {
    Q_OBJECT
private slots:
    void stripsHaveSizeAndOnlyTheirColours_data();
    void stripsHaveSizeAndOnlyTheirColours();
    void digitCellsLightTheirSegments_data();
    void digitCellsLightTheirSegments();
    void pointCellsCarryThePointOthersDoNot_data();
    void pointCellsCarryThePointOthersDoNot();
    void signCells();
    void ledCellsHaveBodyAndBackground();
};

void TestGlyphs::stripsHaveSizeAndOnlyTheirColours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<uint>>("palette");
    // The three digit strips must use only these three colours, and the LED strip only these six.
    const QList<uint> digits = {0xFFFF0000, 0xFFFFFFFF, 0xFF000000};
    const QList<uint> led = {0xFF808000, 0xFFFF0000, 0xFF000000,
                             0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF};
    // LCDDIGITS has 18 cells of 13 columns, 18 × 13 = 234, matching cells 0 to 17 below. The two
    // 16-column strips are 1 and 8 columns wider than their 24 and 33 cells. AlLED is 8 cells of
    // 15, 8 × 15 = 120.
    QTest::newRow("LCDDIGITS") << "LCDDIGITS" << 234 << 23 << digits;
    QTest::newRow("LCDPDIGITS") << "LCDPDIGITS" << 385 << 23 << digits;
    QTest::newRow("LCDHPDIGIN") << "LCDHPDIGIN" << 536 << 23 << digits;
    QTest::newRow("AlLED") << "AlLED" << 120 << 15 << led;
}

void TestGlyphs::stripsHaveSizeAndOnlyTheirColours() {
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<uint>, palette);
    const QImage img = strip(name.toLatin1().constData());
    QVERIFY(!img.isNull());
    QCOMPARE(img.width(), width);
    QCOMPARE(img.height(), height);
    // Every pixel colour goes into a set, and removing the allowed palette from it must leave
    // nothing. One stray colour anywhere in the strip fails the row.
    const QSet<uint> allowed(palette.begin(), palette.end());
    QSet<uint> used;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) used.insert(img.pixel(x, y));
    }
    // QSet::subtract changes `used` in place and returns it, so isEmpty tests what is left over.
    QVERIFY2(used.subtract(allowed).isEmpty(), "a colour outside the strip's meanings");
}

void TestGlyphs::digitCellsLightTheirSegments_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("digitLeft");
    QTest::addColumn<int>("cell");
    // Worked example: 0x07 sets bits 0 to 2, so segments a, b and c are lit, which makes the 7.
    // 0x40 is g alone, the minus bar.
    QTest::addColumn<int>("segments");  // bit 0 = a ... bit 6 = g
    // LCDDIGITS has 13-column cells with the digit box at column 1. Cells 0 to 15 are hex digits,
    // 16 is blank and 17 is minus.
    QTest::newRow("LCDDIGITS 0") << "LCDDIGITS" << 13 << 1 << 0 << 0x3F;
    QTest::newRow("LCDDIGITS 7") << "LCDDIGITS" << 13 << 1 << 7 << 0x07;
    QTest::newRow("LCDDIGITS A") << "LCDDIGITS" << 13 << 1 << 10 << 0x77;
    QTest::newRow("LCDDIGITS F") << "LCDDIGITS" << 13 << 1 << 15 << 0x71;
    QTest::newRow("LCDDIGITS blank") << "LCDDIGITS" << 13 << 1 << 16 << 0x00;
    QTest::newRow("LCDDIGITS minus") << "LCDDIGITS" << 13 << 1 << 17 << 0x40;
    // LCDPDIGITS and LCDHPDIGIN have 16-column cells with the digit box at column 5. In
    // LCDPDIGITS, cell 10 is blank, 11 is minus, and the cells from 12 carry the point, so cell 21
    // = 12 + 9 is "9.".
    QTest::newRow("LCDPDIGITS 2") << "LCDPDIGITS" << 16 << 5 << 2 << 0x5B;
    QTest::newRow("LCDPDIGITS blank") << "LCDPDIGITS" << 16 << 5 << 10 << 0x00;
    QTest::newRow("LCDPDIGITS minus") << "LCDPDIGITS" << 16 << 5 << 11 << 0x40;
    QTest::newRow("LCDPDIGITS 9.") << "LCDPDIGITS" << 16 << 5 << 21 << 0x6F;
    QTest::newRow("LCDPDIGITS minus.") << "LCDPDIGITS" << 16 << 5 << 23 << 0x40;
    // In LCDHPDIGIN, cells 0 to 2 are signs, so the digits are shifted. Cell 5 is 0 and cell 16 =
    // 5 + 11 is b.
    QTest::newRow("LCDHPDIGIN minus digit") << "LCDHPDIGIN" << 16 << 5 << 3 << 0x40;
    QTest::newRow("LCDHPDIGIN blank") << "LCDHPDIGIN" << 16 << 5 << 4 << 0x00;
    QTest::newRow("LCDHPDIGIN 0") << "LCDHPDIGIN" << 16 << 5 << 5 << 0x3F;
    QTest::newRow("LCDHPDIGIN 4") << "LCDHPDIGIN" << 16 << 5 << 9 << 0x66;
    QTest::newRow("LCDHPDIGIN b") << "LCDHPDIGIN" << 16 << 5 << 16 << 0x7C;
    QTest::newRow("LCDHPDIGIN minus.") << "LCDHPDIGIN" << 16 << 5 << 21 << 0x40;
    QTest::newRow("LCDHPDIGIN 1.") << "LCDHPDIGIN" << 16 << 5 << 24 << 0x06;
}

void TestGlyphs::digitCellsLightTheirSegments() {
    QFETCH(QString, name);
    QFETCH(int, cellWidth);
    QFETCH(int, digitLeft);
    QFETCH(int, cell);
    QFETCH(int, segments);
    const QImage img = strip(name.toLatin1().constData());
    // Worked example: "LCDPDIGITS 9." gives left = 21 × 16 + 5 = 341. Its mask 0x6F lights a, b,
    // c, d, f and g, and leaves e unlit.
    const int left = cell * cellWidth + digitLeft;
    for (int s = 0; s < 7; ++s) {
        const QRgb px = img.pixel(left + kSegX[s], kSegY[s]);
        const bool lit = (segments >> s) & 1;
        // An unlit segment may read either the unlit colour or the background, because the sample
        // point can fall on an unlit pixel or between them. A lit segment must read exactly
        // kGlyphLit.
        QVERIFY2(px == (lit ? kGlyphLit : kGlyphUnlit) || (!lit && px == kGlyphBackground),
                 qPrintable(QStringLiteral("segment %1").arg(s)));
        // For a lit segment this repeats the check as a QCOMPARE, so that a failure prints both
        // pixel values.
        if (lit) QCOMPARE(px, kGlyphLit);
    }
}

void TestGlyphs::pointCellsCarryThePointOthersDoNot_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("firstPointCell");
    // firstPointCell is the first cell carrying a point, and cells is how many 16-column cells are
    // checked.
    QTest::addColumn<int>("cells");
    QTest::newRow("LCDPDIGITS") << "LCDPDIGITS" << 12 << 24;
    QTest::newRow("LCDHPDIGIN") << "LCDHPDIGIN" << 21 << 33;
}

// The point lies in columns 1 to 3 near the bottom; cells without one leave columns 0..4
// dark, so that a narrow copy (from column 3) never shows part of a point.
void TestGlyphs::pointCellsCarryThePointOthersDoNot() {
    QFETCH(QString, name);
    QFETCH(int, firstPointCell);
    QFETCH(int, cells);
    const QImage img = strip(name.toLatin1().constData());
    for (int c = 0; c < cells; ++c) {
        int lit = 0;
        for (int y = 0; y < 23; ++y) {
            // Counts lit pixels in columns 0 to 4 over all 23 rows of cell c, with cells taken at
            // a stride of 16.
            for (int x = 0; x < 5; ++x) lit += img.pixel(16 * c + x, y) == kGlyphLit ? 1 : 0;
        }
        if (c >= firstPointCell) {
            // Point cells need only the one lit sample at column 2, row 21.
            QVERIFY2(img.pixel(16 * c + 2, 21) == kGlyphLit, qPrintable(QString::number(c)));
        } else if (c > 2 || name != QLatin1String("LCDHPDIGIN")) {
            QVERIFY2(lit == 0, qPrintable(QString::number(c)));
        }
    }
}

void TestGlyphs::signCells() {
    const QImage img = strip("LCDHPDIGIN");
    // Reads a pixel of a 16-column cell of LCDHPDIGIN by cell index and in-cell coordinates.
    auto at = [&img](int cell, int x, int y) { return img.pixel(16 * cell + x, y); };
    // Bar (row 11) and upright (column 9) of the sign cells: empty, plus, minus.
    QVERIFY(at(0, 6, 11) != kGlyphLit && at(0, 9, 7) != kGlyphLit);
    // Cell 1 has both bar and upright, cell 2 only the bar, and cell 0 neither.
    QCOMPARE(at(1, 6, 11), kGlyphLit);
    QCOMPARE(at(1, 9, 7), kGlyphLit);
    QCOMPARE(at(2, 6, 11), kGlyphLit);
    QVERIFY(at(2, 9, 7) != kGlyphLit);
    // Nothing of the symbol outside columns 4..14.
    for (int cell = 0; cell < 3; ++cell) {
        for (int y = 0; y < 23; ++y) {
            // Columns 0 to 3 and 15 must be exactly background in every row, not merely unlit.
            for (int x : {0, 1, 2, 3, 15}) QCOMPARE(at(cell, x, y), kGlyphBackground);
        }
    }
}

void TestGlyphs::ledCellsHaveBodyAndBackground() {
    const QImage img = strip("AlLED");
    // Checks all 8 cells of 15 × 15.
    for (int cell = 0; cell < 8; ++cell) {
        int body = 0;
        for (int y = 0; y < 15; ++y) {
            // The bool comparison adds 0 or 1 to the count of body-coloured pixels.
            for (int x = 0; x < 15; ++x) body += img.pixel(15 * cell + x, y) == TMled::kBody;
        }
        // At least 12 body pixels per cell must be present. The top-left corner must be
        // background.
        QVERIFY2(body >= 12, qPrintable(QStringLiteral("cell %1: %2").arg(cell).arg(body)));
        QCOMPARE(img.pixel(15 * cell, 0), TMled::kBackground);
    }
}

QTEST_MAIN(TestGlyphs)
#include "test_glyphs.moc"
