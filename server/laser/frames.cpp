// Request frame builders for the laser controller (see frames.h).
#include "server/laser/frames.h"

#include <algorithm>

namespace Laser {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Sequential writer that keeps one place free for the terminator.
class TFrameWriter {
public:
    explicit TFrameWriter(std::span<char> dest) : dest_(dest) {}

    void put(char ch) {
        if (dest_.size() > 0 && pos_ + 1 < dest_.size()) {
            dest_[pos_++] = ch;
            sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(ch));
        }
    }

    // The first `digits` digits of the full-width rendering of v.
    void hex(std::uint32_t v, int digits) {
        int width = 1;
        while (width < 8 && (v >> (4 * width)) != 0) ++width;
        width = std::max(width, digits);
        for (int i = 0; i < digits; ++i) put(kHexDigits[(v >> (4 * (width - 1 - i))) & 0xF]);
    }

    void start() {
        put(wsd1);
        put(wadr);
        put(wabs);
    }

    // Checksum (not summed), CR and the terminator.
    void finish() {
        const std::uint8_t cs = sum_;
        put(kHexDigits[cs >> 4]);
        put(kHexDigits[cs & 0xF]);
        put(wcr);
        if (!dest_.empty()) dest_[std::min(pos_, dest_.size() - 1)] = '\0';
    }

private:
    std::span<char> dest_;
    std::size_t pos_ = 0;
    std::uint8_t sum_ = 0;
};

template <typename Body>
void build(std::span<char> dest, Body body) {
    TFrameWriter w(dest);
    w.start();
    body(w);
    w.finish();
}

}  // namespace

std::string_view frameview(std::span<const char> frame) {
    const auto end = std::find(frame.begin(), frame.end(), '\0');
    return {frame.data(), static_cast<std::size_t>(end - frame.begin())};
}

void buildkom1(std::span<char> dest, char c) {
    build(dest, [&](TFrameWriter& w) { w.put(c); });
}

void buildkom2(std::span<char> dest, char c, bool f) {
    build(dest, [&](TFrameWriter& w) {
        w.put(c);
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

// ---- block primitives ----

namespace {

std::uint16_t putraw(std::span<char> dest, std::uint16_t& index, char ch) {
    if (index + 1u < dest.size()) {
        dest[index++] = ch;
        return static_cast<std::uint8_t>(ch);
    }
    return 0;
}

}  // namespace

std::uint16_t PutStartToDest(std::span<char> dest, std::uint16_t& index, char command) {
    std::uint16_t sum = 0;
    sum += putraw(dest, index, wsd1);
    sum += putraw(dest, index, wadr);
    sum += putraw(dest, index, wabs);
    sum += putraw(dest, index, command);
    return sum;
}

std::uint16_t PutCharToDest(std::span<char> dest, std::uint16_t& index, char ch) {
    return putraw(dest, index, ch);
}

std::uint16_t PutValToDest(std::span<char> dest, std::uint16_t& index, std::uint32_t value,
                           int digits) {
    int width = 1;
    while (width < 8 && (value >> (4 * width)) != 0) ++width;
    width = std::max(width, digits);
    std::uint16_t sum = 0;
    for (int i = 0; i < digits; ++i)
        sum += putraw(dest, index, kHexDigits[(value >> (4 * (width - 1 - i))) & 0xF]);
    return sum;
}

std::uint16_t PutStringToDest(std::span<char> dest, std::uint16_t& index, const char* source,
                              std::uint8_t count) {
    std::uint16_t sum = 0;
    for (std::uint8_t i = 0; i < count; ++i) sum += putraw(dest, index, source[i]);
    return sum;
}

void PutEndToDest(std::span<char> dest, std::uint16_t& index, std::uint16_t sum) {
    const std::uint8_t cs = static_cast<std::uint8_t>(sum & 0xFF);
    putraw(dest, index, kHexDigits[cs >> 4]);
    putraw(dest, index, kHexDigits[cs & 0xF]);
    std::uint16_t end = index;
    putraw(dest, end, wcr);
    if (!dest.empty()) dest[std::min<std::size_t>(end, dest.size() - 1)] = '\0';
}

void BuildComEEBinData(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t b,
                       std::uint8_t n, const std::uint8_t* data) {
    std::uint16_t idx = 0;
    std::uint16_t sum = PutStartToDest(dest, idx, c);
    sum += PutCharToDest(dest, idx, m);
    sum += PutValToDest(dest, idx, w, 4);
    sum += PutValToDest(dest, idx, b, 2);
    for (std::uint8_t i = 0; i < n; ++i) sum += PutValToDest(dest, idx, data[i], 2);
    PutEndToDest(dest, idx, sum);
}

void BuildComEEAscData(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t b,
                       std::uint8_t n, const char* data) {
    std::uint16_t idx = 0;
    std::uint16_t sum = PutStartToDest(dest, idx, c);
    sum += PutCharToDest(dest, idx, m);
    sum += PutValToDest(dest, idx, w, 4);
    sum += PutValToDest(dest, idx, b, 2);
    sum += PutValToDest(dest, idx, n, 2);
    sum += PutStringToDest(dest, idx, data, n);
    PutEndToDest(dest, idx, sum);
}

void BuildComEEBinDataRead(std::span<char> dest, char c, char m, std::uint16_t w, std::uint8_t n,
                           const std::uint8_t* data) {
    std::uint16_t idx = 0;
    std::uint16_t sum = PutStartToDest(dest, idx, c);
    sum += PutCharToDest(dest, idx, m);
    sum += PutValToDest(dest, idx, w, 4);
    for (std::uint8_t i = 0; i < n; ++i) sum += PutValToDest(dest, idx, data[i], 2);
    PutEndToDest(dest, idx, sum);
}

void buildmemread(std::span<char> dest, std::uint8_t address) {
    std::uint16_t idx = 0;
    putraw(dest, idx, cSTX);
    PutValToDest(dest, idx, address, 2);
    PutValToDest(dest, idx, static_cast<std::uint8_t>(address + 2), 2);
    putraw(dest, idx, wcr);
    if (!dest.empty()) dest[std::min<std::size_t>(idx, dest.size() - 1)] = '\0';
}

}  // namespace Laser
