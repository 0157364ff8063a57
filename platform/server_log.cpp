// The log of a server that a client started (see server_log.h).
#include "platform/server_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/paths.h"

namespace kx::platform {

std::string serverLogPath() {
    std::string dir = applicationDataDir();
    // The runtime folder has no trailing slash, unlike applicationDataDir, so one is added.
    if (dir.empty()) {
        dir = runtimeDir();
        if (dir.empty()) return {};
        dir += '/';
    }
    return dir + kServerLogName;
}

UniqueFd openServerLog(const std::string& path) {
    if (path.empty()) return UniqueFd();
    // O_NOFOLLOW refuses a final symbolic link. The later checks use fstat on this descriptor, so
    // they judge the file actually opened.
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
        return UniqueFd();
    if ((st.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0600) != 0) return UniqueFd();
    return fd;
}

bool boundServerLog(const std::string& path, int fd) {
    if (path.empty()) return false;
    struct stat now {
    }, named{};
    // Rotates only a plain file of at least 1 << 20 = 1048576 bytes that path still names (same
    // device and inode), so a log already renamed is not renamed again.
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_size < kServerLogLimit)
        return false;
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != now.st_dev ||
        named.st_ino != now.st_ino)
        return false;
    // The rename replaces any existing `path`.1.
    if (::rename(path.c_str(), (path + ".1").c_str()) != 0) return false;
    UniqueFd fresh = openServerLog(path);
    if (!fresh.valid()) return false;
    // Buffered standard output is flushed first so it lands in the old file; descriptors 1 and 2
    // move to the fresh log if they are `fd` or write to the old inode.
    std::fflush(stdout);
    for (int out = 1; out <= 2; ++out) {
        struct stat st {};
        if (out == fd ||
            (::fstat(out, &st) == 0 && st.st_dev == now.st_dev && st.st_ino == now.st_ino))
            ::dup2(fresh.get(), out);
    }
    if (fd > 2) ::dup2(fresh.get(), fd);
    return true;
}

}  // namespace kx::platform
