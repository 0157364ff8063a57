// Draws the glyph strips of the seven-segment displays and the LED strip, pixel by pixel,
// and writes them as PNG files: LCDDIGITS.png, LCDPDIGITS.png, LCDHPDIGIN.png, AlLED.png.
// Run at build time; the images are then compiled into the components through Qt's
// resource system.
//
// Colours carry meaning and nothing else is used. Digit strips: pure red = lit segment,
// pure white = unlit segment (a dotted outline), pure black = background. LED strip: olive =
// background, pure red = LED body, black, grey, silver and white = fixed shading.

#include <QImage>
#include <QString>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kOlive = 0xFF808000;
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kSilver = 0xFFC0C0C0;

constexpr int kCellHeight = 23;

// One horizontal or vertical run of pixels of a segment, in the 11 x 23 digit box.
struct Run {
    bool horizontal;
    int fixed;  // row of a horizontal run, column of a vertical run
    int from, to;
};

// Segments a..g of a digit 11 pixels wide, two pixels thick, with tapered ends.
const std::array<std::array<Run, 2>, 7> kSegments = {{
    {{{true, 1, 2, 8}, {true, 2, 3, 7}}},         // a: top
    {{{false, 10, 3, 10}, {false, 9, 4, 9}}},     // b: top right
    {{{false, 10, 13, 20}, {false, 9, 14, 19}}},  // c: bottom right
    {{{true, 22, 2, 8}, {true, 21, 3, 7}}},       // d: bottom
    {{{false, 0, 13, 20}, {false, 1, 14, 19}}},   // e: bottom left
    {{{false, 0, 3, 10}, {false, 1, 4, 9}}},      // f: top left
    {{{true, 11, 2, 8}, {true, 12, 2, 8}}},       // g: middle
}};

// Lit segments (bit 0 = a ... bit 6 = g) of 0-9, A-F.
constexpr std::array<unsigned, 16> kDigitSegments = {
    0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,  // 0-7
    0x7F, 0x6F, 0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71,  // 8-9, A-F
};
constexpr unsigned kMinusSegments = 0x40;
constexpr unsigned kBlankSegments = 0x00;

void setCellPixel(QImage& img, int left, int x, int y, QRgb c) {
    img.setPixel(left + x, y, c);
}

// A lit segment is drawn in full; an unlit one as a thin dotted outline: its outer run only,
// every other pixel.
void drawDigit(QImage& img, int left, unsigned litMask) {
    for (int s = 0; s < 7; ++s) {
        const bool lit = (litMask >> s) & 1U;
        const auto& runs = kSegments[static_cast<std::size_t>(s)];
        for (std::size_t k = 0; k < (lit ? runs.size() : 1); ++k) {
            const Run& r = runs[k];
            for (int p = r.from; p <= r.to; ++p) {
                if (!lit && p % 2 != 0) continue;
                const QRgb c = lit ? kRed : kWhite;
                if (r.horizontal) {
                    setCellPixel(img, left, p, r.fixed, c);
                } else {
                    setCellPixel(img, left, r.fixed, p, c);
                }
            }
        }
    }
}

// The decimal point: a 3 x 3 dot in columns 1 to 3 of a 16-pixel cell, at the bottom.
void drawPoint(QImage& img, int cellLeft) {
    for (int y = 20; y <= 22; ++y) {
        for (int x = 1; x <= 3; ++x) img.setPixel(cellLeft + x, y, kRed);
    }
}

// The sign symbol between columns 4 and 14 of a 16-pixel cell: a bar over columns 4..14,
// rows 10..12, and an upright over columns 8..10, rows 6..16. An unlit part is a dotted
// line along its middle.
void drawSign(QImage& img, int cellLeft, bool barLit, bool uprightLit) {
    for (int y = 6; y <= 16; ++y) {
        if (y >= 10 && y <= 12) continue;
        for (int x = 8; x <= 10; ++x) {
            if (uprightLit) {
                setCellPixel(img, cellLeft, x, y, kRed);
            } else if (x == 9 && y % 2 == 0) {
                setCellPixel(img, cellLeft, x, y, kWhite);
            }
        }
    }
    for (int y = 10; y <= 12; ++y) {
        for (int x = 4; x <= 14; ++x) {
            if (barLit) {
                setCellPixel(img, cellLeft, x, y, kRed);
            } else if (y == 11 && x % 2 == 0) {
                setCellPixel(img, cellLeft, x, y, kWhite);
            }
        }
    }
}

QImage blankStrip(int width) {
    QImage img(width, kCellHeight, QImage::Format_RGB32);
    img.fill(kBlack);
    return img;
}

// "LCDDIGITS": 13-pixel cells; 0-9, A-F, blank, minus.
QImage makeLcdDigits() {
    QImage img = blankStrip(18 * 13);
    for (int c = 0; c < 16; ++c)
        drawDigit(img, 13 * c + 1, kDigitSegments[static_cast<std::size_t>(c)]);
    drawDigit(img, 13 * 16 + 1, kBlankSegments);
    drawDigit(img, 13 * 17 + 1, kMinusSegments);
    return img;
}

// "LCDPDIGITS": 16-pixel cells, digit in columns 5..15; 0-9, blank, minus, then the same
// twelve with a decimal point.
QImage makeLcdPDigits() {
    QImage img = blankStrip(24 * 16 + 1);
    for (int withPoint = 0; withPoint < 2; ++withPoint) {
        const int base = withPoint * 12;
        for (int c = 0; c < 12; ++c) {
            const unsigned mask = c < 10    ? kDigitSegments[static_cast<std::size_t>(c)]
                                  : c == 10 ? kBlankSegments
                                            : kMinusSegments;
            const int left = 16 * (base + c);
            drawDigit(img, left + 5, mask);
            if (withPoint) drawPoint(img, left);
        }
    }
    return img;
}

// "LCDHPDIGIN": 16-pixel cells; empty sign, plus, minus sign, minus digit, blank digit,
// 0-9, A-F, then minus digit, blank and 0-9 with a decimal point.
QImage makeLcdHpDigIn() {
    QImage img = blankStrip(33 * 16 + 8);
    drawSign(img, 0, false, false);
    drawSign(img, 16, true, true);
    drawSign(img, 32, true, false);
    drawDigit(img, 16 * 3 + 5, kMinusSegments);
    drawDigit(img, 16 * 4 + 5, kBlankSegments);
    for (int c = 0; c < 16; ++c) {
        drawDigit(img, 16 * (5 + c) + 5, kDigitSegments[static_cast<std::size_t>(c)]);
    }
    drawDigit(img, 16 * 21 + 5, kMinusSegments);
    drawDigit(img, 16 * 22 + 5, kBlankSegments);
    for (int c = 0; c < 10; ++c) {
        drawDigit(img, 16 * (23 + c) + 5, kDigitSegments[static_cast<std::size_t>(c)]);
    }
    for (int c = 21; c < 33; ++c) drawPoint(img, 16 * c);
    return img;
}

double dist(int x, int y) {
    return std::hypot(x - 7.0, y - 7.0);
}

// Whether (x, y) lies inside the shape of LED cell `type` (3..7: square and triangles).
bool insideShape(int type, int x, int y) {
    switch (type) {
        case 3:
            return x >= 2 && x <= 12 && y >= 2 && y <= 12;
        case 4:
            return x >= 2 && x <= 12 && std::abs(y - 7) * 2 <= x - 2;  // pointing left
        case 5:
            return x >= 2 && x <= 12 && std::abs(y - 7) * 2 <= 12 - x;  // pointing right
        case 6:
            return y >= 2 && y <= 12 && std::abs(x - 7) * 2 <= y - 2;  // pointing up
        case 7:
            return y >= 2 && y <= 12 && std::abs(x - 7) * 2 <= 12 - y;  // pointing down
        default:
            return false;
    }
}

// "AlLED": eight 15 x 15 cells (round with ring and highlight, round in a bevelled ring,
// plain disc, square, triangles left, right, up, down).
QImage makeLeds() {
    QImage img(8 * 15, 15, QImage::Format_RGB32);
    img.fill(kOlive);
    for (int type = 0; type < 8; ++type) {
        const int left = 15 * type;
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 15; ++x) {
                const double d = dist(x, y);
                QRgb c = kOlive;
                switch (type) {
                    case 0:
                        if (d <= 6.6) c = d > 5.4 ? kBlack : kRed;
                        if ((x == 4 || x == 5) && (y == 4 || y == 5)) c = kWhite;
                        if ((x == 6 && y == 4) || (x == 4 && y == 6)) c = kSilver;
                        break;
                    case 1:
                        if (d <= 7.3) {
                            if (d > 5.6) {
                                c = x + y < 14 ? kGrey : kWhite;
                            } else {
                                c = d > 4.6 ? kBlack : kRed;
                            }
                        }
                        if (x == 5 && y == 5) c = kWhite;
                        break;
                    case 2:
                        if (d <= 6.6) c = kRed;
                        break;
                    default:
                        if (insideShape(type, x, y)) {
                            const bool edge =
                                !insideShape(type, x - 1, y) || !insideShape(type, x + 1, y) ||
                                !insideShape(type, x, y - 1) || !insideShape(type, x, y + 1);
                            c = edge ? kBlack : kRed;
                        }
                        break;
                }
                img.setPixel(left + x, y, c);
            }
        }
    }
    return img;
}

bool save(const QImage& img, const QString& dir, const char* name) {
    const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png");
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "glyphgen: cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const bool ok = save(makeLcdDigits(), dir, "LCDDIGITS") &&
                    save(makeLcdPDigits(), dir, "LCDPDIGITS") &&
                    save(makeLcdHpDigIn(), dir, "LCDHPDIGIN") && save(makeLeds(), dir, "AlLED");
    return ok ? 0 : 1;
}
