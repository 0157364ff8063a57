// Names and folders of the system on this machine (see paths.h).
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kx::platform {

namespace {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool isAbsolute(const std::string& p) {
    return !p.empty() && p.front() == '/';
}

bool validPrefix(std::string_view p) {
    if (p.size() > 32) return false;
    for (char c : p) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Creates every missing parent of `path` (mode 0700) and the folder itself.
bool makeDirs(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

bool ensurePrivateDir(const std::string& path) {
    if (!isAbsolute(path)) return false;
    if (!makeDirs(path)) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

std::string runtimeDir() {
    std::string dir = envValue("KESTRAN_RUNTIME_DIR");
    if (!isAbsolute(dir)) {
        std::string xdg = envValue("XDG_RUNTIME_DIR");
        if (isAbsolute(xdg)) {
            dir = xdg + "/kestran";
        } else {
            dir = "/tmp/kestran-" + std::to_string(::geteuid());
        }
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return ensurePrivateDir(dir) ? dir : std::string();
}

std::string shmPrefix() {
    std::string p = envValue("KESTRAN_SHM_PREFIX");
    return validPrefix(p) ? p : std::string();
}

std::string shmName(std::string_view base) {
    std::string name = "/";
    name += shmPrefix();
    name += base;
    name += '.';
    name += std::to_string(::geteuid());
    return name;
}

std::string applicationDataPath() {
    std::string base = envValue("XDG_CONFIG_HOME");
    if (!isAbsolute(base)) {
        std::string home = envValue("HOME");
        if (!isAbsolute(home)) {
            struct passwd* pw = ::getpwuid(::geteuid());
            if (pw && pw->pw_dir) home = pw->pw_dir;
        }
        if (!isAbsolute(home)) return {};
        base = home + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/KORAMI-LASER/";
}

std::string applicationDataDir() {
    std::string dir = applicationDataPath();
    if (dir.empty() || !ensurePrivateDir(dir.substr(0, dir.size() - 1))) return {};
    return dir;
}

}  // namespace kx::platform
