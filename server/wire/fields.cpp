// The shared reply field reader (see fields.h).
#include "server/wire/fields.h"

#include <bit>

#include "server/wire/frame.h"

namespace Wire {

int hexbyte(std::string_view text, std::size_t at) {
    // Written so that `at + 2` is never computed; a text with fewer than two characters left gives
    // -1.
    if (at >= text.size() || text.size() - at < 2) return -1;
    const int hi = hexvalue(text[at]);
    const int lo = hexvalue(text[at + 1]);
    if (hi < 0 || lo < 0) return -1;
    // For example, "3F" gives 3 * 16 + 15 = 63.
    return hi * 16 + lo;
}

std::uint8_t TFieldReader::byte(std::size_t at) {
    const int v = hex2(at);
    if (v < 0) err = true;
    // Once the flag is set, even a valid field reads as 0.
    return err ? 0 : static_cast<std::uint8_t>(v);
}

std::uint16_t TFieldReader::word(std::size_t at) {
    const int hi = hex2(at);
    const int lo = hex2(at + 2);
    if (hi < 0 || lo < 0) err = true;
    // For example, "12AB" gives 0x12AB.
    return err ? 0 : static_cast<std::uint16_t>(hi << 8 | lo);
}

std::uint32_t TFieldReader::lng(std::size_t at) {
    const std::uint32_t hi = word(at);
    const std::uint32_t lo = word(at + 4);
    // The high word comes first: "0001FFFF" gives 0x0001FFFF.
    return err ? 0 : (hi << 16 | lo);
}

float TFieldReader::single(std::size_t at) {
    std::uint32_t bits = 0;
    int b0 = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int b = hex2(at + 2 * i);
        if (b < 0) err = true;
        if (i == 0) b0 = b;
        // The mask turns a -1 from a bad byte into 0xFF so no negative value is shifted; with err
        // set, the result is thrown away anyway.
        bits = bits << 8 | static_cast<std::uint32_t>(b & 0xFF);
    }
    if (err) return 0.0f;
    // The first byte is tested before the bit cast, so these two values stand in place of whatever
    // float those bits would give.
    if (b0 == 0xFF) return -9999999.0f;
    if (b0 == 0x7F) return 9999999.0f;
    return std::bit_cast<float>(bits);
}

std::string_view TFieldReader::lenstring(std::size_t& at) {
    const int n = hex2(at);
    // `at` moves past the length digits even when the read then fails.
    at += 2;
    if (n < 0 || n >= 32 || at > text_.size() || text_.size() - at < static_cast<std::size_t>(n)) {
        err = true;
        return {};
    }
    const std::string_view s = text_.substr(at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
    return s;
}

std::string_view TFieldReader::raw(std::size_t at, std::size_t n) {
    // The empty check keeps `text_.size() - 1` from wrapping; the bound leaves out the last
    // character.
    if (text_.empty() || at + n > text_.size() - 1) {
        err = true;
        return {};
    }
    return text_.substr(at, n);
}

}  // namespace Wire
