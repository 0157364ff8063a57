// mvaltostr from C++: decimals, rounding, signs, limits of the text buffer, and the locale
// left out of it.
#include "clientlib/kestlib.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

std::string text(double v, unsigned y) {
    char buf[64];
    const int32_t n = mvaltostr(v, 0, static_cast<uint8_t>(y), buf, sizeof buf);
    EXPECT_EQ(n, n < 0 ? -1 : static_cast<int32_t>(std::string(buf).size()));
    return n < 0 ? "<none>" : std::string(buf);
}

TEST(Mvaltostr, FixedPointWithYDecimals) {
    struct Case {
        double value;
        unsigned y;
        const char* text;
    };
    const Case cases[] = {
        {12.345, 0, "12"},
        {12.5, 0, "12"},  // ties of exact binary values go to even
        {13.5, 0, "14"},
        {12.345, 1, "12.3"},
        {18.2, 1, "18.2"},
        {0.05, 3, "0.050"},
        {-1.25, 1, "-1.2"},
        {-0.04, 1, "0.0"},
        {1400, 2, "1400.00"},
        {1e6, 0, "1000000"},
        {0.1, 18, "0.100000000000000006"},
        {0.1, 30, "0.100000000000000006"},  // at most 18 decimals
        {-0.0, 2, "0.00"},
        {-0.06, 1, "-0.1"},
        {NAN, 2, "NAN"},
        {INFINITY, 1, "INF"},
        {-INFINITY, 1, "-INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.value, c.y), c.text) << c.value << " " << c.y;
}

TEST(Mvaltostr, ByteAIsNotUsed) {
    char a[16], b[16];
    ASSERT_EQ(mvaltostr(3.14159, 0, 2, a, sizeof a), 4);
    ASSERT_EQ(mvaltostr(3.14159, 255, 2, b, sizeof b), 4);
    EXPECT_STREQ(a, b);
}

TEST(Mvaltostr, TooSmallBufferGivesAnEmptyText) {
    char buf[8] = "xxxx";
    EXPECT_EQ(mvaltostr(123.45, 0, 2, buf, 6), -1);  // "123.45" needs 7 bytes
    EXPECT_STREQ(buf, "");
    char fits[7];
    EXPECT_EQ(mvaltostr(123.45, 0, 2, fits, sizeof fits), 6);
    EXPECT_STREQ(fits, "123.45");
    EXPECT_EQ(mvaltostr(1.0, 0, 0, nullptr, 10), -1);
    EXPECT_EQ(mvaltostr(1.0, 0, 0, buf, 0), -1);
}

TEST(Mvaltostr, DecimalPointWhateverTheLocale) {
    // A locale with a decimal comma, when the system has one.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
    const std::string t = text(2.5, 1);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(t, "2.5");
}

}  // namespace
