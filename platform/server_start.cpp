// Starting the server program (see server_start.h).
#include "platform/server_start.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kx::platform {

namespace {

std::string dirOf(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return slash == 0 ? "/" : std::string();
    return file.substr(0, slash);
}

std::string realPath(const char* p) {
    char buf[PATH_MAX];
    return ::realpath(p, buf) ? std::string(buf) : std::string();
}

void addDir(std::vector<std::string>& dirs, std::string d) {
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d.empty() || d.front() != '/') return;
    for (const auto& x : dirs) {
        if (x == d) return;
    }
    dirs.push_back(std::move(d));
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string installedBinDir(const std::string& libDir) {
    std::string d = libDir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
#ifdef KESTRAN_MULTIARCH
    const std::string multiarch = std::string("/lib/") + KESTRAN_MULTIARCH;
    if (d.size() > multiarch.size() &&
        d.compare(d.size() - multiarch.size(), multiarch.size(), multiarch) == 0) {
        d.resize(d.size() - multiarch.size() + 4);  // keeps "/lib"
    }
#endif
    constexpr std::string_view lib = "/lib";
    if (d.size() < lib.size() || d.compare(d.size() - lib.size(), lib.size(), lib) != 0) return {};
    d.resize(d.size() - lib.size());
    d += "/bin";
    return d;
}

std::vector<std::string> serverSearchDirs() {
    std::vector<std::string> dirs;
    if (const char* only = std::getenv("KESTRAN_SERVER_DIR")) {
        addDir(dirs, only);
        return dirs;
    }
    addDir(dirs, dirOf(realPath("/proc/self/exe")));
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&startServerProgram), &info) != 0 && info.dli_fname) {
        const std::string libDir = dirOf(realPath(info.dli_fname));
        addDir(dirs, libDir);
        addDir(dirs, installedBinDir(libDir));
    }
    if (const char* path = std::getenv("PATH")) {
        std::string all(path);
        std::size_t start = 0;
        while (start <= all.size()) {
            const auto end = all.find(':', start);
            const auto stop = end == std::string::npos ? all.size() : end;
            addDir(dirs, all.substr(start, stop - start));
            start = stop + 1;
        }
    }
    return dirs;
}

std::string findServerProgram(const char* program) {
    for (const auto& d : serverSearchDirs()) {
        // Appended piece by piece: `"/" + std::string(...)` trips GCC 12's -Wrestrict
        // false positive (its inlined insert at offset 0) in optimised builds.
        std::string candidate = d;
        if (candidate.back() != '/') candidate += '/';
        candidate += program;
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

StartResult startServerProgram(const char* program) {
    const std::string path = findServerProgram(program);
    if (path.empty()) return StartResult::notFound;

    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return StartResult::failed;
    sigset_t none;
    sigemptyset(&none);

    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return StartResult::failed;
    }
    if (middle == 0) {
        // Intermediate child: new session, starts the server and ends at once, so that the
        // server is adopted by init and never waits as a zombie of the caller.
        ::setsid();
        const pid_t server = ::fork();
        if (server == 0) {
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(path.c_str(), argv, environ);
            const int err = errno;
            ssize_t ignored = ::write(report[1], &err, sizeof err);
            (void)ignored;
            ::_exit(127);
        }
        ::_exit(server < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    const bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return forked && n == 0 ? StartResult::started : StartResult::failed;
}

}  // namespace kx::platform
