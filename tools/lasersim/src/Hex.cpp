// Hex fields of the line protocol: parameter reading and reply building.
#include "Hex.h"

#include <bit>

namespace lasersim {

// Only 0-9 and upper-case A-F count as digits. A lower-case 'a' gives -1, so a request that spells
// hex in lower case fails as an invalid field.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool readHex(std::string_view text, std::size_t pos, int digits, uint32_t& out) {
    // The position is checked before the subtraction so that it cannot wrap. For example, size 5,
    // pos 3 and 4 digits leave only 2 characters, so the result is false.
    if (pos > text.size() || text.size() - pos < static_cast<std::size_t>(digits)) return false;
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexDigit(text[pos + static_cast<std::size_t>(i)]);
        if (d < 0) return false;
        // The most significant digit comes first: "1A" gives (1 << 4) | 10 = 26.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

uint32_t HexReader::field(int digits) {
    uint32_t v = 0;
    // After the first failure no characters are consumed and each later field returns 0, so pos()
    // stays at the failing field.
    if (!ok_ || !readHex(text_, pos_, digits, v)) {
        ok_ = false;
        return 0;
    }
    pos_ += static_cast<std::size_t>(digits);
    return v;
}

float HexReader::single() {
    // The eight digits are the IEEE bit pattern of the float, not a decimal value: "3F800000"
    // reads as 1.0f.
    return std::bit_cast<float>(field(8));
}

char HexReader::raw() {
    if (!ok_ || pos_ >= text_.size()) {
        ok_ = false;
        return 0;
    }
    return text_[pos_++];
}

void ReplyBuffer::put(char c) {
    // Characters past kCapacity are dropped, and only overflowed() reports it.
    if (len_ >= kCapacity) {
        overflow_ = true;
        return;
    }
    buf_[len_++] = c;
}

void ReplyBuffer::raw(std::string_view s) {
    for (char c : s) put(c);
}

void ReplyBuffer::hex(uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The highest nibble is written first and digits above the count are cut: hex(0x1A, 4) writes
    // "001A", while hex(0x123, 2) writes "23".
    for (int i = digits - 1; i >= 0; --i) put(kDigits[(value >> (4 * i)) & 0xFu]);
}

void ReplyBuffer::single(float v) {
    dword(std::bit_cast<uint32_t>(v));
}

void ReplyBuffer::finishWithChecksum() {
    // The sum covers every character already in the buffer, including any lead characters such as
    // "<@!" put in by the caller.
    byte(byteSum(view()));
    put('\r');
}

uint8_t byteSum(std::string_view text) {
    unsigned sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    return static_cast<uint8_t>(sum & 0xFFu);
}

}  // namespace lasersim
