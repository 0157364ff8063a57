// test file of kx_laser: conversions
// Tables of raw codes and engineering values for every conversion and class, with the rounding
// ties and limits where a wrong rounding rule or a missing limit shows.
#include "server/laser/conversions.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// The NaN and infinity constants are extreme inputs for the reverse conversions. Each table
// expects them to land on a limit: the top code for +inf, and the bottom code (0 or 11) for -inf
// and NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Raw codes are passed in as double, so a trace reads like "class 4, argument 123.000000". The
// label shows the failing row, because all rows share one EXPECT line.
std::string Case(int cls, double arg) {
    return "class " + std::to_string(cls) + ", argument " + std::to_string(arg);
}

// EnergyClass and PressureClass take bits 3-5 of the type byte; 0x2D = 0b00101101 gives 5.
// PressureClass counts only from version 178 on (177 gives 0). Both TempClass cases match the low
// three bits instead: 0xFA ends in 010, and 0x07 in 111.
TEST(Classes, ComeFromTheTypeBytesAndVersion) {
    EXPECT_EQ(EnergyClass(0x2D), 5);  // 0b00101101: bits 3-5 = 5
    EXPECT_EQ(EnergyClass(0xC7), 0);  // bits 6, 7 and 0-2 do not count
    EXPECT_EQ(EnergyClass(0x38), 7);
    EXPECT_EQ(PressureClass(0x2D, Laser::LaserCaps(178, 0)), 5);
    EXPECT_EQ(PressureClass(0x2D, Laser::LaserCaps(177, 0)), 0);  // older firmware: always 0
    EXPECT_EQ(PressureClass(0xFF, Laser::LaserCaps(255, 0)), 7);
    EXPECT_EQ(TempClass(0xFA), 2);
    EXPECT_EQ(TempClass(0x07), 7);
}

// One row per case: the class, the raw code and the expected value. The value is held as double
// and cast to float at the comparison.
struct RawToValue {
    int cls;
    uint16_t raw;
    double expected;
};

// The rows give a factor per class: 0.2 for class 0, 1 for class 4, 2 for class 5, and 0.1 for the
// others. For example, class 0 with 123 gives 24.6. Raw 65535 in class 5 gives 131070, so the
// input is not limited.
TEST(Enerkonv, ByteCodeToEnergyByClass) {
    const RawToValue cases[] = {
        {0, 123, 24.6},  {1, 123, 12.3}, {2, 123, 12.3}, {3, 123, 12.3},       {4, 123, 123.0},
        {5, 123, 246.0}, {6, 123, 12.3}, {7, 123, 12.3}, {0, 255, 51.0},       {5, 255, 510.0},
        {0, 0, 0.0},     {4, 0, 0.0},    {1, 1, 0.1},    {5, 65535, 131070.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.raw));
        EXPECT_FLOAT_EQ(enerkonv(c.raw, c.cls), static_cast<float>(c.expected));
    }
}

// The word code divided by 256 gives the energy (by 128 in class 5), and dividing that by the
// class scale gives the byte code. Class 0 with 0x2000 gives 8192 / 256 = 32, then 32 / 0.2 = 160.
// Class 5 gives 8192 / 128 = 64, then 64 / 2 = 32. Results above 255 are limited before rounding,
// and ties round to even.
TEST(Enerkonvshort, ByteCodeOfWordEnergyAndItsScale) {
    struct Row {
        int cls;
        uint16_t raw;
        uint16_t code;
        float scale;
    };
    const Row cases[] = {
        {0, 0x2000, 160, 0.2f},  // 32 * 5
        {1, 0xFFFF, 255, 0.1f},  // 2559.96, limited
        {1, 0x1234, 182, 0.1f},  // 182.03
        {2, 0x1234, 182, 0.1f}, {3, 0x1234, 182, 0.1f}, {6, 0x1234, 182, 0.1f},
        {7, 0x1234, 182, 0.1f}, {4, 0x2000, 32, 1.0f},  {5, 0x2000, 32, 2.0f},
        {4, 0xFFFF, 255, 1.0f},  // 255.996 is above 255: limited before rounding
        {4, 0x0080, 0, 1.0f},    // 0.5: tie to even
        {4, 0x0180, 2, 1.0f},    // 1.5: tie to even
        {0, 128, 2, 0.2f},       // 2.5: tie to even
        {0, 0, 0, 0.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.raw));
        // The scale starts at -1, so a class that leaves the out parameter unwritten fails the
        // scale check.
        float scale = -1.0f;
        EXPECT_EQ(enerkonvshort(c.raw, c.cls, scale), c.code);
        EXPECT_FLOAT_EQ(scale, c.scale);
    }
}

TEST(Enerkonvlong, WordEnergyRoundedToOneDecimal) {
    const RawToValue cases[] = {
        {0, 0x1234, 18.2},  // 4660 / 256 = 18.203
        {5, 0x1234, 36.4},  // 4660 / 128 = 36.406
        {4, 0x1234, 18.2},  {6, 0x1234, 18.2}, {7, 0x1234, 18.2},
        {3, 0x1234, 18.2},  {0, 64, 0.3},  // 0.25: one decimal rounds ties away from zero
        {5, 32, 0.3},                      // 0.25 as well
        {0, 0xFFFF, 256.0},                // 255.996
        {5, 0xFFFF, 512.0},                // 511.99
        {0, 0, 0.0},        {0, 61440, 240.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.raw));
        EXPECT_FLOAT_EQ(enerkonvlong(c.raw, c.cls), static_cast<float>(c.expected));
    }
}

// One row per case: the class, the engineering value given, and the expected integer code.
struct ValueToCode {
    int cls;
    float value;
    int expected;
};

// The energy is divided by the class factor, rounded ties-to-even and limited to 0..250. So 30 /
// 0.2 = 150, 60 / 0.2 = 300 becomes 250, 2.5 becomes 2, and 3.5 becomes 4. Negative values and NaN
// give 0.
TEST(Enerrekonv, EnergyToByteCodeLimitedTo250) {
    const ValueToCode cases[] = {
        {0, 30.0f, 150},  {0, 60.0f, 250},  // 300, limited to 250 (not 255)
        {1, 12.3f, 123},  {4, 123.0f, 123}, {5, 246.0f, 123},
        {2, 30.0f, 150},  {4, 2.5f, 2},     {4, 3.5f, 4},  // ties to even
        {0, 0.5f, 2},                                      // 2.5
        {4, 250.4f, 250}, {4, 1e30f, 250},  {4, kInf, 250},
        {0, -5.0f, 0},    {4, -kInf, 0},    {4, kNaN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.value));
        EXPECT_EQ(enerrekonv(c.value, c.cls), c.expected);
    }
}

// The energy is multiplied by 256 (by 128 in class 5), rounded ties-to-even and limited to
// 0..65535. For example 18.2 * 256 = 4659.2 gives 4659, and 255.99 * 256 = 65533.4 gives 65533.
// Class 5 takes 300 to 38400.
TEST(Enerrekonvlong, EnergyToWordCode) {
    const ValueToCode cases[] = {
        {0, 18.2f, 4659},    // 4659.2
        {0, 300.0f, 65535},  // limited to 256 first, 256 * 256 is limited to 65535
        {0, 256.0f, 65535}, {0, 255.99f, 65533}, {4, 18.2f, 4659},
        {6, 18.2f, 4659},   {5, 36.4f, 4659},  // 128 e
        {5, 512.0f, 65535}, {5, 300.0f, 38400},  {5, 1000.0f, 65535},
        {0, 1.0f / 512, 0},  // 0.5: tie to even
        {0, 3.0f / 512, 2},  // 1.5: tie to even
        {0, 0.0f, 0},       {0, -1.0f, 0},       {5, -kInf, 0},
        {0, kNaN, 0},       {0, kInf, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.value));
        EXPECT_EQ(enerrekonvlong(c.value, c.cls), c.expected);
    }
}

// ASSERT stops the test at the first tenth that fails, instead of reporting up to 2551 rows per
// class. For example, 18.2 goes to 4659, 4659 / 256 = 18.199 rounds back to 18.2.
TEST(Enerrekonvlong, InvertsEnerkonvlongForEveryWholeTenth) {
    // The set point the operator reads back is the one he set.
    for (int cls : {0, 4, 5}) {
        for (int tenth = 0; tenth <= 2550; ++tenth) {
            const float e = static_cast<float>(tenth) / 10.0f;
            ASSERT_FLOAT_EQ(enerkonvlong(enerrekonvlong(e, cls), cls), e) << Case(cls, e);
        }
    }
}

// Each class has its own offset and step. The quotient (shown in the comments before rounding) is
// rounded ties-to-even and multiplied by 50. Class 0 subtracts 10 and scales by 15.56 / 50. A raw
// code below the offset gives 0; it does not give a negative step. Classes 2 and 5 stay above 0 at
// raw 0. There is no upper limit: 65535 gives 1019550.
TEST(Presskonv, RawByteToPressureInStepsOf50) {
    const RawToValue cases[] = {
        {0, 100, 1400.0},                                  // 90 * 15.56 / 50 = 28.008
        {0, 5, 0.0},      {0, 10, 0.0},     {0, 11, 0.0},  // 0.31
        {0, 635, 9700.0},                                  // 194.5 exactly: tie to even
        {1, 100, 3100.0},                                  // 61.713
        {2, 100, 3700.0},                                  // 74.375
        {2, 0, 600.0},                                     // 11.875
        {2, 1, 600.0},                                     // 12.5: tie to even
        {2, 9, 900.0},                                     // 17.5: tie to even
        {3, 100, 2350.0},                                  // 46.8
        {4, 100, 1950.0},                                  // 75 * 26 / 50 = 39
        {4, 25, 0.0},     {4, 26, 50.0},                   // 0.52
        {5, 100, 2950.0},                                  // 59.024
        {5, 214, 5400.0},                                  // 108.5: tie to even
        {5, 0, 800.0},                                     // 15.624
        {6, 100, 1400.0}, {7, 100, 1400.0}, {7, 635, 9700.0}, {0, 65535, 1019550.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.raw));
        // FLOAT_EQ allows a few ULPs, enough for 1019550 as well as small values like 50.
        EXPECT_FLOAT_EQ(presskonv(c.raw, c.cls), static_cast<float>(c.expected));
    }
}

// This is the reverse of presskonv. The pressure is divided by the class step and the offset
// added, ties round to even, and the result is limited to 11..255. For class 0, 1400 / 15.56 =
// 89.97, plus 10 gives 100. A pressure of 0 gives 10, which the limit raises to 11. NaN and -inf
// also give 11.
TEST(Pressrekonv, PressureToRawByteLimitedTo11And255) {
    const ValueToCode cases[] = {
        {0, 1400.0f, 100},  {0, 0.0f, 11},                         // 10 is below the limit
        {0, 194.5f, 22},                                           // 12.5: tie to even
        {0, 583.5f, 48},                                           // 37.5: tie to even
        {6, 1400.0f, 100},  {7, 1400.0f, 100}, {1, 3100.0f, 100},  // 90.42
        {2, 1000.0f, 13},                                          // 32 - 19
        {2, 1265.625f, 21},                                        // 40.5: tie to even
        {2, 1296.875f, 23},                                        // 41.5: tie to even
        {3, 2350.0f, 100},                                         // 90.38
        {4, 1950.0f, 100},                                         // 75 + 25
        {5, 2950.0f, 100},                                         // 135.9 - 36
        {5, 100.0f, 11},                                           // 5 - 36, limited
        {0, 10000.0f, 255},                                        // 653, limited
        {0, 1e30f, 255},    {0, kInf, 255},    {0, -1400.0f, 11},
        {0, -kInf, 11},     {0, kNaN, 11},     {0, 1e-20f, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.value));
        EXPECT_EQ(pressrekonv(c.value, c.cls), c.expected);
    }
}

// The loop uses the unrounded pressure, since presskonv's steps of 50 skip codes. Each product
// must divide back to exactly raw - 10, without float error pushing it across a .5 boundary.
TEST(Pressrekonv, InvertsPresskonvWhereTheStepAllows) {
    // Class 0 has a step of about 15.56 per code, so every code above 10 is reached again.
    for (int raw = 11; raw <= 255; ++raw) {
        const float press = static_cast<float>(raw - 10) * 15.56f;
        ASSERT_EQ(pressrekonv(press, 0), raw) << raw;
    }
}

// The three points lie on one line: 70 at raw 0, rising by 0.3 per raw step, so 255 gives 70 +
// 76.5 = 146.5.
TEST(Hvkonv, LinearInTheRawByte) {
    EXPECT_FLOAT_EQ(hvkonv(100), 100.0f);
    EXPECT_FLOAT_EQ(hvkonv(0), 70.0f);
    EXPECT_FLOAT_EQ(hvkonv(255), 146.5f);
}

// Class 0 computes (raw - 92) / 0.7599 and classes 1, 3 and 7 compute (raw - 101) / 0.8976, both
// rounded to one decimal. A difference below zero gives 0. Class 2 rows are table values only.
// DOUBLE_EQ requires the rounded result to be the double nearest the decimal.
TEST(Tempkonv, RawByteToTemperatureByClass) {
    const RawToValue cases[] = {
        {0, 130, 50.0},                // 38 / 0.7599 = 50.007
        {0, 92, 0.0},    {0, 0, 0.0},  // negative difference becomes 0
        {0, 93, 1.3},                  // 1.316
        {0, 255, 214.5},               // 163 / 0.7599 = 214.502
        {2, 150, 120.0}, {2, 3, 5.0},     {2, 60, 60.0}, {1, 200, 110.3},  // 99 / 0.8976 = 110.294
        {3, 200, 110.3}, {7, 200, 110.3}, {1, 101, 0.0}, {1, 50, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Case(c.cls, c.raw));
        EXPECT_DOUBLE_EQ(Tempkonv(c.raw, c.cls), c.expected);
    }
}

// The scaling is linear through zero: 255 / 100 times the value at 100 gives the value at 255.
TEST(Voltagekonv, ScalesTheAdcValue) {
    EXPECT_FLOAT_EQ(Voltagekonv(0), 0.0f);
    EXPECT_FLOAT_EQ(Voltagekonv(100), 11.13892365456821f);
    EXPECT_FLOAT_EQ(Voltagekonv(255), 28.404255319148935f);
}

}  // namespace
