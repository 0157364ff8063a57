// The status record as JSON for the tools.
#include "tools/common/statusjson.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/common/codes.h"

namespace {

// Formats into a 512-byte buffer and appends what was written; a longer result is cut to 511
// bytes, and a formatting error or empty result (n <= 0) appends nothing.
void append(std::string& out, const char* fmt, auto... args) {
    char b[512];
    const int n = std::snprintf(b, sizeof b, fmt, args...);
    if (n > 0) out.append(b, static_cast<std::size_t>(n) < sizeof b ? n : sizeof b - 1);
}

const char* flag(bool b) {
    return b ? "true" : "false";
}

// A real as a JSON number with that many decimals; a value that is not finite (a record not
// yet written, a division by zero in the device) has no JSON number and becomes null.
std::string number(float v, int decimals) {
    // Checks before formatting because printf would write "nan" or "inf", which no JSON reader
    // accepts; the tests look for neither word.
    if (!std::isfinite(v)) return "null";
    char b[64];
    // The decimals come from the caller: 18.25 with 2 gives "18.25", and 0 with 1 gives "0.0".
    std::snprintf(b, sizeof b, "%.*f", decimals, static_cast<double>(v));
    return b;
}

}  // namespace

bool LaserOnline(const tstatusrec& s) {
    // Both flags count, so a set offline bit in FLAG8 makes the line offline even while FLAG1
    // still reports online.
    return (s.kestran.FLAG1 & mask_online) && !(s.kestran.FLAG8 & mask_offline);
}

// The tests are checked in order and the first match wins: without the laser-on bit the mode is
// "off" whatever FLAG6 holds, and watch outranks repetition, burst and external trigger.
const char* ModeText(const TKestranStatus& k) {
    if (!(k.FLAG1 & mask_lason)) return "off";
    if (k.FLAG6 & mask_watchmode) return "watch";
    if (k.FLAG6 & mask_repetition) return "repetition";
    if (k.FLAG6 & mask_burst) return "burst";
    if (k.FLAG1 & mask_exttrig) return "external trigger";
    return "standby";
}

// Stops at `max` bytes or at a zero byte, whichever comes first, so a fixed array with no zero at
// its end is still read only within its size.
std::string JsonText(const char* s, std::size_t max) {
    std::string out = "\"";
    for (std::size_t i = 0; i < max && s[i]; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string StatusJson(const tstatusrec& s) {
    const TKestranStatus& k = s.kestran;
    std::string out;
    append(out,
           "{\"online\":%s,\"line_offline\":%s,\"mode\":\"%s\",\"ready\":%s,\"working\":%s,"
           "\"shutter_open\":%s,\"hv_percent\":%u,\"hv\":%s,\"energy\":%s,",
           flag(LaserOnline(s)), flag(k.FLAG8 & mask_offline), ModeText(k),
           flag(k.FLAG1 & mask_lasready), flag(k.FLAG1 & mask_laswork),
           flag(k.FLAG3 & mask_ShutterOpen), k.HVvalue, number(k.HVvaluereal, 2).c_str(),
           number(k.Energyreal, 3).c_str());
    append(out,
           "\"energy_set\":%s,\"energy_mean\":%s,\"energy_deviation\":%s,"
           "\"energy_samples\":%d,\"frequency\":%u,\"quantity\":%u,\"counter\":%d,"
           "\"watch_counter\":%u,\"new_fill_cycles\":%u,\"pressure\":%s,\"temperature\":%s,"
           "\"faults\":[",
           number(k.Energysollreal, 3).c_str(), number(k.EnHistMean, 3).c_str(),
           number(k.EnHistDeviation, 3).c_str(), k.EnHistCount, k.Frequency, k.QUANTITY, k.Counter,
           k.Watchcounter, k.NewFillCycles, number(k.Pressreal, 2).c_str(),
           number(k.Temperature, 1).c_str());
    // The first pass fills the "faults" array opened by the format above; the second closes it and
    // opens "warnings", which the firmware append below closes.
    for (const bool warnings : {false, true}) {
        if (warnings) out += "],\"warnings\":[";
        const std::vector<const char*> f = ConditionTexts(k, LaserStatus2Of(s), warnings);
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (i) out += ',';
            // Passing the full length lets JsonText run to the string's own zero byte.
            out += JsonText(f[i], std::string_view(f[i]).size());
        }
    }
    append(out, "],\"firmware\":{\"version\":%u,\"release\":", k.Version);
    // The firmware texts are fixed arrays, so their sizes bound the read.
    out += JsonText(k.Release, sizeof k.Release) + ",\"type\":";
    out += JsonText(k.LaserType, sizeof k.LaserType) + ",\"gas\":";
    out += JsonText(k.GasType, sizeof k.GasType);
    append(out, ",\"serial\":%d},\"server\":{\"version\":", k.SerialNumber);
    out += JsonText(s.kestranver.VersionStr, sizeof s.kestranver.VersionStr);
    // Reports one fewer client than anzapp32 and never less than 0; with anzapp32 = 3 the object
    // has "clients":2.
    append(out, ",\"clients\":%d,\"queue\":%u,\"port\":%u}}", s.anzapp32 > 0 ? s.anzapp32 - 1 : 0,
           s.queuefill, k.comport);
    return out;
}
