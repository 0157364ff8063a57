// Test helpers: request frames written out by hand from the line protocol's rules, and
// checks of reply framings that do not rely on the emulator's own hex code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace lasersim::test {

inline std::string hex2(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

inline unsigned sum(std::string_view s) {
    unsigned v = 0;
    for (char c : s) v += static_cast<unsigned char>(c);
    return v & 0xFFu;
}

// "#" addr "@" body checksum, without the CR.
inline std::string frame(char addr, std::string_view body) {
    std::string f = std::string("#") + addr + "@" + std::string(body);
    return f + hex2(sum(f));
}
inline std::string laser(std::string_view body) {
    return frame('!', body);
}
inline std::string dye(std::string_view body) {
    return frame('%', body);
}

// A dye module's data reply: '<' '@' '%' letter payload, checksum over all of it, CR.
inline std::string dyeData(char letter, std::string_view payload) {
    std::string r = std::string("<@%") + letter + std::string(payload);
    return r + hex2(sum(r)) + "\r";
}

// A text as 2-digit hex characters.
inline std::string hexText(std::string_view text) {
    std::string h;
    for (char c : text) h += hex2(static_cast<unsigned char>(c));
    return h;
}

// Hex field of the reply at a character offset; -1 when it is no upper-case hex field.
inline long field(std::string_view s, std::size_t pos, int digits) {
    if (pos + static_cast<std::size_t>(digits) > s.size()) return -1;
    long v = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = s[pos + static_cast<std::size_t>(i)];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// A data reply: '<' '@' x type ... two checksum digits over everything before them, CR.
inline bool validData(std::string_view s) {
    if (s.size() < 7 || s[0] != '<' || s[1] != '@' || s.back() != '\r') return false;
    return field(s, s.size() - 3, 2) == static_cast<long>(sum(s.substr(0, s.size() - 3)));
}

// A short reply: ACK selector data check, check = 6 + selector + data (numeric), then CR
// (after an optional extension).
inline bool validShort(std::string_view s) {
    if (s.size() < 8 || s[0] != 0x06 || s.back() != '\r') return false;
    const long sel = field(s, 1, 2), data = field(s, 3, 2), check = field(s, 5, 2);
    return sel >= 0 && data >= 0 && check == ((6 + sel + data) & 0xFF);
}

inline std::string errorReply(char kind) {
    return std::string("\x1B\x1B") + kind + "\r";
}

}  // namespace lasersim::test
