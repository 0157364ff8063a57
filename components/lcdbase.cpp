// Common part of the seven-segment displays.
#include "components/lcdbase.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

TLcdBase::TLcdBase(const char* resource, int stripWidth, QWidget* parent)
    : TMPanel(parent),
      FLCDAllPic(loadStrip(resource, stripWidth, kGlyphHeight)),
      FAllRect(FLCDAllPic.rect()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fcolourpasses = 0;
}

void TLcdBase::setLCDOnColor(TLCDColors c) {
    const QRgb rgb = lcdColor(c);
    if (rgb == FOnColor) return;
    FLCDOnColor = c;
    FOnColor = rgb;
    fullRepaint();
}

void TLcdBase::setLCDOffColor(TLCDColors c) {
    const QRgb rgb = lcdColor(c);
    if (rgb == FOffColor) return;
    FLCDOffColor = c;
    FOffColor = rgb;
    fullRepaint();
}

void TLcdBase::setLCDframeColor(QColor c) {
    if (c.rgb() == fframecolor) return;
    fframecolor = c.rgb();
    fullRepaint();
}

void TLcdBase::setOnColorNew(QColor c) {
    if (c.rgb() == FOnColor) return;
    FOnColor = c.rgb();
    fullRepaint();
}

void TLcdBase::setOffColorNew(QColor c) {
    if (c.rgb() == FOffColor) return;
    FOffColor = c.rgb();
    fullRepaint();
}

void TLcdBase::setLCDOn(bool on) {
    if (on == flcdon) return;
    flcdon = on;
    redraw();
}

void TLcdBase::setScale(int factor) {
    factor = std::clamp(factor, 1, kMaxScale);
    if (factor == fscale) return;
    const int w = logicalWidth();
    const int h = logicalHeight();
    fscale = factor;
    resize(w * fscale, h * fscale);
    fullRepaint();
}

void TLcdBase::resizeLogical(int w, int h) {
    const QSize want(w * fscale, h * fscale);
    if (want != size()) resize(want);
}

void TLcdBase::redraw() {
    fullmode = false;
    update();
}

void TLcdBase::fullRepaint() {
    fullmode = true;
    update();
}

void TLcdBase::paintEvent(QPaintEvent*) {
    if (fullmode || !finit) {
        colourPass(FLCDAllPic, fLCDdigitspic, FOnColor, FOffColor, fframecolor);
        ++fcolourpasses;
    }
    buildPlan(fplan);
    if (fscale == 1) {
        QPainter p(this);
        paintFrame(p);
        paintPlan(p, fLCDdigitspic, fplan, QColor(fframecolor));
    } else {
        // Paint unscaled, then enlarge every pixel to a block (no smoothing).
        QImage unscaled(logicalWidth(), logicalHeight(), QImage::Format_RGB32);
        unscaled.fill(fframecolor);
        {
            QPainter ip(&unscaled);
            paintFrame(ip);
            paintPlan(ip, fLCDdigitspic, fplan, QColor(fframecolor));
        }
        QPainter p(this);
        p.drawImage(0, 0, magnify(unscaled, fscale));
    }
    planPainted(fplan.text);
    fullmode = true;
    finit = true;
}

void TLcdBase::resizeEvent(QResizeEvent* e) {
    TMPanel::resizeEvent(e);
    layout();
    fullRepaint();
}

void TLcdBase::changeEvent(QEvent* e) {
    TMPanel::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) redraw();
}
