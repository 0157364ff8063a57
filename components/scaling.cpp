// Zoom of a whole form from the designed geometry, limits, fonts and spacing recorded on each
// widget (as dynamic properties) at the first applyScale.
#include "components/scaling.h"

#include "components/displaycommon.h"
#include "components/lcdbase.h"
#include "components/mgauge.h"
#include "components/mpanel.h"

#include <QLayout>
#include <QList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
// Property names recorded on widgets and layouts. `kFactor` is set only on the widget that
// applyScale was called on.
constexpr const char* kFactor = "kxScale";
constexpr const char* kRect = "kxDesignRect";
constexpr const char* kMin = "kxDesignMin";
constexpr const char* kMax = "kxDesignMax";
constexpr const char* kFont = "kxDesignFont";
constexpr const char* kPanel = "kxDesignPanel";
constexpr const char* kMargins = "kxDesignMargins";
constexpr const char* kSpacing = "kxDesignSpacing";
// Range for applyScale's factor.
constexpr double kMinFactor = 0.5;
constexpr double kMaxFactor = 4.0;

// Rounds half away from zero.
int scaled(int v, double f) {
    return static_cast<int>(std::lround(v * f));
}

// Edges are scaled, not sizes, so that widgets that touch at design size still touch.
QRect scaledRect(const QRect& r, double f) {
    // For example, at 1.5 a rect with left 11 and width 11 gives left lround(16.5) = 17 and right
    // lround(33) = 33, so width 16.
    const int left = scaled(r.left(), f);
    const int top = scaled(r.top(), f);
    return QRect(left, top, scaled(r.left() + r.width(), f) - left,
                 scaled(r.top() + r.height(), f) - top);
}

// An unlimited maximum stays unlimited instead of being scaled past the widget size limit.
int scaledLimit(int v, double f) {
    return v >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : scaled(v, f);
}

QSize scaledLimits(const QSize& s, double f) {
    return QSize(scaledLimit(s.width(), f), scaledLimit(s.height(), f));
}

// Point sizes scale fractionally. Pixel sizes are rounded, but to no less than 1. A font with
// neither size stays as it is.
QFont scaledFont(const QFont& design, double f) {
    QFont font = design;
    if (design.pointSizeF() > 0) {
        font.setPointSizeF(design.pointSizeF() * f);
    } else if (design.pixelSize() > 0) {
        font.setPixelSize(std::max(1, scaled(design.pixelSize(), f)));
    }
    return font;
}

// Records what the zoom changes, once per widget.
void record(QWidget* w, bool root) {
    // Only the first call records; later design changes go through the setDesign functions.
    if (w->property(kRect).isValid()) return;
    // Displays record only their position and logical size. They size themselves from their own
    // scale, so no limits, font or panel values are recorded.
    if (auto* lcd = qobject_cast<TLcdBase*>(w)) {
        w->setProperty(kRect, QRect(w->pos(), QSize(lcd->logicalWidth(), lcd->logicalHeight())));
        return;
    }
    w->setProperty(kRect, w->geometry());
    w->setProperty(kMin, w->minimumSize());
    w->setProperty(kMax, w->maximumSize());
    // Only the root and widgets with an explicitly set font record one; the others inherit the
    // scaled font from their parent.
    if (root || w->testAttribute(Qt::WA_SetFont)) w->setProperty(kFont, w->font());
    // Gauges are tested first so that they also record their spacing. applyTo reads it only when
    // the widget also casts to TMPanel.
    if (auto* gauge = qobject_cast<TMGauge*>(w)) {
        w->setProperty(kPanel,
                       QVariant::fromValue(QList<int>{gauge->BevelWidth(), gauge->BorderWidth(),
                                                      gauge->HSpace(), gauge->VSpace()}));
    } else if (auto* panel = qobject_cast<TMPanel*>(w)) {
        w->setProperty(kPanel,
                       QVariant::fromValue(QList<int>{panel->BevelWidth(), panel->BorderWidth()}));
    }
}

void recordLayout(QLayout* l) {
    if (l->property(kMargins).isValid()) return;
    const QMargins m = l->contentsMargins();
    l->setProperty(kMargins,
                   QVariant::fromValue(QList<int>{m.left(), m.top(), m.right(), m.bottom()}));
    // A negative recorded spacing is left alone by applyToLayout.
    l->setProperty(kSpacing, l->spacing());
}

// Applies factor `f` to a recorded widget.
void applyTo(QWidget* w, double f, bool root) {
    const QVariant rect = w->property(kRect);
    // Widgets that were never recorded are not touched.
    if (!rect.isValid()) return;
    const QRect design = rect.toRect();
    if (auto* lcd = qobject_cast<TLcdBase*>(w)) {
        // The display takes the clamped display zoom and is centred in the slot its designed rect
        // scales to, because its size comes from its scale and not from the slot.
        lcd->setScale(displayScale(f));
        const QRect slot = scaledRect(design, f);
        const QSize s = lcd->size();
        lcd->move(slot.x() + (slot.width() - s.width()) / 2,
                  slot.y() + (slot.height() - s.height()) / 2);
        return;
    }
    const QList<int> panel = w->property(kPanel).value<QList<int>>();
    if (auto* p = qobject_cast<TMPanel*>(w); p != nullptr && panel.size() >= 2) {
        // The bevel stays at least 1 pixel wide; the border may round down to 0.
        p->setBevelWidth(std::max(1, scaled(panel[0], f)));
        p->setBorderWidth(scaled(panel[1], f));
        if (auto* gauge = qobject_cast<TMGauge*>(w); gauge != nullptr && panel.size() >= 4) {
            gauge->setHSpace(scaled(panel[2], f));
            gauge->setVSpace(scaled(panel[3], f));
        }
    }
    // Limits are lifted first so that the old scaled limits cannot clamp the new geometry. The new
    // limits are applied afterwards.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect target = scaledRect(design, f);
    // Only the root is resized; its position stays where it is.
    if (root) {
        w->resize(target.size());
    } else {
        w->setGeometry(target);
    }
    w->setMinimumSize(scaledLimits(w->property(kMin).toSize(), f));
    w->setMaximumSize(scaledLimits(w->property(kMax).toSize(), f));
    const QVariant font = w->property(kFont);
    if (font.isValid()) w->setFont(scaledFont(font.value<QFont>(), f));
}

void applyToLayout(QLayout* l, double f) {
    const QList<int> m = l->property(kMargins).value<QList<int>>();
    // Margins are applied only when all four were recorded.
    if (m.size() == 4) {
        l->setContentsMargins(scaled(m[0], f), scaled(m[1], f), scaled(m[2], f), scaled(m[3], f));
    }
    const int spacing = l->property(kSpacing).toInt();
    if (spacing >= 0) l->setSpacing(scaled(spacing, f));
}

// The widget that applyScale was called on for `w`'s form, or null.
const QWidget* scaledRoot(const QWidget* w) {
    // Returns `w` itself or its nearest ancestor that carries a factor.
    for (; w != nullptr; w = w->parentWidget()) {
        if (w->property(kFactor).isValid()) return w;
    }
    return nullptr;
}
}  // namespace

void applyScale(QWidget* root, double factor) {
    // A non-finite factor becomes 1, and others are clamped: 5 becomes 4 and 0.3 becomes 0.5.
    const double f = std::isfinite(factor) ? std::clamp(factor, kMinFactor, kMaxFactor) : 1.0;
    const QWidget* window = root->window();
    // Limits scaling to widgets in root's window. Layouts are matched by the widget they manage.
    const auto inForm = [window](const QWidget* w) {
        return w != nullptr && w->window() == window;
    };
    QList<QWidget*> widgets;
    for (QWidget* c : root->findChildren<QWidget*>()) {
        if (inForm(c)) widgets.append(c);
    }
    QList<QLayout*> layouts;
    for (QLayout* l : root->findChildren<QLayout*>()) {
        if (inForm(l->parentWidget())) layouts.append(l);
    }
    // The root's own layout is added if the search did not already list it.
    if (root->layout() != nullptr && !layouts.contains(root->layout())) {
        layouts.append(root->layout());
    }

    // Everything is recorded before anything changes: a scaled parent font would otherwise
    // be taken for a child's designed one.
    record(root, true);
    for (QWidget* w : widgets) record(w, false);
    for (QLayout* l : layouts) recordLayout(l);

    // Stored on the root, where appliedScale and scaledRoot look for it.
    root->setProperty(kFactor, f);
    applyTo(root, f, true);
    for (QWidget* w : widgets) applyTo(w, f, false);
    for (QLayout* l : layouts) applyToLayout(l, f);
}

double appliedScale(const QWidget* w) {
    const QWidget* root = scaledRoot(w);
    return root != nullptr ? root->property(kFactor).toDouble() : 1.0;
}

double displayScale(double factor) {
    // Displays are never shrunk: 0.75 gives 1, 1.5 stays 1.5, and anything above
    // TLcdBase::kMaxScale is capped at it.
    if (!std::isfinite(factor) || factor < 1.0) return 1.0;
    return std::min(factor, static_cast<double>(TLcdBase::kMaxScale));
}

int scaledLength(const QWidget* w, int designPixels) {
    return scaled(designPixels, appliedScale(w));
}

void setDesignGeometry(QWidget* w, const QRect& design) {
    const double f = appliedScale(w);
    if (auto* lcd = qobject_cast<TLcdBase*>(w)) {
        // The display computes its width from its height itself.
        lcd->resize(deviceEdge(design.width(), lcd->Scale()),
                    deviceEdge(design.height(), lcd->Scale()));
        w->setProperty(kRect,
                       QRect(design.topLeft(), QSize(lcd->logicalWidth(), lcd->logicalHeight())));
    } else {
        // Recording first ensures the limits, font and panel values exist; the designed rect then
        // replaces the recorded one.
        record(w, false);
        w->setProperty(kRect, design);
    }
    applyTo(w, f, false);
}

void setDesignSize(QWidget* root, const QSize& design) {
    record(root, true);
    const QSize min = root->property(kMin).toSize();
    const QSize max = root->property(kMax).toSize();
    // A fixed-size root (equal limits) is kept fixed at the new designed size.
    if (min == max) {
        root->setProperty(kMin, design);
        root->setProperty(kMax, design);
    }
    // Only the size is new; the recorded position is the current one.
    root->setProperty(kRect, QRect(root->pos(), design));
    applyTo(root, appliedScale(root), true);
}

void setDesignFont(QWidget* w, const QFont& design) {
    // Records the other values if this widget has none yet; the designed font then replaces the
    // recorded one.
    record(w, false);
    w->setProperty(kFont, design);
    w->setFont(scaledFont(design, appliedScale(w)));
}
