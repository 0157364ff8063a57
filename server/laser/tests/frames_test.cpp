// Laser request frames byte for byte and the request-kind labels, as tables of cases (the
// frame writer and the reply field reader are tested in server/wire).
#include "server/laser/frames.h"

#include <array>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "server/laser/sendcom.h"

namespace {

using namespace Laser;

// The buffer is filled with 0x7F first, so any byte the builder did not write shows up in the text
// frameview returns.
std::string build(const std::function<void(std::span<char>)>& f) {
    TFrameText t;
    t.fill('\x7F');
    f(t);
    return std::string(frameview(t));
}

struct FrameCase {
    const char* name;
    std::function<void(std::span<char>)> builder;
    std::string expected;
};

// A command frame is "#!@", the command characters, fixed-width uppercase hex fields, a two-digit
// checksum and CR. For example, "#!@m0A" sums to 354 = 0x162, so the frame ends "62\r".
TEST(Frames, BuildersAreByteExact) {
    const std::array<FrameCase, 14> cases{{
        {"kom1 U", [](auto d) { buildkom1(d, 'U'); }, "#!@UD9\r"},
        {"komstr UT", [](auto d) { buildkomstr(d, "UT"); }, "#!@UT2D\r"},
        {"kom2 Y true", [](auto d) { buildkom2(d, 'Y', true); }, "#!@Y10E\r"},
        {"kombyte m 10", [](auto d) { buildkombyte(d, 'm', 10); }, "#!@m0A62\r"},
        {"komword l 1000", [](auto d) { buildkomword(d, 'l', 1000); }, "#!@l03E8D0\r"},
        {"komword24 t 100000", [](auto d) { buildkomword24(d, 't', 100000); }, "#!@t0186A038\r"},
        {"komdword x", [](auto d) { buildkomdword(d, 'x', 0x12AB34CD); }, "#!@x12AB34CDD0\r"},
        {"komChar o", [](auto d) { buildkomChar(d, 'o', '1'); }, "#!@o124\r"},
        {"CharByte O4", [](auto d) { buildKomCharByte(d, 'O', '4', 0xC8); }, "#!@O4C882\r"},
        {"CharWord O3", [](auto d) { buildKomCharWord(d, 'O', '3', 0x0102); }, "#!@O30102C9\r"},
        {"charword24", [](auto d) { buildkomcharword24(d, 'a', 'b', 0xABCDEF); },
         "#!@abABCDEFDC\r"},
        {"charbytedword", [](auto d) { buildkomcharbytedword(d, 'c', 'D', 1, 2); },
         "#!@cD01000000020E\r"},
        {"charword3byte", [](auto d) { buildkomcharword3byte(d, 'a', 'R', 0x4B31, 0x23, 1, 16); },
         "#!@aR4B3123011038\r"},
        {"charbytewordword", [](auto d) { buildkomcharbytewordword(d, 'c', 'D', 0x4C47, 5); },
         "#!@cD4C470005D2\r"},
    }};
    for (const auto& c : cases) EXPECT_EQ(build(c.builder), c.expected) << c.name;
}

// The checksum covers everything except the last three characters (two checksum digits and CR). It
// is the low byte of the sum, as two uppercase hex digits.
TEST(Frames, ChecksumIsTheSumOfTheCharactersBeforeIt) {
    const std::string f = build([](auto d) { buildkomword(d, 'w', 0xBEEF); });
    unsigned sum = 0;
    for (std::size_t i = 0; i + 3 < f.size(); ++i) sum += static_cast<unsigned char>(f[i]);
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", sum & 0xFF);
    EXPECT_EQ(f.substr(f.size() - 3, 2), cs);
    EXPECT_EQ(f.back(), '\r');
}

// `substr(3, 7)` takes the command character plus the six-digit field. Seven hex digits do not
// fit, so the field keeps "123456", not the low six.
TEST(Frames, WideValuesWriteTheLeadingDigitsOfTheFullRendering) {
    // 0x1234567 rendered in full is 1234567; a 6-digit field takes its first six digits
    EXPECT_EQ(build([](auto d) { buildkomword24(d, 't', 0x1234567); }).substr(3, 7), "t123456");
}

TEST(Frames, MemoryReadRequests) {
    EXPECT_EQ(build([](auto d) { buildmemread(d, 0x7E); }),
              "\x02"
              "7E80\r");
    EXPECT_EQ(build([](auto d) { buildmemread(d, 0xFF); }),
              "\x02"
              "FF01\r");
}

// An empty field list gives the same frame as buildkomChar. Each field is a value and a width in
// hex digits, zero-padded, so 0xABC with width 4 becomes "0ABC".
TEST(Frames, CharFieldsBuilderLaysOutItsFields) {
    EXPECT_EQ(build([](auto d) { buildcharfields(d, 'a', 'W', {}); }),
              build([](auto d) { buildkomChar(d, 'a', 'W'); }));
    EXPECT_EQ(build([](auto d) {
                  buildcharfields(d, 'a', 'W', {{0x1F, 2}, {0xABC, 4}});
              }),
              "#!@aW1F0ABC" + std::string("A9") + "\r");
}

// BinData writes the address (4 digits), a byte (2 digits), the count and the data bytes in hex.
// AscData writes the data as plain text. BinDataRead writes the address and data with no byte or
// count field.
TEST(Frames, BlockBuildersLayOutTheirFields) {
    const std::uint8_t data[] = {0x01, 0xAB};
    EXPECT_EQ(build([&](auto d) { BuildComEEBinData(d, 'a', 'W', 0x1234, 0x56, 2, data); }),
              "#!@aW12345601AB55\r");
    EXPECT_EQ(build([&](auto d) { BuildComEEAscData(d, 'Q', 'm', 0x1234, 0x56, 3, "xyz"); }),
              "#!@Qm12345603xyz45\r");
    EXPECT_EQ(build([&](auto d) { BuildComEEBinDataRead(d, 'c', 'r', 0x00FF, 2, data); }),
              "#!@cr00FF01AB29\r");
}

// With the widest address and byte fields and a 128-byte block, the frame comes to exactly one
// character less than dSlotSize.
TEST(Frames, LargestBlockFillsOneSlotExactly) {
    std::array<std::uint8_t, 128> data{};
    data.fill(0xEE);
    const std::string f =
        build([&](auto d) { BuildComEEBinData(d, 'a', 'W', 0xFFFF, 0xFF, 128, data.data()); });
    EXPECT_EQ(f.size(), dSlotSize - 1);
    EXPECT_EQ(f.back(), '\r');
}

// Each builder is given a span shorter than the array. It cuts the frame short, puts '\0' on the
// span's last byte and leaves the rest of the array at 0x7F.
TEST(Frames, BuildersNeverWritePastTheirBuffer) {
    std::array<char, 8> small;
    small.fill('\x7F');
    std::array<std::uint8_t, 128> data{};
    BuildComEEBinData(std::span<char>(small.data(), 6), 'a', 'W', 1, 2, 128, data.data());
    EXPECT_EQ(small[5], '\0');
    EXPECT_EQ(small[6], '\x7F');
    buildkomstr(std::span<char>(small.data(), 4), "a very long body");
    EXPECT_EQ(small[3], '\0');
    EXPECT_EQ(small[6], '\x7F');
}

// The labels are compared with their padding. An unknown value (200) gets the NOCOM label. The
// static_asserts fix the numbers of selected request kinds.
TEST(SendCom, LabelsKeepTheirExactText) {
    EXPECT_EQ(sendtxt(NOCOM), "*NOCOM*: ");
    EXPECT_EQ(sendtxt(KGETDEBUG), "GDB:     ");
    EXPECT_EQ(sendtxt(KGETALLS), "GETSERNR");
    EXPECT_EQ(sendtxt(KSETSHUTTER), "SETSHUTTER:");
    EXPECT_EQ(sendtxt(KATTRATIO), "AttRatio:  ");
    EXPECT_EQ(sendtxt(KATTINIT), "AttInit:");
    EXPECT_EQ(sendtxt(KBR2), "BR2    : ");
    EXPECT_EQ(sendtxt(KSENDLOGGER), "SENDLOGGER:");
    EXPECT_EQ(sendtxt(KGETALLT), "GETALLT: ");
    EXPECT_EQ(sendtxt(KGETALL), "GETALL : ");
    EXPECT_EQ(sendtxt(static_cast<tsendcom>(200)), "*NOCOM*: ");
    static_assert(KGETLOG1 == 3 && KTEST == 33 && KGETCLOCKDATA == 44 && KNEWFILL == 49);
    static_assert(KGETRELTXT == 51 && KGETALLT == 55 && KGETALL == 59);
}

}  // namespace
