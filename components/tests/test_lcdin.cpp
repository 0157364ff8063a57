// TMPLcdIn: layout, text in all its formats, glyph cells, thousand gaps, painting, and the
// input box opened by a click.
#include "components/inputbox.h"
#include "components/mplcdin.h"
#include "modaldriver.h"
#include "pixels.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Checks the behaviour of TMPLcdIn through its public setters and read-back accessors. Each test
// builds a widget, applies a Setup or single setters, and compares text(), size and insets, the
// glyph copy plan, a rendered image, or the value after a simulated click. Data-driven tests pair
// a _data method that fills columns and rows with a body that fetches those columns in the same
// order. The click tests use ModalDriver to answer the input box that the click opens, so the
// event loop never waits on a user.
struct Setup {
    int digits = 4;
    int decimals = 0;
    bool hex = false;
    TLcdSign sign = TLcdSign::no;
    bool leadingZeros = false;
    bool complement = true;
};

// Applies every Setup field in one fixed order. Digits and decimals go before the format because
// formatAndDecimalsExclude shows that choosing HEX forces decimals back to 0.
void apply(TMPLcdIn& w, const Setup& s) {
    w.setNumOfDigits(s.digits);
    w.setNumOfDecimals(s.decimals);
    w.setFormat(s.hex ? TLcdFormat::HEX : TLcdFormat::DEZ);
    w.setWithSign(s.sign);
    w.setLeadingZeros(s.leadingZeros);
    w.setUseComplement(s.complement);
}
}  // namespace
// Registers Setup as a metatype so it can be used as a QTest data column.
Q_DECLARE_METATYPE(Setup)

class TestLcdIn : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void layout_data();
    void layout();
    void cellsAndSignCell();
    void thousandGaps_data();
    void thousandGaps();
    void formatAndDecimalsExclude();
    void paintsInsideBevels();
    void clickOpensInputAndTakesTheValue();
    void clickCancelledLeavesValue();
    void clickWithoutInput_data();
    void clickWithoutInput();
};

void TestLcdIn::text_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The default Setup gives four decimal digits, no sign, no leading zeros and complement on.
    // Each variant below changes only the fields it needs.
    const Setup dez;
    Setup hex2;
    hex2.digits = 2;
    hex2.hex = true;
    Setup hex2plain = hex2;
    hex2plain.complement = false;
    Setup signYes;
    signYes.sign = TLcdSign::yes;
    Setup signAuto;
    signAuto.sign = TLcdSign::automode;
    Setup zeros5;
    zeros5.digits = 5;
    zeros5.leadingZeros = true;
    Setup zerosSign = signYes;
    zerosSign.leadingZeros = true;
    Setup hexSign;
    hexSign.hex = true;
    hexSign.sign = TLcdSign::yes;
    Setup hexSignZeros = hexSign;
    hexSignZeros.leadingZeros = true;
    Setup hex8;
    hex8.digits = 8;
    hex8.hex = true;
    Setup dec2;
    dec2.decimals = 2;
    Setup allDecSign;
    allDecSign.digits = 3;
    allDecSign.decimals = 3;
    allDecSign.sign = TLcdSign::yes;

    QTest::newRow("dez 42") << dez << 42.0 << "  42";
    // The value is saturated, not cut. In four positions the minus takes one place, so -5000 shows
    // as the largest three-digit magnitude.
    QTest::newRow("dez -5000 in 4") << dez << -5000.0 << "-999";
    QTest::newRow("dez 12345 in 4") << dez << 12345.0 << "9999";
    // With complement on, two hex digits cover -128..127. So 200 clamps to 7F, -1 wraps to FF and
    // -300 clamps to 80. With complement off, 200 shows its plain value C8.
    QTest::newRow("hex 200 complement") << hex2 << 200.0 << "7F";
    QTest::newRow("hex -1 complement") << hex2 << -1.0 << "FF";
    QTest::newRow("hex -300 complement") << hex2 << -300.0 << "80";
    QTest::newRow("hex 200 plain") << hex2plain << 200.0 << "C8";
    QTest::newRow("hex 5 in 2") << hex2 << 5.0 << " 5";
    // 2.5 shows as 2, which is round-half-to-even. A half-away rounding would show 3.
    QTest::newRow("hex 2.5 rounds to even") << hex2 << 2.5 << " 2";
    QTest::newRow("hex -1 in 8") << hex8 << -1.0 << "FFFFFFFF";
    // A sign adds one cell, so four digits give five characters. Zero, and a positive value in
    // automode, show '*' in that cell instead of '+'.
    QTest::newRow("sign 0") << signYes << 0.0 << "   *0";
    QTest::newRow("sign 5") << signYes << 5.0 << "   +5";
    QTest::newRow("sign -5") << signYes << -5.0 << "   -5";
    QTest::newRow("sign 9999") << signYes << 9999.0 << "+9999";
    QTest::newRow("sign -12345") << signYes << -12345.0 << "-9999";
    QTest::newRow("automode 5") << signAuto << 5.0 << "   *5";
    // With leading zeros and no sign cell, the minus uses one of the five digit positions. So -12
    // shows as -0012, not -00012.
    QTest::newRow("zeros -12 in 5") << zeros5 << -12.0 << "-0012";
    QTest::newRow("zeros 7 in 5") << zeros5 << 7.0 << "00007";
    QTest::newRow("zeros sign 12") << zerosSign << 12.0 << "+0012";
    QTest::newRow("zeros sign -12") << zerosSign << -12.0 << "-0012";
    QTest::newRow("hex sign -255") << hexSign << -255.0 << "  -FF";
    QTest::newRow("hex sign 255") << hexSign << 255.0 << "  +FF";
    QTest::newRow("hex sign 0") << hexSign << 0.0 << "   *0";
    QTest::newRow("hex sign zeros 255") << hexSignZeros << 255.0 << "+00FF";
    QTest::newRow("decimals 12.25") << dec2 << 12.25 << "12.25";
    // With all three positions used for decimals, no zero is drawn before the point. 0.12 is
    // padded to three decimals as .120.
    QTest::newRow("all decimals with sign") << allDecSign << 0.12 << "+.120";
}

void TestLcdIn::text() {
    QFETCH(Setup, setup);
    QFETCH(double, value);
    QFETCH(QString, text);
    TMPLcdIn w;
    apply(w, setup);
    w.setValue(value);
    QCOMPARE(w.text(), text);
    // A disabled widget keeps the text length but blanks every character.
    w.setEnabled(false);
    QCOMPARE(w.text(), QString(text.size(), u' '));
}

void TestLcdIn::layout_data() {
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("autoDist");
    QTest::addColumn<int>("sign");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("bevelWidth");  // raised outer bevel when > 0
    QTest::addColumn<bool>("single");
    QTest::addColumn<int>("digitHeight");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("insetLeft");
    QTest::addColumn<int>("insetRight");
    // Widths are consistent with a sign cell 11 wide with AutoDist on (56 to 67) and 14 wide with
    // it off (66 to 80). A gap of 4 at seven digits adds 8, one gap per thousands group (95 to
    // 103). Doubling the digit height doubles the width (56 to 112).
    QTest::newRow("default") << 4 << true << 0 << 0 << 0 << false << 23 << QSize(56, 23) << 0 << 0;
    QTest::newRow("sign") << 4 << true << 1 << 0 << 0 << false << 23 << QSize(67, 23) << 0 << 0;
    QTest::newRow("AutoDist off") << 4 << false << 0 << 0 << 0 << false << 23 << QSize(66, 23) << 0
                                  << 0;
    QTest::newRow("AutoDist off, sign")
        << 4 << false << 1 << 0 << 0 << false << 23 << QSize(80, 23) << 0 << 0;
    QTest::newRow("7 digits") << 7 << true << 0 << 0 << 0 << false << 23 << QSize(95, 23) << 0 << 0;
    QTest::newRow("7 digits, gap 4")
        << 7 << true << 0 << 4 << 0 << false << 23 << QSize(103, 23) << 0 << 0;
    // The bevel of 2 plus the single border grow both dimensions by 6 (56x23 to 62x29). The
    // expected insets are not symmetric: 2 on the left and 3 on the right.
    QTest::newRow("bevel 2 and single")
        << 4 << true << 0 << 0 << 2 << true << 23 << QSize(62, 29) << 2 << 3;
    QTest::newRow("digit height 46")
        << 4 << true << 0 << 0 << 0 << false << 46 << QSize(112, 46) << 0 << 0;
    QTest::newRow("digit height 5 draws 8")
        << 2 << true << 0 << 0 << 0 << false << 5 << QSize(10, 5) << 0 << 0;
}

void TestLcdIn::layout() {
    QFETCH(int, digits);
    QFETCH(bool, autoDist);
    QFETCH(int, sign);
    QFETCH(int, gap);
    QFETCH(int, bevelWidth);
    QFETCH(bool, single);
    QFETCH(int, digitHeight);
    QFETCH(QSize, size);
    QFETCH(int, insetLeft);
    QFETCH(int, insetRight);
    TMPLcdIn w;
    w.setNumOfDigits(digits);
    w.setAutoDist(autoDist);
    w.setWithSign(sign ? TLcdSign::yes : TLcdSign::no);
    w.setThousandGapWidth(gap);
    // The bevel is raised only when the row asks for one. Otherwise the default outer bevel is
    // left as it is.
    if (bevelWidth > 0) {
        w.setBevelWidth(bevelWidth);
        w.setBevelOuter(TBevelCut::bvRaised);
    }
    if (single) w.setBorderStyle(TBorderStyle::bsSingle);
    // The digit height is set last, after all the settings that change the cell count. The test
    // then reads the size the widget has already taken.
    w.setDigitHeigth(digitHeight);
    QCOMPARE(w.size(), size);
    QCOMPARE(w.insetLeft(), insetLeft);
    QCOMPARE(w.insetRight(), insetRight);
}

void TestLcdIn::cellsAndSignCell() {
    TMPLcdIn w;
    w.setWithSign(TLcdSign::yes);
    w.setValue(5);
    // The plan lists one source-to-dest copy per drawn glyph. The value 5 with a sign gives three
    // leading cells, the sign cell, and the digit.
    const TGlyphPlan plan = w.plan();
    QList<int> cells;
    for (const TGlyphCopy& c : plan.copies) cells.append(c.cell);
    QCOMPARE(cells, (QList<int>{4, 4, 4, 1, 10}));
    const TGlyphCopy& plus = plan.copies[3];
    // Source x is 16 pixels per glyph cell, so cell 1 starts at 16. With AutoDist on, only columns
    // 4..14 of the plus are copied, 11 wide. It is placed after three 13-pixel cells that start at
    // x = 1.
    QCOMPARE(plus.source, QRect(16 + 4, 0, 11, 23));  // symbol columns 4..14
    QCOMPARE(plus.dest, QRect(1 + 3 * 13, 0, 11, 23));
    QCOMPARE(plan.copies[4].dest.left(), 1 + 3 * 13 + 11);  // the 5 right after the sign

    // With AutoDist off, the sign uses columns 1..14 of its cell, 14 wide.
    w.setAutoDist(false);
    const TGlyphCopy wide = w.plan().copies[3];
    QCOMPARE(wide.source, QRect(16 + 1, 0, 14, 23));
    QCOMPARE(wide.dest.width(), 14);

    // A point merges into the following digit's cell: 2.5 with one decimal.
    TMPLcdIn d;
    d.setNumOfDigits(2);
    d.setNumOfDecimals(1);
    d.setValue(2.5);
    const TGlyphPlan dp = d.plan();
    QCOMPARE(dp.copies.size(), std::size_t{2});
    // The point does not get its own copy. The 5 after it uses a merged cell, 10 + 18 = 28, read
    // from x = 16 * 28.
    QCOMPARE(dp.copies[0].cell, 7);
    QCOMPARE(dp.copies[1].cell, 10 + 18);
    QCOMPARE(dp.copies[1].source, QRect(16 * 28, 0, 16, 23));
}

void TestLcdIn::thousandGaps_data() {
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<int>>("gapsBefore");  // indexes of copies preceded by a gap
    // Groups run outward from the point. 1234567 gets gaps before copies 1 and 4. For 12.3456,
    // copy 5 is the last decimal after the group of three. With six digits, the expected list also
    // includes copy 0.
    QTest::newRow("1234567") << 7 << 0 << 1234567.0 << QList<int>{1, 4};
    QTest::newRow("123456") << 6 << 0 << 123456.0 << QList<int>{0, 3};
    QTest::newRow("12.3456") << 6 << 4 << 12.3456 << QList<int>{5};
    QTest::newRow("1234.56") << 6 << 2 << 1234.56 << QList<int>{1};
}

void TestLcdIn::thousandGaps() {
    QFETCH(int, digits);
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QList<int>, gapsBefore);
    TMPLcdIn w;
    w.setNumOfDigits(digits);
    w.setNumOfDecimals(decimals);
    // Gaps are 4 wide, so the loop can tell them from other fills by width. A copy counts as
    // preceded by a gap when such a fill ends exactly one pixel before the copy's left edge.
    w.setThousandGapWidth(4);
    w.setValue(value);
    const TGlyphPlan plan = w.plan();
    QList<int> got;
    for (std::size_t i = 0; i < plan.copies.size(); ++i) {
        for (const QRect& f : plan.fills) {
            if (f.width() == 4 && f.right() + 1 == plan.copies[i].dest.left()) got.append(int(i));
        }
    }
    QCOMPARE(got, gapsBefore);
}

void TestLcdIn::formatAndDecimalsExclude() {
    TMPLcdIn w;
    w.setNumOfDecimals(2);
    // Hex takes no decimals, so choosing HEX resets them to 0. Setting decimals again switches the
    // format back to DEZ.
    w.setFormat(TLcdFormat::HEX);
    QCOMPARE(w.NumOfDecimals(), 0);
    w.setNumOfDecimals(1);
    QCOMPARE(w.Format(), TLcdFormat::DEZ);
    // The digit count is held in 1..30: 31 becomes 30 and 0 becomes 1.
    w.setNumOfDigits(31);
    QCOMPARE(w.NumOfDigits(), 30);
    w.setNumOfDigits(0);
    QCOMPARE(w.NumOfDigits(), 1);
}

// A raised bevel of 2 around the digits: panel colours outside, digits inside.
void TestLcdIn::paintsInsideBevels() {
    TMPLcdIn w;
    w.setNumOfDigits(1);
    w.setBevelWidth(2);
    w.setBevelOuter(TBevelCut::bvRaised);
    w.setColor(QColor(0x11, 0x22, 0x33));
    w.setLCDOnColor(TLCDColors::Rot);
    w.setValue(1);
    const QImage img = render(w);
    // One 13-pixel digit and 23 rows, plus 4 per axis for the two bevel sides. The width gains a
    // further 4.
    QCOMPARE(img.size(), QSize(13 + 4 + 4, 23 + 4));
    QCOMPARE(img.pixel(0, 0), 0xFFFFFFFFu);  // raised: highlight top left
    QCOMPARE(img.pixel(img.width() - 1, img.height() - 1), 0xFF808080u);  // shadow bottom right
    // Digit area from (2, 2): bordwidth fill, then the 1 whose b segment is lit.
    QCOMPARE(img.pixel(2, 2), 0xFF000000u);
    // x = 2 is the bevel, then 1 for the border fill, then a column inside the glyph. The lit b
    // segment is pure red, the on colour set above.
    QCOMPARE(img.pixel(2 + 1 + (5 + 10 - 3), 2 + 6), 0xFFFF0000u);
    QCOMPARE(img.pixel(2 + 1 + (5 + 2 - 3), 2 + 1), 0xFF808000u);  // unlit a: a dot
}

void TestLcdIn::clickOpensInputAndTakesTheValue() {
    QWidget window;
    window.resize(300, 200);
    TMPLcdIn w(&window);
    w.setNumOfDigits(6);
    w.setNumOfDecimals(1);
    w.setValue(12.5);
    w.setINBoxText(QStringLiteral("Energy"));
    window.show();
    // OnInput carries the widget pointer. The spy keeps each emission's arguments for the check at
    // the end.
    QSignalSpy input(&w, &TMPLcdIn::OnInput);
    QString caption;
    tnumkind kind = tnumkind::csword;
    QString shown;
    // The handler runs when the modal box appears. It records the caption, the edit kind and the
    // shown text. It then replaces the whole text, because selectAll comes first, and accepts with
    // Return.
    ModalDriver driver({[&](QWidget* m) {
        auto* form = qobject_cast<Tbox*>(m);
        QVERIFY(form != nullptr);
        caption = form->windowTitle();
        kind = form->Mnumedit1.NumKind();
        shown = form->Mnumedit1.text();
        form->Mnumedit1.selectAll();
        QTest::keyClicks(&form->Mnumedit1, QStringLiteral("345.6"));
        QTest::keyClick(&form->Mnumedit1, Qt::Key_Return);
    }});
    // The click opens the box and returns only after the handler has closed it. So every check
    // below sees the final state.
    QTest::mouseClick(&w, Qt::LeftButton);
    QCOMPARE(driver.done(), std::size_t{1});
    QCOMPARE(caption, QStringLiteral("Energy"));
    // One decimal makes the box use the point kind. The shown text keeps one decimal as well.
    QCOMPARE(kind, tnumkind::cspoint);
    QCOMPARE(shown, QStringLiteral("12.5"));
    QCOMPARE(w.Value(), 345.6);
    QCOMPARE(input.count(), 1);
    QCOMPARE(input.at(0).at(0).value<TMPLcdIn*>(), &w);
}

void TestLcdIn::clickCancelledLeavesValue() {
    TMPLcdIn w;
    w.setFormat(TLcdFormat::HEX);
    w.setValue(255);
    w.show();
    QSignalSpy input(&w, &TMPLcdIn::OnInput);
    // The start value csword differs from the expected cshex, so the check proves the handler ran.
    tnumkind kind = tnumkind::csword;
    ModalDriver driver({[&](QWidget* m) {
        auto* form = qobject_cast<Tbox*>(m);
        QVERIFY(form != nullptr);
        kind = form->Mnumedit1.NumKind();
        QTest::keyClicks(&form->Mnumedit1, QStringLiteral("1"));
        // A digit is typed before Escape so the check shows that cancel throws away an edit that
        // has changed.
        QTest::keyClick(&form->Mnumedit1, Qt::Key_Escape);
    }});
    QTest::mouseClick(&w, Qt::LeftButton);
    QCOMPARE(driver.done(), std::size_t{1});
    QCOMPARE(kind, tnumkind::cshex);
    QCOMPARE(w.Value(), 255.0);
    QCOMPARE(input.count(), 0);
}

void TestLcdIn::clickWithoutInput_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("useInput");
    QTest::addColumn<int>("button");
    // Each row blocks the box in a different way: the widget is disabled, UseInput is off, or the
    // right button is used.
    QTest::newRow("disabled") << false << true << int(Qt::LeftButton);
    QTest::newRow("UseInput off") << true << false << int(Qt::LeftButton);
    QTest::newRow("right button") << true << true << int(Qt::RightButton);
}

void TestLcdIn::clickWithoutInput() {
    QFETCH(bool, enabled);
    QFETCH(bool, useInput);
    QFETCH(int, button);
    TMPLcdIn w;
    w.setEnabled(enabled);
    w.setUseInput(useInput);
    w.show();
    QSignalSpy clicks(&w, &TMPanel::OnClick);
    // There are no handlers, and the test requires unexpected() to stay 0, so no dialog may open
    // during the click.
    ModalDriver driver({});
    QTest::mouseClick(&w, Qt::MouseButton(button));  // a dialog would be answered in here
    QCOMPARE(driver.unexpected(), 0);
    QCOMPARE(w.Value(), 0.0);
    // OnClick is still expected once for an enabled left click with UseInput off. The disabled and
    // right-button rows do not check the count.
    if (enabled && button == Qt::LeftButton) QCOMPARE(clicks.count(), 1);
}

QTEST_MAIN(TestLcdIn)
#include "test_lcdin.moc"
