// Request frames for the laser controller: frame characters, hex fields, the checksummed
// command builders, the block primitives for EEPROM and logger transfers, and the
// memory-read request. Every builder writes a zero-terminated text into a caller's buffer and
// never writes past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Laser {

inline constexpr char wsd1 = '#';   // first byte of every checksummed request
inline constexpr char wadr = '!';   // address of the laser controller
inline constexpr char wabs = '@';   // third request byte, second byte of a data reply
inline constexpr char wsd2 = '<';   // first byte of a data reply
inline constexpr char wcr = '\r';   // end of every request and reply
inline constexpr char cSTX = 0x02;  // opens a memory-read request
inline constexpr char cACK = 0x06;  // opens a short reply
inline constexpr char cESC = 0x1B;  // twice opens an error reply

// One request slot holds up to 270 characters plus the terminator.
inline constexpr std::size_t dSlotSize = 271;
using TFrameText = std::array<char, dSlotSize>;

// Whether a raw character taken from a client may stand inside a frame: a CR would end the
// frame early (and let the rest pass as a frame of its own), a zero byte would cut it off.
constexpr bool framesafe(char c) {
    return c != wcr && c != '\0';
}

// The text of a zero-terminated frame buffer (without the terminator).
std::string_view frameview(std::span<const char> frame);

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

// Block primitives: each writes at dest[index...], advances index and returns the sum of the
// byte values it wrote. Characters that would not leave room for the terminator are dropped.
std::uint16_t PutStartToDest(std::span<char> dest, std::uint16_t& index, char command);
std::uint16_t PutCharToDest(std::span<char> dest, std::uint16_t& index, char ch);
std::uint16_t PutValToDest(std::span<char> dest, std::uint16_t& index, std::uint32_t value,
                           int digits);
std::uint16_t PutStringToDest(std::span<char> dest, std::uint16_t& index, const char* source,
                              std::uint8_t count);
// Writes hex2(sum), CR and the terminator; the index stays in front of the CR.
void PutEndToDest(std::span<char> dest, std::uint16_t& index, std::uint16_t sum);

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
