// The fault matrix's parts: a sandbox (own configuration, runtime folder and shared-memory
// names; spawning and killing the real programs), the emulator's control socket, and the
// steady client that sends commands through the real client library and checks that every
// command gets one final event. Real processes and real time: nothing here is simulated.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/processsandbox.h"
#include "platform/unique_fd.h"

namespace FaultMatrix {

// Monotonic milliseconds.
long long NowMs();
void SleepMs(int ms);

// A private world for one run: folders, environment and the processes started in it (the
// platform's process sandbox with the matrix's own names).
class TSandbox {
public:
    // binDir: where kestran32, lasersim and this program live. Creates the folders; the
    // destructor ends every process of the sandbox and removes it (kept when
    // KESTRAN_FAULTMATRIX_KEEP is set).
    explicit TSandbox(std::string binDir);
    // The sandbox of the process that created it, taken from this process's environment;
    // its destructor ends only what it started itself.
    static TSandbox Adopt();
    TSandbox(TSandbox&&) = default;
    ~TSandbox() = default;
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    // Starts a program of binDir with stdout/stderr to <root>/<out> and <out>.err; with an
    // empty `out` it shares this process's standard output and writes its errors to
    // <root>/matrix.err.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& out);
    // Signals a process started here; SIGKILL/SIGTERM also reap it.
    void Signal(pid_t pid, int sig);
    // Waits for a process started here to end; its exit code, -1 when killed by a signal.
    int Wait(pid_t pid) { return box->Wait(pid); }
    // True while a process started here has not ended (reaps it when it has).
    bool Running(pid_t pid) { return box->Running(pid); }
    std::string File(const std::string& name) const { return box->File(name); }
    // The server's process id from its instance lock, 0 when none holds the lock.
    pid_t ServerPid() const;
    bool ServerAlive() const { return ServerPid() != 0; }
    // Lines of sanitizer reports in the programs' error output.
    std::string SanitizerReports() const;

    const std::string& Root() const { return box->Root(); }
    const std::string& DataDir() const { return box->DataDir(); }
    const std::string& Bin() const { return box->Bin(); }

private:
    explicit TSandbox(std::unique_ptr<kx::platform::testing::TProcessSandbox> b)
        : box(std::move(b)) {}
    std::unique_ptr<kx::platform::testing::TProcessSandbox> box;
};

// The emulator's control socket: one command, waits for its "ok" answer.
class TSimControl {
public:
    bool Connect(const std::string& path, int waitMs);
    // Sends one control command; true when lasersim answered "ok".
    bool Command(const std::string& line);

private:
    kx::platform::UniqueFd fd;
};

// What the steady client saw while one fault lasted.
struct TTally {
    int sent = 0;                  // commands the library took (putcommand 0)
    int notTaken = 0;              // putcommand refused (256 no server, 260 ring full)
    std::map<int, int> finals;     // final events by code
    int closedEvents = 0;          // events 112 (server gone)
    int offlineEvents = 0;         // events 80
    long long lastOnlineMs = -1;   // time of the last event 81
    long long lastOfflineMs = -1;  // time of the last event 80
    bool identityOk = true;
    std::string identityNote;
};

// The laser's identity as published in the shared block.
struct TIdentity {
    int version = 0;
    std::string release;
    long serial = 0;
    bool Complete() const { return version != 0 && !release.empty() && serial != 0; }
    std::string Text() const;
};

// A command sent on its own (not by the steady stream), followed to its final event.
struct TTagged {
    uint16_t nr = 0, code = 0;
    uint32_t param = 0;
    long long sentMs = 0;  // when the library took it
    int final = -1;        // its final event, -1 while none came
};

// One registered client in this process that sends a command every `periodMs` and tracks
// each one until its final event.
class TSteadyClient {
public:
    // Registers (which starts the server); false when registration failed.
    bool Start(int periodMs);
    ~TSteadyClient();
    // Reads the published identity now.
    TIdentity Identity() const;
    bool Online() const;
    // Runs for `ms`: sends on schedule, reads events, checks the identity.
    void Run(int ms, TTally& t) { pump(ms, true, t); }
    // Reads events for `ms` without sending.
    void Idle(int ms, TTally& t) { pump(ms, false, t); }
    // Sends up to `n` commands as fast as the ring takes them (about 200 ms), reading events.
    void Flood(int n, TTally& t);
    // Reads events without sending until nothing is outstanding or `ms` passed; true when
    // nothing is outstanding.
    bool Drain(int ms, TTally& t);
    // Waits (reading events, not sending) until the laser is online; its time, or -1.
    long long WaitOnline(int ms, TTally& t);
    // Sends one command and waits for its final event; its code or -1.
    int Probe(int ms, TTally& t);
    // Sends one command on its own (tried until the library takes it, at most 1 s) and keeps
    // it in Tagged() with its final event; false when it was not taken.
    bool SendTagged(uint16_t code, uint32_t param, TTally& t);
    const std::vector<TTagged>& Tagged() const { return tagged; }
    void ClearTagged() { tagged.clear(); }
    int Outstanding() const { return static_cast<int>(waiting.size()); }
    // Stops following the outstanding commands (counted as unanswered by the caller).
    void Forget() { waiting.clear(); }
    void SetBaseline(const TIdentity& id) { baseline = id; }

private:
    struct TWaiting {
        uint16_t code;
        long long sentMs;
        int tagged = -1;  // its index in `tagged`
    };
    void pump(int ms, bool send, TTally& t);
    bool sendOne(TTally& t);
    void readEvents(TTally& t);
    void checkIdentity(TTally& t);

    int fd = -1;
    uint32_t handle = 0;
    uint32_t clientMsg = 0;
    int period = 50;
    uint16_t nextNr = 1;
    unsigned cycle = 0;
    long long nextSend = 0;
    std::map<uint16_t, TWaiting> waiting;
    std::vector<TTagged> tagged;
    TIdentity baseline;
};

}  // namespace FaultMatrix
