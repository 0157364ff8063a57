// Port naming rule.
#include "server/transport/portname.h"

#include <sys/stat.h>

#include "platform/paths.h"

// lstat does not follow links, so a dangling entry under ports/ still wins over the fixed names;
// without one, e.g. 40 gives /dev/ttyUSB7.
std::string PortDevicePath(int n) {
    if (n < 1 || n > 59) return {};
    const std::string data = kx::platform::applicationDataDir();
    if (!data.empty()) {
        std::string link = data + "ports/COM" + std::to_string(n);
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0) return link;
    }
    if (n <= 32) return "/dev/ttyS" + std::to_string(n - 1);
    if (n <= 48) return "/dev/ttyUSB" + std::to_string(n - 33);
    return "/dev/ttyACM" + std::to_string(n - 49);
}
