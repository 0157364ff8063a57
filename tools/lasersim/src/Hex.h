// Hex fields of the line protocol: reading upper-case hex parameters out of a request
// and building reply lines with their additive checksum in a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lasersim {

// Value of one upper-case hex digit, or -1 for any other character.
int hexDigit(char c);

// Reads `digits` hex digits at `pos` of `text` into `out`; false when the field is
// short or holds a character that is not 0-9 or A-F.
bool readHex(std::string_view text, std::size_t pos, int digits, uint32_t& out);

// Sequential reader over the parameters of one request; once a field fails, every
// later read fails too and `ok()` stays false.
class HexReader {
public:
    HexReader(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}
    uint32_t byte() { return field(2); }
    uint32_t word() { return field(4); }
    uint32_t word24() { return field(6); }
    uint32_t dword() { return field(8); }
    float single();
    char raw();
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return pos_ < text_.size() ? text_.size() - pos_ : 0; }
    // True when every field was valid and nothing follows them.
    bool done() const { return ok_ && pos_ == text_.size(); }

private:
    uint32_t field(int digits);
    std::string_view text_;
    std::size_t pos_;
    bool ok_ = true;
};

// One reply line under construction. Capacity covers the longest reply of both devices.
class ReplyBuffer {
public:
    static constexpr std::size_t kCapacity = 640;

    void clear() { len_ = 0; }
    void put(char c);
    void raw(std::string_view s);
    void hex(uint32_t value, int digits);
    void byte(uint32_t v) { hex(v & 0xFFu, 2); }
    void word(uint32_t v) { hex(v & 0xFFFFu, 4); }
    void dword(uint32_t v) { hex(v, 8); }
    void single(float v);
    // Appends the two checksum digits (byte sum of everything so far) and CR.
    void finishWithChecksum();
    const char* data() const { return buf_; }
    std::size_t size() const { return len_; }
    std::string_view view() const { return {buf_, len_}; }
    bool overflowed() const { return overflow_; }

private:
    char buf_[kCapacity] = {};
    std::size_t len_ = 0;
    bool overflow_ = false;
};

// Byte sum modulo 256 of `text`.
uint8_t byteSum(std::string_view text);

}  // namespace lasersim
