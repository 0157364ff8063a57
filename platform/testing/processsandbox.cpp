// The private world of tests, benchmarks and the fault matrix (see processsandbox.h).
#include "platform/testing/processsandbox.h"

#include <dirent.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Declared to walk this process's whole environment.
extern char** environ;

namespace kx::platform::testing {

namespace fs = std::filesystem;

// Uses the monotonic clock, so changes to the wall clock move no deadline. Example: 3 s and
// 250000000 ns give 3250.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// `pred` is asked once more after the deadline, so a condition met during the last sleep still
// counts.
bool WaitFor(const std::function<bool()>& pred, int ms) {
    const long long end = NowMs() + ms;
    for (;;) {
        if (pred()) return true;
        if (NowMs() >= end) return pred();
        usleep(20000);
    }
}

std::string OwnProgramDir() {
    std::error_code ec;
    // The link holds the running program's absolute path; /opt/x/bench gives /opt/x.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// Binding port 0 lets the kernel pick a free port, which getsockname reads back. The socket closes
// on return, so another process may take the port before it is used.
int FreeLoopbackPort() {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// A file that cannot be opened yields an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Variables a child must not inherit: a display (programs run headless) and every folder or
// name that could lead it to the user's running system.
bool Filtered(const std::string& key) {
    // rfind(x, 0) == 0 is a prefix test: every KESTRAN_ variable is dropped, and the sandbox adds
    // its own ones later.
    return key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "QT_QPA_PLATFORM" ||
           key == "XDG_CONFIG_HOME" || key == "XDG_RUNTIME_DIR" || key.rfind("KESTRAN_", 0) == 0;
}

}  // namespace

TProcessSandbox::TProcessSandbox(TSandboxOptions options)
    : owner(true), bin(std::move(options.binDir)) {
    std::string tmpl = options.parent + "/kx-" + options.tag + "-XXXXXX";
    // mkdtemp fills in the X's in place. On failure root stays empty, Valid() is false, and
    // nothing else is set up.
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    cfg = root + "/cfg";
    data = cfg + "/KORAMI-LASER/";
    run = root + "/run";
    std::error_code ec;
    fs::create_directories(data, ec);
    fs::create_directories(run, ec);
    ::chmod(run.c_str(), 0700);
    // The counter is shared by every sandbox of this process. Example: tag "t", pid 4242 and the
    // second numbered sandbox give "t4242_2_".
    static int n = 0;
    prefix = (options.prefixTag.empty() ? options.tag : options.prefixTag) +
             std::to_string(::getpid()) + "_";
    if (options.numbered) prefix += std::to_string(++n) + "_";
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (!Filtered(v.substr(0, v.find('=')))) env.push_back(v);
    }
    // Marks where the sandbox's own entries begin; ExportToThisProcess sets only those.
    own = env.size();
    env.push_back("XDG_CONFIG_HOME=" + cfg);
    env.push_back("KESTRAN_RUNTIME_DIR=" + run);
    env.push_back("KESTRAN_SHM_PREFIX=" + prefix);
    env.push_back("KESTRAN_SERVER_DIR=" + bin);
    if (options.sanitizerOptions) env.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=1");
    if (!options.rootVariable.empty()) env.push_back(options.rootVariable + "=" + root);
    env.insert(env.end(), options.extraEnv.begin(), options.extraEnv.end());
}

std::unique_ptr<TProcessSandbox> TProcessSandbox::Adopt(const std::string& rootVariable) {
    auto value = [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return std::string(v ? v : "");
    };
    // The private constructor leaves owner false, so the destructor kills only this object's
    // children and removes nothing.
    std::unique_ptr<TProcessSandbox> box(new TProcessSandbox());
    box->root = value(rootVariable);
    box->cfg = value("XDG_CONFIG_HOME");
    box->data = box->cfg + "/KORAMI-LASER/";
    box->run = value("KESTRAN_RUNTIME_DIR");
    box->prefix = value("KESTRAN_SHM_PREFIX");
    box->bin = value("KESTRAN_SERVER_DIR");
    for (char** e = environ; *e; ++e) box->env.emplace_back(*e);
    // own equals the size, so ExportToThisProcess sets no variable for an adopted sandbox.
    box->own = box->env.size();
    return box;
}

TProcessSandbox::~TProcessSandbox() {
    // Every child is killed and reaped before anything else, so no zombie of ours stays.
    for (pid_t p : pids) ::kill(p, SIGKILL);
    for (pid_t p : pids) ::waitpid(p, nullptr, 0);
    if (!owner || root.empty()) return;
    // Every process of this sandbox carries its prefix in its environment, also a server the
    // library started (possibly a late second start still coming up).
    WaitFor([&] { return KillLeftovers() == 0; }, 20000);
    // Each shared-memory name starting with the prefix is unlinked, including objects that a
    // killed process could not remove.
    if (DIR* d = ::opendir("/dev/shm")) {
        while (dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                ::unlink(("/dev/shm/" + std::string(e->d_name)).c_str());
        }
        ::closedir(d);
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
}

void TProcessSandbox::SetEnv(const std::string& name, const std::string& value) {
    const std::string entry = name + "=" + value;
    for (auto& e : env) {
        // Matches "NAME=", so "PATH" does not match "PATHX=". Only the first match is replaced.
        if (e.rfind(name + "=", 0) == 0) {
            e = entry;
            return;
        }
    }
    env.push_back(entry);
}

void TProcessSandbox::ExportToThisProcess() const {
    for (std::size_t i = own; i < env.size(); ++i) {
        const std::string& e = env[i];
        const std::size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

pid_t TProcessSandbox::Spawn(const std::vector<std::string>& args, const std::string& out,
                             const TSpawnOptions& options) {
    if (args.empty()) return -1;
    std::string prog = args[0][0] == '/' ? args[0] : bin + "/" + args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    std::vector<char*> argv{prog.data()};
    for (auto& a : rest) argv.push_back(a.data());
    argv.push_back(nullptr);
    // envp points into a copy, so the member strings are not touched.
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int mode = O_WRONLY | O_CREAT | (options.append ? O_APPEND : O_TRUNC);
    UniqueFd readEnd, writeEnd;
    // Both ends are close-on-exec. dup2 onto descriptor 0 gives the child a copy without that
    // flag, and the write end closes in the child at exec.
    if (options.stdinPipe) {
        int p[2] = {-1, -1};
        if (::pipe2(p, O_CLOEXEC) != 0) return -1;
        readEnd.reset(p[0]);
        writeEnd.reset(p[1]);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.stdinPipe)
        posix_spawn_file_actions_adddup2(&fa, readEnd.get(), 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&fa, 1, (root + "/" + out).c_str(), mode, 0600);
    // Example: out "srv" writes errors to <root>/srv.err; an empty out with errName "run" writes
    // them to <root>/run.err.
    const std::string err = root + "/" + (out.empty() ? options.errName : out) + ".err";
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), mode, 0600);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The write end is handed over even when the spawn fails. The read end closes here when it
    // goes out of scope.
    if (options.stdinPipe) *options.stdinPipe = std::move(writeEnd);
    if (r != 0) return -1;
    // Only recorded pids count for Stop, Wait, Running, Signal and the destructor.
    pids.push_back(pid);
    return pid;
}

int TProcessSandbox::RunToEnd(const std::vector<std::string>& args, const std::string& out,
                              int ms) {
    const pid_t p = Spawn(args, out);
    if (p < 0) return -1;
    int status = 0;
    const bool done = WaitFor([&] { return ::waitpid(p, &status, WNOHANG) == p; }, ms);
    if (!done) {
        ::kill(p, SIGKILL);
        ::waitpid(p, &status, 0);
    }
    std::erase(pids, p);
    if (!done) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each try may run for the full `ms` by itself. WaitFor's deadline is checked only between tries,
// so the whole call can take about twice `ms`. Any exit code but 1 ends the loop.
int TProcessSandbox::SendAdmitted(const std::vector<std::string>& command, const std::string& out,
                                  int ms) {
    int rc = -1;
    WaitFor(
        [&] {
            std::vector<std::string> a = {"kestranctl", "--json", "--timeout", "30", "send"};
            a.insert(a.end(), command.begin(), command.end());
            rc = RunToEnd(a, out, ms);
            if (rc == 1) ::usleep(300000);
            return rc != 1;
        },
        ms);
    return rc;
}

int TProcessSandbox::Stop(pid_t pid, int sig, int ms) {
    if (!Started(pid)) return -1;
    ::kill(pid, sig);
    int status = 0;
    // A negative `ms` blocks, retrying when a signal interrupts the wait.
    if (ms < 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
    }
    std::erase(pids, pid);
    // The status was set to -1 when the process was killed after the timeout, which yields -1 as
    // for any signal.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TProcessSandbox::StopAll(int sig) {
    for (pid_t p : pids) ::kill(p, sig);
    for (pid_t p : pids) {
        while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pids.clear();
}

int TProcessSandbox::Wait(pid_t pid) {
    if (!Started(pid)) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::erase(pids, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TProcessSandbox::Running(pid_t pid) {
    if (!Started(pid)) return false;
    // WNOHANG returns the pid only once the process has ended, and it reaps it then, so the pid is
    // forgotten.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        std::erase(pids, pid);
        return false;
    }
    return true;
}

bool TProcessSandbox::Signal(pid_t pid, int sig) {
    return Started(pid) && ::kill(pid, sig) == 0;
}

bool TProcessSandbox::Started(pid_t pid) const {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

std::string TProcessSandbox::File(const std::string& name) const {
    return Slurp(root + "/" + name);
}

std::vector<TSanitizerReport> TProcessSandbox::SanitizerReports() const {
    std::vector<TSanitizerReport> found;
    std::vector<fs::path> files;
    std::error_code ec;
    // Scans only the top level of root; errors leave the list empty.
    for (const auto& f : fs::directory_iterator(root, ec)) {
        if (f.path().extension() == ".err") files.push_back(f.path());
    }
    // A server started by a client writes into its log (in the runtime folder when the data
    // folder cannot be made).
    for (const std::string& dir : {data, run + "/"}) {
        for (const char* name : {"kestran32.log", "kestran32.log.1"}) {
            if (fs::exists(dir + name, ec)) files.emplace_back(dir + name);
        }
    }
    for (const auto& f : files) {
        const std::string text = Slurp(f.string());
        for (const char* bad :
             {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
            if (text.find(bad) != std::string::npos)
                found.push_back({fs::relative(f, root, ec), bad, text});
        }
    }
    return found;
}

int TProcessSandbox::KillLeftovers() const {
    if (prefix.empty()) return 0;
    // The environ entries are NUL-separated and become lines with a newline before the first, so
    // only an exact entry matches. With prefix "t1_", "t1_2_" does not match.
    const std::string mark = "\nKESTRAN_SHM_PREFIX=" + prefix + "\n";
    int n = 0;
    DIR* d = ::opendir("/proc");
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) {
        // Non-numeric names under /proc give 0 and are skipped. An environ of another user's
        // process reads as empty.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || pid == ::getpid()) continue;
        std::string text = "\n" + Slurp("/proc/" + std::string(e->d_name) + "/environ");
        std::replace(text.begin(), text.end(), '\0', '\n');
        if (text.find(mark) == std::string::npos) continue;
        const std::string stat = Slurp("/proc/" + std::string(e->d_name) + "/stat");
        // The state letter follows ") " after the command name. rfind is used because the name
        // itself may contain ')'. Zombies are skipped because a kill would not end them and they
        // would be counted on every pass.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;  // already ended, waiting to be reaped by its parent
        ::kill(pid, SIGKILL);
        ++n;
    }
    ::closedir(d);
    return n;
}

}  // namespace kx::platform::testing
