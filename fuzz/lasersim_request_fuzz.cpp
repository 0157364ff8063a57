// libFuzzer harness: lasersim's request parser (LineDevice). Byte 0 picks the laser profile,
// whether a dye module is on the line and which firmware it runs (bits 3 and 7 with bit 4,
// see kDye), and the line's pacing; the rest is a series of steps,
// each a length byte, that many received bytes, and a time step. Whatever arrives, the
// emulator must answer within its buffers, never schedule output in the past, and keep the
// reply output bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LineDevice.h"
#include "Profiles.h"

namespace {

constexpr const char* kLaser[] = {"178", "183", "186", "188", "190"};
// Dye firmware by byte 0: row = bit 3 | bit 7 << 1 (row 0: no dye module), column = bit 4.
constexpr const char* kDye[4][2] = {
    {nullptr, nullptr}, {"1005", "2004"}, {"1003", "2000"}, {"2001", "2001"}};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace lasersim;
    if (size < 1) return 0;
    LineConfig config;
    config.laser = findLaserProfile(kLaser[data[0] % 5]);
    const int dyeRow = ((data[0] >> 3) & 1) | ((data[0] >> 6) & 2);
    config.dye = dyeRow ? findDyeProfile(kDye[dyeRow][(data[0] >> 4) & 1]) : nullptr;
    check(dyeRow == 0 || config.dye != nullptr);
    config.baud = (data[0] & 0x20) ? 9600 : 0;
    config.warmUp = (data[0] & 0x40) ? 0 : 30'000'000;
    check(config.laser != nullptr);
    LineDevice line(config, nullptr);
    Micros now = 0;
    uint8_t out[4096];
    std::size_t pos = 1;
    while (pos < size) {
        const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
        ++pos;
        line.receive(data + pos, n, now);
        pos += n;
        const Micros step = pos < size ? static_cast<Micros>(data[pos++]) * 1000 : 1'000'000;
        now += step;
        line.advance(now);
        while (line.takeDue(now, out, sizeof out) > 0) {
        }
        const Micros next = line.nextEvent(now);
        check(next > now);
    }
    return 0;
}
