// What a laser controller's firmware offers, worked out once from its version byte and its
// release number whenever either changes, and read by name everywhere else. The table itself
// is the shared one of clientlib/lasdef/kxcaps.h (the panel and outside clients read it too).
#pragma once

#include <cstdint>

#include "clientlib/lasdef/kxcaps.h"

namespace Laser {

// The shared capability record, all false until worked out.
struct TLasCaps : kx_laser_caps {
    constexpr TLasCaps() : kx_laser_caps{} {}
    // Implicit on purpose: the shared function's result is the server's record.
    constexpr TLasCaps(const kx_laser_caps& c) : kx_laser_caps(c) {}
};

// Version byte, and the release number (for example 2.59 from "V-2.5900", 0 while none was
// read).
constexpr TLasCaps LaserCaps(std::uint8_t version, double release) {
    return kx_laser_caps_of(version, release);
}

}  // namespace Laser
