// Common part of the seven-segment displays.
#include "components/lcdbase.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

// fcellwidth is kept at least 1, even for a zero or negative cell width.
TLcdBase::TLcdBase(const char* resource, int stripWidth, int cellWidth, QWidget* parent)
    : TMPanel(parent),
      FLCDAllPic(loadStrip(resource, stripWidth, kGlyphHeight)),
      FAllRect(FLCDAllPic.rect()),
      fcellwidth(std::max(cellWidth, 1)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fcolourpasses = 0;
}

void TLcdBase::setLCDOnColor(TLCDColors c) {
    const QRgb rgb = lcdColor(c);
    // The check compares the resulting RGB, not the enum. Choosing another enum of the same colour
    // changes nothing, not even FLCDOnColor.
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

// Only the RGB is set here, not FLCDOnColor. Afterwards LCDOnColor() can name a colour other than
// the one shown.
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

// On/off needs only a redraw, without a colour pass.
void TLcdBase::setLCDOn(bool on) {
    if (on == flcdon) return;
    flcdon = on;
    redraw();
}

void TLcdBase::setScale(double factor) {
    // NaN or infinity becomes 1. Other factors are clamped to 1..8, so 0.5 becomes 1 and 12
    // becomes 8.
    factor = std::isfinite(factor) ? std::clamp(factor, 1.0, double(kMaxScale)) : 1.0;
    if (factor == fscale) return;
    // The unscaled size is read before fscale changes, because it is derived by dividing by the
    // old scale.
    const int w = logicalWidth();
    const int h = logicalHeight();
    fscale = factor;
    resize(deviceEdge(w, fscale), deviceEdge(h, fscale));
    fullRepaint();
}

int TLcdBase::logicalWidth() const {
    // The result is rounded. For example, a width of 181 at scale 1.5 is 120.67, which gives 121.
    return static_cast<int>(std::lround(width() / fscale));
}

int TLcdBase::logicalHeight() const {
    return static_cast<int>(std::lround(height() / fscale));
}

double TLcdBase::deviceScale() const {
    return fscale * devicePixelRatioF();
}

void TLcdBase::resizeLogical(int w, int h) {
    const QSize want(deviceEdge(w, fscale), deviceEdge(h, fscale));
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
    // The colour pass runs on a full repaint or the first paint. It clears fscaledfor so that
    // paintScaled rebuilds its enlarged strip in the new colours.
    if (fullmode || !finit) {
        colourPass(FLCDAllPic, fLCDdigitspic, FOnColor, FOffColor, fframecolor);
        ++fcolourpasses;
        fscaledfor = 0.0;
    }
    buildPlan(fplan);
    const double f = deviceScale();
    const double whole = std::round(f);
    // A factor of exactly 1 paints directly. A whole factor (within 1e-9) paints unscaled and
    // magnifies. A fractional factor goes to paintScaled.
    if (f == 1.0) {
        QPainter p(this);
        paintFrame(p);
        paintPlan(p, fLCDdigitspic, fplan, QColor(fframecolor));
    } else if (std::abs(f - whole) < 1e-9) {
        // Paint unscaled, then enlarge every pixel to a block (no smoothing).
        QImage unscaled(logicalWidth(), logicalHeight(), QImage::Format_RGB32);
        unscaled.fill(fframecolor);
        {
            QPainter ip(&unscaled);
            paintFrame(ip);
            paintPlan(ip, fLCDdigitspic, fplan, QColor(fframecolor));
        }
        // A screen ratio of 2 at Scale 1 gives a factor of 2, and each unscaled pixel becomes a 2
        // x 2 block.
        QImage big = magnify(unscaled, static_cast<int>(whole));
        // With the device pixel ratio set, the image is drawn at the widget's logical size, not
        // the ratio times larger.
        big.setDevicePixelRatio(devicePixelRatioF());
        QPainter p(this);
        p.drawImage(0, 0, big);
    } else {
        paintScaled(f);
    }
    planPainted(fplan.text);
    // After each paint the mode returns to full. Only an update requested through redraw skips the
    // colour pass; any other repaint recolours.
    fullmode = true;
    finit = true;
}

// A fractional device factor: the frame painted scaled, the digits copied from the strip
// enlarged cell by cell, in device pixels.
void TLcdBase::paintScaled(double f) {
    // The enlarged strip is cached per factor. It is rebuilt when the factor changes or after a
    // colour pass has cleared fscaledfor.
    if (fscaledfor != f) {
        fscaledstrip = magnifyCells(fLCDdigitspic, f, fcellwidth);
        fscaledfor = f;
    }
    const qreal dpr = devicePixelRatioF();
    QImage dev(static_cast<int>(std::lround(width() * dpr)),
               static_cast<int>(std::lround(height() * dpr)), QImage::Format_RGB32);
    dev.fill(fframecolor);
    {
        QPainter ip(&dev);
        ip.scale(f, f);
        paintFrame(ip);
        // What the frame set up for the digits: an offset and a clip, in unscaled pixels.
        const QPointF off = ip.transform().map(QPointF(0, 0)) / f;
        const bool clipped = ip.hasClipping();
        const QRectF clip = clipped ? ip.clipBoundingRect().translated(off) : QRectF();
        // From here on, the clip and the plan are in device pixels.
        ip.resetTransform();
        const QPoint o(static_cast<int>(std::lround(off.x())),
                       static_cast<int>(std::lround(off.y())));
        if (clipped) {
            const QRect c = clip.toAlignedRect();
            // Each clip edge goes through deviceEdge, like the cell edges, so the clip lines up
            // with the enlarged cells.
            ip.setClipRect(ltrb(deviceEdge(c.left(), f), deviceEdge(c.top(), f),
                                deviceEdge(c.left() + c.width(), f),
                                deviceEdge(c.top() + c.height(), f)));
        }
        TGlyphPlan moved = fplan;
        // right becomes the rightmost unscaled edge of all copies and fills. devicePlan receives
        // it in device pixels.
        int right = 0;
        for (auto& c : moved.copies) {
            c.dest.translate(o);
            right = std::max(right, c.dest.left() + c.dest.width());
        }
        for (auto& r : moved.fills) {
            r.translate(o);
            right = std::max(right, r.left() + r.width());
        }
        paintPlan(ip, fscaledstrip, devicePlan(moved, f, fcellwidth, deviceEdge(right, f)),
                  QColor(fframecolor));
    }
    dev.setDevicePixelRatio(dpr);
    QPainter p(this);
    p.drawImage(0, 0, dev);
}

void TLcdBase::resizeEvent(QResizeEvent* e) {
    TMPanel::resizeEvent(e);
    layout();
    fullRepaint();
}

void TLcdBase::changeEvent(QEvent* e) {
    TMPanel::changeEvent(e);
    // An enabled change repaints the digits without a colour pass.
    if (e->type() == QEvent::EnabledChange) redraw();
}
