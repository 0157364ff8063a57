// Helpers for the TDyx tests: module replies with their checksums, the next frame handed out,
// and a module brought through its version reply to a given firmware.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "server/dyemodule/dyx.h"

namespace dyxtest {

inline std::string Hex2(int v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

inline std::string Hex4(int v) {
    char b[5];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// A data reply of the module: < @ % letter, payload, checksum, CR.
inline std::string Reply(char letter, const std::string& payload) {
    std::string s = std::string("<@%") + letter + payload;
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    return s + Hex2(static_cast<int>(sum)) + "\r";
}

// The next frame handed out (and its log text).
inline std::string Next(Dyx::TDyx& d, bool offline = false, std::string* log = nullptr) {
    const Wire::TRequest req = d.NextRequest(offline);
    if (log) *log = std::string(req.logtext);
    return std::string(req.frame);
}

// Takes the version and factor requests of a new object and answers the version with the
// firmware `version` (major and minor as four hex digits) and empty texts.
inline void Start(Dyx::TDyx& d, const std::string& version = "0204") {
    EXPECT_EQ(Next(d), "#%@VDE\r");
    EXPECT_FALSE(d.EvaluateReply(Reply('V', version + "00000001" + "00" + "00")));
    EXPECT_EQ(Next(d), "#%@QD9\r");
    EXPECT_FALSE(d.EvaluateReply("\r"));
}

}  // namespace dyxtest
