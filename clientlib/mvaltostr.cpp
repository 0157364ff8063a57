// mvaltostr: the fixed-point text of a value with a given number of decimals, the way the
// clients show the server's values. Locale-independent (always '.'), never more than 18
// decimals, rounded to the nearest (an exact tie to even), a zero without sign; no exception
// leaves it.
#include "clientlib/kestlib.h"

#include <charconv>
#include <cmath>
#include <cstring>

extern "C" KESTLIB_API int32_t mvaltostr(double value, uint8_t /*a*/, uint8_t y, char* text,
                                         uint32_t size) noexcept {
    if (!text || size == 0) return -1;
    const int decimals = y > 18 ? 18 : y;
    char buf[400];  // DBL_MAX has 309 integer digits
    const char* shown = buf;
    std::size_t len = 0;
    if (std::isnan(value)) {
        shown = "NAN";
        len = 3;
    } else if (std::isinf(value)) {
        shown = value < 0 ? "-INF" : "INF";
        len = value < 0 ? 4 : 3;
    } else {
        const auto r =
            std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, decimals);
        if (r.ec != std::errc()) return -1;
        len = static_cast<std::size_t>(r.ptr - buf);
        buf[len] = 0;
        // A value that shows as zero shows without a sign ("-0.0" reads as a fault).
        if (buf[0] == '-' && std::strspn(buf + 1, "0.") == len - 1) {
            shown = buf + 1;
            --len;
        }
    }
    if (len + 1 > size) {
        text[0] = 0;
        return -1;
    }
    std::memcpy(text, shown, len);
    text[len] = 0;
    return static_cast<int32_t>(len);
}
