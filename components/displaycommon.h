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

// Device-pixel edge of the unscaled coordinate `v` at factor `f`: v * f rounded half up.
// Every unscaled pixel becomes a block of whole device pixels, so nothing is smoothed; at a
// whole factor this is exact block magnification.
int deviceEdge(int v, double f);

// A glyph strip of `cellWidth`-pixel cells enlarged by `f` cell by cell: each cell becomes
// deviceEdge(cellWidth, f) pixels wide and is enlarged from its own left edge, so every cell
// of the strip (and so every digit on screen) gets exactly the same pixels. The height
// becomes deviceEdge(height, f). At a whole factor the result equals magnify().
QImage magnifyCells(const QImage& strip, double f, int cellWidth);

// `plan` (unscaled, source rectangles in a strip of `cellWidth`-pixel cells) for painting at
// device factor `f` from magnifyCells(strip, f, cellWidth): copies and fills keep their
// order from left to right; a copy that is not stretched keeps its enlarged source width
// (at most its destination width times f, the rest of the cell being background), so every
// digit is the same picture; stretched copies and fills take their scaled widths; the last
// piece reaches `deviceRight`. Destination rows are deviceEdge of the unscaled ones.
TGlyphPlan devicePlan(const TGlyphPlan& plan, double f, int cellWidth, int deviceRight);

// The text of `v` in fixed notation with `decimals` decimals, '.' as the separator whatever
// the locale, right-aligned in `width` characters (wider when the number needs it).
QString fixedText(double v, int width, int decimals);

// 10^digits - 1 as a double (digits 0 gives 0).
double nines(int digits);
