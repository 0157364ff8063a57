// TMLCD: integer seven-segment display.
#include "components/mlcd.h"

#include <algorithm>
#include <cmath>

namespace {
// Every glyph cell in the strip is this many pixels wide; glyphIndex picks the cell and kCellWidth
// times that index is its left edge.
constexpr int kCellWidth = 13;
constexpr int kMaxDigits = 10;

// Maps a character to its strip cell: 0 to 9 for digits, 10 to 15 for A to F, 16 for a blank and
// 17 for a minus. Any other character falls back to the blank cell.
int glyphIndex(QChar c) {
    const char16_t u = c.unicode();
    if (u == u' ') return 16;
    if (u == u'-') return 17;
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return 10 + (u - u'A');
    return 16;
}
}  // namespace

TMLCD::TMLCD(QWidget* parent) : TLcdBase("LCDDIGITS", 18 * kCellWidth, kCellWidth, parent) {
    resize(fdigits * kCellWidth, kGlyphHeight);
    layout();
}

void TMLCD::setValue(std::int32_t v) {
    if (v == fvalue) return;
    fvalue = v;
    redraw();
}

void TMLCD::setNumOfDigits(int n) {
    n = std::clamp(n, 1, kMaxDigits);
    if (n == fdigits) return;
    fdigits = n;
    layout();
    fullRepaint();
}

void TMLCD::setFormat(TLcdFormat f) {
    if (f == lcdformat) return;
    lcdformat = f;
    redraw();
}

void TMLCD::layout() {
    digheight = logicalHeight();
    // Digits keep the 13:23 proportion of a glyph cell, so a height of 46 gives a width of 26. The
    // tiny addend stops a product that should be whole from truncating one pixel short.
    digwidth = static_cast<int>(std::trunc(digheight * 13.0 / 23.0 + 0.0001));
    resizeLogical(fdigits * digwidth, digheight);
    updateGeometry();
}

QString TMLCD::text() const {
    const int n = fdigits;
    std::int64_t v = fvalue;
    std::int64_t bound;
    if (lcdformat == TLcdFormat::DEZ) {
        bound = static_cast<std::int64_t>(nines(v < 0 ? n - 1 : n));
    } else {
        // Hex can show 16 to the n values, so n = 4 gives 0xFFFF. From eight digits on, the bound
        // is the 32-bit maximum.
        bound = n <= 7 ? (std::int64_t{1} << (4 * n)) - 1 : std::int64_t{2147483647};
    }
    v = v >= 0 ? std::min(v, bound) : std::max(v, -bound);

    QString t = QString::number(v).rightJustified(n, u' ');
    if (lcdformat == TLcdFormat::HEX) {
        // Negative numbers show their 32-bit two's complement.
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        // For n = 4 and v = 26 this gives 001A, which the loop below turns into two blanks
        // followed by 1A. For v = -1 it gives FFFFFFFF, which is cut to its right four characters,
        // FFFF.
        t = QString::number(bits, 16).toUpper().rightJustified(n, u'0');
        if (t.size() > n) t = t.right(n);
        if (n > 1 && t[0] == u'0') {
            for (int i = 0; i < n - 1 && t[i] == u'0'; ++i) t[i] = u' ';
        }
    }
    // A hidden display gives kMaxDigits blanks; buildPlan reads only the first fdigits of them.
    if (!shown()) t = QString(kMaxDigits, u' ');
    return t;
}

void TMLCD::buildPlan(TGlyphPlan& out) const {
    out.clear();
    out.text = text();
    for (int i = 0; i < fdigits; ++i) {
        const int cell = glyphIndex(i < out.text.size() ? out.text[i] : QChar(u' '));
        out.copies.push_back({cell, QRect(kCellWidth * cell, 0, kCellWidth, kGlyphHeight),
                              ltrb(i * digwidth, 0, (i + 1) * digwidth, digheight)});
    }
}
