// Zoom of a whole form: geometry, fonts, layout spacing, bevels and gauge spacing grow by a
// factor (1.5 for 150 %), and so do the seven-segment displays, whose digits stay crisp.
//
// The first applyScale on a form records every widget's designed (unscaled) geometry, size
// limits and font; every later call scales from those records, so switching between zooms
// is exact and repeatable. A form that changes a widget after that uses setDesignGeometry,
// setDesignSize or setDesignFont, which record the new designed value and apply the zoom.
//
// Seven-segment displays (TMLCD, TMPLCD, TMPLcdIn) get displayScale(factor) and sit in the
// place the zoom gives them: at 200 % every glyph pixel becomes a 2 x 2 block; at 150 % the
// glyphs are enlarged cell by cell to whole device pixels (TLcdBase::setScale), so every digit
// is the same crisp picture and none is smoothed.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

// Scales `root` (its size; its position stays) and every widget inside its window by
// `factor`, clamped to 0.5..4. Widgets in other windows (dialogs, menus) are left alone.
void applyScale(QWidget* root, double factor);

// The factor last applied to the form that `w` belongs to (`w` or the nearest ancestor that
// applyScale was called on); 1.0 when none.
double appliedScale(const QWidget* w);

// Zoom of the seven-segment displays for a form zoom factor: the factor, at least 1 and at
// most TLcdBase::kMaxScale (1 for a factor that is not a number).
double displayScale(double factor);

// `designPixels` at the zoom of the form `w` belongs to, rounded.
int scaledLength(const QWidget* w, int designPixels);

// Records a new designed geometry of `w` (a widget inside a scaled form) and applies the
// form's zoom to it.
void setDesignGeometry(QWidget* w, const QRect& design);
// Records a new designed size of the scaled window `root` (a fixed-size window stays fixed)
// and resizes it at its zoom.
void setDesignSize(QWidget* root, const QSize& design);
// Records a new designed font of `w` and applies the zoom of its form to it.
void setDesignFont(QWidget* w, const QFont& design);
