// Request frames for the laser controller: the checksummed command builders, the block
// builders for EEPROM and logger transfers, and the memory-read request, all on the shared
// frame writer (server/wire/frame.h). Every builder writes a zero-terminated text into a
// caller's buffer and never writes past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "server/wire/frame.h"

namespace Laser {

using Wire::cACK;
using Wire::cESC;
using Wire::cSTX;
using Wire::frameview;
using Wire::wabs;
using Wire::wcr;
using Wire::wsd1;
using Wire::wsd2;
inline constexpr char wadr = Wire::kLaserAddress;  // address of the laser controller

// One request slot holds up to 270 characters plus the terminator.
inline constexpr std::size_t dSlotSize = 271;
using TFrameText = std::array<char, dSlotSize>;

// Whether a raw character taken from a client may stand inside a frame: a CR would end the
// frame early (and let the rest pass as a frame of its own), a zero byte would cut it off.
constexpr bool framesafe(char c) {
    return c != wcr && c != '\0';
}

// Builders for #!@ <body> cs CR; the argument lists follow the body layouts.
void buildkom1(std::span<char> dest, char c);
void buildkom2(std::span<char> dest, char c, bool f);
void buildkomChar(std::span<char> dest, char c, char x);
void buildkombyte(std::span<char> dest, char c, std::uint8_t v);
void buildkomword(std::span<char> dest, char c, std::uint16_t v);
void buildkomword24(std::span<char> dest, char c, std::int32_t v);
void buildkomdword(std::span<char> dest, char c, std::int32_t v);
void buildkomstr(std::span<char> dest, std::string_view s);
void buildKomCharByte(std::span<char> dest, char c, char s, std::uint8_t v);
void buildKomCharWord(std::span<char> dest, char c, char s, std::uint16_t v);
void buildkomcharword24(std::span<char> dest, char c, char s, std::int32_t v);
void buildkomchardword(std::span<char> dest, char c, char s, std::int32_t v);
void buildkomcharbytedword(std::span<char> dest, char c, char s, std::uint8_t b, std::int32_t v);
void buildkomcharword3byte(std::span<char> dest, char c, char s, std::uint16_t w, std::uint8_t b1,
                           std::uint8_t b2, std::uint8_t b3);
void buildkomcharbytewordword(std::span<char> dest, char c, char s, std::uint16_t w1,
                              std::uint16_t w2);

// #!@ c s followed by hex fields of the given widths.
struct THexField {
    std::uint32_t value;
    int digits;
};
void buildcharfields(std::span<char> dest, char c, char s, std::initializer_list<THexField> fields);

// Block builders; `data` must hold at least `n` bytes (callers keep n <= 128).
void BuildComEEBinData(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t b,
                       std::uint8_t n, const std::uint8_t* data);
void BuildComEEAscData(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t b,
                       std::uint8_t n, const char* data);
void BuildComEEBinDataRead(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t n,
                           const std::uint8_t* data);

// STX hex2(a) hex2(a + 2) CR, no checksum.
void buildmemread(std::span<char> dest, std::uint8_t address);

}  // namespace Laser
