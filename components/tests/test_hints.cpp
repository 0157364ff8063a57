// Control hints: short and long part, line breaks, ShowHint and ParentShowHint along the
// parent chain, and the tool tip that actually shows.
#include "components/hints.h"
#include "components/mled.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

class TestHints : public QObject {
    Q_OBJECT
private slots:
    void conversion_data();
    void conversion();
    void richLookingTextShowsAsWritten();
    void showHintChain_data();
    void showHintChain();
    void windowSwitchReachesOnlyFollowers();
    void parentShowHintOffKeepsWhatWasShown();
    void movingToAnotherWindowTakesItsSetting();
    void panelPropertiesMirrorTheWidget();
    void toolTipShowsOnlyWhenHintsAreOn();
    void widgetWithoutHintKeepsItsOwnTip();
};

void TestHints::conversion_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("statusTip");
    // Rows pin the conversion rules. A CR becomes a newline in the tool tip and a space in the
    // status tip. The first '|' separates short from long, and a missing part gives an empty tip.
    QTest::newRow("plain") << "stand by"
                           << "stand by"
                           << "stand by";
    // The space before the CR is kept and the CR adds another, so the status tip has two spaces.
    QTest::newRow("carriage return") << "laser ready \rfor operation"
                                     << "laser ready \nfor operation"
                                     << "laser ready  for operation";
    QTest::newRow("two returns") << "Energy Measurement\rError\rpress to reset"
                                 << "Energy Measurement\nError\npress to reset"
                                 << "Energy Measurement Error press to reset";
    // CR LF counts as a single break: one newline, or one space.
    QTest::newRow("CR LF is one break") << "a\r\nb"
                                        << "a\nb"
                                        << "a b";
    QTest::newRow("short and long") << "OPEN SHUTTER|opens the beam shutter"
                                    << "OPEN SHUTTER"
                                    << "opens the beam shutter";
    QTest::newRow("break in both parts") << "up\r10%|increment\rby ten"
                                         << "up\n10%"
                                         << "increment by ten";
    // Only the first bar splits. Later bars stay in the long part as text.
    QTest::newRow("only the first bar splits") << "a|b|c"
                                               << "a"
                                               << "b|c";
    QTest::newRow("long only") << "|only long"
                               << ""
                               << "only long";
    QTest::newRow("short only") << "only short|"
                                << "only short"
                                << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestHints::conversion() {
    QFETCH(QString, hint);
    QFETCH(QString, toolTip);
    QFETCH(QString, statusTip);
    // The pure conversion functions are checked first, then setHint on a plain QWidget. setHint
    // must fill both tips, while hintOf returns the raw hint unchanged.
    QCOMPARE(hintToolTip(shortHint(hint)), toolTip);
    QCOMPARE(hintStatusTip(longHint(hint)), statusTip);

    QWidget w;
    setHint(&w, hint);
    QCOMPARE(hintOf(&w), hint);
    QCOMPARE(w.toolTip(), toolTip);
    QCOMPARE(w.statusTip(), statusTip);
}

void TestHints::richLookingTextShowsAsWritten() {
    // Qt would render this as bold text; the hint must show its characters.
    const QString tip = hintToolTip(QStringLiteral("<b>5</b> %\rnext"));
    // For this input the tip comes back escaped, with the break as <br>. The tag characters
    // therefore appear literally instead of being interpreted.
    QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;5&lt;/b&gt;")));
    QVERIFY(tip.contains(QStringLiteral("<br>")));
    QVERIFY(!tip.contains(QStringLiteral("<b>")));
}

// A window, a container in it and a control with a hint in the container. -1 leaves a
// ShowHint unset (the control or container then takes its parent's).
void TestHints::showHintChain_data() {
    QTest::addColumn<int>("windowShow");
    QTest::addColumn<int>("containerShow");
    QTest::addColumn<int>("controlShow");
    QTest::addColumn<bool>("shown");
    // With nothing set, the hint shows. Otherwise the nearest explicit setting on the control, its
    // container or its window decides. For example, "window on, container off" gives false,
    // because the container's setting is closer.
    QTest::newRow("nothing set") << -1 << -1 << -1 << true;
    QTest::newRow("window off") << 0 << -1 << -1 << false;
    QTest::newRow("window on") << 1 << -1 << -1 << true;
    QTest::newRow("window off, control on") << 0 << -1 << 1 << true;
    QTest::newRow("window on, control off") << 1 << -1 << 0 << false;
    QTest::newRow("window off, container on") << 0 << 1 << -1 << true;
    QTest::newRow("window on, container off") << 1 << 0 << -1 << false;
    QTest::newRow("container on, control off") << 1 << 1 << 0 << false;
}

void TestHints::showHintChain() {
    QFETCH(int, windowShow);
    QFETCH(int, containerShow);
    QFETCH(int, controlShow);
    QFETCH(bool, shown);
    QWidget window;
    // The control is a grandchild of the window, so the window's setting reaches it only through
    // the container.
    QWidget container(&window);
    TMled led(&container);
    led.setHint(QStringLiteral("high voltage"));
    if (windowShow >= 0) setShowHint(&window, windowShow != 0);
    if (containerShow >= 0) setShowHint(&container, containerShow != 0);
    if (controlShow >= 0) led.setShowHint(controlShow != 0);

    // ParentShowHint is true exactly when that level's own ShowHint was left unset.
    QCOMPARE(led.ParentShowHint(), controlShow < 0);
    QCOMPARE(parentShowHintOf(&container), containerShow < 0);
    QCOMPARE(led.ShowHint(), shown);
    // When the hint is not shown, toolTip() is empty. The hint text is taken off the widget rather
    // than held back at event time.
    QCOMPARE(led.toolTip(), shown ? QStringLiteral("high voltage") : QString());
}

void TestHints::windowSwitchReachesOnlyFollowers() {
    QWidget window;
    TMled follower(&window);
    TMled own(&window);
    follower.setHint(QStringLiteral("follows"));
    own.setHint(QStringLiteral("own"));
    // An explicit ShowHint stops `own` from following the window, so only `follower` reacts to the
    // switches below.
    own.setShowHint(true);

    setShowHint(&window, false);
    QCOMPARE(follower.toolTip(), QString());
    QCOMPARE(own.toolTip(), QStringLiteral("own"));
    setShowHint(&window, true);
    QCOMPARE(follower.toolTip(), QStringLiteral("follows"));
    // A control created after the switch takes the window's setting at once.
    setShowHint(&window, false);
    // The window was switched off before `late` existed, yet `late` reads the off setting as soon
    // as its hint is set.
    TMled late(&window);
    late.setHint(QStringLiteral("late"));
    QCOMPARE(late.toolTip(), QString());
}

void TestHints::parentShowHintOffKeepsWhatWasShown() {
    QWidget window;
    TMled led(&window);
    led.setHint(QStringLiteral("x"));
    setShowHint(&window, false);
    // Turning ParentShowHint off keeps the value in effect at that moment, which was false after
    // the window switch.
    led.setParentShowHint(false);
    QCOMPARE(led.ShowHint(), false);
    setShowHint(&window, true);  // no longer followed
    QCOMPARE(led.ShowHint(), false);
    QCOMPARE(led.toolTip(), QString());
    // Following again takes the window's current setting at once, now true.
    led.setParentShowHint(true);  // follows again
    QCOMPARE(led.ShowHint(), true);
    QCOMPARE(led.toolTip(), QStringLiteral("x"));
}

void TestHints::movingToAnotherWindowTakesItsSetting() {
    QWidget quiet;
    QWidget talking;
    setShowHint(&quiet, false);
    setShowHint(&talking, true);
    TMled led(&quiet);
    led.setHint(QStringLiteral("moved"));
    QCOMPARE(led.toolTip(), QString());
    // Reparenting resolves the setting again from the new window's chain.
    led.setParent(&talking);
    QCOMPARE(led.toolTip(), QStringLiteral("moved"));
}

void TestHints::panelPropertiesMirrorTheWidget() {
    QWidget window;
    TMled led(&window);
    led.setHint(QStringLiteral("a\rb|long"));
    QCOMPARE(led.Hint(), hintOf(&led));
    QCOMPARE(led.Hint(), QStringLiteral("a\rb|long"));
    QCOMPARE(led.toolTip(), QStringLiteral("a\nb"));
    QCOMPARE(led.statusTip(), QStringLiteral("long"));
    // The free setShowHint on the control itself also clears its ParentShowHint, as the TMled
    // properties then show.
    setShowHint(&led, false);
    QCOMPARE(led.ShowHint(), false);
    QCOMPARE(led.ParentShowHint(), false);
}

void TestHints::toolTipShowsOnlyWhenHintsAreOn() {
    QWidget window;
    window.resize(200, 100);
    TMled led(&window);
    led.move(10, 10);
    led.setHint(QStringLiteral("repetition\ron"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto ask = [&led] {
        // A ToolTip help event is sent straight to the control at local point (5, 5), with the
        // global position mapped from it, without moving the mouse.
        QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), led.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&led, &e);
    };
    ask();
    // QTRY_COMPARE polls until the tip shows or the timeout ends. The shown text has the CR turned
    // into a newline.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("repetition\non"));
    QToolTip::hideText();
    // The tip must be gone before the second request, so that the next check cannot see the first
    // tip.
    QTRY_VERIFY(!QToolTip::isVisible());

    setShowHint(&window, false);
    ask();
    // With hints off, the same event shows nothing and leaves the tip text empty.
    QVERIFY(!QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QString());
}

void TestHints::widgetWithoutHintKeepsItsOwnTip() {
    QWidget window;
    QWidget plain(&window);
    plain.setToolTip(QStringLiteral("set directly"));
    // Only tips set through setHint are cleared. A tip set directly with setToolTip survives the
    // window switch.
    setShowHint(&window, false);
    QCOMPARE(plain.toolTip(), QStringLiteral("set directly"));
}

QTEST_MAIN(TestHints)
#include "test_hints.moc"
