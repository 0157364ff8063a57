// TMnumedit: key filtering, parsing, clamping, digit positions and reformatting.
#include "components/mnumedit.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QtTest>

// Tests TMnumedit by typing keys, setting text, or setting value, decimals and positions, then
// reading back text(), value(), inputerror() and the length accessors. Typing rows show which
// characters each tnumkind accepts and how the position limit cuts input. Parsing rows show what
// setText yields, and that an unreadable text reports an error and gives inputdefault. Other tests
// cover reformatting from a value, the OnKeyPress hook that sees keys before the filter, when
// OnChange fires, and pasting under the same limit.
Q_DECLARE_METATYPE(tnumkind)

class TestNumEdit : public QObject {
    Q_OBJECT
private slots:
    void typing_data();
    void typing();
    void selectionLetsAPointReplace();
    void parsing_data();
    void parsing();
    void maxLength_data();
    void maxLength();
    void reformat_data();
    void reformat();
    void setnumeditKeepsTheValue();
    void ownerSeesKeysFirst();
    void changeFiresAfterTheValueIsRead();
    void pasteKeepsTheLimit();
};

void TestNumEdit::typing_data() {
    QTest::addColumn<tnumkind>("kind");
    QTest::addColumn<bool>("minus");
    // A positions value of 0 leaves the constructed limit of 2 digits in place, as the "2
    // positions" row shows by cutting 12345 to 12.
    QTest::addColumn<int>("positions");  // 0: as constructed (2)
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("error");
    // A typed comma is turned into a point. When text is set directly, the parsing "comma" row
    // treats it as an error instead.
    QTest::newRow("comma is a point") << tnumkind::cspoint << true << 0 << "1,5"
                                      << "1.5" << 1.5 << false;
    QTest::newRow("second point refused") << tnumkind::cspoint << true << 0 << "1..5"
                                          << "1.5" << 1.5 << false;
    QTest::newRow("word: no minus") << tnumkind::csword << true << 0 << "-12"
                                    << "12" << 12.0 << false;
    QTest::newRow("word: no letters") << tnumkind::csword << true << 0 << "1a2"
                                      << "12" << 12.0 << false;
    QTest::newRow("integer: minus") << tnumkind::csinteger << true << 0 << "-12"
                                    << "-12" << -12.0 << false;
    QTest::newRow("integer: minus off") << tnumkind::csinteger << false << 0 << "-12"
                                        << "12" << 12.0 << false;
    QTest::newRow("integer: second minus") << tnumkind::csinteger << true << 0 << "--5"
                                           << "-5" << -5.0 << false;
    QTest::newRow("long: minus after digits") << tnumkind::cslong << true << 0 << "12-"
                                              << "12" << 12.0 << false;
    QTest::newRow("long: no point") << tnumkind::cslong << true << 0 << "1.2"
                                    << "12" << 12.0 << false;
    QTest::newRow("hex: lower case") << tnumkind::cshex << true << 0 << "ff"
                                     << "ff" << 255.0 << false;
    QTest::newRow("hex: upper case") << tnumkind::cshex << true << 0 << "7F"
                                     << "7F" << 127.0 << false;
    QTest::newRow("hex: no g") << tnumkind::cshex << true << 0 << "-1g"
                               << "-1" << -1.0 << false;
    // A lone minus stays in the text but reports an error. The value is then 0, the default value
    // this test never changes.
    QTest::newRow("minus alone") << tnumkind::cslong << true << 0 << "-"
                                 << "-" << 0.0 << true;
    QTest::newRow("2 positions") << tnumkind::cslong << true << 0 << "12345"
                                 << "12" << 12.0 << false;
    QTest::newRow("3 positions and a point") << tnumkind::cspoint << true << 3 << "1.2345"
                                             << "1.23" << 1.23 << false;
    QTest::newRow("3 positions and a minus") << tnumkind::cspoint << true << 3 << "-1234"
                                             << "-123" << -123.0 << false;
    // The text is kept as typed while the value is clamped to the kind's range: 65535 for csword
    // and -32768 for csinteger.
    QTest::newRow("word clamps") << tnumkind::csword << true << 5 << "70000"
                                 << "70000" << 65535.0 << false;
    QTest::newRow("integer clamps") << tnumkind::csinteger << true << 5 << "-40000"
                                    << "-40000" << -32768.0 << false;
}

void TestNumEdit::typing() {
    QFETCH(tnumkind, kind);
    QFETCH(bool, minus);
    QFETCH(int, positions);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, error);
    TMnumedit e;
    e.setNumKind(kind);
    e.setMinus(minus);
    if (positions > 0) e.setMaxLength(positions);
    // clear() empties the text the edit starts with, so only the typed keys end up in it.
    e.clear();
    QTest::keyClicks(&e, keys);
    QCOMPARE(e.text(), text);
    QCOMPARE(e.value(), value);
    QCOMPARE(e.inputerror(), error);
}

void TestNumEdit::selectionLetsAPointReplace() {
    TMnumedit e;
    e.setNumKind(tnumkind::cspoint);
    e.setInputdefault(3.0);
    e.setText(QStringLiteral("1.5"));
    // A second point is refused while the text already holds one. With everything selected, the
    // point replaces the selection instead.
    QTest::keyClick(&e, Qt::Key_Period);
    QCOMPARE(e.text(), QStringLiteral("1.5"));
    e.selectAll();
    QTest::keyClick(&e, Qt::Key_Period);
    QCOMPARE(e.text(), QStringLiteral("."));
    QVERIFY(e.inputerror());
    // "." alone cannot be read, so value() gives inputdefault. An empty text is not an error and
    // reads as 0.
    QCOMPARE(e.value(), 3.0);
    QTest::keyClick(&e, Qt::Key_Backspace);
    QCOMPARE(e.text(), QString());
    QVERIFY(!e.inputerror());
    QCOMPARE(e.value(), 0.0);
}

void TestNumEdit::parsing_data() {
    QTest::addColumn<tnumkind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("error");
    const auto p = tnumkind::cspoint;
    const auto h = tnumkind::cshex;
    QTest::newRow("empty") << p << "" << 0.0 << false;
    QTest::newRow("spaces") << p << "   " << 0.0 << false;
    QTest::newRow("minus") << p << "-" << 7.0 << true;
    QTest::newRow("exponent") << p << "1e3" << 1000.0 << false;
    // Reading stops at the first blank after the number, so "12 34" gives 12 with no error.
    // Leading blanks are skipped.
    QTest::newRow("up to the blank") << p << "12 34" << 12.0 << false;
    QTest::newRow("leading blanks") << p << "   -2.5" << -2.5 << false;
    QTest::newRow("letters") << p << "abc" << 7.0 << true;
    QTest::newRow("no leading digit") << p << ".5" << 0.5 << false;
    QTest::newRow("no decimals") << p << "1." << 1.0 << false;
    QTest::newRow("plus") << p << "+2.5" << 2.5 << false;
    // Every error row returns inputdefault, 7. This includes inf, nan and an exponent too large
    // for a double.
    QTest::newRow("inf") << p << "inf" << 7.0 << true;
    QTest::newRow("nan") << p << "nan" << 7.0 << true;
    QTest::newRow("comma") << p << "1,5" << 7.0 << true;
    QTest::newRow("overflow") << p << "1e999" << 7.0 << true;
    QTest::newRow("hex ff") << h << "ff" << 255.0 << false;
    QTest::newRow("hex -00FF") << h << "-00FF" << -255.0 << false;
    // Sixteen hex digits wrap as a 64-bit two's complement, so all F gives -1. Seventeen digits do
    // not fit and are an error.
    QTest::newRow("hex 16 F") << h << "FFFFFFFFFFFFFFFF" << -1.0 << false;
    QTest::newRow("hex 17 digits") << h << "10000000000000000" << 7.0 << true;
    QTest::newRow("hex minus") << h << "-" << 7.0 << true;
    QTest::newRow("hex x") << h << "x1" << 7.0 << true;
    QTest::newRow("word above") << tnumkind::csword << "70000" << 65535.0 << false;
    QTest::newRow("word below") << tnumkind::csword << "-5" << 0.0 << false;
    QTest::newRow("integer below") << tnumkind::csinteger << "-40000" << -32768.0 << false;
    QTest::newRow("integer above") << tnumkind::csinteger << "40000" << 32767.0 << false;
    // cslong does not round or cut when it reads, so 1.5 stays 1.5.
    QTest::newRow("long reads reals") << tnumkind::cslong << "1.5" << 1.5 << false;
}

void TestNumEdit::parsing() {
    QFETCH(tnumkind, kind);
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, error);
    TMnumedit e;
    e.setNumKind(kind);
    e.setInputdefault(7.0);
    e.setText(text);
    QCOMPARE(e.value(), value);
    QCOMPARE(e.inputerror(), error);
}

void TestNumEdit::maxLength_data() {
    QTest::addColumn<tnumkind>("kind");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("positions");
    QTest::addColumn<int>("field");
    // loclength() is the digit limit: at most 10 for cslong, 8 for cshex, and at least 2.
    // MaxLength() also adds a place for the point when there are decimals, and for the minus when
    // the current value is negative.
    QTest::newRow("20 gives 10") << tnumkind::cslong << 0 << 0.0 << 20 << 10 << 10;
    QTest::newRow("1 gives 2") << tnumkind::cslong << 0 << 0.0 << 1 << 2 << 2;
    QTest::newRow("hex 20 gives 8") << tnumkind::cshex << 0 << 0.0 << 20 << 8 << 8;
    QTest::newRow("room for the point") << tnumkind::cspoint << 2 << 0.0 << 5 << 5 << 6;
    QTest::newRow("room for the minus") << tnumkind::cspoint << 0 << -3.0 << 4 << 4 << 5;
}

void TestNumEdit::maxLength() {
    QFETCH(tnumkind, kind);
    QFETCH(int, points);
    QFETCH(double, value);
    QFETCH(int, set);
    QFETCH(int, positions);
    QFETCH(int, field);
    TMnumedit e;
    e.setNumKind(kind);
    e.setPoints(points);
    // The value is set before the length so the minus is already present when the field length is
    // worked out.
    e.setValue(value);
    e.setMaxLength(set);
    QCOMPARE(e.loclength(), positions);
    QCOMPARE(e.MaxLength(), field);
}

void TestNumEdit::reformat_data() {
    QTest::addColumn<tnumkind>("kind");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("positions");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("read");  // the value read back from the text
    QTest::newRow("hex -255") << tnumkind::cshex << 0 << 4 << -255.0 << "-00FF" << -255.0;
    // Too few positions do not cut whole digits: 4096 still shows all four hex digits. Negative
    // hex is padded with zeros to the four positions after the minus.
    QTest::newRow("hex 4096 in 2") << tnumkind::cshex << 0 << 2 << 4096.0 << "1000" << 4096.0;
    QTest::newRow("12.5") << tnumkind::cspoint << 1 << 3 << 12.5 << "12.5" << 12.5;
    // When the integer part fills the positions, the decimal is dropped, so 1234.5 shows as 1234
    // and reads back as 1234.
    QTest::newRow("1234.5 cut") << tnumkind::cspoint << 1 << 3 << 1234.5 << "1234" << 1234.0;
    QTest::newRow("-1.5") << tnumkind::cspoint << 2 << 5 << -1.5 << "-1.50" << -1.5;
    QTest::newRow("blanks dropped") << tnumkind::csword << 0 << 5 << 42.0 << "42" << 42.0;
    QTest::newRow("-12 long") << tnumkind::cslong << 0 << 4 << -12.0 << "-12" << -12.0;
    QTest::newRow("points 12 gives 8") << tnumkind::cspoint << 12 << 2 << 0.5 << "0.5" << 0.5;
}

// Decimals first, then positions, then the value.
void TestNumEdit::reformat() {
    QFETCH(tnumkind, kind);
    QFETCH(int, points);
    QFETCH(int, positions);
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(double, read);
    TMnumedit e;
    e.setNumKind(kind);
    e.setPoints(points);
    e.setMaxLength(positions);
    e.setValue(value);
    QCOMPARE(e.text(), text);
    QCOMPARE(e.value(), read);
    // Decimals are clamped to at most 8, as the points 12 row shows.
    QCOMPARE(e.points(), std::min(points, 8));
}

void TestNumEdit::setnumeditKeepsTheValue() {
    TMnumedit e;
    e.setNumKind(tnumkind::cspoint);
    // setnumedit sets value, positions and decimals in one call and also makes the value the
    // inputdefault.
    e.setnumedit(12.5, 4, 1);
    QCOMPARE(e.text(), QStringLiteral("12.5"));
    QCOMPARE(e.value(), 12.5);
    QCOMPARE(e.inputdefault(), 12.5);
    QCOMPARE(e.loclength(), 4);
    // Four positions and a point: a fifth digit does not fit.
    e.selectAll();
    QTest::keyClicks(&e, QStringLiteral("1234.56"));
    // The point is still accepted after four digits, but the following digits are not.
    QCOMPARE(e.text(), QStringLiteral("1234."));
    QCOMPARE(e.value(), 1234.0);
}

void TestNumEdit::ownerSeesKeysFirst() {
    TMnumedit e;
    e.clear();
    QString seen;
    // The hook runs before any filtering and may rewrite the key. Here x becomes 7 and 9 becomes a
    // null QChar, which drops it. The minus reaches the hook but is then refused by the edit
    // itself.
    e.OnKeyPress = [&seen](TMnumedit&, QChar& key) {
        seen += key;
        if (key == u'x') key = QChar(u'7');
        if (key == u'9') key = QChar();
    };
    QTest::keyClicks(&e, QStringLiteral("x9-"));
    QCOMPARE(seen, QStringLiteral("x9-"));
    QCOMPARE(e.text(), QStringLiteral("7"));
}

void TestNumEdit::changeFiresAfterTheValueIsRead() {
    TMnumedit e;
    e.setNumKind(tnumkind::cslong);
    QList<double> values;
    QObject::connect(&e, &TMnumedit::OnChange, [&] { values.append(e.value()); });
    // Setting text cleans it: blanks and the trailing minus are removed. OnChange fires exactly
    // once, and the value is already read when it does.
    e.setText(QStringLiteral("  -7-"));
    QCOMPARE(e.text(), QStringLiteral("-7"));
    QCOMPARE(values, QList<double>{-7.0});
}

void TestNumEdit::pasteKeepsTheLimit() {
    QClipboard* cb = QApplication::clipboard();
    cb->setText(QStringLiteral("70000"));
    // The test is skipped when the clipboard does not give back what was just stored.
    if (cb->text() != QLatin1String("70000")) QSKIP("no clipboard on this platform");
    TMnumedit e;
    e.clear();
    QTest::keySequence(&e, QKeySequence::Paste);
    // Pasting obeys the same two-digit default limit as typing, so 70000 becomes 70.
    QCOMPARE(e.text(), QStringLiteral("70"));
    e.setMaxLength(5);
    e.clear();
    QTest::keySequence(&e, QKeySequence::Paste);
    QCOMPARE(e.text(), QStringLiteral("70000"));
    // With five positions, the whole text fits. The value is clamped to 65535, the same limit the
    // csword rows expect.
    QCOMPARE(e.value(), 65535.0);
}

QTEST_MAIN(TestNumEdit)
#include "test_numedit.moc"
