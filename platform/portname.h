// Port naming and the port probe: which Linux device stands for COM port n, and whether that
// port is free, held by another program or absent. Used by the server and the panel.
#pragma once

#include <cstdint>
#include <string_view>
#include <string>

// Device of COM port n: "<application-data folder>/ports/COM<n>" when that entry exists
// (usually a symlink), else /dev/ttyS<n-1> for 1..32, /dev/ttyUSB<n-33> for 33..48,
// /dev/ttyACM<n-49> for 49..59. Empty for any other number.
std::string PortDevicePath(int n);

namespace kx::platform {

// Answer of the port probe.
enum class PortProbe : std::uint8_t {
    free,    // the device opens and nobody holds it
    inUse,   // the device exists but another open file holds its exclusive lock
    absent,  // no such port (no device, or it does not open)
};

std::string_view portProbeName(PortProbe p);

// Tests port n: opens its device read-write without becoming its controlling terminal, tries
// the exclusive advisory lock the serial port takes (flock, and EBUSY under TIOCEXCL), and
// closes it again. Never changes the line settings. Port 0 and numbers without a device name
// are absent.
PortProbe probePort(int n);

}  // namespace kx::platform
