// Event loop on virtual time for tests: the clock moves only when the test advances it, and
// the timers due on the way fire in order of their due time. Watched descriptors (a real
// pseudo-terminal) are looked at only when the test waits in real time (WaitAndRunPending).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "server/transport/eventloop.h"

class TVirtualEventLoop : public TQueuedEventLoop {
public:
    explicit TVirtualEventLoop(uint32_t startMs = 0) : fnow(startMs) {}

    uint32_t NowMs() const override { return fnow; }

    // Runs the queued calls, then moves the clock forward by `ms`, firing every timer that
    // falls due on the way at its own due time (earliest first, ties in the order armed)
    // and running the calls queued by each.
    void AdvanceBy(uint32_t ms);
    // Runs queued calls (and those they queue) until none is left; returns the number run.
    int RunPending();
    // Timer expiries run so far (each one a wake-up of a real loop, unless two fall due at
    // the same time).
    uint64_t TimersFired() const { return ffired; }
    // For tests with real descriptors or threads (a serial port on a pseudo-terminal): waits
    // in real time, at most `timeout`, until a watched descriptor is ready or something is
    // queued, then runs it (the ready notifiers once). Virtual time does not move.
    bool WaitAndRunPending(std::chrono::milliseconds timeout);

protected:
    void Wake() override;

private:
    uint32_t fnow;
    uint64_t ffired = 0;
    std::mutex fwaitlock;
    std::condition_variable fwaitcv;
    bool fwoken = false;
};
