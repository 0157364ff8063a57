// A private world for tests, benchmarks and the fault matrix that run the real programs: a
// fresh temporary folder with its own configuration folder (XDG_CONFIG_HOME with
// KORAMI-LASER/), runtime folder (KESTRAN_RUNTIME_DIR, 0700) and shared-memory prefix
// (KESTRAN_SHM_PREFIX), the programs' folder as the server folder (KESTRAN_SERVER_DIR), and the
// processes started in it. The object owns all of it: its destructor ends every process it
// started and every process that carries its prefix (also a server the client library started,
// which is no child of ours), unlinks its shared-memory names and removes its folder.
// Only POSIX; the environment names are those read by platform/paths.cpp and server_start.cpp.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace kx::platform::testing {

// Monotonic milliseconds.
long long NowMs();
// Polls `pred` every 20 ms until it holds or `ms` passed; the last answer of `pred`.
bool WaitFor(const std::function<bool()>& pred, int ms);
// The whole content of a file, empty when it cannot be read.
std::string Slurp(const std::string& path);
// The folder of the running program ("." when it cannot be told): a bench's sibling programs.
std::string OwnProgramDir();
// A TCP port on 127.0.0.1 that was free a moment ago (for a test's own server); 0 when none.
int FreeLoopbackPort();

// A sanitizer report found in a program's standard error (<root>/*.err, the server's log).
struct TSanitizerReport {
    std::filesystem::path file;  // the file's name inside the root
    std::string marker;          // the line start that gave it away
    std::string text;            // the whole file
};

struct TSandboxOptions {
    TSandboxOptions(std::string folderTag, std::string programs)
        : tag(std::move(folderTag)), binDir(std::move(programs)) {}
    // Names the folder (<parent>/kx-<tag>-XXXXXX) and starts the shared-memory prefix (unless
    // prefixTag is given).
    std::string tag;
    std::string prefixTag;
    // Where the folder is made. A benchmark puts it on a memory file system, where a runtime
    // folder lives in service (/run/user/<uid>): a message port's inode is then not written
    // back to disk on every message.
    std::string parent = "/tmp";
    // The programs' folder: relative program names are started from here; also the server
    // folder of the environment.
    std::string binDir;
    // Numbers the prefix within this process (<tag><pid>_<n>_), for fixtures that make one
    // sandbox after the other; else the prefix is <tag><pid>_.
    bool numbered = true;
    // Sets ASAN_OPTIONS so that a sanitizer report in a child shows up as a failure, not as a
    // leak at the exit of a process killed on purpose.
    bool sanitizerOptions = true;
    // Entries added to the environment after the sandbox's own ("NAME=value").
    std::vector<std::string> extraEnv;
    // When not empty, the environment also names the root folder under this variable, so that
    // a program started in the sandbox can Adopt() it.
    std::string rootVariable;
};

struct TSpawnOptions {
    // Standard output and error files are appended to instead of truncated.
    bool append = false;
    // With an empty `out`, standard output is this process's and errors go to
    // <root>/<errName>.err.
    std::string errName = "run";
    // When given, receives the write end of a pipe to the program's standard input (else
    // standard input is /dev/null).
    UniqueFd* stdinPipe = nullptr;
};

class TProcessSandbox {
public:
    // Creates the folders and the environment for children: this process's environment
    // without display variables, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and any KESTRAN_*, plus the
    // sandbox's own. Check Valid() before use.
    explicit TProcessSandbox(TSandboxOptions options);
    // The sandbox this process was started in (by a sandbox made with `rootVariable`), taken
    // from this process's environment, which its children inherit whole. It owns only the
    // processes it starts: the folder, the shared-memory names and the other processes
    // belong to the sandbox that made it.
    static std::unique_ptr<TProcessSandbox> Adopt(const std::string& rootVariable);
    ~TProcessSandbox();
    TProcessSandbox(const TProcessSandbox&) = delete;
    TProcessSandbox& operator=(const TProcessSandbox&) = delete;

    // False when the temporary folder could not be made.
    bool Valid() const { return !root.empty(); }

    const std::string& Root() const { return root; }
    const std::string& ConfigHome() const { return cfg; }
    // <config home>/KORAMI-LASER/ (with the slash).
    const std::string& DataDir() const { return data; }
    const std::string& RuntimeDir() const { return run; }
    // The log file of a server that a client started (<data dir>/kestran32.log).
    std::string ServerLog() const { return data + "kestran32.log"; }
    const std::string& Prefix() const { return prefix; }
    const std::string& Bin() const { return bin; }
    // Later relative program names are started from `dir` (the server folder of the
    // environment stays).
    void SetBin(std::string dir) { bin = std::move(dir); }
    // Replaces (or adds) one variable of the children's environment.
    void SetEnv(const std::string& name, const std::string& value);
    const std::vector<std::string>& Env() const { return env; }
    // Sets the sandbox's own variables (and the extra ones) in this process too, for a client
    // library loaded in this process, and removes the display variables.
    void ExportToThisProcess() const;
    // The folder is left in place at the end (for looking at it after a failed run).
    void Keep() { keep = true; }

    // Starts a program (a name in Bin(), or an absolute path) with the children's
    // environment; stdout and stderr go to <root>/<out> and <root>/<out>.err. Its pid, or -1.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& out,
                const TSpawnOptions& options = {});
    // Runs a program to its end, killed after `ms`; its exit code, or -1.
    int RunToEnd(const std::vector<std::string>& args, const std::string& out, int ms);
    // Sends a command with `kestranctl --json --timeout 30 send <command...>` until the server
    // admits it (exit code 1 is a refusal: the laser may still be warming up), for at most
    // `ms`; kestranctl's last exit code.
    int SendAdmitted(const std::vector<std::string>& command, const std::string& out, int ms);
    // Sends `sig` to a process started here and waits for it; after `ms` (negative: no
    // bound) it is killed. Its exit code, -1 when killed by a signal or not ended in time.
    int Stop(pid_t pid, int sig, int ms = -1);
    // Sends `sig` to every process started here, then waits for all of them.
    void StopAll(int sig);
    // Waits for a process started here to end; its exit code, -1 when killed by a signal.
    int Wait(pid_t pid);
    // True while a process started here has not ended (reaps it when it has).
    bool Running(pid_t pid);
    // Sends a signal to a process started here (nothing for any other pid).
    bool Signal(pid_t pid, int sig);
    bool Started(pid_t pid) const;

    // A file of the root.
    std::string File(const std::string& name) const;
    // Sanitizer reports in the programs' standard error (<root>/*.err, and the log files of a
    // server that a client started), one per file and marker.
    std::vector<TSanitizerReport> SanitizerReports() const;
    // Kills the processes whose environment holds this sandbox's prefix (not this process,
    // not zombies); how many.
    int KillLeftovers() const;

private:
    TProcessSandbox() = default;
    bool owner = false;
    std::string root, cfg, data, run, prefix, bin;
    std::vector<std::string> env;
    std::size_t own = 0;  // env[own...]: the sandbox's own entries
    std::vector<pid_t> pids;
    bool keep = false;
};

}  // namespace kx::platform::testing
