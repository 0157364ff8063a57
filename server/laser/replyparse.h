// Field parsers for laser replies: upper-case hex digits, bytes, words, longs, IEEE singles
// and length-prefixed texts. Every parser takes the text from the field's first character to
// the end of the line, so a field that runs past the line is invalid, never read beyond it.
// `err` is sticky: once set by an invalid field it stays set and later parsers return 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Laser {

// 0-15 for '0'-'9' and 'A'-'F', 255 for anything else (lower case included).
std::uint8_t asctohex(char c);
// The two characters at index as a byte, 0xFFFF when either is missing or no hex digit.
std::uint16_t asc2tohex(std::string_view text, std::size_t index);

std::uint8_t getbyteparam(std::string_view text, bool& err);
std::uint16_t getwordparam(std::string_view text, bool& err);
std::uint32_t getlongparam(std::string_view text, bool& err);
// Eight digits at index (index advances by 8): 0 on error, -9999999 for a first byte 0xFF,
// +9999999 for 0x7F, else the single whose bits they are, most significant byte first.
float getFloatparam(std::string_view text, std::size_t& index, bool& err);
// Two digits give a length n (index += 2); n >= 32 or a text running past the line sets err
// and gives an empty text; otherwise the next n characters (index += n).
std::string_view getLenString(std::string_view text, std::size_t& index, bool& err);

// The rest of a line from pos on; empty when pos lies beyond it.
inline std::string_view fieldat(std::string_view line, std::size_t pos) {
    return pos <= line.size() ? line.substr(pos) : std::string_view{};
}

}  // namespace Laser
