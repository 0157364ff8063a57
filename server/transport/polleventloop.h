// Event loop on real time for programs without a GUI loop: poll() on the watched descriptors
// and an eventfd that other threads write to wake it, with the time-out set by the next timer.
#pragma once

#include <poll.h>

#include <atomic>
#include <functional>
#include <vector>

#include "platform/unique_fd.h"
#include "server/transport/eventloop.h"

class TPollEventLoop : public TQueuedEventLoop {
public:
    TPollEventLoop();
    ~TPollEventLoop() override;
    TPollEventLoop(const TPollEventLoop&) = delete;
    TPollEventLoop& operator=(const TPollEventLoop&) = delete;

    // CLOCK_MONOTONIC in milliseconds, low 32 bits.
    uint32_t NowMs() const override;

    // Runs until Quit.
    void Run();
    // Any thread: makes Run (or RunUntil) return after the current handler.
    void Quit();
    // Runs until `done` holds (tested after each batch of handlers) or `timeoutMs` have passed;
    // returns whether `done` held.
    bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs);
    void RunFor(uint32_t ms);

protected:
    void Wake() override;

private:
    // One pass: queued calls, due timers, then wait at most until `limit` for more and run
    // the notifiers whose descriptors are ready.
    void RunOnce(uint32_t limit);
    kx::platform::UniqueFd fwakefd;
    std::vector<pollfd> fpoll;            // reused: no allocation per pass
    std::vector<TLoopNotifier*> fpolled;  // the notifier of each entry after the first
    std::atomic<bool> fquit{false};
};
