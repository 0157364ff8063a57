// The framing both serial devices share: the frame characters, the one request-frame builder
// (TFrameWriter: start, address, '@', body, two-digit checksum, CR) and the text view of a
// zero-terminated frame buffer. The writer never writes past its buffer: characters that would
// not leave room for the terminator are dropped, the checksum covers what was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Wire {

inline constexpr char wsd1 = '#';   // first byte of every checksummed request
inline constexpr char wabs = '@';   // third request byte, second byte of a data reply
inline constexpr char wsd2 = '<';   // first byte of a data reply
inline constexpr char wcr = '\r';   // end of every request and reply
inline constexpr char cSTX = 0x02;  // opens a laser memory-read request
inline constexpr char cACK = 0x06;  // opens a laser short reply
inline constexpr char cESC = 0x1B;  // twice opens an error reply

// Device addresses, the second byte of a request.
inline constexpr char kLaserAddress = '!';
inline constexpr char kDyeAddress = '%';

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// 0-15 for '0'-'9' and 'A'-'F', -1 for anything else (lower case included).
constexpr int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a zero-terminated frame buffer (without the terminator).
std::string_view frameview(std::span<const char> frame);

// Sequential writer of one frame into a zero-terminated buffer, summing what it writes.
class TFrameWriter {
public:
    explicit TFrameWriter(std::span<char> dest) : dest_(dest) {}

    // '#', address, '@'.
    void start(char address) {
        put(wsd1);
        put(address);
        put(wabs);
    }
    void put(char ch);
    void text(std::string_view s) {
        for (char ch : s) put(ch);
    }
    // The first `digits` digits of the full-width upper-case hex rendering of v (a value wider
    // than `digits` keeps its leading digits).
    void hex(std::uint32_t v, int digits);
    // Checksum (low byte of the sum of everything written, not summed itself), CR and the
    // terminator.
    void finish();
    // Writes the terminator without checksum or CR (frames without a checksum).
    void terminate();

    std::size_t size() const { return pos_; }
    std::uint8_t sum() const { return sum_; }

private:
    std::span<char> dest_;
    std::size_t pos_ = 0;
    std::uint8_t sum_ = 0;
};

}  // namespace Wire
