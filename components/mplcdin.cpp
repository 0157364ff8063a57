// TMPLcdIn: the input display.
#include "components/mplcdin.h"

#include "components/inputbox.h"
#include "components/scaling.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// The strip is 33 cells of 16 pixels, with 8 extra pixels given to the constructor. Cell k starts
// at x = 16 * k.
constexpr int kCellWidth = 16;
constexpr int kStripCells = 33;
constexpr int kMaxDigits = 30;
// Cells 18 onward are the with-point versions, indexed as glyph index plus 18. For example, digit
// '9' maps to 14 + 18 = 32, the last cell.
constexpr int kPointCells = 18;  // offset of the with-point cells

// Cell layout: '*' 0, '+' 1, '-' 2 when a sign cell is used and 3 otherwise, blank 4, '0'..'9'
// 5..14, 'A'..'F' 15..20. Anything else maps to 4.
int glyphIndex(QChar c, bool sign) {
    const char16_t u = c.unicode();
    if (u == u'*') return 0;
    if (u == u'+') return 1;
    if (u == u'-') return sign ? 2 : 3;
    if (u >= u'0' && u <= u'9') return 5 + (u - u'0');
    if (u >= u'A' && u <= u'F') return 15 + (u - u'A');
    return 4;
}
}  // namespace

TMPLcdIn::TMPLcdIn(QWidget* parent)
    : TLcdBase("LCDHPDIGIN", kStripCells * kCellWidth + 8, kCellWidth, parent) {
    setBevelInner(TBevelCut::bvNone);
    setBevelOuter(TBevelCut::bvNone);
    // The start height is 24 with a single border; otherwise it is the glyph height.
    resize(60, BorderStyle() == TBorderStyle::bsSingle ? 24 : kGlyphHeight);
    layout();
}

void TMPLcdIn::setValue(double v) {
    if (v == fvalue) return;  // a NaN never equals: it always counts as a change
    fvalue = v;
    redraw();
}

void TMPLcdIn::setNumOfDigits(int n) {
    n = std::clamp(n, 1, kMaxDigits);
    if (n == fdigits) return;
    fdigits = n;
    fdecim = std::min(fdecim, fdigits);
    layout();
    fullRepaint();
}

void TMPLcdIn::setNumOfDecimals(int d) {
    d = std::clamp(d, 0, fdigits);
    if (d == fdecim) return;
    fdecim = d;
    // This setter selects DEZ for non-zero decimals, and setFormat clears the decimals for HEX, so
    // neither setter leaves HEX with decimals.
    if (d != 0) lcdformat = TLcdFormat::DEZ;
    layout();
    fullRepaint();
}

void TMPLcdIn::setFormat(TLcdFormat f) {
    if (f == lcdformat) return;
    lcdformat = f;
    if (f == TLcdFormat::HEX && fdecim != 0) {
        fdecim = 0;
        layout();
    }
    redraw();
}

void TMPLcdIn::setAutoDist(bool on) {
    if (on == fmode) return;
    fmode = on;
    layout();
    fullRepaint();
}

void TMPLcdIn::setWithSign(TLcdSign s) {
    if (s == fsign) return;
    fsign = s;
    layout();
    fullRepaint();
}

void TMPLcdIn::setThousandGapWidth(int w) {
    w = std::max(w, 0);
    if (w == fThousandGapWidth) return;
    fThousandGapWidth = w;
    layout();
    // The gap width counts in layout's total width: one gap for every three digits.
    redraw();
}

void TMPLcdIn::setUseComplement(bool on) {
    if (on == fUseComplement) return;
    fUseComplement = on;
    redraw();
}

void TMPLcdIn::setLeadingZeros(bool on) {
    if (on == FLeadingZeros) return;
    FLeadingZeros = on;
    redraw();
}

// Each bevel that is present takes its width on both sides.
int TMPLcdIn::bevels() const {
    int b = 0;
    if (BevelInner() != TBevelCut::bvNone) b += 2 * BevelWidth();
    if (BevelOuter() != TBevelCut::bvNone) b += 2 * BevelWidth();
    return b;
}

// Reverses layout's height computation. The digit height plus two single borders, both bevels and
// both border widths gives the widget height that layout turns back into `dh`.
int TMPLcdIn::heightFromDigits(int dh) const {
    return dh + 2 * singleBorder() + bevels() + 2 * BorderWidth();
}

void TMPLcdIn::setDigitHeigth(int h) {
    h = std::max(h, 1);
    digheight = h;
    // The widget height is set first because layout derives digheight from the height, not the
    // reverse.
    resizeLogical(logicalWidth(), heightFromDigits(h));
    layout();
    fullRepaint();
}

void TMPLcdIn::panelBordersChanged() {
    resizeLogical(logicalWidth(), heightFromDigits(digheight));
    layout();
    fullRepaint();
}

void TMPLcdIn::layout() {
    const int single = 2 * singleBorder();
    const int border = 2 * BorderWidth();
    const int bev = bevels();
    const int h = logicalHeight() - bev - single - border;
    // Heights of 7 or less are raised to 8.
    digheight = h > 7 ? h : 8;
    // Width of the sign glyph in the strip: 11 columns in AutoDist mode, 14 otherwise.
    picsignwidth = fmode ? 11 : 14;
    const int full = static_cast<int>(std::trunc(digheight * 16.0 / 23.0 + 0.0001));
    // The sign cell is scaled like the digits. At height 23 it is 11 or 14 pixels wide.
    digsign = static_cast<int>(std::trunc(digheight * picsignwidth / 23.0 + 0.0001));
    bordwidth = static_cast<int>(std::trunc(full / 16.0 + 0.0001));
    digwidth = full - 3 * bordwidth;
    int c = fmode ? fdigits * digwidth + 4 * bordwidth : fdigits * full + 2 * bordwidth;
    if (fsign != TLcdSign::no) c += digsign;
    iew = c;
    iw = c + single;
    // `e` is the outer width without thousand gaps. `fw` is half the frame around the
    // single-bordered area, and `few` is half of everything around the digits. For example,
    // singleBorder 1, no bevels, no border and c = 56 give iw = 58, fw = 0 and few = 1.
    const int e = iw + bev + (BorderWidth() != 0 ? border : 0);
    fw = (e - iw) / 2;
    few = (e - c) / 2;
    // For example, 7 digits add 7 / 3 = 2 gap widths.
    const int w = e + (fdigits / 3) * fThousandGapWidth;
    resizeLogical(w, logicalHeight());
    updateGeometry();
}

QString TMPLcdIn::text() const {
    const int n = fdigits;
    const int d = fdecim;
    const bool s = fsign != TLcdSign::no;
    const bool hex = lcdformat == TLcdFormat::HEX;
    // One character per digit, plus one for the point when there are decimals, plus one for the
    // sign cell.
    const int w = n + (d > 0 ? 1 : 0) + (s ? 1 : 0);
    if (std::isnan(fvalue)) return QString(w, u' ');

    // Range of the digits.
    double bound;
    if (!hex) {
        // Without a sign cell a minus uses up a digit, so negatives get one digit less.
        bound = nines(fvalue < 0 && !s ? n - 1 : n);
    } else if (n <= 7) {
        const double full = std::ldexp(1.0, 4 * n);  // 16^n
        bound = fUseComplement ? (full - 2.0) / 2.0 : full - 1.0;
    } else {
        // Beyond 7 hex digits the bound is the largest 32-bit signed value.
        bound = 2147483647.0;
    }
    double v = fvalue;
    if (v >= 0) {
        v = v < bound ? v : bound;
    } else {
        const double limit = hex && !s ? -bound - 1.0 : -bound;
        v = v > limit ? v : limit;
    }

    QString t = fixedText(v, w, d);
    if (!hex) {
        // Leading blanks become zeros, except in the last position. A minus that stopped the scan
        // moves to the front: "  -5" becomes "-005".
        if (FLeadingZeros) {
            int i = 0;
            while (i < w - 1 && i < t.size() && t[i] == u' ') t[i++] = u'0';
            if (i < t.size() && t[i] == u'-') {
                t[i] = u'0';
                t[0] = u'-';
            }
        }
        // The sign cell goes just left of the first digit: '+' only for WithSign yes and a value
        // above zero, otherwise '*'. With "0012" the '0' is blanked and the sign replaces it,
        // giving "+012"; with "  12" it gives " +12". If nothing is blank, a character is
        // prepended.
        if (s && v >= 0) {
            if (t[0] == u'0') t[0] = u' ';
            int i = 0;
            while (i < w - 1 && t[i] == u' ') ++i;
            int pos;
            if (i == 0) {
                t.prepend(u' ');
                pos = 0;
            } else {
                pos = i - 1;
            }
            t[pos] = fsign == TLcdSign::yes && v > 0 ? u'+' : u'*';
        }
    } else {
        // Without a sign cell a negative value passes through a 64-bit unsigned conversion as
        // two's complement. The last n hex digits are kept, so -1 with two digits shows "FF".
        const double mag = s && v < 0 ? -v : v;
        const auto r = static_cast<std::int64_t>(std::nearbyint(mag));
        t = QString::number(static_cast<std::uint64_t>(r), 16).toUpper().rightJustified(n, u'0');
        if (t.size() > n) t = t.right(n);
        int k = 0;
        // Leading zeros are blanked, except in the last position. `k` ends on the first digit
        // shown.
        if (!FLeadingZeros) {
            while (k < n - 1 && t[k] == u'0') t[k++] = u' ';
        }
        if (s) {
            t.prepend(u' ');
            // After the prepend, index k is the blank just left of the first digit shown. With
            // leading zeros the sign goes to the front instead. A negative value gets '-'.
            const int pos = FLeadingZeros ? 0 : k;
            t[pos] = v < 0 ? u'-' : (fsign == TLcdSign::yes && v > 0 ? u'+' : u'*');
        }
    }
    // Blanked after formatting, so the length matches the shown text.
    if (!shown()) t.fill(u' ');
    return t;
}

void TMPLcdIn::buildPlan(TGlyphPlan& out) const {
    out.clear();
    out.text = text();
    const QString& t = out.text;
    const int n = fdigits;
    const int d = fdecim;
    const bool s = fsign != TLcdSign::no;
    // Same cell selection as TMPLCD, but `L` counts the sign cell as well.
    const bool skip = n == d && !t.isEmpty() && t[0] == u'0';
    const int L = n + (s ? 1 : 0);
    const int p = t.left(L).indexOf(u'.') + 1;  // 1-based, 0 = none
    const int last = L + (p > 0 && d > 0 ? 1 : 0) + (skip ? 1 : 0);
    const int first = skip ? 2 : 1;

    // Thousand gaps run in threes away from the point (or from the end).
    int q = last + 1;
    for (int i = first; i <= last && i <= t.size(); ++i) {
        if (t[i - 1] == u'.') q = i;
    }

    // Cells are drawn inside the top and left inset `fw`, one digit height tall.
    const int top = fw;
    const int bottom = fw + digheight;
    int x = fw;
    if (p == 0 && fmode) {
        out.fills.push_back(ltrb(x, top, x + bordwidth, bottom));
        x += bordwidth;
    }
    bool pointPending = false;
    for (int i = first; i <= last; ++i) {
        const QChar c = i <= t.size() ? t[i - 1] : QChar(u' ');
        if (c == u'.') {
            pointPending = true;
            continue;
        }
        int cell = glyphIndex(c, s) + (pointPending ? kPointCells : 0);
        if (cell >= kStripCells) cell = 4 + kPointCells;  // no such cell: blank with point
        const bool narrow = fmode && !pointPending;
        int left = kCellWidth * cell + (narrow ? 3 : 0);
        int right;
        // Cells 0 to 2 are the sign glyphs: picsignwidth columns starting one column in, drawn
        // digsign wide.
        if (cell < 3) {
            left += 1;
            right = left + picsignwidth;
        } else {
            right = left + kCellWidth - (narrow ? 3 : 0);
        }
        const int dist = i < q ? q - i : i - q - 1;
        if (fThousandGapWidth > 0 && dist != 0 && dist % 3 == 0) {
            out.fills.push_back(ltrb(x, top, x + fThousandGapWidth, bottom));
            x += fThousandGapWidth;
        }
        const int dw = cell < 3 ? digsign : digwidth + (narrow ? 0 : 3 * bordwidth);
        out.copies.push_back(
            {cell, ltrb(left, 0, right, kGlyphHeight), ltrb(x, top, x + dw, bottom)});
        x += dw;
        pointPending = false;
    }
    const int lw = logicalWidth();
    // The blank fill stops at the right inset or at the inner edge of the single border, whichever
    // comes first.
    const int end = std::min(lw - few, lw - 2 * singleBorder() - fw);
    if (x < end) out.fills.push_back(ltrb(x, top, end, bottom));
}

// The panel is painted over the whole widget. The painter is then shifted by the single border and
// clipped to the digit band, so copies placed from `fw` land inside it.
void TMPLcdIn::paintFrame(QPainter& p) {
    paintPanel(p, QRect(0, 0, logicalWidth(), logicalHeight()));
    const int b = singleBorder();
    p.translate(b, b);
    p.setClipRect(ltrb(fw, fw, logicalWidth() - 2 * b - fw, fw + digheight));
}

void TMPLcdIn::mouseReleaseEvent(QMouseEvent* e) {
    TMPanel::mouseReleaseEvent(e);
    // The input box opens only for a left-button release while input is in use and the widget
    // itself is enabled.
    if (e->button() == Qt::LeftButton && fuseinput && ownEnabled()) runInput();
}

void TMPLcdIn::runInput() {
    // The box lives on this stack frame only; the display may be destroyed while the modal
    // form runs (its window closed), so it is not the box's parent and is checked afterwards.
    QPointer<TMPLcdIn> self(this);
    TInputBox box;
    box.setInbox_yesbut(finbyesbut);
    box.setInbox_nobut(finbnobut);
    box.setInbox_minus(finboxminus);
    box.setInbox_minmax(finboxminmax);
    box.setInbox_min(finmin);
    box.setInbox_max(finmax);
    box.setInbox_mess(finboxmess);
    box.setInbox_prompt(finbprompt);
    box.setZoom(appliedScale(this));
    // With both positions -1, the box is placed near the window centre, shifted left by 140 and up
    // by 65. With both non-zero it uses the stored position. Otherwise no position is set.
    if (fxpos == -1 && fypos == -1) {
        const QRect f = window()->frameGeometry();
        box.setXpos(f.left() + f.width() / 2 - 140);
        box.setYpos(f.top() + f.height() / 2 - 65);
    } else if (fxpos != 0 && fypos != 0) {
        box.setXpos(fxpos);
        box.setYpos(fypos);
    }
    // Decimals choose real input; otherwise HEX chooses hex input and DEZ chooses integer input.
    const intype kind = fdecim > 0                     ? intype::treal
                        : lcdformat == TLcdFormat::HEX ? intype::thex
                                                       : intype::tlong;
    const double r = box.execute(finbtxt, fvalue, static_cast<std::uint8_t>(fdigits),
                                 static_cast<std::uint8_t>(fdecim), kind);
    // If the display was destroyed while the modal box ran, nothing here is touched.
    if (self.isNull()) return;
    // Only OK applies the value. OnInput is emitted even when the value equals the old one and
    // setValue skips the redraw.
    if (box.fresult() == TInputBox::mrOk) {
        setValue(r);
        emit OnInput(this);
    }
}
