// Names and folders of the system on this machine (see paths.h).
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace kx::platform {

namespace {

// An unset variable and one set to nothing both give an empty string; callers then treat either as
// absent, since isAbsolute rejects empty text.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool isAbsolute(const std::string& p) {
    return !p.empty() && p.front() == '/';
}

// The empty text passes, and so does any text of up to 32 letters, digits, '-' and '_'; one longer
// character or other sign rejects it.
bool validPrefix(std::string_view p) {
    if (p.size() > 32) return false;
    for (char c : p) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string errorText(int err) {
    return std::generic_category().message(err);
}

// Keeps the permission bits and the setuid, setgid and sticky bits as four octal digits, e.g. a
// mode of 040755 gives "0755"; eight bytes hold the digits and the terminating NUL.
std::string modeText(mode_t mode) {
    char b[8];
    std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(mode & 07777));
    return b;
}

// Creates every missing parent of `path` (mode 0700) and the folder itself; the part that
// failed in `failed`.
bool makeDirs(const std::string& path, std::string& failed) {
    // Calls mkdir on each prefix that ends before a '/' and then on the whole path, e.g. "/a/b"
    // tries "/a" and then "/a/b"; position 0 is skipped so "/" is never made. EEXIST is accepted
    // at every level, so an existing file at the last level passes here and is caught later by the
    // S_ISDIR check.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            failed = std::move(part);
            return false;
        }
    }
    return true;
}

// Always returns false, so every refusal in ensurePrivateDir is one return statement.
bool set(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
    return false;
}

}  // namespace

std::string userText(unsigned uid) {
    // A fixed 16 KiB buffer: if the entry needs more, or the uid is unknown, the numeric form is
    // returned.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return "user " + std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "user with uid " + std::to_string(uid);
}

bool ensurePrivateDir(const std::string& path, std::string* problem) {
    if (!isAbsolute(path)) return set(problem, "'" + path + "' is not an absolute folder name");
    std::string failed;
    if (!makeDirs(path, failed)) {
        // errno is read at once: it still holds the failing mkdir's error, because makeDirs
        // returns right after that call.
        const int err = errno;
        return set(problem, failed + " cannot be created (" + errorText(err) + ")");
    }
    struct stat st {};
    // lstat, not stat, so a symbolic link at the final name is seen as a link instead of being
    // followed. The owner check comes first, so another user's link is reported as foreign.
    if (::lstat(path.c_str(), &st) != 0)
        return set(problem, path + " cannot be examined (" + errorText(errno) + ")");
    const unsigned me = ::geteuid();
    if (st.st_uid != me) {
        return set(
            problem,
            path + " belongs to " + userText(st.st_uid) + ", not to " + userText(me) +
                ", who runs this program. This user's programs refuse a folder that another user "
                "controls, since that user could read or replace its locks and message ports. "
                "Remove it (as its owner or as root: rm -r " +
                path + ") and start again");
    }
    if (S_ISLNK(st.st_mode)) {
        return set(problem, path +
                                " is a symbolic link. This user's programs use only a real "
                                "folder there, since a link may lead to a folder of anybody. "
                                "Remove the link (rm " +
                                path + ") and start again");
    }
    if (!S_ISDIR(st.st_mode)) {
        return set(problem, path + " is not a folder. Remove it (rm " + path + ") and start again");
    }
    // Only a folder with some group or other bit set is changed; chmod to 0700 also clears setgid
    // and sticky.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return set(problem, path + " is open to other users (mode " + modeText(st.st_mode) +
                                ") and cannot be closed (" + errorText(errno) + ")");
    }
    return true;
}

// The XDG folder is taken without checks; the fallback /run/user folder must already be a real
// folder of this user with no group or other bits. Otherwise, e.g. for euid 1000, the result is
// "/tmp/kestran-1000".
std::string defaultRuntimeDir(const std::string& xdgRuntimeDir, const std::string& userRunDir) {
    if (isAbsolute(xdgRuntimeDir)) return xdgRuntimeDir + "/kestran";
    struct stat st {};
    if (isAbsolute(userRunDir) && ::lstat(userRunDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0)
        return userRunDir + "/kestran";
    return "/tmp/kestran-" + std::to_string(::geteuid());
}

std::string runtimeDir(std::string* problem) {
    std::string dir = envValue("KESTRAN_RUNTIME_DIR");
    // A relative $KESTRAN_RUNTIME_DIR is ignored, as if unset.
    if (!isAbsolute(dir)) {
        dir = defaultRuntimeDir(envValue("XDG_RUNTIME_DIR"),
                                "/run/user/" + std::to_string(::geteuid()));
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string why;
    if (ensurePrivateDir(dir, &why)) return dir;
    if (problem) {
        *problem = why;
        // Only a folder in the shared /tmp can be occupied by somebody else beforehand.
        if (envValue("KESTRAN_RUNTIME_DIR").empty() && !isAbsolute(envValue("XDG_RUNTIME_DIR")))
            *problem += "; or set XDG_RUNTIME_DIR to a private folder of this user";
    }
    return {};
}

std::string shmPrefix() {
    std::string p = envValue("KESTRAN_SHM_PREFIX");
    return validPrefix(p) ? p : std::string();
}

// E.g. prefix "t1", base "kestranmem" and euid 1000 give "/t1kestranmem.1000".
std::string shmName(std::string_view base) {
    std::string name = "/";
    name += shmPrefix();
    name += base;
    name += '.';
    name += std::to_string(::geteuid());
    return name;
}

// Falls back from XDG_CONFIG_HOME to HOME and then to the password entry's home folder, e.g.
// HOME=/home/u gives "/home/u/.config/KORAMI-LASER/".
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
    // The trailing slash is cut for the check but kept in the returned name.
    if (dir.empty() || !ensurePrivateDir(dir.substr(0, dir.size() - 1))) return {};
    return dir;
}

}  // namespace kx::platform
