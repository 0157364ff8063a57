// Pieces shared by the seven-segment displays: the colour enumeration and its colours, the
// glyph strips and their recolouring, and the plan of cell copies that a display paints.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class QPainter;

// Colours selectable by LCDOnColor and LCDOffColor.
enum class TLCDColors : std::uint8_t {
    Grau,
    Rot,
    Gruen,
    Gelb,
    Blau,
    Mangenta,
    Cyan,
    Weiss,
    Schwarz,
    drot,
    dGruen,
    dGelb,
    dBlau,
    dMangenta,
    dCyan,
    dGrau
};
enum class TLcdFormat : std::uint8_t { DEZ, HEX };
enum class TLcdSign : std::uint8_t { no, yes, automode };

// The fixed colour of a TLCDColors value.
QRgb lcdColor(TLCDColors c);

// Colour meanings in every digit strip.
inline constexpr QRgb kGlyphLit = 0xFFFF0000;
inline constexpr QRgb kGlyphUnlit = 0xFFFFFFFF;
inline constexpr QRgb kGlyphBackground = 0xFF000000;
inline constexpr int kGlyphHeight = 23;

// Loads the strip compiled in under `name` as a 32-bit RGB image. A missing resource gives
// a black strip of the expected size, so that a display still paints its background.
QImage loadStrip(const char* name, int width, int height);

// Replaces every pixel of colour `from` by `to`.
void replaceColour(QImage& img, QRgb from, QRgb to);

// The colour pass: unlit (white) -> off, then lit (red) -> on, then background (black) ->
// frame, one replacement after the other, from `master` into `working`.
void colourPass(const QImage& master, QImage& working, QRgb on, QRgb off, QRgb frame);

// A rectangle given by its edges; right and bottom are exclusive.
inline QRect ltrb(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// One cell copied from the working strip to the control, stretched to `dest`.
struct TGlyphCopy {
    int cell;
    QRect source;
    QRect dest;
};

// What a display paints: the text it shows, the cell copies and the areas filled with the
// background colour.
struct TGlyphPlan {
    QString text;
    std::vector<TGlyphCopy> copies;
    std::vector<QRect> fills;
    void clear() {
        text.clear();
        copies.clear();
        fills.clear();
    }
};

// Paints a plan: background fills first, then the cell copies (nearest-pixel stretch).
void paintPlan(QPainter& p, const QImage& working, const TGlyphPlan& plan, QColor frame);

// `img` enlarged by the whole factor `k` (at least 1): every pixel becomes a k x k block.
QImage magnify(const QImage& img, int k);

// The text of `v` in fixed notation with `decimals` decimals, '.' as the separator whatever
// the locale, right-aligned in `width` characters (wider when the number needs it).
QString fixedText(double v, int width, int decimals);

// 10^digits - 1 as a double (digits 0 gives 0).
double nines(int digits);
