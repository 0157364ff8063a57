// Common part of the seven-segment displays TMLCD, TMPLCD and TMPLcdIn: the glyph strips,
// the colours and their pass over the strip, the on/off and enabled state, painting a plan
// of cell copies, and the zoom that keeps the digits crisp at any size and screen scale.
#pragma once

#include "components/displaycommon.h"
#include "components/mpanel.h"

class TLcdBase : public TMPanel {
    Q_OBJECT
public:
    TLCDColors LCDOnColor() const { return FLCDOnColor; }
    void setLCDOnColor(TLCDColors c);
    TLCDColors LCDOffColor() const { return FLCDOffColor; }
    void setLCDOffColor(TLCDColors c);
    QColor LCDframeColor() const { return QColor(fframecolor); }
    void setLCDframeColor(QColor c);
    QColor OnColorNew() const { return QColor(FOnColor); }
    void setOnColorNew(QColor c);
    QColor OffColorNew() const { return QColor(FOffColor); }
    void setOffColorNew(QColor c);
    bool LCDOn() const { return flcdon; }
    void setLCDOn(bool on);
    int NumOfDigits() const { return fdigits; }

    // What the next paint draws for the present state.
    TGlyphPlan plan() const {
        TGlyphPlan p;
        buildPlan(p);
        return p;
    }
    // How often the strip has been recoloured (the colour pass runs on full repaints only).
    int colourPassCount() const { return fcolourpasses; }

    // Zoom factor, 1..kMaxScale (1.5 for 150 %). The display keeps its own size (height,
    // DigitHeigth, the layout) in unscaled pixels; on screen every unscaled pixel becomes a
    // block of whole device pixels (Scale times the screen's own scale factor), enlarged
    // cell by cell, so that the digits stay crisp and all alike, never smoothed. Mouse
    // positions reported by the OnMouse... signals are screen pixels.
    static constexpr int kMaxScale = 8;
    double Scale() const { return fscale; }
    void setScale(double factor);
    // The unscaled size (the widget's size divided by Scale, rounded).
    int logicalWidth() const;
    int logicalHeight() const;
    // Device pixels per unscaled pixel: Scale times the screen's device pixel ratio.
    double deviceScale() const;

protected:
    // `cellWidth`: the width of one cell of the strip.
    TLcdBase(const char* resource, int stripWidth, int cellWidth, QWidget* parent);

    // Fills `out` with the text and the cell copies of the present state.
    virtual void buildPlan(TGlyphPlan& out) const = 0;
    // Recomputes the cell sizes and the width from the height.
    virtual void layout() = 0;
    // Paints what lies around the digits and prepares the painter for the plan.
    virtual void paintFrame(QPainter&) {}
    // Called after a paint with the text it showed.
    virtual void planPainted(const QString&) {}

    // Invalidation: a redraw repaints the digits only, a full repaint also recolours.
    void redraw();
    void fullRepaint();
    bool shown() const { return ownEnabled() && flcdon; }
    // Gives the display the unscaled size w x h (the widget becomes Scale times larger);
    // does nothing when it has that size already.
    void resizeLogical(int w, int h);

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

    QImage FLCDAllPic;     // master strip as loaded
    QImage fLCDdigitspic;  // working strip in the present colours
    QRect FAllRect;        // the master strip's rectangle
    int digwidth = 0;      // pixels of one digit cell on screen
    int digheight = 0;     // pixels of the digits' height on screen
    int fdigits = 4;
    TLCDColors FLCDOnColor = TLCDColors::Gelb;
    TLCDColors FLCDOffColor = TLCDColors::dGelb;
    QRgb FOnColor = 0xFFFFFF00;
    QRgb FOffColor = 0xFF808000;
    QRgb fframecolor = 0xFF000000;
    bool flcdon = true;
    bool fullmode = true;
    bool finit = false;

private:
    void paintScaled(double f);

    TGlyphPlan fplan;  // reused by every paint
    int fcolourpasses = 0;
    double fscale = 1.0;
    int fcellwidth = 1;
    QImage fscaledstrip;      // the working strip enlarged cell by cell for fscaledfor
    double fscaledfor = 0.0;  // device factor of fscaledstrip (0: none)
};
