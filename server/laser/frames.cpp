// Request frame builders for the laser controller (see frames.h).
#include "server/laser/frames.h"

namespace Laser {

using Wire::TFrameWriter;

namespace {

// Every frame except buildmemread is written on dest in this order: start with wadr, then the
// body's fields, then finish.
template <typename Body>
void build(std::span<char> dest, Body body) {
    TFrameWriter w(dest);
    w.start(wadr);
    body(w);
    w.finish();
}

}  // namespace

void buildkom1(std::span<char> dest, char c) {
    build(dest, [&](TFrameWriter& w) { w.put(c); });
}

void buildkom2(std::span<char> dest, char c, bool f) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        // A flag goes out as the character '1' or '0' after the command.
        w.put(f ? '1' : '0');
    });
}

void buildkomChar(std::span<char> dest, char c, char x) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(x);
    });
}

void buildkombyte(std::span<char> dest, char c, std::uint8_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        // The value goes through hex with 2 digits; the word, 24-bit and dword builders use 4, 6
        // and 8.
        w.hex(v, 2);
    });
}

void buildkomword(std::span<char> dest, char c, std::uint16_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.hex(v, 4);
    });
}

void buildkomword24(std::span<char> dest, char c, std::int32_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        // Negative values are cast to uint32 modulo 2^32 before hex, so -1 becomes 0xFFFFFFFF.
        w.hex(static_cast<std::uint32_t>(v), 6);
    });
}

void buildkomdword(std::span<char> dest, char c, std::int32_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.hex(static_cast<std::uint32_t>(v), 8);
    });
}

void buildkomstr(std::span<char> dest, std::string_view s) {
    build(dest, [&](TFrameWriter& w) {
        // The string has no separate command character, and its characters go out one by one; an
        // empty string gives a frame with only start and finish.
        for (char ch : s) w.put(ch);
    });
}

void buildKomCharByte(std::span<char> dest, char c, char s, std::uint8_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(s);
        w.hex(v, 2);
    });
}

void buildKomCharWord(std::span<char> dest, char c, char s, std::uint16_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(s);
        w.hex(v, 4);
    });
}

void buildkomcharword24(std::span<char> dest, char c, char s, std::int32_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(s);
        w.hex(static_cast<std::uint32_t>(v), 6);
    });
}

void buildkomchardword(std::span<char> dest, char c, char s, std::int32_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(s);
        w.hex(static_cast<std::uint32_t>(v), 8);
    });
}

void buildkomcharbytedword(std::span<char> dest, char c, char s, std::uint8_t b, std::int32_t v) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(s);
        w.hex(b, 2);
        w.hex(static_cast<std::uint32_t>(v), 8);
    });
}

void buildkomcharword3byte(std::span<char> dest, char c, char s, std::uint16_t wv, std::uint8_t b1,
                           std::uint8_t b2, std::uint8_t b3) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(s);
        w.hex(wv, 4);
        w.hex(b1, 2);
        w.hex(b2, 2);
        w.hex(b3, 2);
    });
}

void buildkomcharbytewordword(std::span<char> dest, char c, char s, std::uint16_t w1,
                              std::uint16_t w2) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
        w.put(s);
        w.hex(w1, 4);
        w.hex(w2, 4);
    });
}

// ---- block builders ----

void BuildComEEBinData(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t b,
                       std::uint8_t n, const std::uint8_t* data) {
    build(dest, [&](TFrameWriter& f) {
        f.put(c);
        f.put(m);
        f.hex(w, 4);
        f.hex(b, 2);
        // The byte count n is not written into this frame, and data must hold at least n bytes; n
        // = 0 writes no data.
        for (std::uint8_t i = 0; i < n; ++i) f.hex(data[i], 2);
    });
}

void BuildComEEAscData(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t b,
                       std::uint8_t n, const char* data) {
    build(dest, [&](TFrameWriter& f) {
        f.put(c);
        f.put(m);
        f.hex(w, 4);
        f.hex(b, 2);
        // Unlike the binary block, the ASCII block writes its length n as two digits, then n
        // characters as text.
        f.hex(n, 2);
        f.text(std::string_view(data, n));
    });
}

void BuildComEEBinDataRead(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t n,
                           const std::uint8_t* data) {
    // The read variant has no byte field b: only the word w comes before the data bytes.
    build(dest, [&](TFrameWriter& f) {
        f.put(c);
        f.put(m);
        f.hex(w, 4);
        for (std::uint8_t i = 0; i < n; ++i) f.hex(data[i], 2);
    });
}

void buildcharfields(std::span<char> dest, char c, char s,
                     std::initializer_list<THexField> fields) {
    build(dest, [&](TFrameWriter& f) {
        f.put(c);
        f.put(s);
        // Fields are written in list order, each with its own digit count.
        for (const THexField& h : fields) f.hex(h.value, h.digits);
    });
}

// This frame takes neither wadr nor start and finish: it opens with cSTX and ends with wcr and
// terminate.
void buildmemread(std::span<char> dest, std::uint8_t address) {
    TFrameWriter f(dest);
    f.put(cSTX);
    f.hex(address, 2);
    // The second address is computed in uint8_t, so 0xFE gives 0x00 and 0xFF gives 0x01.
    f.hex(static_cast<std::uint8_t>(address + 2), 2);
    f.put(wcr);
    f.terminate();
}

}  // namespace Laser
