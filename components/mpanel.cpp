// The panel base of the display components.
#include "components/mpanel.h"

#include "components/hints.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
constexpr QRgb kShadow = 0xFF808080;
constexpr QRgb kHighlight = 0xFFFFFFFF;

// Draws `width` nested frames, top and left in `top`, bottom and right in `bottom`, and
// shrinks `r` by them.
void frame3D(QPainter& p, QRect& r, QColor top, QColor bottom, int width) {
    // The loop stops early once the rectangle has no area left, so wide frames on a small control
    // do not draw past it.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), top);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), top);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottom);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottom);
        r.adjust(1, 1, -1, -1);
    }
}

void bevel(QPainter& p, QRect& r, TBevelCut cut, int width, QColor face) {
    switch (cut) {
        case TBevelCut::bvNone:
            break;
        case TBevelCut::bvLowered:
            frame3D(p, r, QColor(kShadow), QColor(kHighlight), width);
            break;
        case TBevelCut::bvRaised:
            frame3D(p, r, QColor(kHighlight), QColor(kShadow), width);
            break;
        case TBevelCut::bvSpace:
            // A space bevel takes room in the face colour and draws no relief.
            frame3D(p, r, face, face, width);
            break;
    }
}
}  // namespace

// The face colour starts as the palette's button colour.
TMPanel::TMPanel(QWidget* parent) : QWidget(parent), fcolor(palette().color(QPalette::Button)) {
    // Every component paints its whole rectangle: nothing behind it needs repainting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMPanel::setBevelInner(TBevelCut v) {
    // Every bevel and border setter that changes something calls panelBordersChanged before
    // update, so a subclass can adjust its layout before the repaint.
    if (v == fbevelinner) return;
    fbevelinner = v;
    panelBordersChanged();
    update();
}

void TMPanel::setBevelOuter(TBevelCut v) {
    if (v == fbevelouter) return;
    fbevelouter = v;
    panelBordersChanged();
    update();
}

void TMPanel::setBevelWidth(int v) {
    // The width is clamped before the comparison, so 0 and 1 count as the same setting.
    v = std::max(v, 1);
    if (v == fbevelwidth) return;
    fbevelwidth = v;
    panelBordersChanged();
    update();
}

void TMPanel::setBorderWidth(int v) {
    v = std::max(v, 0);
    if (v == fborderwidth) return;
    fborderwidth = v;
    panelBordersChanged();
    update();
}

void TMPanel::setBorderStyle(TBorderStyle v) {
    if (v == fborderstyle) return;
    fborderstyle = v;
    panelBordersChanged();
    update();
}

void TMPanel::setColor(QColor c) {
    // The colour does not change any inset, so there is no call to panelBordersChanged here.
    fcolor = c;
    update();
}

void TMPanel::setAlign(TAlign a) {
    if (a == falign) return;
    falign = a;
    // Alignment is reported as a border change because subclasses use it to decide whether they
    // may resize themselves.
    panelBordersChanged();
    update();
}

QString TMPanel::Hint() const {
    return hintOf(this);
}
void TMPanel::setHint(const QString& hint) {
    ::setHint(this, hint);
}
bool TMPanel::ShowHint() const {
    return showHintOf(this);
}
void TMPanel::setShowHint(bool on) {
    ::setShowHint(this, on);
}
bool TMPanel::ParentShowHint() const {
    return parentShowHintOf(this);
}
void TMPanel::setParentShowHint(bool on) {
    ::setParentShowHint(this, on);
}

// Each step shrinks r inward. A 20 by 20 control with a single border, a raised outer bevel of
// width 2 and a border of 1 fills a 12 by 12 centre.
void TMPanel::paintPanel(QPainter& p, QRect r) const {
    if (fborderstyle == TBorderStyle::bsSingle) {
        frame3D(p, r, QColor(Qt::black), QColor(Qt::black), 1);
    }
    bevel(p, r, fbevelouter, fbevelwidth, fcolor);
    frame3D(p, r, fcolor, fcolor, fborderwidth);
    bevel(p, r, fbevelinner, fbevelwidth, fcolor);
    if (r.width() > 0 && r.height() > 0) p.fillRect(r, fcolor);
}

void TMPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanel(p);
}

void TMPanel::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    emit OnMouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void TMPanel::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    emit OnMouseMove(e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void TMPanel::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // OnClick fires only for a left-button release inside the control, and before OnMouseUp.
    if (e->button() == Qt::LeftButton && rect().contains(pos)) emit OnClick();
    emit OnMouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

void TMPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click emits only OnDblClick and no OnMouseDown. The event is accepted so it does
    // not reach the parent.
    emit OnDblClick();
    e->accept();
}
