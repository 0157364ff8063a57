// Field reading over one received reply, shared by the laser and the dye-module decoders. The
// reader keeps a view of the reply: the text must outlive it.
// Fields are upper-case hex: bytes, words, longs and IEEE singles, read at fixed offsets or in
// sequence. A field that is no valid hex or runs past the text sets the sticky error flag;
// from then on every read gives 0 and store() stores nothing: a decoder keeps what it stored
// before the first bad field and nothing after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Wire {

// The two characters at `at` as a byte, -1 when either is missing or no upper-case hex digit.
int hexbyte(std::string_view text, std::size_t at);

class TFieldReader {
public:
    explicit TFieldReader(std::string_view text, std::size_t start = 0) : pos(start), text_(text) {}

    // ---- fixed offsets ----
    std::uint8_t byte(std::size_t at);
    std::uint16_t word(std::size_t at);
    std::uint32_t lng(std::size_t at);
    // 0 on error, -9999999 for a first byte 0xFF, +9999999 for 0x7F, else the single whose
    // bits the eight digits are, most significant byte first.
    float single(std::size_t at);
    // Two digits give a length n; n >= 32 or a text running past the end is an error and
    // gives an empty text. Advances `at` past the digits and the text.
    std::string_view lenstring(std::size_t& at);
    // n raw characters at `at`; running into the last character (a reply's CR) is an error.
    std::string_view raw(std::size_t at, std::size_t n);
    // The character at `at`, 0 beyond the text.
    char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    std::string_view text() const { return text_; }

    // ---- in sequence from `pos` on; each read advances pos by its field's width ----
    std::uint8_t nextbyte() { return advance(byte(pos), 2); }
    std::uint16_t nextword() { return advance(word(pos), 4); }
    std::uint32_t nextlong() { return advance(lng(pos), 8); }
    float nextsingle() { return advance(single(pos), 8); }
    std::string_view nexttext() { return lenstring(pos); }
    // Up to N-1 characters, each sent as a byte, ending early after a 00 byte; `out` is
    // cleared first and keeps what was read before an error.
    template <std::size_t N>
    void nextbytetext(std::array<char, N>& out) {
        out.fill(0);
        for (std::size_t i = 0; i + 1 < N; ++i) {
            const std::uint8_t c = nextbyte();
            if (err || c == 0) return;
            out[i] = static_cast<char>(c);
        }
    }

    // Stores v into field while no field so far was bad; returns whether it stored.
    template <typename Field, typename Value>
    bool store(Field& field, Value v) {
        if (err) return false;
        field = static_cast<Field>(v);
        return true;
    }

    std::size_t pos = 0;
    bool err = false;

private:
    template <typename T>
    T advance(T v, std::size_t width) {
        pos += width;
        return v;
    }
    int hex2(std::size_t at) const { return hexbyte(text_, at); }

    std::string_view text_;
};

}  // namespace Wire
