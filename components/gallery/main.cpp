// Gallery: every display and input component in several states, in one window, for looking
// at them. With --screenshot FILE the window is grabbed into a PNG file and the program ends.
#include "components/mgauge.h"
#include "components/mled.h"
#include "components/mlcd.h"
#include "components/mnumedit.h"
#include "components/mplcd.h"
#include "components/mplcdin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

// Passes a new widget or layout on to the layout that adds it; from there Qt's parent
// chain owns it.
template <typename T>
T* handOver(std::unique_ptr<T> p) {
    // The caller must add the returned pointer to a layout or give it a parent, since nothing else
    // deletes it.
    return p.release();
}

template <typename T, typename... Args>
T* make(Args&&... args) {
    // Forwards the constructor arguments and hands back a raw pointer for a Qt layout to adopt.
    return handOver(std::make_unique<T>(std::forward<Args>(args)...));
}

// One row of the gallery: a title and a horizontal strip of captioned components.
class Row {
public:
    // Each Row fills one grid row: the bold title in column 0 and a left-aligned horizontal box in
    // column 1.
    Row(QGridLayout& grid, int row, const QString& title) : grid_(grid) {
        auto* label = make<QLabel>(title);
        label->setStyleSheet(QStringLiteral("font-weight: bold"));
        grid.addWidget(label, row, 0, Qt::AlignTop);
        // The box has no parent until addLayout below puts it into the grid, which then owns it.
        box_ = make<QHBoxLayout>();
        box_->setSpacing(14);
        grid.addLayout(box_, row, 1, Qt::AlignLeft);
    }

    // Adds `w` with `caption` below it; the layout takes ownership.
    template <typename W>
    W* add(W* w, const QString& caption) {
        // Each component gets its own vertical layout. Widgets are aligned to the bottom, so
        // components of different heights keep their captions on one line.
        auto* cell = make<QVBoxLayout>();
        cell->addWidget(w, 0, Qt::AlignLeft | Qt::AlignBottom);
        auto* label = make<QLabel>(caption);
        label->setStyleSheet(QStringLiteral("color: #333; font-size: 9pt"));
        cell->addWidget(label, 0, Qt::AlignLeft);
        box_->addLayout(cell);
        return w;
    }

    // Call this after the last add. The stretch takes the spare width and keeps the components
    // packed to the left.
    void stretch() { box_->addStretch(1); }

private:
    QGridLayout& grid_;
    // Created in the constructor and owned by the grid. Every add() puts its cell into it.
    QHBoxLayout* box_ = nullptr;
};

// The digit count is set first. The resize then keeps whatever width the widget reports and forces
// only the height, and the value comes last.
TMLCD* lcd(std::int32_t v, int digits, int height = 23) {
    auto* w = make<TMLCD>();
    w->setNumOfDigits(digits);
    w->resize(w->width(), height);
    w->setValue(v);
    return w;
}

// Same order as lcd(): digits and decimals, then height, then value.
TMPLCD* plcd(double v, int digits, int decimals, int height = 23) {
    auto* w = make<TMPLCD>();
    w->setNumOfDigits(digits);
    w->setNumOfDecimals(decimals);
    w->resize(w->width(), height);
    w->setValue(v);
    return w;
}

// No resize here, so the widget keeps its own size.
TMPLcdIn* lcdin(double v, int digits) {
    auto* w = make<TMPLcdIn>();
    w->setNumOfDigits(digits);
    w->setValue(v);
    return w;
}

// LEDs are square. The on colour is set before the widget is switched on.
TMled* led(int type, bool on, TLedOnColors color = TLedOnColors::Rot, int size = 15) {
    auto* w = make<TMled>();
    w->setLedTyp(type);
    w->setLedOnColor(color);
    w->setLedOn(on);
    w->resize(size, size);
    return w;
}

TMGauge* gauge(std::int32_t v) {
    auto* w = make<TMGauge>();
    w->setValue(v);
    return w;
}

// The grid takes `window` as its parent. The counter `r` gives each Row the next grid row.
void build(QWidget& window) {
    auto* grid = make<QGridLayout>(&window);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(18);
    int r = 0;

    Row lcds(*grid, r++, QStringLiteral("TMLCD"));
    lcds.add(lcd(1234, 4), QStringLiteral("1234"));
    lcds.add(lcd(-42, 4), QStringLiteral("-42"));
    lcds.add(lcd(1234, 3), QStringLiteral("1234 in 3 digits"));
    // add() returns the widget with its own type, so it can be configured after it has been
    // placed.
    auto* hex = lcds.add(lcd(255, 4), QStringLiteral("HEX 255, red"));
    hex->setFormat(TLcdFormat::HEX);
    hex->setLCDOnColor(TLCDColors::Rot);
    hex->setLCDOffColor(TLCDColors::drot);
    auto* big = lcds.add(lcd(9876, 4, 46), QStringLiteral("height 46, green"));
    big->setLCDOnColor(TLCDColors::Gruen);
    big->setLCDOffColor(TLCDColors::dGruen);
    // The returned pointer allows chaining one setter straight onto add().
    lcds.add(lcd(5678, 4), QStringLiteral("disabled"))->setEnabled(false);
    lcds.add(lcd(5678, 4), QStringLiteral("LCDOn false"))->setLCDOn(false);
    lcds.stretch();

    Row plcds(*grid, r++, QStringLiteral("TMPLCD"));
    plcds.add(plcd(123.4, 4, 1), QStringLiteral("123.4"));
    plcds.add(plcd(1234.5, 4, 1), QStringLiteral("1234.5 in 4 digits"));
    plcds.add(plcd(0.123, 3, 3), QStringLiteral("0.123, 3 decimals"));
    auto* wide = plcds.add(plcd(12.5, 4, 1), QStringLiteral("AutoDist off"));
    wide->setAutoDist(false);
    auto* cyan = plcds.add(plcd(-3.14, 5, 2, 40), QStringLiteral("-3.14, height 40, cyan"));
    cyan->setLCDOnColor(TLCDColors::Cyan);
    cyan->setLCDOffColor(TLCDColors::dCyan);
    plcds.stretch();

    Row ins(*grid, r++, QStringLiteral("TMPLcdIn"));
    auto* plus = ins.add(lcdin(5, 4), QStringLiteral("sign yes, 5"));
    plus->setWithSign(TLcdSign::yes);
    auto* minus = ins.add(lcdin(-5, 4), QStringLiteral("sign yes, -5"));
    minus->setWithSign(TLcdSign::yes);
    auto* zeros = ins.add(lcdin(-12, 5), QStringLiteral("leading zeros, -12"));
    zeros->setLeadingZeros(true);
    auto* cpl = ins.add(lcdin(-1, 2), QStringLiteral("HEX, -1"));
    cpl->setFormat(TLcdFormat::HEX);
    auto* gaps = ins.add(lcdin(1234567, 7), QStringLiteral("gaps of 4, 1234567"));
    gaps->setThousandGapWidth(4);
    auto* framed = ins.add(lcdin(12.75, 5), QStringLiteral("bevels, 12.75"));
    framed->setNumOfDecimals(2);
    framed->setBevelOuter(TBevelCut::bvRaised);
    framed->setBevelInner(TBevelCut::bvLowered);
    framed->setBorderWidth(2);
    framed->setBorderStyle(TBorderStyle::bsSingle);
    framed->setLCDOnColor(TLCDColors::Rot);
    framed->setLCDOffColor(TLCDColors::drot);
    framed->setDigitHeigth(34);
    ins.stretch();

    Row zoom(*grid, r++, QStringLiteral("Scale"));
    zoom.add(lcd(60, 3), QStringLiteral("x1"));
    zoom.add(lcd(60, 3), QStringLiteral("x2"))->setScale(2);
    zoom.add(lcd(60, 3), QStringLiteral("x3"))->setScale(3);
    zoom.add(plcd(10.6, 4, 1), QStringLiteral("x2"))->setScale(2);
    auto* zin = zoom.add(lcdin(-45.5, 3), QStringLiteral("sign, bevel, x2"));
    zin->setNumOfDecimals(1);
    zin->setWithSign(TLcdSign::yes);
    zin->setBevelOuter(TBevelCut::bvRaised);
    zin->setScale(2);
    zoom.stretch();

    Row leds(*grid, r++, QStringLiteral("TMled"));
    // Two loops fill a single row: LED types 0 to 7 switched on, then the same eight switched off.
    for (int t = 0; t < 8; ++t) leds.add(led(t, true), QStringLiteral("%1 on").arg(t));
    for (int t = 0; t < 8; ++t) leds.add(led(t, false), QStringLiteral("%1 off").arg(t));
    leds.stretch();

    Row leds2(*grid, r++, QStringLiteral("TMled"));
    leds2.add(led(0, true, TLedOnColors::Gruen, 30), QStringLiteral("green, 30"));
    leds2.add(led(1, true, TLedOnColors::Gelb, 30), QStringLiteral("yellow, 30"));
    leds2.add(led(2, true, TLedOnColors::Blau, 30), QStringLiteral("blue, 30"));
    leds2.add(led(3, true, TLedOnColors::Cyan, 30), QStringLiteral("cyan, 30"));
    auto* off = leds2.add(led(0, false, TLedOnColors::Rot, 30), QStringLiteral("off drot"));
    off->setLedOffColor(TLedOffColors::drot);
    leds2.add(led(0, true, TLedOnColors::Rot, 30), QStringLiteral("disabled"))->setEnabled(false);
    leds2.stretch();

    Row gauges(*grid, r++, QStringLiteral("TMGauge"));
    gauges.add(gauge(100), QStringLiteral("100"));
    gauges.add(gauge(95), QStringLiteral("95"));
    gauges.add(gauge(50), QStringLiteral("50"))->setBarColor(QColor(0x00, 0x80, 0x00));
    gauges.stretch();

    Row gauges2(*grid, r++, QStringLiteral("TMGauge"));
    auto* bar = gauges2.add(gauge(60), QStringLiteral("no spots, 60"));
    bar->setSpotEnabled(false);
    gauges2.add(gauge(70), QStringLiteral("disabled, 70"))->setEnabled(false);
    // Each vertical gauge is resized to 20 x 105 after its bar type is set.
    for (int v : {30, 80}) {
        auto* vert = gauges2.add(gauge(v), QStringLiteral("vertical, %1").arg(v));
        vert->setBartype(Tbartype::gkvertikal);
        vert->resize(20, 105);
    }
    auto* vbar = gauges2.add(gauge(50), QStringLiteral("vertical, no spots"));
    vbar->setSpotEnabled(false);
    vbar->setBartype(Tbartype::gkvertikal);
    vbar->setVSpace(2);
    vbar->resize(20, 105);
    gauges2.stretch();

    Row edits(*grid, r++, QStringLiteral("TMnumedit"));
    // The edit is built directly with make<>. Its kind is set before setnumedit supplies the
    // value, digits and decimals.
    auto* e1 = edits.add(make<TMnumedit>(), QStringLiteral("cspoint, 2 decimals"));
    e1->setNumKind(tnumkind::cspoint);
    e1->setnumedit(12.5, 5, 2);
    auto* e2 = edits.add(make<TMnumedit>(), QStringLiteral("cshex, 4 digits"));
    e2->setNumKind(tnumkind::cshex);
    e2->setnumedit(-255, 4, 0);
    auto* e3 = edits.add(make<TMnumedit>(), QStringLiteral("csword"));
    // No setNumKind call here, so the widget keeps its default kind.
    e3->setnumedit(65535, 5, 0);
    edits.stretch();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Gallery of the display components"));
    parser.addHelpOption();
    const QCommandLineOption shot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save the window to FILE (PNG) and exit."),
                                  QStringLiteral("FILE"));
    parser.addOption(shot);
    // process() handles --help and stops the program on an invalid command line.
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Components gallery"));
    // The window is built before show(), so the layout is in place when the window first appears.
    build(window);
    window.show();

    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        int rc = 0;
        // A zero-delay timer runs only once the event loop has started, so the window is shown and
        // laid out before grab(). The lambda captures `rc` by reference, and `rc` lives until
        // exec() returns.
        QTimer::singleShot(0, &window, [&window, &app, &rc, file] {
            if (!window.grab().save(file, "PNG")) {
                std::fprintf(stderr, "gallery: cannot write %s\n", file.toLocal8Bit().constData());
                rc = 1;
            }
            // exit() makes exec() return `rc`, which ends the event loop after the single grab.
            app.exit(rc);
        });
        // A result of 0 from exec() passes `rc` through, so a failed save gives 1. Any other
        // result from the loop also gives 1.
        return app.exec() == 0 ? rc : 1;
    }
    // Without --screenshot, the gallery stays open until the user closes it.
    return app.exec();
}
