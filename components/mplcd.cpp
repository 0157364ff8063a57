// TMPLCD: seven-segment display of a real number with fixed decimals.
#include "components/mplcd.h"

#include <algorithm>
#include <cmath>

namespace {
// The glyph strip is split into cells of this width; the constructor asks for 24 cells plus one
// pixel, so cell k starts at x = 16 * k.
constexpr int kCellWidth = 16;
constexpr int kMaxDigits = 10;
// Cells 12 to 23 repeat cells 0 to 11 with a decimal point added, so a glyph index plus 12 selects
// its with-point version.
constexpr int kPointCells = 12;  // offset of the with-point cells

// Maps '0'..'9' to cells 0..9 and '-' to cell 11. Any other character, such as a space, maps to
// the blank cell 10.
int glyphIndex(QChar c) {
    const char16_t u = c.unicode();
    if (u == u'-') return 11;
    if (u >= u'0' && u <= u'9') return u - u'0';
    return 10;
}
}  // namespace

TMPLCD::TMPLCD(QWidget* parent) : TLcdBase("LCDPDIGITS", 24 * kCellWidth + 1, kCellWidth, parent) {
    resize(60, kGlyphHeight);
    layout();
}

void TMPLCD::setValue(double v) {
    if (v == fvalue) return;  // a NaN never equals: it always counts as a change
    fvalue = v;
    redraw();
}

void TMPLCD::setNumOfDigits(int n) {
    n = std::clamp(n, 1, kMaxDigits);
    if (n == fdigits) return;
    fdigits = n;
    fdecim = std::min(fdecim, fdigits);
    layout();
    fullRepaint();
}

void TMPLCD::setNumOfDecimals(int d) {
    d = std::clamp(d, 0, fdigits);
    if (d == fdecim) return;
    fdecim = d;
    layout();
    fullRepaint();
}

void TMPLCD::setAutoDist(bool on) {
    if (on == fmode) return;
    fmode = on;
    layout();
    fullRepaint();
}

void TMPLCD::layout() {
    digheight = logicalHeight();
    // A full cell is 16/23 of the digit height. For example, a height of 23 gives full 16,
    // bordwidth 1 and digwidth 13. The small addend keeps a product just below a whole number from
    // truncating one lower.
    const int full = static_cast<int>(std::trunc(digheight * 16.0 / 23.0 + 0.0001));
    bordwidth = static_cast<int>(std::trunc(full / 16.0 + 0.0001));
    digwidth = full - 3 * bordwidth;
    // With AutoDist the cells are narrow plus four border units; otherwise they are full cells
    // plus two. For 4 digits at height 23 that is 4 * 13 + 4 = 56 or 4 * 16 + 2 = 66.
    const int w = fmode ? fdigits * digwidth + 4 * bordwidth : fdigits * full + 2 * bordwidth;
    resizeLogical(w, digheight);
    updateGeometry();
}

QString TMPLCD::text() const {
    const int n = fdigits;
    const int d = fdecim;
    if (!shown() || std::isnan(fvalue)) return QString(kMaxDigits + 1, u' ');
    double v = fvalue;
    // A negative value gives one digit to the minus sign, so its magnitude is bounded with one
    // digit less.
    const double bound = nines(v < 0 ? n - 1 : n);
    if (v >= 0) {
        v = v < bound ? v : bound;
    } else {
        v = v > -bound ? v : -bound;
    }
    // The text is one character wider when there are decimals, to hold the point.
    return fixedText(v, d > 0 ? n + 1 : n, d);
}

void TMPLCD::buildPlan(TGlyphPlan& out) const {
    out.clear();
    out.text = text();
    const QString& t = out.text;
    const int n = fdigits;
    const int d = fdecim;
    const int h = logicalHeight();
    // When every digit is a decimal, the leading '0' before the point is dropped. With n = d = 2
    // and value 0.5, the text "0.50" gives p = 2, first = 2 and last = 4, so two cells are drawn:
    // ".5" as a with-point cell, then "0".
    const bool skip = n == d && !t.isEmpty() && t[0] == u'0';
    const int p = t.left(n).indexOf(u'.') + 1;  // 1-based, 0 = none
    const int last = n + (p > 0 && d > 0 ? 1 : 0) + (skip ? 1 : 0);
    const int first = skip ? 2 : 1;

    int x = 0;
    // Without a point in AutoDist mode, a blank strip one border unit wide pads the left edge.
    if (p == 0 && fmode) {
        out.fills.push_back(ltrb(0, 0, bordwidth, h));
        x = bordwidth;
    }
    bool pointPending = false;
    for (int i = first; i <= last; ++i) {
        const QChar c = i <= t.size() ? t[i - 1] : QChar(u' ');
        // The point takes no cell of its own; it switches the next character to its with-point
        // cell.
        if (c == u'.') {
            pointPending = true;
            continue;
        }
        const int cell = glyphIndex(c) + (pointPending ? kPointCells : 0);
        const bool narrow = fmode && !pointPending;
        // A narrow source skips the first 3 columns of the cell, where the point sits, and copies
        // 13 columns.
        const QRect source = narrow ? QRect(kCellWidth * cell + 3, 0, 13, kGlyphHeight)
                                    : QRect(kCellWidth * cell, 0, kCellWidth, kGlyphHeight);
        // Point cells and all cells outside AutoDist are drawn full width (digwidth + 3 *
        // bordwidth).
        const int right = x + digwidth + (narrow ? 0 : 3 * bordwidth);
        out.copies.push_back({cell, source, ltrb(x, 0, right, h)});
        x = right;
        pointPending = false;
    }
    // Whatever width the cells leave on the right is filled blank.
    if (x < logicalWidth()) out.fills.push_back(ltrb(x, 0, logicalWidth(), h));
}
