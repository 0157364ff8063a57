// One device's connection to the laser server, without TANGO: a client of the library like
// any other (a message port, its registration, which starts the server), read by a thread of
// its own that ends waiting commands with their final events, copies the status whenever the
// server publishes it (and only then) and tells the owner when the copy changed; a server
// that ended or died is told as no connection, and started again when none came back within
// 2 s. Commands go from any thread and wait for their final event at most their time-out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"
#include "tools/common/client.h"
#include "tools/kestran-tango/commandtracker.h"
#include "tools/kestran-tango/laserview.h"

namespace kx::tango {

class TLaserLink {
public:
    // `changed` runs on the link's thread after the snapshot changed; it must not block long
    // (the device only marks its events due).
    explicit TLaserLink(std::function<void()> changed);
    ~TLaserLink();
    TLaserLink(const TLaserLink&) = delete;
    TLaserLink& operator=(const TLaserLink&) = delete;

    // Registers (also for the dye module's events with `dye`) and starts the thread: the
    // library's result (0 done, 256 no server started yet, which keeps the registration).
    // Any other result leaves the link stopped.
    uint16_t Start(bool dye);
    // Stops the thread, fails the waiting commands, releases the registration. Idempotent.
    void Stop();
    bool Running() const { return fthread.joinable(); }

    // The last copy of what the server published.
    TLaserSnapshot Snapshot() const;
    // How many times the copy changed.
    uint64_t Changes() const { return fchanges.load(); }

    // Puts a command and waits for its final event, at most `timeout`.
    TCommandResult Execute(const kx_command_row& row, const tparam& param,
                           std::chrono::milliseconds timeout);

private:
    void run();
    // Takes every waiting event; false when the port failed.
    bool readEvents(bool& publish);
    void refresh();

    std::function<void()> fchanged;
    TKestranClient fclient;
    TCommandTracker ftracker;
    platform::UniqueFd fwakeRead, fwakeWrite;
    std::thread fthread;
    std::atomic<bool> fstop{false};
    bool fdye = false;
    bool fdyeOnline = false;  // link thread only
    mutable std::mutex fsnapLock;
    TLaserSnapshot fsnap;
    std::atomic<uint64_t> fchanges{0};
};

}  // namespace kx::tango
