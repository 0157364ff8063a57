// Test helpers for the dye module behind the shell: reply frames with their checksum, a
// table load answered directly on the dye object, and a scripted dye module (firmware 2004)
// that answers every frame the server sends it.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/dyemodule/dyx.h"

namespace DyeTest {

inline std::string Hex(unsigned v, int digits) {
    char b[12];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return std::string(b).substr(std::strlen(b) - static_cast<std::size_t>(digits));
}

inline std::string Single(float f) {
    unsigned u;
    std::memcpy(&u, &f, 4);
    return Hex(u, 8);
}

// A data reply of the module: '<', '@', '%', letter, payload, checksum, CR.
inline std::string Reply(char letter, const std::string& payload) {
    std::string s = std::string("<@%") + letter + payload;
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    return s + Hex(sum & 0xFF, 2) + "\r";
}

// Loads the SHG table of a dye object without a line: three watch seconds, then every
// block answered with value(wavelength); other requests are acknowledged.
inline void FillShgTable(Dyx::TDyx& d, const std::function<unsigned(int)>& value) {
    for (int i = 0; i < 3; ++i) d.SecondTick(true);
    for (int guard = 0; guard < 40 && !d.Filled(Dyx::tShg); ++guard) {
        const std::string f(d.NextRequest(false).frame);
        if (f.size() < 12 || f[3] != 'a') {
            d.EvaluateReply("\r");
            continue;
        }
        const int start = std::stoi(f.substr(4, 4), nullptr, 16);
        const int count = std::stoi(f.substr(8, 4), nullptr, 16);
        std::string p = Hex(static_cast<unsigned>(start), 4) + Hex(static_cast<unsigned>(count), 4);
        for (int w = start; w < start + count; ++w) p += Hex(value(w), 4);
        d.EvaluateReply(Reply('a', p));
    }
}

// A dye module of firmware 2004: version with configuration, factors, status with the last
// wavelength set, 32-bit positions, the four tables, data blocks; everything else is
// acknowledged. Frames it received are kept.
struct TScriptedDye {
    unsigned configuration = 0x11;
    float wavelength = 0;
    long kivset = 0;
    std::vector<std::string> frames;

    std::string Answer(const std::string& f) {
        frames.push_back(f);
        if (f.size() < 6) return "\r";
        const char letter = f[3];
        const std::string p = f.substr(4, f.size() - 7);  // parameters (without sum and CR)
        switch (letter) {
            case 'V':
                return Reply('V', "0204" + Hex(configuration, 8) + "563200" + "534E00");
            case 'Q':
                return Reply('Q', Single(1) + Single(2) + Single(3) + Single(1) + Single(1));
            case 'S':
                return Reply('S', "0103" + Hex(0x41, 8) + Hex(0, 8) + Hex(0, 8) + Single(1.5f) +
                                      Single(1.25f) + Single(wavelength) + Single(1) + "00" +
                                      "0001" + Hex(0, 8) + Hex(0, 8) + "0000000000");
            case 'P':
                return Reply('P', Hex(static_cast<unsigned>(kivset), 8) +
                                      Hex(static_cast<unsigned>(kivset), 8) + "00640064");
            case 'W': {
                const unsigned u = static_cast<unsigned>(std::stoul(p, nullptr, 16));
                std::memcpy(&wavelength, &u, 4);
                kivset = static_cast<long>(wavelength * 10);
                return "\r";
            }
            case 'a': {
                const unsigned start =
                    static_cast<unsigned>(std::stoul(p.substr(0, 4), nullptr, 16));
                const unsigned count =
                    static_cast<unsigned>(std::stoul(p.substr(4, 4), nullptr, 16));
                std::string r = p.substr(0, 8);
                for (unsigned w = start; w < start + count; ++w) r += Hex(w + 1000, 4);
                return Reply('a', r);
            }
            case 'X':
            case 'Y':
            case 'Z': {
                const unsigned start =
                    static_cast<unsigned>(std::stoul(p.substr(0, 2), nullptr, 16));
                const unsigned count =
                    static_cast<unsigned>(std::stoul(p.substr(2, 2), nullptr, 16));
                std::string r = p.substr(0, 4);
                for (unsigned k = start; k < start + count; ++k) {
                    if (letter == 'X') r += "05Dye" + Hex(k, 2);
                    if (letter == 'Y')
                        r += "01" + Hex(400 + k, 4) + Hex(500 + k, 4) + "0000" + "00000000";
                    if (letter == 'Z') r += Single(static_cast<float>(k) / 10.0f);
                }
                return Reply(letter, r);
            }
            case 'g': {
                const unsigned count =
                    static_cast<unsigned>(std::stoul(p.substr(4, 4), nullptr, 16));
                std::string r = p.substr(0, 8);
                for (unsigned i = 0; i < count; ++i) r += Hex(i * 3, 2);
                return Reply('g', r);
            }
            default:
                return "\r";
        }
    }
};

}  // namespace DyeTest
