// One process's instance of the client library: its attachment to the shared block, the
// mutex wait with its once-per-run time-out report, the private status copy, the message
// ports it owns with their watch on the server, and every operation behind the exported C
// functions.
#pragma once

#include "clientlib/block_ops.h"
#include "clientlib/lasdef/lasdef.h"
#include "platform/message_number.h"
#include "platform/message_port.h"
#include "platform/repeat_filter.h"
#include "platform/shared_block.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kx::clientlib {

inline constexpr auto kMutexWait = std::chrono::milliseconds(20000);
inline constexpr uint32_t kServerMessage = platform::messageNumber("wm_kestrandll32");
inline constexpr uint32_t kClientMessage = platform::messageNumber("wm_kestranapp32");

class KestlibInstance {
public:
    // Loads into the process: attaches the block (creating it when this process is the
    // first), checks the version, counts the process in. Never exits, never waits forever.
    KestlibInstance();
    // Counts the process out and detaches.
    ~KestlibInstance();
    KestlibInstance(const KestlibInstance&) = delete;
    KestlibInstance& operator=(const KestlibInstance&) = delete;

    uint16_t registerApplication(uintptr_t hwnd, bool dyx);
    uint16_t releaseApplication(uintptr_t hwnd);
    int32_t command(const Tkxmsg* m, void* buf);
    int32_t registerServer(uintptr_t hwnd);
    uint16_t putCommand(const TCommandMsg* c, const void* block);
    tstatusrec* statusCopy();

    // A client's port: returns a pollable descriptor that also wakes when the server it
    // watches has gone (see readPort), or -1.
    int openPort(uint32_t* handle);
    // Reads one message from a port opened by openPort: the port's own messages first, then
    // event 112 made by this library when the server ended without saying so (killed). Any
    // other descriptor is read as a plain port. 1 read, 0 none waiting, -1 error.
    int readPort(int fd, platform::PortMessage& m);
    void closePort(int fd);

private:
    // Holds the cross-process mutex from construction to the end of its scope, when it was
    // obtained within kMutexWait (a time-out is reported once per run of time-outs).
    class MutexGuard {
    public:
        explicit MutexGuard(KestlibInstance& k) : k_(k), held_(k.waitMutex()) {}
        ~MutexGuard() {
            if (held_) k_.shm_.mutex().unlock();
        }
        MutexGuard(const MutexGuard&) = delete;
        MutexGuard& operator=(const MutexGuard&) = delete;
        bool held() const { return held_; }

    private:
        KestlibInstance& k_;
        const bool held_;
    };

    tdaten* block() const { return reinterpret_cast<tdaten*>(shm_.data()); }
    bool mapped() const { return usable_ && shm_.attached(); }
    bool waitMutex();
    bool startServer();
    void postServer();
    // The clients an operation tells, taken from the registration table (mutex held), and
    // their message; delivered with the mutex released.
    struct Recipients {
        platform::PortMessage msg{};
        uint32_t handles[maxappl] = {};
        int count = 0;
    };
    Recipients recipients(Targets which, const Tkxmsg& m) const;
    void deliver(const Recipients& r);
    // Frees the registrations whose message port is gone (mutex held).
    void releaseStaleRegistrations();
    // An error in words on stderr, the way a message box shows it elsewhere; a repeat of the
    // same text is counted and told at the next change or once a minute, not printed again.
    void report(const std::string& text);

    // A port of this process. `poll` is the descriptor the client waits on: an epoll set of
    // the port and, while a server is watched, a write end of the server's own port. That
    // end reports an error once nobody reads the server's port any more (the server ended,
    // also by kill -9): no thread, no timer.
    struct ClientPort {
        platform::MessagePort port;
        platform::UniqueFd poll;
        platform::UniqueFd watch;  // write end of the watched server's port, or none
        uint32_t watched = 0;      // server port id this port is done with or watches
    };
    // Watches the server now in the block when it is not yet watched. False when that
    // server has already gone.
    bool watchServer(ClientPort& p);
    void unwatch(ClientPort& p);
    // The watched server `h` has ended without closing: the block is marked as after its
    // close, and the first library to find this starts the server program again.
    void serverGone(uint32_t h);
    // The server watched by `p` has gone: serverGone, then event 112 into the port.
    void serverDied(ClientPort& p);

    platform::SharedBlock shm_;
    bool usable_ = false;
    bool counted_ = false;  // this process is counted in info.anzdock
    std::atomic<bool> timeoutReported_{false};
    std::mutex logLock_;
    TRepeatFilter log_{[](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }};
    std::string runtimeDir_;
    platform::PortPoster poster_;
    alignas(8) tstatusrec copy_{};
    std::mutex portsLock_;
    std::vector<ClientPort> ports_;
};

}  // namespace kx::clientlib
