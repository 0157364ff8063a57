// TMled: LED indicator.
#include "components/mled.h"

#include "components/displaycommon.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <array>

namespace {
constexpr std::array<QRgb, 8> kOnColors = {0xFFC0C0C0, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                           0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
constexpr std::array<QRgb, 8> kOffColors = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000,
                                            0xFF000080, 0xFF800080, 0xFF008080, 0xFF808080};
}  // namespace

QRgb ActualOnColors(TLedOnColors c) {
    // An enum value outside the table selects the last entry instead of reading past the array.
    return kOnColors[std::min<std::size_t>(static_cast<std::size_t>(c), kOnColors.size() - 1)];
}

QRgb ActualOffColors(TLedOffColors c) {
    return kOffColors[std::min<std::size_t>(static_cast<std::size_t>(c), kOffColors.size() - 1)];
}

TMled::TMled(QWidget* parent) : TMPanel(parent), FLedAllPic(loadStrip("AlLED", 8 * kCell, kCell)) {
    // This is the number of cells in the strip minus one, so an eight-cell strip gives 7. A strip
    // narrower than one cell gives 0, and setLedTyp then always picks cell 0.
    fledmax = std::max(FLedAllPic.width() / kCell - 1, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(kCell, kCell);
    FLedRect = rect();
}

void TMled::setLedOn(bool on) {
    // The check is against FLedIsOn; setLedStatus keeps FLedIsOn and FLedStatus in step.
    if (on == FLedIsOn) return;
    setLedStatus(on ? TLedStatus::lOn : TLedStatus::lOff);
}

void TMled::setLedOnColor(TLedOnColors c) {
    FLedOnColor = c;
    fullRepaint();
}

void TMled::setLedOffColor(TLedOffColors c) {
    FLedOffColor = c;
    fullRepaint();
}

void TMled::setLedframeColor(QColor c) {
    fframecolor = c.rgb();
    fullRepaint();
}

void TMled::setLedStatus(TLedStatus s) {
    if (s == FLedStatus) return;
    FLedStatus = s;
    FLedIsOn = s == TLedStatus::lOn;
    redraw();
}

void TMled::setLedTyp(int t) {
    fledtype = std::clamp(t, 0, fledmax);
    fullRepaint();
}

void TMled::ledaltern() {
    // There is no equality check, so every call flips the state and schedules a colour-only
    // repaint.
    FLedIsOn = !FLedIsOn;
    FLedStatus = FLedIsOn ? TLedStatus::lOn : TLedStatus::lOff;
    redraw();
}

void TMled::redraw() {
    // The next paint reuses fledpic and only recolours it; the shape is not rebuilt.
    fullmode = false;
    update();
}

void TMled::fullRepaint() {
    fullmode = true;
    update();
}

void TMled::chcolor() {
    QRgb brush = FLedIsOn ? ActualOnColors(FLedOnColor) : ActualOffColors(FLedOffColor);
    // This uses the control's own Enabled setting, so a disabled parent leaves the colours as they
    // are. A disabled LED shows kDisabled whether it is on or off.
    if (!ownEnabled()) brush = kDisabled;
    fledDrawpic = fledpic.copy();
    replaceColour(fledDrawpic, kBody, brush);
    fchange = true;
}

void TMled::paintEvent(QPaintEvent*) {
    // The shape is cut from the strip and framed only on a full repaint or on the very first
    // paint.
    if (fullmode || !finit) {
        FsourceRect = QRect(kCell * fledtype, 0, kCell, kCell);
        fledpic = FLedAllPic.copy(FsourceRect);
        replaceColour(fledpic, kBackground, fframecolor);
        ++fshapebuilds;
    }
    chcolor();
    FLedRect = rect();
    QPainter p(this);
    // The picture is one cell, 15 by 15, scaled over the whole control.
    p.drawImage(FLedRect, fledDrawpic, frect0);
    fchange = false;
    // Resetting to full mode means any paint that redraw did not request, such as one after a
    // resize or an exposure, rebuilds the shape as well.
    fullmode = true;
    finit = true;
}

void TMled::resizeEvent(QResizeEvent* e) {
    TMPanel::resizeEvent(e);
    // Keeps the control square, with the height as the side. The resize sends another resize
    // event, and that one finds the sides equal.
    if (width() != height()) resize(height(), height());
    FLedRect = rect();
    update();
}

void TMled::changeEvent(QEvent* e) {
    TMPanel::changeEvent(e);
    // Enabling or disabling changes only the body colour, so a colour-only repaint is enough.
    if (e->type() == QEvent::EnabledChange) redraw();
}
