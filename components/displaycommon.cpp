// Colour table, strip loading and recolouring, and plan painting of the seven-segment displays.
#include "components/displaycommon.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Sixteen colours in the declaration order of TLCDColors, so the underlying value of an enumerator
// is its index here.
constexpr std::array<QRgb, 16> kLcdColors = {
    0xFFC0C0C0, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFF808080,
};
}  // namespace

// A value outside the table, which only a cast can produce, falls back to entry 0, the colour of
// Grau.
QRgb lcdColor(TLCDColors c) {
    const auto i = static_cast<std::size_t>(c);
    return i < kLcdColors.size() ? kLcdColors[i] : kLcdColors[0];
}

// Only the fallback uses `width` and `height`. A loaded strip keeps its own size, so a resource of
// another size is not corrected.
QImage loadStrip(const char* name, int width, int height) {
    QImage img(QStringLiteral(":/") + QLatin1String(name));
    if (img.isNull()) {
        QImage blank(width, height, QImage::Format_RGB32);
        blank.fill(kGlyphBackground);
        return blank;
    }
    // RGB32 lets replaceColour, magnify and magnifyCells read scan lines as arrays of QRgb.
    return img.convertToFormat(QImage::Format_RGB32);
}

// Matches the whole 32-bit pixel value exactly, so `from` must carry the same alpha byte as the
// image's pixels.
void replaceColour(QImage& img, QRgb from, QRgb to) {
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] == from) line[x] = to;
        }
    }
}

// The replacements run in order on the same image. A pixel already recoloured can be caught again.
// For example, if `off` equals kGlyphLit, the unlit pixels become kGlyphLit and the next step
// turns them into `on`.
void colourPass(const QImage& master, QImage& working, QRgb on, QRgb off, QRgb frame) {
    // Each pass starts again from the master, so repeated passes with new colours never build on
    // earlier ones.
    working = master.copy();
    // OR-ing in the alpha byte makes every replacement opaque, whatever alpha the caller's colour
    // had.
    replaceColour(working, kGlyphUnlit, off | 0xFF000000);
    replaceColour(working, kGlyphLit, on | 0xFF000000);
    replaceColour(working, kGlyphBackground, frame | 0xFF000000);
}

void paintPlan(QPainter& p, const QImage& working, const TGlyphPlan& plan, QColor frame) {
    // Fills come first, so where a fill and a copy overlap, the copy shows.
    for (const QRect& r : plan.fills) p.fillRect(r, frame);
    for (const TGlyphCopy& c : plan.copies) p.drawImage(c.dest, working, c.source);
}

QImage magnify(const QImage& img, int k) {
    // A factor of 1 or less returns `img` as it is, without converting its format.
    if (k <= 1) return img;
    const QImage src = img.convertToFormat(QImage::Format_RGB32);
    QImage out(src.width() * k, src.height() * k, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        // Integer division maps each output row to its source row. At k = 3, output rows 0, 1 and
        // 2 all read source row 0.
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y / k));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) line[x] = in[x / k];
    }
    return out;
}

int deviceEdge(int v, double f) {
    // Rounds half up. At v = 5 and f = 1.5, 7.5 + 0.5 gives 8.
    return static_cast<int>(std::floor(v * f + 0.5));
}

QImage magnifyCells(const QImage& strip, double f, int cellWidth) {
    const QImage src = strip.convertToFormat(QImage::Format_RGB32);
    // Bad arguments return the converted strip unenlarged.
    if (cellWidth < 1 || !(f > 0.0) || src.isNull()) return src;
    // Rounds up, so a partial last cell still counts. A 385-pixel strip in 16-pixel cells gives 25
    // cells.
    const int cells = (src.width() + cellWidth - 1) / cellWidth;
    const int cw = deviceEdge(cellWidth, f);
    const int h = deviceEdge(src.height(), f);
    // Which unscaled column (within a cell) and row each device column and row shows.
    std::vector<int> col(static_cast<std::size_t>(cw)), row(static_cast<std::size_t>(h));
    // Each unscaled column claims the device columns up to its own scaled right edge. At cellWidth
    // 13 and f = 1.5, cw is 20. Column 0 gets device columns 0 and 1, column 1 gets column 2, and
    // column 2 gets columns 3 and 4.
    for (int x = 0, d = 0; x < cellWidth; ++x)
        for (; d < deviceEdge(x + 1, f) && d < cw; ++d) col[static_cast<std::size_t>(d)] = x;
    for (int y = 0, d = 0; y < src.height(); ++y)
        for (; d < deviceEdge(y + 1, f) && d < h; ++d) row[static_cast<std::size_t>(d)] = y;
    QImage out(cells * cw, h, QImage::Format_RGB32);
    // Device columns of the last partial cell that lie past the strip's width are skipped at the
    // check below and stay background.
    out.fill(kGlyphBackground);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(row[std::size_t(y)]));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int c = 0; c < cells; ++c) {
            for (int d = 0; d < cw; ++d) {
                const int x = c * cellWidth + col[static_cast<std::size_t>(d)];
                if (x < src.width()) line[c * cw + d] = in[x];
            }
        }
    }
    return out;
}

TGlyphPlan devicePlan(const TGlyphPlan& plan, double f, int cellWidth, int deviceRight) {
    TGlyphPlan out;
    out.text = plan.text;
    // Bad arguments give a plan with only the text.
    if (cellWidth < 1 || !(f > 0.0)) return out;
    const int cw = deviceEdge(cellWidth, f);
    // The pieces in their order from left to right: copies (index >= 0) and fills (-1 - i).
    struct Piece {
        int left;
        int index;
    };
    std::vector<Piece> pieces;
    // Copies keep their index and fills get -1 - i, so one vector can sort both kinds together.
    for (std::size_t i = 0; i < plan.copies.size(); ++i)
        pieces.push_back({plan.copies[i].dest.left(), static_cast<int>(i)});
    for (std::size_t i = 0; i < plan.fills.size(); ++i)
        pieces.push_back({plan.fills[i].left(), -1 - static_cast<int>(i)});
    // A stable sort keeps pieces with equal left edges in insertion order, so a copy comes before
    // a fill at the same left edge.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.left < b.left; });
    if (pieces.empty()) return out;
    // `x` is a device cursor. Each piece starts where the previous one ended, so pieces stay flush
    // instead of each being rounded on its own.
    int x = deviceEdge(pieces.front().left, f);
    int right = pieces.front().left;  // unscaled right edge of the pieces so far
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        // Only a gap between pieces is scaled and added. A piece that overlaps the one before it
        // starts at the cursor.
        if (piece.left > right) x += deviceEdge(piece.left - right, f);
        const bool last = k + 1 == pieces.size();
        if (piece.index < 0) {
            const QRect& r = plan.fills[static_cast<std::size_t>(-1 - piece.index)];
            // The last fill stretches to `deviceRight`, or becomes empty if the cursor has already
            // passed it.
            const int w = last ? std::max(0, deviceRight - x) : deviceEdge(r.width(), f);
            out.fills.push_back(
                ltrb(x, deviceEdge(r.top(), f), x + w, deviceEdge(r.bottom() + 1, f)));
            x += w;
            right = r.left() + r.width();
            continue;
        }
        const TGlyphCopy& c = plan.copies[static_cast<std::size_t>(piece.index)];
        // The source is found again inside its enlarged cell. For a source left of 37, cellWidth
        // 16 and f = 1.5, the cell is 2 and lo is 5, so the device left is 2 * 24 + 8 = 56.
        const int cell = c.source.left() / cellWidth;
        const int lo = c.source.left() - cell * cellWidth;
        const int hi = lo + c.source.width();
        QRect src =
            ltrb(cell * cw + deviceEdge(lo, f), deviceEdge(c.source.top(), f),
                 cell * cw + deviceEdge(hi, f), deviceEdge(c.source.top() + c.source.height(), f));
        const int top = deviceEdge(c.dest.top(), f);
        QRect dest;
        if (c.dest.size() == c.source.size()) {
            // Trims the source to the destination width, so an unstretched copy never draws pixels
            // from the next cell.
            const int w = std::min(src.width(), static_cast<int>(std::floor(c.dest.width() * f)));
            src.setWidth(w);
            dest = QRect(x, top, w, src.height());
        } else {
            dest = ltrb(x, top, x + deviceEdge(c.dest.width(), f),
                        deviceEdge(c.dest.top() + c.dest.height(), f));
        }
        out.copies.push_back({c.cell, src, dest});
        x = dest.left() + dest.width();
        right = c.dest.left() + c.dest.width();
        // Only the last copy adds a trailing fill, over its own rows, out to `deviceRight`.
        if (last && x < deviceRight)
            out.fills.push_back(ltrb(x, top, deviceRight, dest.top() + dest.height()));
    }
    return out;
}

QString fixedText(double v, int width, int decimals) {
    // Follows printf rules: a negative width left-justifies, and a wider number overflows the
    // width.
    return QString::asprintf("%*.*f", width, decimals, v);
}

double nines(int digits) {
    double b = 1.0;
    // Digits of 0 or less skip the loop and give 0. Digits of 3 give 1000 - 1 = 999.
    for (int i = 0; i < digits; ++i) b *= 10.0;
    return b - 1.0;
}
