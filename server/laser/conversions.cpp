// Value conversions between raw controller codes and engineering values (see conversions.h).
#include "server/laser/conversions.h"

#include <cmath>

namespace {

// num / den rounded to the nearest integer, ties to even; den > 0, |num| < 2^62.
int64_t DivRoundHalfEven(int64_t num, int64_t den) {
    int64_t q = num / den;
    int64_t r = num % den;
    if (r < 0) {  // floor division
        r += den;
        --q;
    }
    const int64_t twice = 2 * r;
    if (twice > den || (twice == den && (q & 1) != 0)) ++q;
    return q;
}

// Rounds a finite value of moderate size to the nearest integer, ties to even, independent of
// the floating-point rounding mode.
double RoundHalfEven(double y) {
    const double f = std::floor(y);
    const double d = y - f;  // exact
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0)) return f + 1.0;
    return f;
}

// Rounds y to an integer code limited to lo..hi; NaN gives lo.
int64_t RoundToCode(double y, int64_t lo, int64_t hi) {
    if (!(y > static_cast<double>(lo))) return lo;  // also NaN
    if (y >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(RoundHalfEven(y));
}

// rnd1: one decimal by adding 0.5 to ten times the value and truncating.
float RoundOneDecimal(double x) {
    const double tenth = std::trunc(x * 10.0 + 0.5);
    return static_cast<float>(tenth) / 10.0f;
}

}  // namespace

int EnergyClass(uint8_t Type1) {
    return (Type1 >> 3) & 7;
}

int PressureClass(uint8_t Type1, const Laser::TLasCaps& caps) {
    return caps.energyClassInType ? (Type1 & 7) : 0;
}

int TempClass(uint8_t Type2) {
    return Type2 & 7;
}

float enerkonv(uint16_t raw, int eclass) {
    const float v = static_cast<float>(raw);  // exact
    switch (eclass & 7) {
        case 0:
            return v / 5.0f;  // v / 10 times 2
        case 4:
            return v;  // v times 0.00390625 times 256
        case 5:
            return 2.0f * v;  // v times 0.0078125 times 256
        default:
            return v / 10.0f;
    }
}

uint16_t enerkonvshort(uint16_t raw, int eclass, float& EnScale) {
    double x = raw / 256.0;  // exact
    switch (eclass & 7) {
        case 0:
            x *= 5.0;
            EnScale = 0.2f;
            break;
        case 4:
            EnScale = 1.0f;
            break;
        case 5:
            EnScale = 2.0f;
            break;
        default:  // 1, 2, 3, 6, 7
            x *= 10.0;
            EnScale = 0.1f;
            break;
    }
    if (x > 255.0) x = 255.0;
    return static_cast<uint16_t>(RoundHalfEven(x));
}

float enerkonvlong(uint16_t raw, int eclass) {
    switch (eclass & 7) {
        case 5:
            return RoundOneDecimal(raw * wEnergyKonvertZrl2);
        case 4:
        case 6:
        case 7:
            return RoundOneDecimal(raw * wEnergyKonvertZrl1);
        default:
            return RoundOneDecimal(raw / 256.0);
    }
}

uint16_t enerrekonv(float energy, int eclass) {
    const double e = energy;  // every product below is exact in double
    double y;
    switch (eclass & 7) {
        case 1:
            y = e * 10.0;
            break;
        case 4:
            y = e;
            break;
        case 5:
            y = e / 2.0;
            break;
        default:  // 0, 2, 3, 6, 7
            y = e / 2.0 * 10.0;
            break;
    }
    // Rounding first and limiting then gives the same code as limiting first for 0..250.
    return static_cast<uint16_t>(RoundToCode(y, 0, 250));
}

uint16_t enerrekonvlong(float energy, int eclass) {
    double e = energy;
    if (std::isnan(e)) return 0;
    double y;
    if ((eclass & 7) == 5) {
        if (e > 512.0) e = 512.0;
        y = e / wEnergyKonvertZrl2;  // 128 e, exact
    } else {
        if (e > 256.0) e = 256.0;
        y = e * 256.0;  // equals e / 0.00390625
    }
    return static_cast<uint16_t>(RoundToCode(y, 0, 65535));
}

float presskonv(uint16_t raw, int pclass) {
    const int64_t p = raw;
    const int64_t q = p > 9 ? p - 10 : 0;
    int64_t steps;  // result in units of 50; decimal constants as exact integer ratios
    switch (pclass & 7) {
        case 0:
            steps = DivRoundHalfEven(q * 1556, 5000);  // q * 15.56 / 50
            break;
        case 1:
            steps = DivRoundHalfEven(q * 34285, 50000);  // q * 34.285 / 50
            break;
        case 2:
            steps = DivRoundHalfEven((p + 19) * 3125, 5000);  // (p + 19) * 31.25 / 50
            break;
        case 3:
            steps = DivRoundHalfEven(q * 26, 50);
            break;
        case 4: {
            const int64_t r = p > 25 ? p - 25 : 0;
            steps = DivRoundHalfEven(r * 26, 50);
            break;
        }
        case 5:
            steps = DivRoundHalfEven((p + 36) * 217, 500);  // (p + 36) * 21.7 / 50
            break;
        default:                                        // 6, 7
            steps = DivRoundHalfEven(q * 3112, 10000);  // q * 0.3112
            break;
    }
    return static_cast<float>(steps * 50);
}

uint8_t pressrekonv(float pressure, int pclass) {
    // The pressure as an exact multiple of 2^-31: values beyond +-2^20 give a limited code
    // anyway, and values below 2^-8 in size round to the same code as 0.
    double x = pressure;
    if (std::isnan(x) || std::fabs(x) < 0x1p-8) x = 0.0;
    if (x > 0x1p20) x = 0x1p20;
    if (x < -0x1p20) x = -0x1p20;
    const int64_t X = static_cast<int64_t>(std::ldexp(x, 31));  // exact
    constexpr int64_t kScale = int64_t{1} << 31;
    int64_t code;
    switch (pclass & 7) {
        case 1:
            code = DivRoundHalfEven(X * 1000, 34285 * kScale) + 10;  // x / 34.285
            break;
        case 2:
            code = DivRoundHalfEven(X * 100, 3125 * kScale) - 19;  // x / 31.25
            break;
        case 3:
            code = DivRoundHalfEven(X, 26 * kScale) + 10;
            break;
        case 4:
            code = DivRoundHalfEven(X, 26 * kScale) + 25;
            break;
        case 5:
            code = DivRoundHalfEven(X * 10, 217 * kScale) - 36;  // x / 21.7
            break;
        default:                                                   // 0, 6, 7
            code = DivRoundHalfEven(X * 100, 1556 * kScale) + 10;  // x / 15.56
            break;
    }
    if (code < 11) code = 11;
    if (code > 255) code = 255;
    return static_cast<uint8_t>(code);
}

float hvkonv(uint16_t raw) {
    return static_cast<float>(raw * 0.3 + 70.0);
}

double Tempkonv(uint16_t raw, int tclass) {
    const int64_t v = raw;
    switch (tclass & 7) {
        case 0: {
            const int64_t d = v > 92 ? v - 92 : 0;
            return static_cast<double>(DivRoundHalfEven(d * 100000, 7599)) / 10.0;  // d/0.7599*10
        }
        case 2:
            return static_cast<double>(v < 5 ? 5 : (v > 120 ? 120 : v));
        default: {  // 1, 3-7
            const int64_t d = v > 101 ? v - 101 : 0;
            return static_cast<double>(DivRoundHalfEven(d * 100000, 8976)) / 10.0;  // d/0.8976*10
        }
    }
}

float Voltagekonv(uint16_t raw) {
    return static_cast<float>(raw * dADC2Voltage);
}
