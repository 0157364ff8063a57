// Starting the server program (see server_start.h).
#include "platform/server_start.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/server_log.h"
#include "platform/unique_fd.h"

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

// `fd` moved above the standard descriptors (close-on-exec), so that putting the child's
// standard descriptors in place never overwrites it.
UniqueFd aboveStandard(UniqueFd fd) {
    if (!fd.valid() || fd.get() > 2) return fd;
    return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

// In the child, after fork (async-signal-safe calls only): `from` becomes `to`, open across
// exec.
bool placeStandard(int from, int to) {
    if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
    return ::dup2(from, to) == to;
}

// In the child, after fork: every descriptor above the standard ones is closed at exec (the
// report pipe stays usable until then). Without close_range (kernels before 5.11), each
// possible descriptor up to `maxFd` is marked.
void closeInheritedAtExec(int maxFd) {
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = 3; fd < maxFd; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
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
    // The server inherits nothing of its caller but the environment and the current folder:
    // standard input from /dev/null, standard output and error into the server's log (or
    // /dev/null), no other descriptor, default signal handling, no blocked signal. So a caller
    // whose output is read to its end (a shell's $(...), a pipe) is not held by the server.
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const UniqueFd devNull = aboveStandard(UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!devNull.valid()) return StartResult::failed;
    UniqueFd log = aboveStandard(openServerLog(serverLogPath()));
    const int outFd = log.valid() ? log.get() : devNull.get();
    struct rlimit files {};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
                              files.rlim_cur < 65536
                          ? static_cast<int>(files.rlim_cur)
                          : 65536;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return StartResult::failed;
    const UniqueFd reportRead(report[0]);
    UniqueFd reportWrite = aboveStandard(UniqueFd(report[1]));
    if (!reportWrite.valid()) return StartResult::failed;
    sigset_t none;
    sigemptyset(&none);

    const pid_t middle = ::fork();
    if (middle < 0) return StartResult::failed;
    if (middle == 0) {
        // Intermediate child: new session, starts the server and ends at once, so that the
        // server is adopted by init and never waits as a zombie of the caller.
        ::setsid();
        const pid_t server = ::fork();
        if (server == 0) {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig) {
                if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
            }
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (!placeStandard(devNull.get(), 0) || !placeStandard(outFd, 1) ||
                !placeStandard(outFd, 2)) {
                const int err = errno;
                ssize_t ignored = ::write(reportWrite.get(), &err, sizeof err);
                (void)ignored;
                ::_exit(127);
            }
            closeInheritedAtExec(maxFd);
            ::execve(path.c_str(), argv, environ);
            const int err = errno;
            ssize_t ignored = ::write(reportWrite.get(), &err, sizeof err);
            (void)ignored;
            ::_exit(127);
        }
        ::_exit(server < 0 ? 1 : 0);
    }
    reportWrite.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    const bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int err = 0;
    ssize_t n;
    do {
        n = ::read(reportRead.get(), &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return forked && n == 0 ? StartResult::started : StartResult::failed;
}

}  // namespace kx::platform
