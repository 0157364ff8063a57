// The status record as the tools show it: one JSON object with fixed field names (the
// `status --json` of kestranctl and the retained status of kestran-mqtt), the laser's mode
// as a word, and whether the laser line is online. Also the escaping of text for JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"

// Online: the laser reports its line online and the server does not find it silent.
bool LaserOnline(const tstatusrec& s);
// "off", "watch", "repetition", "burst", "external trigger" or "standby".
const char* ModeText(const TKestranStatus& k);
// The whole status as one JSON object (no line end).
std::string StatusJson(const tstatusrec& s);
// A quoted JSON string of at most `max` bytes of `s` (ending early at a zero byte): quote and
// backslash escaped, control and non-ASCII bytes as \u00XX.
std::string JsonText(const char* s, std::size_t max);
inline std::string JsonText(std::string_view s) {
    return JsonText(s.data(), s.size());
}
