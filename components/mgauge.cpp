// TMGauge: bar graph.
#include "components/mgauge.h"

#include "components/displaycommon.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

// The snap after the resize may trim the 200-pixel width so that the spots fit in whole pixels.
TMGauge::TMGauge(QWidget* parent) : TMPanel(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setBevelOuter(TBevelCut::bvNone);
    setBevelInner(TBevelCut::bvLowered);
    setBevelWidth(1);
    setBorderWidth(0);
    resize(200, 20);
    snap();
}

// The value is clamped before the comparison, so a repeated out-of-range value causes no repaint.
void TMGauge::setValue(std::int32_t v) {
    if (v < FMinValue) v = FMinValue;
    if (v > FMaxValue) v = FMaxValue;
    if (v == Fvalue) return;  // also a value outside the range that clamps to the same
    Fvalue = v;
    update();
}

void TMGauge::setMinValue(std::int32_t v) {
    // A minimum equal to the maximum is refused, so this setter never makes the range zero, which
    // fraction() divides by.
    if (v == FMinValue || v == FMaxValue) return;
    FMinValue = v;
    if (Fvalue < v) Fvalue = v;
    update();
}

void TMGauge::setMaxValue(std::int32_t v) {
    if (v == FMaxValue || v == FMinValue) return;
    FMaxValue = v;
    if (Fvalue > v) Fvalue = v;
    update();
}

void TMGauge::setSteps(std::int32_t v) {
    // Steps is at least 1, so step() never divides by zero.
    FSteps = std::max<std::int32_t>(v, 1);
    update();
}

void TMGauge::setSpots(int v) {
    v = std::clamp(v, 1, 65500);
    if (v == FSpots) return;
    FSpots = v;
    snapDue();
}

void TMGauge::setHSpace(int v) {
    v = std::clamp(v, 0, 65535);
    if (v == FHSpace) return;
    FHSpace = v;
    snapDue();
}

void TMGauge::setVSpace(int v) {
    v = std::clamp(v, 0, 65535);
    if (v == FVSpace) return;
    FVSpace = v;
    snapDue();
}

void TMGauge::setBartype(Tbartype t) {
    Fbartype = t;
    snapDue();
}

void TMGauge::setSpotEnabled(bool on) {
    if (on == fspotenabled) return;
    fspotenabled = on;
    snapDue();
}

void TMGauge::setBarColor(QColor c) {
    if (c.rgb() == FBarColor) return;
    FBarColor = c.rgb();
    update();
}

std::int32_t TMGauge::step() const {
    const double range = static_cast<double>(FMaxValue) - static_cast<double>(FMinValue);
    // The division rounds half up. A range of 100 gives 33 with 3 steps and 13 with 8 steps (12.5
    // + 0.5).
    return static_cast<std::int32_t>(std::trunc(range / FSteps + 0.5));
}

void TMGauge::Increment() {
    if (Fvalue >= FMaxValue) return;
    // Adding in 64 bits keeps value plus step from overflowing before the clamp to FMaxValue.
    const std::int64_t v = std::int64_t{Fvalue} + step();
    Fvalue = static_cast<std::int32_t>(std::min<std::int64_t>(v, FMaxValue));
    update();
}

void TMGauge::Decrement() {
    if (Fvalue <= FMinValue) return;
    const std::int64_t v = std::int64_t{Fvalue} - step();
    Fvalue = static_cast<std::int32_t>(std::max<std::int64_t>(v, FMinValue));
    update();
}

int TMGauge::inset() const {
    // The inset is the border width plus one BevelWidth for each bevel that is not bvNone. The
    // constructor's settings give 0 + 0 + 1 = 1.
    return BorderWidth() + (BevelOuter() != TBevelCut::bvNone ? BevelWidth() : 0) +
           (BevelInner() != TBevelCut::bvNone ? BevelWidth() : 0);
}

double TMGauge::fraction() const {
    const double range = static_cast<double>(FMaxValue) - static_cast<double>(FMinValue);
    return (static_cast<double>(Fvalue) - static_cast<double>(FMinValue)) / range;
}

int TMGauge::litSpots() const {
    // The tiny addition lets a product that rounding left just under a whole number still light
    // that spot. The result is clamped to 0..FSpots.
    const double lit = std::trunc(fraction() * FSpots + 0.00000001);
    return static_cast<int>(std::clamp(lit, 0.0, static_cast<double>(FSpots)));
}

void TMGauge::snapDue() {
    snap();
    update();
}

void TMGauge::snap() {
    // Snapping is skipped while already snapping, while the panel is aligned, and for a continuous
    // bar.
    if (fsnapping || Align() != TAlign::alNone || !fspotenabled) return;
    fsnapping = true;
    const int b = inset();
    if (Fbartype == Tbartype::gkhorizontal) {
        // Example: width 200, inset 1, FHSpace 2, 10 spots gives s = 4 and 196 / 10 = 19.6,
        // truncated to 19, so the width becomes 4 + 190 + 1 = 195.
        const int s = 2 * b + FHSpace;
        const int w = s +
                      FSpots * static_cast<int>(
                                   std::trunc(static_cast<double>(width() - s) / FSpots + 0.005)) +
                      1;
        if (w != width()) resize(std::max(w, 1), height());
    } else {
        const int s = 2 * b + FVSpace;
        const int h = s +
                      FSpots * static_cast<int>(
                                   std::trunc(static_cast<double>(height() - s) / FSpots + 0.005)) +
                      1;
        if (h != height()) resize(width(), std::max(h, 1));
    }
    fsnapping = false;
}

std::vector<QRect> TMGauge::barRects() const {
    std::vector<QRect> out;
    const double f = std::clamp(fraction(), 0.0, 1.0);
    const int lit = litSpots();
    const int b = inset();
    const int w = width();
    const int h = height();
    auto add = [&out](const QRect& r) {
        if (r.width() > 0 && r.height() > 0) out.push_back(r);
    };
    if (Fbartype == Tbartype::gkhorizontal) {
        const int top = b + FVSpace;
        const int bottom = h - b - FVSpace;
        if (fspotenabled) {
            // c is the pitch of one spot. Spot i runs from b + FHSpace + i·c to b + (i+1)·c, which
            // leaves FHSpace pixels between neighbours.
            const int c = (w - 2 * b - FHSpace) / FSpots;
            for (int i = 0; i < lit; ++i) {
                add(ltrb(b + FHSpace + i * c, top, b + c + i * c, bottom));
            }
        } else {
            const int left = b + FHSpace;
            add(ltrb(left, top,
                     left + static_cast<int>(std::trunc((w - 2 * b - 2 * FHSpace - 1) * f)),
                     bottom));
        }
    } else {
        const int left = b + FHSpace;
        const int right = w - b - FHSpace - 1;
        if (fspotenabled) {
            const int c = (h - 2 * b - FVSpace) / FSpots;
            for (int i = 0; i < lit; ++i) {
                // Vertical spots fill upward: spot 0 lies at the bottom, and each further spot
                // sits c pixels higher.
                add(ltrb(left, h - b - c - i * c, right, h - b - FVSpace - i * c));
            }
        } else {
            const int bottom = h - b - FVSpace;
            add(ltrb(left, bottom - static_cast<int>(std::trunc((h - 2 * b - 2 * FVSpace) * f)),
                     right, bottom));
        }
    }
    return out;
}

void TMGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanel(p);
    const int b = inset();
    // The interior gets the panel colour first, so unlit spots and the unfilled part show Color().
    p.fillRect(ltrb(b, b, width() - b, height() - b), Color());
    // A disabled gauge draws its bars in kDisabledBar instead of the bar colour.
    const QColor brush(ownEnabled() ? FBarColor : kDisabledBar);
    for (const QRect& r : barRects()) p.fillRect(r, brush);
}

void TMGauge::resizeEvent(QResizeEvent* e) {
    TMPanel::resizeEvent(e);
    // Every outside resize is snapped. The guard in snap keeps snap's own resize from snapping
    // again.
    snap();
    update();
}

void TMGauge::changeEvent(QEvent* e) {
    TMPanel::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) update();
}

void TMGauge::panelBordersChanged() {
    // A border or bevel change alters inset(), so the size is snapped again.
    snap();
}
