// Field parsers for laser replies (see replyparse.h).
#include "server/laser/replyparse.h"

#include <bit>

namespace Laser {

// The 255 sentinel lies above 15, so callers test validity with a single comparison.
std::uint8_t asctohex(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return 255;
}

std::uint16_t asc2tohex(std::string_view text, std::size_t index) {
    // The first test keeps text.size() - index from wrapping when index lies past the end.
    if (index >= text.size() || text.size() - index < 2) return 0xFFFF;
    const std::uint8_t hi = asctohex(text[index]);
    const std::uint8_t lo = asctohex(text[index + 1]);
    if (hi > 15 || lo > 15) return 0xFFFF;
    return static_cast<std::uint16_t>(hi * 16 + lo);
}

// err is sticky: an error already set yields 0 even for a valid byte.
std::uint8_t getbyteparam(std::string_view text, bool& err) {
    const std::uint16_t v = asc2tohex(text, 0);
    if (v > 0xFF) err = true;
    return err ? 0 : static_cast<std::uint8_t>(v);
}

// "12AB" gives 0x12AB; either half invalid sets err.
std::uint16_t getwordparam(std::string_view text, bool& err) {
    const std::uint16_t hi = asc2tohex(text, 0);
    const std::uint16_t lo = asc2tohex(text, 2);
    if (hi > 0xFF || lo > 0xFF) err = true;
    return err ? 0 : static_cast<std::uint16_t>(hi << 8 | lo);
}

std::uint32_t getlongparam(std::string_view text, bool& err) {
    const std::uint32_t hi = getwordparam(text, err);
    // A text shorter than four characters passes an empty view, and that fails the second word.
    const std::uint32_t lo =
        getwordparam(text.size() >= 4 ? text.substr(4) : std::string_view{}, err);
    return err ? 0 : (hi << 16 | lo);
}

float getFloatparam(std::string_view text, std::size_t& index, bool& err) {
    std::uint32_t bits = 0;
    std::uint16_t b0 = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint16_t b = asc2tohex(text, index + 2 * i);
        if (b > 0xFF) err = true;
        if (i == 0) b0 = b;
        bits = bits << 8 | (b & 0xFF);
    }
    // The index advances by 8 even on error, so later fields keep their positions.
    index += 8;
    if (err) return 0.0f;
    if (b0 == 0xFF) return -9999999.0f;
    if (b0 == 0x7F) return 9999999.0f;
    return std::bit_cast<float>(bits);
}

std::string_view getLenString(std::string_view text, std::size_t& index, bool& err) {
    const std::uint16_t n = asc2tohex(text, index);
    // The index moves past the length digits even when the length is bad.
    index += 2;
    if (n > 0xFF) {
        err = true;
        return {};
    }
    // A text length may be 0 to 31.
    if (n >= 32 || index > text.size() || text.size() - index < n) {
        err = true;
        return {};
    }
    const std::string_view s = text.substr(index, n);
    index += n;
    return s;
}

}  // namespace Laser
