// Colour table, strip loading and recolouring, and plan painting of the seven-segment displays.
#include "components/displaycommon.h"

#include <QPainter>
#include <array>
#include <cmath>

namespace {
constexpr std::array<QRgb, 16> kLcdColors = {
    0xFFC0C0C0, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFF808080,
};
}  // namespace

QRgb lcdColor(TLCDColors c) {
    const auto i = static_cast<std::size_t>(c);
    return i < kLcdColors.size() ? kLcdColors[i] : kLcdColors[0];
}

QImage loadStrip(const char* name, int width, int height) {
    QImage img(QStringLiteral(":/") + QLatin1String(name));
    if (img.isNull()) {
        QImage blank(width, height, QImage::Format_RGB32);
        blank.fill(kGlyphBackground);
        return blank;
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

void replaceColour(QImage& img, QRgb from, QRgb to) {
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] == from) line[x] = to;
        }
    }
}

void colourPass(const QImage& master, QImage& working, QRgb on, QRgb off, QRgb frame) {
    working = master.copy();
    replaceColour(working, kGlyphUnlit, off | 0xFF000000);
    replaceColour(working, kGlyphLit, on | 0xFF000000);
    replaceColour(working, kGlyphBackground, frame | 0xFF000000);
}

void paintPlan(QPainter& p, const QImage& working, const TGlyphPlan& plan, QColor frame) {
    for (const QRect& r : plan.fills) p.fillRect(r, frame);
    for (const TGlyphCopy& c : plan.copies) p.drawImage(c.dest, working, c.source);
}

QImage magnify(const QImage& img, int k) {
    if (k <= 1) return img;
    const QImage src = img.convertToFormat(QImage::Format_RGB32);
    QImage out(src.width() * k, src.height() * k, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y / k));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) line[x] = in[x / k];
    }
    return out;
}

QString fixedText(double v, int width, int decimals) {
    return QString::asprintf("%*.*f", width, decimals, v);
}

double nines(int digits) {
    double b = 1.0;
    for (int i = 0; i < digits; ++i) b *= 10.0;
    return b - 1.0;
}
