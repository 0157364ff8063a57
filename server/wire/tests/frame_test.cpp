// The shared frame writer: layout, checksum, hex fields and the buffer bound, written by hand
// from the frame rules.
#include "server/wire/frame.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace Wire;

TEST(WireFrame, HexDigitValues) {
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', -1}, {'G', -1}, {'\r', -1}};
    for (const auto& c : cases) EXPECT_EQ(hexvalue(c.c), c.value) << c.c;
}

TEST(WireFrame, WriterLaysOutStartAddressBodyChecksumAndCr) {
    const struct {
        char address;
        std::string body;
        std::string expected;
    } cases[] = {
        {kLaserAddress, "a", "#!@aE5\r"},  // 0x23 + 0x21 + 0x40 + 0x61 = 0xE5
        {kDyeAddress, "V", "#%@VDE\r"},    // 0x23 + 0x25 + 0x40 + 0x56 = 0xDE
    };
    for (const auto& c : cases) {
        std::array<char, 32> buf;
        // Filled with 0x7F so that any position the writer leaves unterminated shows up in
        // frameview.
        buf.fill('\x7F');
        TFrameWriter w(buf);
        w.start(c.address);
        w.text(c.body);
        w.finish();
        EXPECT_EQ(std::string(frameview(buf)), c.expected) << c.body;
    }
}

TEST(WireFrame, HexFieldsKeepTheLeadingDigitsOfTheFullRendering) {
    const struct {
        std::uint32_t v;
        int digits;
        std::string expected;
    } cases[] = {{0x1F, 2, "1F"},          {0x1F, 4, "001F"},  {0xABC, 2, "AB"},
                 {0x1234567, 6, "123456"}, {0, 8, "00000000"}, {0xFFFFFFFF, 8, "FFFFFFFF"}};
    for (const auto& c : cases) {
        std::array<char, 16> buf{};
        TFrameWriter w(buf);
        w.hex(c.v, c.digits);
        w.terminate();
        EXPECT_EQ(std::string(frameview(buf)), c.expected);
        EXPECT_EQ(w.size(), static_cast<std::size_t>(c.digits));
    }
}

TEST(WireFrame, SumCoversWhatWasWritten) {
    std::array<char, 16> buf{};
    TFrameWriter w(buf);
    w.start(kLaserAddress);
    w.put('a');
    EXPECT_EQ(w.size(), 4u);
    // The sum of the four characters written so far, with no checksum or CR yet.
    EXPECT_EQ(w.sum(), static_cast<std::uint8_t>('#' + '!' + '@' + 'a'));
}

TEST(WireFrame, WriterNeverWritesPastItsBuffer) {
    std::array<char, 8> buf;
    buf.fill('\x7F');
    // The writer sees only 5 of the 8 bytes. It keeps "#!@a", drops the rest of the body, the
    // checksum and the CR, puts the terminator at 4 and leaves buf[5] untouched.
    TFrameWriter w(std::span<char>(buf.data(), 5));
    w.start(kLaserAddress);
    w.text("a very long body");
    w.finish();
    EXPECT_EQ(w.size(), 4u);
    EXPECT_EQ(buf[4], '\0');
    EXPECT_EQ(buf[5], '\x7F');
    EXPECT_EQ(std::string(frameview(buf)), "#!@a");
    // With an empty span no put fits and terminate writes nothing, so nothing is written and the
    // size stays 0.
    TFrameWriter none(std::span<char>{});
    none.start(kLaserAddress);
    none.finish();
    EXPECT_EQ(none.size(), 0u);
}

}  // namespace
