// Port naming rule and the port probe.
#include "platform/portname.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/unique_fd.h"

// Calling applicationDataDir creates that folder. lstat means a dangling link still counts and is
// returned; opening it then fails and probePort reports absent.
std::string PortDevicePath(int n) {
    if (n < 1 || n > 59) return {};
    const std::string data = kx::platform::applicationDataDir();
    if (!data.empty()) {
        std::string link = data + "ports/COM" + std::to_string(n);
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0) return link;
    }
    // E.g. n=1 gives /dev/ttyS0, n=34 gives /dev/ttyUSB1 and n=50 gives /dev/ttyACM1.
    if (n <= 32) return "/dev/ttyS" + std::to_string(n - 1);
    if (n <= 48) return "/dev/ttyUSB" + std::to_string(n - 33);
    return "/dev/ttyACM" + std::to_string(n - 49);
}

namespace kx::platform {

std::string_view portProbeName(PortProbe p) {
    switch (p) {
        case PortProbe::free:
            return "free";
        case PortProbe::inUse:
            return "in use";
        case PortProbe::absent:
            return "absent";
    }
    return "?";
}

PortProbe probePort(int n) {
    const std::string path = PortDevicePath(n);
    if (path.empty()) return PortProbe::absent;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // Any open error other than EBUSY, such as a missing device or no permission, reads as absent.
    if (!fd.valid()) return errno == EBUSY ? PortProbe::inUse : PortProbe::absent;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? PortProbe::inUse : PortProbe::absent;
    ::flock(fd.get(), LOCK_UN);
    return PortProbe::free;
}

}  // namespace kx::platform
