// Helpers for the TLas tests: building laser replies with their checksums and driving a TLas
// through the start-up exchange to a given firmware version and release.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "server/laser/las.h"

namespace lastest {

inline std::string hex2(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

inline std::string hex4(unsigned v) {
    return hex2(v >> 8) + hex2(v);
}
inline std::string hex8(std::uint32_t v) {
    return hex4(v >> 16) + hex4(v & 0xFFFF);
}

// A data reply: < @ 0 type, payload, checksum, CR.
inline std::string datareply(char type, std::string_view payload) {
    std::string s = "<@0";
    s += type;
    s += payload;
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    return s + hex2(sum) + "\r";
}

// A short reply: ACK, selector, data, check = 6 + selector + data.
inline std::string shortreply(unsigned sel, unsigned data) {
    return std::string(1, '\x06') + hex2(sel) + hex2(data) + hex2(6 + sel + data) + "\r";
}

inline bool feed(Laser::TLas& las, std::string_view s) {
    return las.EvaluateReply(s);
}

struct TSent {
    std::string frame;
    std::string log;
    town own{};
    Laser::tsendcom kind = Laser::NOCOM;
};

inline TSent send(Laser::TLas& las, bool offline = false) {
    const Wire::TRequest req = las.NextRequest(offline);
    TSent t;
    t.own = req.own;
    t.frame = std::string(req.frame);
    t.log = std::string(req.logtext);
    t.kind = las.sendcommand();
    return t;
}

// Release reply V of a controller with Version 189 and above.
inline std::string releaseV(unsigned version, std::string_view release, unsigned option = 0x4E,
                            unsigned type1 = 0x08, unsigned type2 = 0x00) {
    return datareply('V', hex2(version) + hex2(option) + hex2(type1) + hex2(type2) +
                              std::string(release) + "04TYPE");
}

// Version reply for `version`, then (from 189 on) a release reply with `release`; afterwards
// nothing but the serial-number request and the status cycle is pending.
inline void startup(Laser::TLas& las, unsigned version, std::string_view release = "V-2.5900") {
    feed(las, shortreply(0x7E, version));
    if (version >= 189) feed(las, releaseV(version, release));
}

// Hands out requests until the status cycle's own request comes; returns it.
inline TSent drain(Laser::TLas& las) {
    TSent t;
    for (int i = 0; i < 70; ++i) {
        t = send(las);
        if (t.kind >= Laser::KGETALLG) break;
    }
    return t;
}

}  // namespace lastest
