// A laser controller of firmware 190 (release 3.10) for the shell's tests on the in-memory
// line: it answers the version, release, serial-number, status (T, U, V), clock and time
// requests with well-formed replies, acknowledges every setting, and follows laser on/off
// and the operating mode into its status, so that the shell admits commands as it would with
// the real laser.
#pragma once

#include <cstdint>
#include <string>

#include "server/laser/tests/laser_test_util.h"

namespace LaserTest {

inline bool IsLaserFrame(const std::string& f) {
    return f.rfind("#!@", 0) == 0 || (!f.empty() && f[0] == '\x02');
}

// The body of a laser command frame: between "#!@" and the checksum.
inline std::string Body(const std::string& f) {
    return f.rfind("#!@", 0) == 0 && f.size() >= 6 ? f.substr(3, f.size() - 6) : std::string();
}

struct TScriptedLaser {
    bool ready = true;   // stand-by: ready to fire
    bool on = false;     // laser on
    unsigned mode = 0;   // status mode nibble: 1 repetition, 2 burst, 3 watch, 4 trigger
    unsigned hv = 0x32;  // high voltage set point

    std::string Answer(const std::string& f) {
        using namespace lastest;
        if (f.empty()) return {};
        if (f[0] == '\x02') {  // memory read: the version at 7E, else the byte read
            const unsigned adr = static_cast<unsigned>(std::stoul(f.substr(1, 2), nullptr, 16));
            return shortreply(adr, adr == 0x7E ? 190 : 0);
        }
        const std::string b = Body(f);
        if (b.empty()) return {};
        if (b == "V3") return releaseV(190, "V-3.1000");
        if (b == "US") return datareply('U', "S00BC614E0042");
        if (b == "UT") {
            const unsigned b1 = (ready ? 0x04u : 0u) | (on ? 0x08u : 0u) | mode << 4;
            // flags (3 bytes), quantity, frequency, HV, energy set point, direct energy
            return datareply('U',
                             "T" + hex2(b1) + "0000" + "0000" + "00" + hex2(hv) + "0000" + "0000");
        }
        if (b == "UU") return datareply('U', "U00008040901000000300012345");
        if (b == "UV") return datareply('U', "V00010000FF65");
        if (b.rfind("cC", 0) == 0) return datareply('c', "C" + std::string(16, '0'));
        if (b == "Z") return datareply('Z', "1E3C");
        // A setting: acknowledged with the command letter.
        switch (b[0]) {
            case 'g':
                on = true;
                break;
            case 'X':
                on = false;
                mode = 0;
                break;
            case 'i':
                mode = 0;
                break;
            case 'h':
                mode = 1;
                break;
            case 'j':
                mode = 2;
                break;
            case 'n':
                hv = static_cast<unsigned>(std::stoul(b.substr(1, 2), nullptr, 16));
                break;
            case 'o':
                hv += b[1] == '1' ? 1 : -1;
                break;
            default:
                break;
        }
        return shortreply(0x0D, static_cast<unsigned char>(b[0]));
    }
};

}  // namespace LaserTest
